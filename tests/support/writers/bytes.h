// Little-endian byte buffers for building test and sample files. Standard library only, so the same
// code builds for the Linux tests, the Windows test program and the mod-author tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace writers {

using Bytes = std::vector<std::uint8_t>;

inline void PutU8(Bytes& out, std::uint8_t v) { out.push_back(v); }
inline void PutU16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutI32(Bytes& out, std::int32_t v) { PutU32(out, static_cast<std::uint32_t>(v)); }
inline void PutF32(Bytes& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutU32(out, bits);
}
inline void PutBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
// The text and its terminating NUL.
inline void PutString(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}
// Four ASCII bytes, as chunk types and magics are stored.
inline void PutTag(Bytes& out, std::string_view tag) {
  for (std::size_t i = 0; i < 4; ++i) out.push_back(i < tag.size() ? static_cast<std::uint8_t>(tag[i]) : 0);
}
inline void PadTo4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// The 32-bit number a four-byte tag reads as ("LABL" is 0x4C42414C).
inline constexpr std::uint32_t TagValue(std::string_view tag) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && i < tag.size(); ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[i])) << (8 * i);
  return v;
}

// Patching built files: the corruption hooks of the tests.
inline void SetU32(Bytes& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void SetU16(Bytes& bytes, std::size_t at, std::uint16_t v) {
  bytes.at(at) = static_cast<std::uint8_t>(v);
  bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint32_t GetU32(const Bytes& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes.at(at + i)) << (8 * i);
  return v;
}
inline Bytes Truncated(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length < bytes.size() ? length : bytes.size()));
}

// Writes the bytes (or text, unchanged) to a file, creating missing parent folders. Throws
// std::runtime_error when the file cannot be written.
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);
void WriteFileText(const std::filesystem::path& path, std::string_view text);

}  // namespace writers
