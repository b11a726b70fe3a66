/*
 * Checks that InstallHostPatches makes its seven writes to host code in the expected order with a
 * single process handle. The platform counters need not start at zero, so the test compares them
 * with a snapshot taken before the call, and the addresses come from the newest log entries.
 */
#include <gtest/gtest.h>

#include <vector>

#include "entry/hook_install.h"
#include "entry/module_state.h"
#include "host_patches.h"
#include "platform/platform.h"

namespace {

// The addresses of the last n writes, oldest first.
std::vector<std::uint32_t> LastWrites(int n) {
  const PlatformCallCounts& calls = PlatformCalls();
  std::vector<std::uint32_t> addresses;
  // The log is a ring: write k sits at k modulo its size, so n must not exceed that size.
  for (int k = calls.writeProcessMemory - n; k < calls.writeProcessMemory; ++k) {
    addresses.push_back(static_cast<std::uint32_t>(calls.writeAddresses[k % PlatformCallCounts::kWriteLogSize]));
  }
  return addresses;
}

TEST(HookInstall, SevenWritesInOrderWithOneProcessHandle) {
  ASSERT_TRUE(sim::Reset());
  ResetModuleStateForTests();
  const PlatformCallCounts before = PlatformCalls();

  InstallHostPatches();

  EXPECT_EQ(entry_test::PatchMismatch(), "");
  EXPECT_EQ(PlatformCalls().getCurrentProcess - before.getCurrentProcess, 1);
  ASSERT_EQ(PlatformCalls().writeProcessMemory - before.writeProcessMemory, 7);
  std::vector<std::uint32_t> expectedOrder;
  for (const auto& site : entry_test::ExpectedPatches()) expectedOrder.push_back(site.address);
  EXPECT_EQ(LastWrites(7), expectedOrder);  // the jiggle hook last
  EXPECT_EQ(AnimationTablePatchReturn, 0x49AB51u);
}

}  // namespace
