// Writer of motion files (.zoanim): the motion record, channel tables of node entries, key arrays
// with data pointers, the node count and the name, with hooks for writing corrupt files.
//
//   writers::MotionFileWriter w;
//   auto data = w.AddBlob(writers::Bytes(12, 0));
//   auto keys = w.AddPointerKeys({{.hostData = 0, .data = data}});
//   w.Motion().channelTable = w.AddChannelTable({{{.keys = keys, .keyCount = 1}}});
//   w.Motion().channelFlags = 0x0010;
//   w.Motion().channelLayout = 1;
//   writers::Bytes file = w.Build();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "writers/block.h"
#include "writers/bytes.h"

namespace writers {

inline constexpr std::uint32_t kMotionHeaderSize = 20;
inline constexpr std::uint32_t kMotionRecordSize = 12;
inline constexpr std::uint32_t kMotionOffsetField = 8;
inline constexpr std::uint32_t kNameOffsetField = 12;
inline constexpr std::uint32_t kNodeCountField = 16;

struct MotionSpec {
  Ref channelTable{};
  std::uint32_t hostData4 = 0;
  std::uint16_t channelFlags = 0;
  std::uint16_t channelLayout = 0;  // bits 0-3: channels per node entry
};

struct ChannelSlot {
  Ref keys{};
  std::int32_t keyCount = 0;
};
// One node entry: its n channel pointers are written first, then its n key counts.
using NodeEntry = std::vector<ChannelSlot>;

// A key of the vertex or normal channel.
struct PointerKeySpec {
  std::uint32_t hostData = 0;
  Ref data{};
};

struct MotionHeader {
  std::string magic = "ZOANIM";  // 6 bytes
  std::uint8_t byte6 = 0;
  std::uint8_t version = 1;
  std::optional<std::uint32_t> motionOffset{};  // default: the motion record's offset
  std::optional<std::uint32_t> nameOffset{};    // default: the real end of the data block
  std::optional<std::int32_t> nodeCount{};      // default: entries of the motion's channel table
  std::string name;
  bool nameTerminator = true;
  Bytes trailing;
};

struct MotionLayout {
  std::vector<std::uint32_t> objectOffsets;
  std::uint32_t nameOffset = 0;
};

class MotionFileWriter {
 public:
  // The motion record is the first object of the data block.
  MotionFileWriter();

  MotionSpec& Motion() { return std::get<MotionSpec>(objects_.front()); }
  Ref MotionRef() const { return Ref::Object(0); }

  Ref AddChannelTable(const std::vector<NodeEntry>& entries);
  Ref AddPointerKeys(const std::vector<PointerKeySpec>& keys);
  Ref AddBlob(const Bytes& bytes);  // key data, keys of other channels, anything
  std::vector<NodeEntry>& ChannelTable(Ref table);
  std::vector<PointerKeySpec>& PointerKeys(Ref keys);
  void SetPadding(Ref object, std::uint32_t bytes);

  MotionHeader& Header() { return header_; }

  std::uint32_t OffsetOf(Ref object) const;
  Bytes Build(MotionLayout* layout = nullptr) const;

 private:
  using Object = std::variant<MotionSpec, std::vector<NodeEntry>, std::vector<PointerKeySpec>, Bytes>;
  Ref Add(Object object);
  std::vector<std::uint32_t> Offsets() const;

  std::vector<Object> objects_;
  std::vector<std::uint32_t> padding_;
  MotionHeader header_;
};

}  // namespace writers
