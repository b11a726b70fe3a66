/*
 * Builds a motion file in memory from a list of objects that point at each other by index. Callers
 * add tables, key arrays and blobs, link them through the Refs the Add methods return, and may
 * edit them until Build. Offsets are worked out on request from the current sizes and paddings, so
 * an object can point at one added later. Build writes the header, the objects in the order added,
 * then the name and trailing bytes.
 */
#include "writers/motion_writer.h"

#include <stdexcept>

namespace writers {

namespace {

using Object = std::variant<MotionSpec, std::vector<NodeEntry>, std::vector<PointerKeySpec>, Bytes>;

// The cases follow the order of the alternatives in Object. Each size must equal the bytes Build
// writes, or the offsets no longer match the data. A slot takes 8 bytes, 4 for its pointer and 4
// for its count, so entries of 3 and 1 slots give 24 + 8 = 32.
std::uint32_t ObjectSize(const Object& object) {
  switch (object.index()) {
    case 0: return kMotionRecordSize;
    case 1: {
      std::uint32_t size = 0;
      for (const NodeEntry& entry : std::get<1>(object)) size += 8 * static_cast<std::uint32_t>(entry.size());
      return size;
    }
    case 2: return 8 * static_cast<std::uint32_t>(std::get<2>(object).size());
    default: return static_cast<std::uint32_t>(std::get<3>(object).size());
  }
}

}  // namespace

MotionFileWriter::MotionFileWriter() { Add(MotionSpec{}); }

// Both vectors grow together because one index selects an object and its padding. The Ref holds
// that index and survives later additions, while a C++ reference into objects_ may not.
Ref MotionFileWriter::Add(Object object) {
  objects_.push_back(std::move(object));
  padding_.push_back(0);
  return Ref::Object(static_cast<std::uint32_t>(objects_.size() - 1));
}

Ref MotionFileWriter::AddChannelTable(const std::vector<NodeEntry>& entries) { return Add(entries); }
Ref MotionFileWriter::AddPointerKeys(const std::vector<PointerKeySpec>& keys) { return Add(keys); }
Ref MotionFileWriter::AddBlob(const Bytes& bytes) { return Add(bytes); }

// A Ref to an object of another type passes the range check, then std::get throws
// std::bad_variant_access.
std::vector<NodeEntry>& MotionFileWriter::ChannelTable(Ref table) {
  if (table.kind != Ref::Kind::Object || table.value >= objects_.size()) throw std::out_of_range("not an object of this writer");
  return std::get<std::vector<NodeEntry>>(objects_[table.value]);
}

std::vector<PointerKeySpec>& MotionFileWriter::PointerKeys(Ref keys) {
  if (keys.kind != Ref::Kind::Object || keys.value >= objects_.size()) throw std::out_of_range("not an object of this writer");
  return std::get<std::vector<PointerKeySpec>>(objects_[keys.value]);
}

void MotionFileWriter::SetPadding(Ref object, std::uint32_t bytes) {
  if (object.kind != Ref::Kind::Object || object.value >= objects_.size()) throw std::out_of_range("not an object of this writer");
  padding_[object.value] = bytes;
}

std::vector<std::uint32_t> MotionFileWriter::Offsets() const {
  std::vector<std::uint32_t> sizes;
  for (const Object& object : objects_) sizes.push_back(ObjectSize(object));
  return LayOut(kMotionHeaderSize, sizes, padding_);
}

std::uint32_t MotionFileWriter::OffsetOf(Ref object) const { return Resolve(object, Offsets()); }

Bytes MotionFileWriter::Build(MotionLayout* layout) const {
  const std::vector<std::uint32_t> offsets = Offsets();
  std::uint32_t blockEnd = offsets.back() + ObjectSize(objects_.back());

  std::int32_t nodeCount = 0;
  const MotionSpec& motion = std::get<MotionSpec>(objects_.front());
  // An explicit count wins. Otherwise the count stays 0 when the link names no object or one that
  // is not a channel table.
  if (header_.nodeCount) {
    nodeCount = *header_.nodeCount;
  } else if (motion.channelTable.kind == Ref::Kind::Object && motion.channelTable.value < objects_.size()) {
    if (const auto* table = std::get_if<std::vector<NodeEntry>>(&objects_[motion.channelTable.value]))
      nodeCount = static_cast<std::int32_t>(table->size());
  }

  Bytes out;
  std::string magic = header_.magic;
  // Cut or zero-filled to 6 bytes, so that the three words below land at offsets 8, 12 and 16.
  magic.resize(6, '\0');
  out.insert(out.end(), magic.begin(), magic.end());
  PutU8(out, header_.byte6);
  PutU8(out, header_.version);
  PutU32(out, header_.motionOffset.value_or(offsets[0]));
  PutU32(out, header_.nameOffset.value_or(blockEnd));
  PutI32(out, nodeCount);

  for (std::size_t i = 0; i < objects_.size(); ++i) {
    // Offsets count from the start of the file, so growing the buffer to one fills the gap before
    // the object with zeros.
    out.resize(offsets[i], 0);
    const Object& object = objects_[i];
    if (const auto* m = std::get_if<MotionSpec>(&object)) {
      PutU32(out, Resolve(m->channelTable, offsets));
      PutU32(out, m->hostData4);
      PutU16(out, m->channelFlags);
      PutU16(out, m->channelLayout);
    } else if (const auto* table = std::get_if<std::vector<NodeEntry>>(&object)) {
      for (const NodeEntry& entry : *table) {
        for (const ChannelSlot& slot : entry) PutU32(out, Resolve(slot.keys, offsets));
        for (const ChannelSlot& slot : entry) PutI32(out, slot.keyCount);
      }
    } else if (const auto* keys = std::get_if<std::vector<PointerKeySpec>>(&object)) {
      for (const PointerKeySpec& key : *keys) {
        PutU32(out, key.hostData);
        PutU32(out, Resolve(key.data, offsets));
      }
    } else {
      PutBytes(out, std::get<Bytes>(object));
    }
  }
  out.resize(blockEnd, 0);
  if (layout) {
    layout->objectOffsets = offsets;
    layout->nameOffset = blockEnd;
  }
  out.insert(out.end(), header_.name.begin(), header_.name.end());
  if (header_.nameTerminator) out.push_back(0);
  PutBytes(out, header_.trailing);
  return out;
}

}  // namespace writers
