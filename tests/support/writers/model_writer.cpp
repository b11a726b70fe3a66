/*
 * Builds model files in memory, well-formed or deliberately broken. The Add methods store objects
 * and chunks and hand back a Ref or an index, which the accessors and setters take for later
 * changes. Build lays out all objects first, so a pointer can name an object added after the one
 * holding it, and then writes header, objects and chunks in that order. Offsets come from
 * ObjectSize while the bytes come from Build's own branches, so a change to a record's layout must
 * be made in both.
 */
#include "writers/model_writer.h"

#include <stdexcept>

namespace writers {

namespace {

// The case numbers are positions in the variant's type list, so reordering that list means
// renumbering them. A meshset array is one object: three entries take 3 * kMeshsetSize bytes.
std::uint32_t ObjectSize(const std::variant<NodeSpec, ChunkModelSpec, BasicModelSpec, std::vector<MeshsetSpec>, Bytes>& object) {
  switch (object.index()) {
    case 0: return kNodeSize;
    case 1: return kChunkModelSize;
    case 2: return kBasicModelSize;
    case 3: return static_cast<std::uint32_t>(std::get<3>(object).size()) * kMeshsetSize;
    default: return static_cast<std::uint32_t>(std::get<4>(object).size());
  }
}

}  // namespace

std::uint32_t WordsPerVertex(std::uint8_t type) {
  switch (type) {
    case 41: return 6;
    case 42: return 4;
    case 44: return 7;
    default: return 0;
  }
}

Bytes VertexChunkList(const std::vector<VertexChunk>& chunks, bool endWord) {
  Bytes out;
  for (const VertexChunk& chunk : chunks) {
    // An unlisted type gives 0, so the filler loop does not run and a vertex consists of its
    // position alone.
    const std::uint32_t perVertex = WordsPerVertex(chunk.type);
    Bytes body;  // the words after the header word
    PutU16(body, chunk.hostHalf);
    PutU16(body, chunk.countOverride.value_or(static_cast<std::uint16_t>(chunk.positions.size())));
    for (const auto& p : chunk.positions) {
      for (float f : p) PutF32(body, f);
      for (std::uint32_t w = 3; w < perVertex; ++w) {
        // Filler after the position: type 41 gets 0, 0, 1 in words 3 to 5, type 42 one word of all
        // ones, type 44 four zero words.
        if (chunk.type == 41) PutF32(body, w == 5 ? 1.0f : 0.0f);
        else if (chunk.type == 42) PutU32(body, 0xFFFFFFFFu);
        else PutU32(body, 0);
      }
    }
    // The size counts the words after the header word, including the one that holds hostHalf and
    // the vertex count. Two type 41 vertices give 1 + 2 * 6 = 13, so with hostByte 0 the header
    // word is 0x000D0029.
    const std::uint32_t words = chunk.sizeOverride.value_or(static_cast<std::uint16_t>(body.size() / 4));
    PutU32(out, chunk.type | (static_cast<std::uint32_t>(chunk.hostByte) << 8) | (words << 16));
    PutBytes(out, body);
  }
  if (endWord) PutU32(out, 0x000000FFu);
  return out;
}

Bytes PolygonList(std::size_t words) {
  Bytes out;
  // Numbered filler words keep positions distinguishable: two words give 0x00010000 and 0x00010001
  // before the end word.
  for (std::size_t i = 0; i < words; ++i) PutU32(out, 0x00010000u + static_cast<std::uint32_t>(i));
  PutU32(out, 0x000000FFu);
  return out;
}

Ref ModelFileWriter::Add(Object object) {
  objects_.push_back(std::move(object));
  // padding_ runs parallel to objects_, and LayOut reads both with the same index, so they must
  // grow together.
  padding_.push_back(0);
  return Ref::Object(static_cast<std::uint32_t>(objects_.size() - 1));
}

Ref ModelFileWriter::AddNode(const NodeSpec& node) {
  Ref ref = Add(node);
  // The first node added becomes the root if none is set yet, so the order of AddNode calls
  // matters.
  if (!root_) root_ = ref;
  return ref;
}
Ref ModelFileWriter::AddChunkModel(const ChunkModelSpec& model) { return Add(model); }
Ref ModelFileWriter::AddBasicModel(const BasicModelSpec& model) { return Add(model); }
Ref ModelFileWriter::AddMeshsets(const std::vector<MeshsetSpec>& meshsets) { return Add(meshsets); }
Ref ModelFileWriter::AddBlob(const Bytes& bytes) { return Add(bytes); }

// Throws std::out_of_range for a null, raw or out-of-range Ref, and std::bad_variant_access when
// the object has another type. The Ref's delta is ignored. The result points into the objects_
// vector, so a later Add may invalidate it; keep the Ref rather than the reference.
template <class T>
static T& Get(std::vector<std::variant<NodeSpec, ChunkModelSpec, BasicModelSpec, std::vector<MeshsetSpec>, Bytes>>& objects,
              Ref ref) {
  if (ref.kind != Ref::Kind::Object || ref.value >= objects.size()) throw std::out_of_range("not an object of this writer");
  return std::get<T>(objects[ref.value]);
}

NodeSpec& ModelFileWriter::Node(Ref node) { return Get<NodeSpec>(objects_, node); }
ChunkModelSpec& ModelFileWriter::ChunkModel(Ref model) { return Get<ChunkModelSpec>(objects_, model); }
BasicModelSpec& ModelFileWriter::BasicModel(Ref model) { return Get<BasicModelSpec>(objects_, model); }
std::vector<MeshsetSpec>& ModelFileWriter::Meshsets(Ref meshsets) { return Get<std::vector<MeshsetSpec>>(objects_, meshsets); }

void ModelFileWriter::SetPadding(Ref object, std::uint32_t bytes) {
  if (object.kind != Ref::Kind::Object || object.value >= objects_.size()) throw std::out_of_range("not an object of this writer");
  // Padding is added after rounding up to 4, so it can misalign the object: with padding 2, an
  // object following one that ends at 0x25 starts at 0x2A. The next object is rounded up afresh.
  padding_[object.value] = bytes;
}

std::size_t ModelFileWriter::AddLabel(Ref target, std::string name) {
  // Labels added one at a time share one chunk, whose place in the file is set by the first call.
  // The chunk is remembered by index because chunks_ may reallocate. Chunks made directly through
  // AddLabelChunk do not become this shared chunk.
  if (!labelChunk_) labelChunk_ = AddLabelChunk({});
  chunks_[*labelChunk_].labels.push_back({target, std::move(name), std::nullopt});
  return *labelChunk_;
}

std::size_t ModelFileWriter::AddLabelChunk(std::vector<Label> labels, bool endPair) {
  Chunk chunk;
  chunk.kind = Chunk::Kind::Labels;
  chunk.type = TagValue("LABL");
  chunk.labels = std::move(labels);
  chunk.terminated = endPair;
  chunks_.push_back(std::move(chunk));
  return chunks_.size() - 1;
}

std::size_t ModelFileWriter::AddStringChunk(std::string_view tag, std::string text) {
  Chunk chunk;
  chunk.type = TagValue(tag);
  // The NUL counts towards the chunk's data size, so "abc" takes 4 bytes.
  PutString(chunk.raw, text);
  chunks_.push_back(std::move(chunk));
  return chunks_.size() - 1;
}

std::size_t ModelFileWriter::AddStringListChunk(std::string_view tag, std::vector<std::string> strings, bool endMarker) {
  Chunk chunk;
  chunk.kind = Chunk::Kind::StringList;
  chunk.type = TagValue(tag);
  chunk.strings = std::move(strings);
  chunk.terminated = endMarker;
  chunks_.push_back(std::move(chunk));
  return chunks_.size() - 1;
}

std::size_t ModelFileWriter::AddRawChunk(std::string_view tag, const Bytes& data) { return AddRawChunk(TagValue(tag), data); }

std::size_t ModelFileWriter::AddRawChunk(std::uint32_t type, const Bytes& data) {
  Chunk chunk;
  chunk.type = type;
  chunk.raw = data;
  chunks_.push_back(std::move(chunk));
  return chunks_.size() - 1;
}

// Replaces only the stored size number; the data is still written in full, so the two can
// disagree.
void ModelFileWriter::SetChunkSize(std::size_t chunk, std::uint32_t size) { chunks_.at(chunk).sizeOverride = size; }

// Computed afresh on each call, so size changes made through the accessors and new padding are
// taken into account.
std::vector<std::uint32_t> ModelFileWriter::Offsets() const {
  std::vector<std::uint32_t> sizes;
  sizes.reserve(objects_.size());
  for (const Object& object : objects_) sizes.push_back(ObjectSize(object));
  return LayOut(kHeaderSize, sizes, padding_);
}

// The answer holds until an earlier object's size or the padding up to this object changes; adding
// more objects does not move it. A null Ref gives 0.
std::uint32_t ModelFileWriter::OffsetOf(Ref object) const { return Resolve(object, Offsets()); }

Bytes ModelFileWriter::ChunkData(const Chunk& chunk, const std::vector<std::uint32_t>& offsets) const {
  Bytes data;
  if (chunk.kind == Chunk::Kind::Labels) {
    // Pairs first, then the strings; a name position counts from the start of the chunk data.
    std::uint32_t names = static_cast<std::uint32_t>(chunk.labels.size() + (chunk.terminated ? 1 : 0)) * 8;
    Bytes strings;
    for (const Label& label : chunk.labels) {
      PutU32(data, Resolve(label.target, offsets));
      // With two labels and an end pair the names start at 3 * 8 = 24; if the first is "abc", the
      // second starts at 28. An override changes only this number, not where the string is placed.
      PutU32(data, label.nameOffsetOverride.value_or(names + static_cast<std::uint32_t>(strings.size())));
      PutString(strings, label.name);
    }
    if (chunk.terminated) {
      PutU32(data, 0xFFFFFFFFu);
      PutU32(data, 0xFFFFFFFFu);
    }
    PutBytes(data, strings);
    return data;
  }
  if (chunk.kind == Chunk::Kind::StringList) {
    // One word per string plus the optional end marker: two strings with a marker put the first
    // text at 12.
    std::uint32_t first = static_cast<std::uint32_t>(chunk.strings.size() + (chunk.terminated ? 1 : 0)) * 4;
    Bytes strings;
    for (const std::string& s : chunk.strings) {
      PutU32(data, first + static_cast<std::uint32_t>(strings.size()));
      PutString(strings, s);
    }
    if (chunk.terminated) PutU32(data, 0xFFFFFFFFu);
    PutBytes(data, strings);
    return data;
  }
  return chunk.raw;
}

Bytes ModelFileWriter::Build(ModelLayout* layout) const {
  const std::vector<std::uint32_t> offsets = Offsets();
  std::uint32_t blockEnd = kHeaderSize;
  // Offsets ascend, so the last pass leaves the end of the final object. Without objects the block
  // ends right after the header.
  for (std::size_t i = 0; i < objects_.size(); ++i) blockEnd = offsets[i] + ObjectSize(objects_[i]);
  blockEnd = (blockEnd + 3u) & ~3u;

  Bytes out;
  std::string magic = header_.magic.empty() ? (format_ == ModelFormat::Basic ? "ZO1MDL" : "KELMDL") : header_.magic;
  // Cut or NUL-padded to exactly six bytes, which keeps the fields that follow at offsets 6, 7, 8
  // and 12.
  magic.resize(6, '\0');
  out.insert(out.end(), magic.begin(), magic.end());
  PutU8(out, header_.byte6);
  PutU8(out, header_.version);
  PutU32(out, header_.rootOffset.value_or(root_ ? Resolve(*root_, offsets) : 0));
  // Points at the end of the block even when there are no chunks.
  PutU32(out, header_.metadataOffset.value_or(blockEnd));

  for (std::size_t i = 0; i < objects_.size(); ++i) {
    // Zero-fills the alignment and padding gap. It would also cut off bytes if the previous object
    // had written more than ObjectSize reported.
    out.resize(offsets[i], 0);
    const Object& object = objects_[i];
    if (const auto* node = std::get_if<NodeSpec>(&object)) {
      PutU32(out, node->flags);
      PutU32(out, Resolve(node->model, offsets));
      for (float f : node->position) PutF32(out, f);
      for (std::int32_t a : node->rotation) PutI32(out, a);
      for (float f : node->scale) PutF32(out, f);
      PutU32(out, Resolve(node->child, offsets));
      PutU32(out, Resolve(node->sibling, offsets));
    } else if (const auto* chunk = std::get_if<ChunkModelSpec>(&object)) {
      PutU32(out, Resolve(chunk->vertexChunks, offsets));
      PutU32(out, Resolve(chunk->polygonChunks, offsets));
      for (std::uint32_t w : chunk->hostData) PutU32(out, w);
    } else if (const auto* basic = std::get_if<BasicModelSpec>(&object)) {
      // An explicit count wins. Otherwise the count is the length of the array that meshsets
      // names, whatever its delta, and 0 when the Ref is null, raw or names another kind of
      // object.
      std::uint16_t count = 0;
      if (basic->meshsetCount) {
        count = *basic->meshsetCount;
      } else if (basic->meshsets.kind == Ref::Kind::Object && basic->meshsets.value < objects_.size()) {
        if (const auto* array = std::get_if<std::vector<MeshsetSpec>>(&objects_[basic->meshsets.value]))
          count = static_cast<std::uint16_t>(array->size());
      }
      PutU32(out, Resolve(basic->pointer0, offsets));
      PutU32(out, Resolve(basic->pointer1, offsets));
      PutU32(out, basic->hostData8);
      PutU32(out, Resolve(basic->meshsets, offsets));
      PutU32(out, Resolve(basic->pointer2, offsets));
      PutU16(out, count);
      out.insert(out.end(), basic->hostData22.begin(), basic->hostData22.end());
    } else if (const auto* meshsets = std::get_if<std::vector<MeshsetSpec>>(&object)) {
      for (const MeshsetSpec& m : *meshsets) {
        PutU32(out, m.hostData0);
        for (const Ref& p : m.pointers) PutU32(out, Resolve(p, offsets));
      }
    } else {
      PutBytes(out, std::get<Bytes>(object));
    }
  }
  out.resize(blockEnd, 0);

  if (layout) {
    layout->objectOffsets = offsets;
    // The real end of the block, even when the header stores an overridden offset.
    layout->metadataOffset = blockEnd;
    layout->chunkOffsets.clear();
  }
  for (const Chunk& chunk : chunks_) {
    // Marks the chunk's type word, so its data starts 8 bytes later. Chunks are not aligned: one
    // with 5 data bytes puts the next 13 bytes further on.
    if (layout) layout->chunkOffsets.push_back(static_cast<std::uint32_t>(out.size()));
    Bytes data = ChunkData(chunk, offsets);
    PutU32(out, chunk.type);
    PutU32(out, chunk.sizeOverride.value_or(static_cast<std::uint32_t>(data.size())));
    PutBytes(out, data);
  }
  // The end marker is a bare tag without a size word, and any trailing bytes follow it directly.
  if (header_.endMarker) PutTag(out, std::string_view("END\0", 4));
  PutBytes(out, header_.trailing);
  return out;
}

}  // namespace writers
