// What the two asset readers share: reading a whole file into memory once, little-endian loads and
// stores that are safe at any byte offset, and hex formatting for failure reasons.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

static_assert(sizeof(void*) == 4, "stored 32-bit offsets become pointers of the host's width");
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 4, "records in a file image must land 4-byte aligned");

// Leaves new elements uninitialised: a file image is read over straight away, and zero-filling it
// first was a second pass over every byte start-up loads.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) {}
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using FileBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// Reads every byte of the file (host path form) into out. False only when it cannot be opened; a
// file that cannot be read further (a folder, a read error) ends where reading stopped.
bool ReadWholeFile(const std::string& hostPath, FileBytes& out);

// Reads and writes go through memcpy: records of a hostile file may sit anywhere.
inline std::uint32_t Load32(const std::uint8_t* at) {
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
inline std::uint16_t Load16(const std::uint8_t* at) {
  std::uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}
inline void Store32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }

// "0x1A2B"
std::string Hex(std::uint32_t value);
