// What the file writers share: references to objects of a data block, and the block's layout rule.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace writers {

// The value of a stored pointer field: null (stored 0), an object of the writer (its file offset,
// plus an optional byte delta to point inside it), or a raw stored offset for corrupt files.
struct Ref {
  enum class Kind : std::uint8_t { Null, Object, Raw };
  Kind kind = Kind::Null;
  std::uint32_t value = 0;  // object index, or the raw stored value
  std::int32_t delta = 0;

  static Ref Null() { return {}; }
  static Ref Raw(std::uint32_t stored) { return {Kind::Raw, stored, 0}; }
  static Ref Object(std::uint32_t index) { return {Kind::Object, index, 0}; }
  Ref Plus(std::int32_t bytes) const {
    Ref r = *this;
    r.delta += bytes;
    return r;
  }
  bool IsNull() const { return kind == Kind::Null; }
};

// Objects follow each other from the block's first file offset, each at the next multiple of 4
// plus its own padding (padding that is not a multiple of 4 makes a misaligned record on purpose).
inline std::vector<std::uint32_t> LayOut(std::uint32_t start, const std::vector<std::uint32_t>& sizes,
                                         const std::vector<std::uint32_t>& padding) {
  std::vector<std::uint32_t> offsets(sizes.size());
  std::uint32_t at = start;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    at = (at + 3u) & ~3u;
    at += padding[i];
    offsets[i] = at;
    at += sizes[i];
  }
  return offsets;
}

inline std::uint32_t Resolve(const Ref& ref, const std::vector<std::uint32_t>& offsets) {
  switch (ref.kind) {
    case Ref::Kind::Null: return 0;
    case Ref::Kind::Raw: return ref.value + static_cast<std::uint32_t>(ref.delta);
    case Ref::Kind::Object:
      if (ref.value >= offsets.size()) throw std::out_of_range("writers::Ref names no object of this writer");
      return offsets[ref.value] + static_cast<std::uint32_t>(ref.delta);
  }
  return 0;
}

}  // namespace writers
