// The simulated host itself: stand-ins reached through their addresses, register checks that fail
// when a callee breaks the calling convention.
#include <gtest/gtest.h>

#include "host/host.h"
#include "simhost/sim_host.h"

namespace {

// Changes no register that a cdecl callee must keep, so it serves as the passing case for
// CallHost.
void __attribute__((cdecl)) WellBehaved(void*) {}

// Clobbers EBX without restoring it, as a broken hook would.
extern "C" void ClobbersEbx() asm("kel_test_clobbers_ebx");
asm(R"(
  .text
  .globl kel_test_clobbers_ebx
kel_test_clobbers_ebx:
  mov $1, %ebx
  ret
)");

// Angles count 65536 to a full turn, so 16384 is a quarter turn and its sine is 1.
TEST(SimHost, StandInsRecordCallsThroughHostAddresses) {
  ASSERT_TRUE(sim::Reset());
  HostSetDrawMode(4);
  HostDebugPrint("value %d\n", 7);
  EXPECT_FLOAT_EQ(HostSin(16384), 1.0f);
  EXPECT_FLOAT_EQ(HostCos(0), 1.0f);
  const float v[3] = {3, 4, 0};
  EXPECT_FLOAT_EQ(HostVectorLength(v), 5.0f);
  ASSERT_EQ(sim::CallsTo(0x412420).size(), 1u);
  EXPECT_EQ(sim::CallsTo(0x412420)[0].args, std::vector<std::uint32_t>{4});
  ASSERT_EQ(sim::State().debugLines.size(), 1u);
  EXPECT_EQ(sim::State().debugLines[0], "value 7\n");
}

// The push copies the identity at level 0 to level 1, and the translation changes that copy. The
// origin therefore lands on the offset itself, and popping one level returns to depth 0.
TEST(SimHost, MatrixStackTranslatesAndTransformsPoints) {
  ASSERT_TRUE(sim::Reset());
  HostPushMatrix(nullptr);
  const float offset[3] = {1, 2, 3};
  HostTranslateByVector(nullptr, offset);
  const float origin[3] = {0, 0, 0};
  float out[3];
  HostTransformPoint(sim::CurrentMatrix(), origin, out);
  EXPECT_FLOAT_EQ(out[0], 1);
  EXPECT_FLOAT_EQ(out[1], 2);
  EXPECT_FLOAT_EQ(out[2], 3);
  EXPECT_EQ(sim::MatrixDepth(), 1);
  HostPopMatrix(1);
  EXPECT_EQ(sim::MatrixDepth(), 0);
}

TEST(SimHost, CallHostDetectsABrokenCallee) {
  ASSERT_TRUE(sim::Reset());
  sim::WriteJump(0x4937B0, reinterpret_cast<const void*>(&WellBehaved));
  sim::CallCheck good = sim::CallHost(0x4937B0, 0);
  EXPECT_TRUE(good.espKept && good.calleeSavedKept) << good.Describe();
  sim::WriteJump(0x4937B0, reinterpret_cast<const void*>(&ClobbersEbx));
  // EBX comes back as 1 instead of the pattern set before the call, while the plain return leaves
  // ESP balanced. That is why the two checks must differ here.
  sim::CallCheck bad = sim::CallHost(0x4937B0, 0);
  EXPECT_TRUE(bad.espKept);
  EXPECT_FALSE(bad.calleeSavedKept) << bad.Describe();
}

}  // namespace
