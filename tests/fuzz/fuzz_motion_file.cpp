// Fuzz target: the motion reader on any bytes. A motion that loads must point only inside its data
// block: the channel table for the node count it claims, every channel pointer, and the key arrays
// and key data of the vertex and normal channels, which the host follows.
#include <cstdint>
#include <string>

#include "assets/motion_file.h"
#include "input_file.h"

namespace {

constexpr char kTarget[] = "motion_file";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MotionFile file(fuzz::WriteInput(kTarget, data, size));
  const MotionData* motion = file.motion();
  // A null motion marks a file the reader turned down; the node count and name must then be empty
  // too.
  if (!motion) {
    if (file.nodeCount() != 0 || !file.name().empty()) fuzz::Fault(kTarget, "a file that did not load still holds data");
    return 0;
  }
  const std::uint32_t motionOffset = fuzz::Word(data, size, 8);
  const std::uint32_t blockEnd = fuzz::Word(data, size, 12);
  if (blockEnd > size) fuzz::Fault(kTarget, "loaded with a data block longer than the file");
  // Stepping back from the motion record by its file offset gives the address of file offset 0,
  // which holds only while the file sits in memory as one piece.
  const auto* image = reinterpret_cast<const std::uint8_t*>(motion) - motionOffset;
  const std::uint8_t* begin = image + 20;
  const std::uint8_t* end = image + blockEnd;
  // Compares the size with the room left instead of adding it to the pointer, so a huge count
  // cannot wrap around and pass.
  auto inBlock = [&](const void* p, std::uint64_t bytes) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return b >= begin && b <= end && bytes <= static_cast<std::uint64_t>(end - b);
  };
  if (!inBlock(motion, sizeof(MotionData))) fuzz::Fault(kTarget, "motion record outside the data block");
  if (static_cast<std::int32_t>(fuzz::Word(data, size, 16)) != file.nodeCount())
    fuzz::Fault(kTarget, "node count differs from the header");
  // Past this point the node count is positive, so the casts to unsigned below keep its value.
  if (!motion->channelTable || file.nodeCount() <= 0) return 0;

  const std::uint32_t channels = motion->channelLayout & 0xFu;
  if (channels == 0 || channels > 5) fuzz::Fault(kTarget, "loaded a channel table it cannot have fixed");
  const auto* table = static_cast<const std::uint32_t*>(motion->channelTable);
  // Each channel takes 8 bytes per node, a pointer word and a count word: 3 channels and 10 nodes
  // need 240 bytes. The 64-bit product keeps large node counts from wrapping.
  if (!inBlock(table, 8ull * channels * static_cast<std::uint32_t>(file.nodeCount())))
    fuzz::Fault(kTarget, "channel table runs past the data block");
  const int vertex = VertexChannelIndex(motion->channelFlags);
  const int normal = NormalChannelIndex(motion->channelFlags);
  for (std::int32_t node = 0; node < file.nodeCount(); ++node) {
    // A node's pointers come first, then its counts: with 3 channels, node 2 starts at word 12,
    // with pointers in words 12 to 14 and counts in 15 to 17.
    const std::uint32_t* entry = table + 2 * channels * static_cast<std::uint32_t>(node);
    for (std::uint32_t i = 0; i < channels; ++i) {
      const void* keys = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(entry[i]));
      if (keys && !inBlock(keys, 1)) fuzz::Fault(kTarget, "channel pointer outside the data block");
      // Other channels get only the pointer check above, since just these two have keys that hold
      // further pointers.
      if (static_cast<int>(i) != vertex && static_cast<int>(i) != normal) continue;
      const auto keyCount = static_cast<std::int32_t>(entry[channels + i]);
      // The count is signed, so zero or a negative value means no keys to follow, and a null key
      // pointer is then accepted.
      if (keyCount <= 0) continue;
      if (!keys || !inBlock(keys, 8ull * static_cast<std::uint32_t>(keyCount)))
        fuzz::Fault(kTarget, "key array of a pointer channel runs past the data block");
      const auto* key = static_cast<const PointerKey*>(keys);
      for (std::int32_t k = 0; k < keyCount; ++k) {
        if (key[k].data && !inBlock(key[k].data, 1)) fuzz::Fault(kTarget, "key data pointer outside the data block");
      }
    }
  }
  return 0;
}
