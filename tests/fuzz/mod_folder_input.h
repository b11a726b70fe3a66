// One fuzz input as a whole mod folder: an options byte, then the files, each as a 16-bit
// little-endian length and that many bytes. Length 0xFFFF, or an input that ends before the part,
// leaves that file out; a shorter last part is cut where the input ends. Shared by the start-up
// target and the corpus generator so both read the same layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fuzz {

enum Part : std::size_t {
  kConfig,         // <mod>\config.ini
  kNodeIndex,      // <base models>\pelormdl.ini
  kCharacterList,  // <character motions>\Animation List.ini
  kMetalList,      // <mod>\system\metalpelormtn\Animation List.ini
  kBaseModelA,     // <base models>\a.kelmdl
  kBaseModelB,     // <base models>\b.kelmdl
  kOutfitModel,    // <outfit models>\c.kelmdl, when the outfit has a folder of its own
  kMotionA,        // <character motions>\m0.zoanim
  kMotionB,        // <character motions>\m1.zoanim
  kMetalMotion,    // <mod>\system\metalpelormtn\m0.zoanim
  kPartCount
};

inline constexpr std::uint16_t kAbsent = 0xFFFF;
inline constexpr std::uint8_t kOldLoader = 0x01;    // loader version 5 instead of 6
inline constexpr std::uint8_t kModelFolder = 0x02;  // a folder named a.kelmdl instead of the file
inline constexpr std::uint8_t kMetalFrames = 0x04;  // the frames after start-up play the metal table

struct ModFolderInput {
  std::uint8_t options = 0;
  std::array<std::optional<std::vector<std::uint8_t>>, kPartCount> parts{};
};

inline ModFolderInput DecodeModFolder(const std::uint8_t* data, std::size_t size) {
  ModFolderInput input;
  if (size == 0) return input;
  input.options = data[0];
  std::size_t at = 1;
  for (std::size_t part = 0; part < kPartCount && at + 2 <= size; ++part) {
    const std::uint16_t length = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
    at += 2;
    if (length == kAbsent) continue;
    const std::size_t take = length < size - at ? length : size - at;
    input.parts[part].emplace(data + at, data + at + take);
    at += take;
  }
  return input;
}

inline std::vector<std::uint8_t> EncodeModFolder(const ModFolderInput& input) {
  std::vector<std::uint8_t> out{input.options};
  for (const auto& part : input.parts) {
    // A file of 0xFFFF bytes or more cannot be written in this layout; seeds stay far below that.
    const std::size_t length = part ? (part->size() < kAbsent ? part->size() : kAbsent - 1) : kAbsent;
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    if (part) out.insert(out.end(), part->begin(), part->begin() + static_cast<std::ptrdiff_t>(length));
  }
  return out;
}

}  // namespace fuzz
