/*
 * Checks how WithContext treats the outcome of the callable it runs, and that
 * ResetModuleStateForTests undoes changes to the module's global state. Conversion errors come out
 * as StartupError with the file and value put before the original text, while results and other
 * exceptions pass through.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "entry/module_state.h"
#include "host/patch.h"
#include "ini/ini.h"
#include "ini/startup_error.h"
#include "platform/platform.h"
#include "selection/selection.h"

namespace {

TEST(StartupError, ConversionErrorsGainFileAndValue) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"abc", "mod\\pelormdl.ini: key \"abc\": invalid stol argument"},
      {"2147483648", "mod\\pelormdl.ini: key \"2147483648\": stol argument out of range"},
  };
  for (const Case& c : cases) {
    try {
      WithContext("mod\\pelormdl.ini", std::string("key \"") + c.text + "\"", [&] { return ParseInt32(c.text); });
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const StartupError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(StartupError, ValuesAndOtherErrorsPassUnchanged) {
  EXPECT_EQ(WithContext("f", "v", [] { return ParseInt32(" 42"); }), 42);
  // The counter shows that a callable returning nothing is accepted and runs exactly once.
  int calls = 0;
  WithContext("f", "v", [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // Both conversion errors derive from std::logic_error, so this covers a plain base-class error,
  // which must still arrive as one.
  EXPECT_THROW(WithContext("f", "v", [] { throw std::logic_error("other"); }), std::logic_error);
  EXPECT_THROW(WithContext("f", "v", [] { throw StartupError("inner"); }), StartupError);
}

TEST(ModuleState, ResetReturnsToLoadState) {
  OutfitId = 6;
  CharacterSet = 2;
  ChestJiggleEnabled = true;
  std::uint8_t code[1] = {};
  const std::uint8_t opcode[] = {0xEB};
  // Patching once before the reset matters: a process handle kept from this call would leave the
  // counter unchanged at the second patch below.
  PatchBytes(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code)), opcode, 1);

  ResetModuleStateForTests();
  EXPECT_EQ(OutfitId, 0);
  EXPECT_EQ(CharacterSet, 0);
  EXPECT_FALSE(ChestJiggleEnabled);
  const int before = PlatformCalls().getCurrentProcess;
  PatchBytes(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code)), opcode, 1);
  EXPECT_EQ(PlatformCalls().getCurrentProcess, before + 1);  // the handle is obtained anew
}

}  // namespace
