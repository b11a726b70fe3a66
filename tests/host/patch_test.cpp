/*
 * Checks the code that overwrites host instructions, using stack buffers as the memory to patch.
 * The tests go from the encoding of a jump, through writes that must leave neighbouring bytes
 * alone, to the process handle kept between writes. That handle outlives a single test, so the
 * counting test resets it before taking its baseline.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "host/patch.h"
#include "platform/platform.h"

// The name the assembly jumps through: it must resolve to the same variable.
extern "C" std::uint32_t AnimationTablePatchReturnByName asm("AnimationTablePatchReturn");

namespace {

std::uint32_t AddressOf(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

TEST(Patch, JumpEncoding) {
  struct Case {
    std::uint32_t address;
    std::uint32_t target;
    std::array<std::uint8_t, 5> bytes;
  };
  // The displacement counts from the end of the five-byte jump: target - (address + 5). For
  // +0x1000 that is 0xFFB, stored low byte first as FB 0F 00 00.
  const Case cases[] = {
      {0x49AB47, 0x49AB47 - 0x100, {0xE9, 0xFB, 0xFE, 0xFF, 0xFF}},  // -0x105
      {0x49AB47, 0x49AB47 + 0x1000, {0xE9, 0xFB, 0x0F, 0x00, 0x00}},
      {0x4937B0, 0x4937B5, {0xE9, 0x00, 0x00, 0x00, 0x00}},         // the next instruction
      {0xFFFFFFF0, 0x00000010, {0xE9, 0x1B, 0x00, 0x00, 0x00}},     // wraps modulo 2^32
      {0x00000010, 0xFFFFFFF0, {0xE9, 0xDB, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeJump(c.address, c.target), c.bytes) << std::hex << c.address << " -> " << c.target;
  }
}

TEST(Patch, WritesOnlyTheirBytes) {
  std::uint8_t code[16];
  std::memset(code, 0xCC, sizeof(code));
  const std::uint32_t at = AddressOf(code + 4);
  PatchJump(at, at + 0x1000);
  const std::uint8_t afterJump[16] = {0xCC, 0xCC, 0xCC, 0xCC, 0xE9, 0xFB, 0x0F, 0x00,
                                      0x00, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
  EXPECT_EQ(std::memcmp(code, afterJump, sizeof(code)), 0);

  const std::uint8_t nops[] = {0x90, 0x90};
  PatchBytes(AddressOf(code + 12), nops, sizeof(nops));
  EXPECT_EQ(code[11], 0xCC);
  EXPECT_EQ(code[12], 0x90);
  EXPECT_EQ(code[13], 0x90);
  EXPECT_EQ(code[14], 0xCC);
}

TEST(Patch, ProcessHandleObtainedOnceForAllWrites) {
  ResetPatchStateForTests();
  const PlatformCallCounts before = PlatformCalls();
  std::uint8_t code[32] = {};
  const std::uint8_t opcode[] = {0xEB};
  // Jumps fill bytes 0 to 19 and the single-byte writes 20 to 22, so seven writes share one
  // handle.
  for (int i = 0; i < 4; ++i) PatchJump(AddressOf(code + 5 * i), AddressOf(code));
  for (int i = 0; i < 3; ++i) PatchBytes(AddressOf(code + 20 + i), opcode, 1);
  EXPECT_EQ(PlatformCalls().getCurrentProcess - before.getCurrentProcess, 1);
  EXPECT_EQ(PlatformCalls().writeProcessMemory - before.writeProcessMemory, 7);
  EXPECT_EQ(code[22], 0xEB);  // the kept handle is the one the writes succeed with

  // The baseline stays the first one, so fetching the handle again after this reset brings the
  // count to 2.
  ResetPatchStateForTests();
  PatchBytes(AddressOf(code), opcode, 1);
  EXPECT_EQ(PlatformCalls().getCurrentProcess - before.getCurrentProcess, 2);
}

TEST(Patch, ResumeAddressFromLoad) {
  // Nothing in this test sets the variable: it must already hold the resume address.
  EXPECT_EQ(AnimationTablePatchReturn, host_code::kAnimationTableResume);
  EXPECT_EQ(AnimationTablePatchReturn, 0x49AB51u);
  EXPECT_EQ(&AnimationTablePatchReturnByName, &AnimationTablePatchReturn);
}

}  // namespace
