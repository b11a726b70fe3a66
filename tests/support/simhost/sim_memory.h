// The simulated host's address space: the range 0x400000 to 0x3E00000 mapped read-write-execute at
// its real addresses, so the module's fixed addresses and patches work unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

inline constexpr std::uint32_t kHostBegin = 0x400000;
inline constexpr std::uint32_t kHostEnd = 0x3E00000;

// Maps the range on first use; false when the address space is taken (then every host test fails).
bool MapHostRange();

template <typename T>
T* At(std::uint32_t address) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

// Zeroes [address, address + size) inside the host range.
void Clear(std::uint32_t address, std::size_t size);

// Writes an x86 relative jump (E9 rel32) at a host address, as a stand-in or a hook entry.
void WriteJump(std::uint32_t address, const void* target);

}  // namespace sim
