// The only way the module writes into host code: a 5-byte relative jump, or bytes copied over host
// instructions, both through WriteProcessMemory on the module's own process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Holds the host address where the animation table patch resumes (0x49AB51) from load on; the patch
// routine ends with an indirect jump through it. The label keeps the name undecorated on every target
// so the assembly can name it directly.
extern "C" std::uint32_t AnimationTablePatchReturn asm("AnimationTablePatchReturn");

// E9 followed by target - (address + 5), little-endian, modulo 2^32.
std::array<std::uint8_t, 5> EncodeJump(std::uint32_t address, std::uint32_t target);

// Write results are not examined: a failed write is neither reported nor retried.
void PatchJump(std::uint32_t address, std::uint32_t target);
void PatchBytes(std::uint32_t address, const std::uint8_t* bytes, std::size_t count);

// Forgets the kept process handle so the next write obtains it again. Tests only.
void ResetPatchStateForTests();
