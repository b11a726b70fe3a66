#include "assets/motion_file.h"

#include <bit>
#include <cstring>
#include <utility>

#include "assets/file_image.h"

namespace {

constexpr std::uint32_t kMagicHead = 0x4E414F5A;  // "ZOAN"
constexpr std::uint16_t kMagicTail = 0x4D49;      // "IM"
constexpr std::uint8_t kVersion = 1;
constexpr std::uint32_t kHeaderSize = 20;  // also the data block's first file offset
constexpr std::uint32_t kMaxChannels = 5;

struct LoadFailure {
  std::string reason;
};

// One file loads at a time, on the game's thread: its bits need no block of their own. Defined at
// namespace scope, so its destructor is registered as the module loads, not by start-up's first use.
std::vector<std::uint32_t> fixedWords;

}  // namespace

void ReleaseMotionReaderScratch() { std::vector<std::uint32_t>().swap(fixedWords); }

int VertexChannelIndex(std::uint16_t flags) {
  return (flags & kChannelFlagVertex) ? std::popcount(static_cast<unsigned>(flags & kVertexChannelMask)) : -1;
}

int NormalChannelIndex(std::uint16_t flags) {
  return (flags & kChannelFlagNormal) ? std::popcount(static_cast<unsigned>(flags & kNormalChannelMask)) : -1;
}

class MotionFileLoader {
 public:
  explicit MotionFileLoader(MotionFile& file)
      : file_(file), image_(file.image_.data()), size_(static_cast<std::uint32_t>(file.image_.size())) {}

  void Run() {
    if (size_ < 8 || Load32(image_) != kMagicHead || Load16(image_ + 4) != kMagicTail || image_[7] != kVersion)
      Fail("bad header");
    if (size_ < kHeaderSize) Fail("file ends inside the header");
    const std::uint32_t motion = Load32(image_ + 8);
    blockEnd_ = Load32(image_ + 12);
    const std::int32_t nodeCount = static_cast<std::int32_t>(Load32(image_ + 16));
    if (blockEnd_ < kHeaderSize) Fail("name offset " + Hex(blockEnd_) + " below 20");
    if (blockEnd_ > size_) Fail("name offset " + Hex(blockEnd_) + " beyond the end of the file");
    fixed_.assign(blockEnd_ / 128 + 1, 0);  // the memory of the previous file's bits, reused

    if (motion < kHeaderSize || motion % 4 != 0 || motion >= blockEnd_ || sizeof(MotionData) > blockEnd_ - motion)
      Fail("motion offset " + Hex(motion) + " outside the data block or not 4-byte aligned");
    const std::uint32_t table = Fix(motion + offsetof(MotionData, channelTable), "channel table");
    if (table != 0) FixChannelTable(motion, table, nodeCount);

    const void* nul = std::memchr(image_ + blockEnd_, 0, size_ - blockEnd_);
    if (!nul) Fail("name at " + Hex(blockEnd_) + " has no terminating NUL");
    file_.name_ = std::string_view(reinterpret_cast<const char*>(image_ + blockEnd_),
                                   static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (image_ + blockEnd_)));
    file_.nodeCount_ = nodeCount;
    file_.motion_ = reinterpret_cast<MotionData*>(image_ + motion);
  }

 private:
  [[noreturn]] static void Fail(std::string reason) { throw LoadFailure{std::move(reason)}; }
  // Fix's failures, out of line: their text, built inline in every fix, crowded the loops' registers.
  [[noreturn, gnu::cold, gnu::noinline]] static void FailFixedTwice(std::uint32_t field) {
    Fail("the word at " + Hex(field) + " is fixed twice: tables or key arrays overlap");
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void FailOutside(const char* what, std::uint32_t stored,
                                                                 std::uint32_t field) {
    Fail(std::string(what) + " " + Hex(stored) + " at " + Hex(field) + " outside the data block");
  }

  std::uint32_t Word(std::uint32_t offset) const { return Load32(image_ + offset); }

  bool Inside(std::uint32_t offset) const { return offset >= kHeaderSize && offset < blockEnd_; }

  // Fixes the stored offset at a 4-aligned word of the block. A word fixed twice means two tables
  // or key arrays overlap (or are shared): the second fix would turn a pointer into garbage.
  // `what` names the field in a failure; it is text made only when there is one. Inlined: every key
  // of a motion goes through it.
  [[gnu::always_inline]] std::uint32_t Fix(std::uint32_t field, const char* what) {
    const std::uint32_t stored = Word(field);
    if (stored == 0) return 0;
    std::uint32_t& bits = fixed_[field / 4 / 32];
    const std::uint32_t bit = 1u << (field / 4 % 32);
    if (bits & bit) FailFixedTwice(field);
    if (!Inside(stored)) FailOutside(what, stored, field);
    bits |= bit;
    Store32(image_ + field, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image_)) + stored);
    return stored;
  }

  void FixChannelTable(std::uint32_t motion, std::uint32_t table, std::int32_t nodeCount) {
    const std::uint16_t flags = Load16(image_ + motion + offsetof(MotionData, channelFlags));
    const std::uint32_t channels = Load16(image_ + motion + offsetof(MotionData, channelLayout)) & 0xFu;
    if (channels == 0 || channels > kMaxChannels)
      Fail("channel count " + std::to_string(channels) + " with a channel table");
    if (table % 4 != 0) Fail("channel table " + Hex(table) + " not 4-byte aligned");
    if (nodeCount <= 0) return;
    const std::uint64_t entryBytes = 8ull * channels;
    if (entryBytes * static_cast<std::uint64_t>(nodeCount) > blockEnd_ - table)
      Fail("channel table at " + Hex(table) + " for " + std::to_string(nodeCount) + " nodes runs past the data block");
    const int vertex = VertexChannelIndex(flags);
    const int normal = NormalChannelIndex(flags);
    for (std::int32_t node = 0; node < nodeCount; ++node) {
      const std::uint32_t entry = table + static_cast<std::uint32_t>(entryBytes) * static_cast<std::uint32_t>(node);
      for (std::uint32_t i = 0; i < channels; ++i) {
        const std::uint32_t keys = Fix(entry + 4 * i, "channel pointer");
        if (static_cast<int>(i) != vertex && static_cast<int>(i) != normal) continue;
        const std::int32_t keyCount = static_cast<std::int32_t>(Word(entry + 4 * (channels + i)));
        if (keyCount <= 0) continue;
        // By value: captured by reference, the loop's counters would live in memory for the whole loop.
        auto where = [node, i] { return " of node entry " + std::to_string(node) + " channel " + std::to_string(i); };
        if (keys == 0) Fail("null key array" + where() + " with " + std::to_string(keyCount) + " keys");
        if (keys % 4 != 0 || 8ull * static_cast<std::uint64_t>(keyCount) > blockEnd_ - keys)
          Fail("key array at " + Hex(keys) + where() + " not 4-byte aligned or runs past the data block");
        for (std::int32_t k = 0; k < keyCount; ++k)
          Fix(keys + 8 * static_cast<std::uint32_t>(k) + offsetof(PointerKey, data), "key data pointer");
      }
    }
  }

  MotionFile& file_;
  std::uint8_t* image_;
  std::uint32_t size_;
  std::uint32_t blockEnd_ = 0;
  std::vector<std::uint32_t>& fixed_ = fixedWords;  // one bit per word of the data block
};

MotionFile::MotionFile(const std::string& hostPath) {
  if (!ReadWholeFile(hostPath, image_)) {
    failure_ = "cannot open the file";
    return;
  }
  try {
    MotionFileLoader(*this).Run();
  } catch (const LoadFailure& failure) {
    motion_ = nullptr;
    nodeCount_ = 0;
    name_ = {};
    FileBytes().swap(image_);
    failure_ = failure.reason;
  }
}
