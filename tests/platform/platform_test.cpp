#include <gtest/gtest.h>

#include "platform/platform.h"

TEST(Platform, CaseInsensitiveCompare) {
  EXPECT_EQ(_stricmp("True", "tRUE"), 0);
  EXPECT_NE(_stricmp("true", "truex"), 0);
}
