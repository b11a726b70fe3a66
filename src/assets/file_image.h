// What the two asset readers share: reading a whole file into memory once, little-endian loads and
// stores that are safe at any byte offset, and hex formatting for failure reasons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

static_assert(sizeof(void*) == 4, "stored 32-bit offsets become pointers of the host's width");
static_assert(alignof(std::max_align_t) >= 4, "records in a file image must land 4-byte aligned");

// A file's bytes in one block of the C heap of exactly their size, owned: start-up keeps an image
// of every file it loads for the life of the process, and a reader that fails gives its image back.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept { swap(other); }
  FileBytes& operator=(FileBytes&& other) noexcept {
    FileBytes(std::move(other)).swap(*this);
    return *this;
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { std::free(data_); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void swap(FileBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  friend bool ReadWholeFile(const std::string& hostPath, FileBytes& out);
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Reads every byte of the file (host path form) into out, replacing what it held. False only when
// it cannot be opened; a file that cannot be read further (a folder, a read error) ends where
// reading stopped. Throws std::bad_alloc when memory runs out.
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
