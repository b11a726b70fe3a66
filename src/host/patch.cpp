/*
 * Encodes jumps and sends them, like raw byte patches, through one Write on a process handle that
 * the first write obtains and later ones reuse.
 */
#include "host/patch.h"

#include "host/host.h"
#include "platform/platform.h"

// Ten bytes past the patched store, so the five bytes after the jump are skipped too.
std::uint32_t AnimationTablePatchReturn = host_code::kAnimationTableResume;

namespace {

// Obtained on the first write and kept; set once on the loader's thread, so no lock.
HANDLE g_process = nullptr;
bool g_processObtained = false;

HANDLE ProcessHandle() {
  if (!g_processObtained) {
    // A pseudo-handle, so it needs no CloseHandle, even when the reset drops it.
    g_process = GetCurrentProcess();
    g_processObtained = true;
  }
  return g_process;
}

void Write(std::uint32_t address, const void* bytes, std::size_t count) {
  WriteProcessMemory(ProcessHandle(), reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(address)), bytes, count,
                     nullptr);
}

}  // namespace

std::array<std::uint8_t, 5> EncodeJump(std::uint32_t address, std::uint32_t target) {
  // Counted from the next instruction: a jump at 0x1000 to 0x0FF0 gives 0xFFFFFFEB, stored as E9
  // EB FF FF FF.
  const std::uint32_t displacement = target - (address + 5u);  // unsigned: wraps modulo 2^32
  return {0xE9, static_cast<std::uint8_t>(displacement), static_cast<std::uint8_t>(displacement >> 8),
          static_cast<std::uint8_t>(displacement >> 16), static_cast<std::uint8_t>(displacement >> 24)};
}

void PatchJump(std::uint32_t address, std::uint32_t target) {
  const std::array<std::uint8_t, 5> jump = EncodeJump(address, target);
  Write(address, jump.data(), jump.size());
}

void PatchBytes(std::uint32_t address, const std::uint8_t* bytes, std::size_t count) { Write(address, bytes, count); }

void ResetPatchStateForTests() {
  g_process = nullptr;
  g_processObtained = false;
}
