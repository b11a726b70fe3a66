/*
 * Maps the fixed host range once per process and writes into it at its real addresses, so
 * MapHostRange must have succeeded before Clear or WriteJump runs.
 */
#include "simhost/sim_memory.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace sim {

bool MapHostRange() {
  static bool mapped = [] {
    const std::size_t size = kHostEnd - kHostBegin;
    void* wanted = reinterpret_cast<void*>(static_cast<std::uintptr_t>(kHostBegin));
#ifdef _WIN32
    void* got = VirtualAlloc(wanted, size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
#else
    void* got = mmap(wanted, size, PROT_READ | PROT_WRITE | PROT_EXEC,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    if (got == MAP_FAILED) got = nullptr;
#endif
    // Kernels that don't know MAP_FIXED_NOREPLACE may map elsewhere, so a non-null result alone is
    // not enough.
    return got == wanted;
  }();
  return mapped;
}

void Clear(std::uint32_t address, std::size_t size) { std::memset(At<void>(address), 0, size); }

void WriteJump(std::uint32_t address, const void* target) {
  auto* code = At<std::uint8_t>(address);
  // Counts from the end of the five-byte jump: 0x401000 to 0x402000 gives 0xFFB.
  const std::uint32_t displacement =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target)) - (address + 5);
  code[0] = 0xE9;
  std::memcpy(code + 1, &displacement, 4);
}

}  // namespace sim
