// Linked into a second run of the jiggle tests: the x87 vertex loops, which processors without SSE
// take, must meet the same expectations as the four-vertex loops.
#include <gtest/gtest.h>

#include "jiggle/jiggle_update.h"

namespace {

struct X87Loops : ::testing::Environment {
  void SetUp() override { UseJiggleVectorLoopsForTests(false); }
};

[[maybe_unused]] ::testing::Environment* const kX87Loops = ::testing::AddGlobalTestEnvironment(new X87Loops);

}  // namespace
