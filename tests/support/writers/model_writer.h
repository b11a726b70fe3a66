// Writer of model container files (.kelmdl), basic ("ZO1MDL") and chunk ("KELMDL") format: nodes with
// child/sibling links, chunk models with vertex chunk lists, basic models with meshset arrays, any
// sharing between them, every metadata chunk kind, and hooks for writing corrupt files.
//
//   writers::ModelFileWriter w(writers::ModelFormat::Chunk);
//   auto list = w.AddBlob(writers::VertexChunkList({{.type = 41, .positions = {{0, 1, 2}}}}));
//   auto model = w.AddChunkModel({.vertexChunks = list});
//   auto root = w.AddNode({.model = model});
//   w.Node(root).child = w.AddNode();
//   w.AddLabel(root, "body_root");
//   writers::Bytes file = w.Build();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "writers/block.h"
#include "writers/bytes.h"

namespace writers {

enum class ModelFormat : std::uint8_t { Basic, Chunk };

// File-form record sizes and the offsets of their pointer fields, for patching built files.
inline constexpr std::uint32_t kHeaderSize = 16;
inline constexpr std::uint32_t kNodeSize = 52;
inline constexpr std::uint32_t kNodeModelField = 0x04;
inline constexpr std::uint32_t kNodeChildField = 0x2C;
inline constexpr std::uint32_t kNodeSiblingField = 0x30;
inline constexpr std::uint32_t kChunkModelSize = 24;
inline constexpr std::uint32_t kChunkVerticesField = 0x00;
inline constexpr std::uint32_t kChunkPolygonsField = 0x04;
inline constexpr std::uint32_t kBasicModelSize = 40;
inline constexpr std::uint32_t kBasicMeshsetsField = 0x0C;
inline constexpr std::uint32_t kBasicMeshsetCountField = 0x14;
inline constexpr std::uint32_t kMeshsetSize = 24;
inline constexpr std::uint32_t kRootOffsetField = 8;
inline constexpr std::uint32_t kMetadataOffsetField = 12;

struct NodeSpec {
  std::uint32_t flags = 0;
  Ref model{};
  std::array<float, 3> position{};
  std::array<std::int32_t, 3> rotation{};
  std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
  Ref child{};
  Ref sibling{};
};

struct ChunkModelSpec {
  Ref vertexChunks{};
  Ref polygonChunks{};
  std::array<std::uint32_t, 4> hostData{};
};

struct MeshsetSpec {
  std::uint32_t hostData0 = 0;
  std::array<Ref, 5> pointers{};
};

struct BasicModelSpec {
  Ref pointer0{};
  Ref pointer1{};
  std::uint32_t hostData8 = 0;
  Ref meshsets{};
  Ref pointer2{};
  // Unset: the element count of the meshset array that `meshsets` names (0 for anything else).
  std::optional<std::uint16_t> meshsetCount{};
  std::array<std::uint8_t, 18> hostData22{};
};

// One chunk of a vertex chunk list. Vertices carry their position and a fixed filler for the words
// the module never reads (a unit normal for 41, a white colour word for 42, zeros for 44).
struct VertexChunk {
  std::uint8_t type = 41;
  std::uint8_t hostByte = 0;    // bits 8-15 of the header word
  std::uint16_t hostHalf = 0;   // low half of the second word
  std::vector<std::array<float, 3>> positions;
  std::optional<std::uint16_t> sizeOverride{};   // stored size only; the vertex data written is unchanged
  std::optional<std::uint16_t> countOverride{};  // vertex count; default positions.size()
};
// 6 for type 41, 4 for 42, 7 for 44, 0 for types the writer does not know.
std::uint32_t WordsPerVertex(std::uint8_t type);
// The chunks end to end, then the end word 0x000000FF unless endWord is false.
Bytes VertexChunkList(const std::vector<VertexChunk>& chunks, bool endWord = true);
// Opaque words ended by 0x000000FF, standing for a polygon list: the module only points at it.
Bytes PolygonList(std::size_t words);

struct Label {
  Ref target{};
  std::string name;
  std::optional<std::uint32_t> nameOffsetOverride{};  // stored name position instead of the real one
};

struct ModelHeader {
  std::string magic;  // 6 bytes; empty: "ZO1MDL" or "KELMDL" by format
  std::uint8_t byte6 = 0;
  std::uint8_t version = 3;
  std::optional<std::uint32_t> rootOffset{};      // default: the root object's offset
  std::optional<std::uint32_t> metadataOffset{};  // default: the real end of the data block
  bool endMarker = true;                        // "END\0" after the last chunk
  Bytes trailing;                               // appended after everything
};

// Where Build put things, for expectations and patches.
struct ModelLayout {
  std::vector<std::uint32_t> objectOffsets;  // by object index (Ref::value)
  std::uint32_t metadataOffset = 0;          // the real end of the data block
  std::vector<std::uint32_t> chunkOffsets;   // file offset of each chunk's type field
};

class ModelFileWriter {
 public:
  explicit ModelFileWriter(ModelFormat format) : format_(format) {}

  ModelFormat Format() const { return format_; }

  // Objects of the data block, laid out in the order they are added. The first node added is the
  // root unless SetRoot names another.
  Ref AddNode(const NodeSpec& node = {});
  Ref AddChunkModel(const ChunkModelSpec& model = {});
  Ref AddBasicModel(const BasicModelSpec& model = {});
  Ref AddMeshsets(const std::vector<MeshsetSpec>& meshsets);
  Ref AddBlob(const Bytes& bytes);
  // Editing after adding, for links to objects added later. Throws on a Ref of another kind.
  NodeSpec& Node(Ref node);
  ChunkModelSpec& ChunkModel(Ref model);
  BasicModelSpec& BasicModel(Ref model);
  std::vector<MeshsetSpec>& Meshsets(Ref meshsets);
  // Extra bytes in front of an object (after its 4-byte alignment); 2 makes a misaligned record.
  void SetPadding(Ref object, std::uint32_t bytes);
  void SetRoot(Ref root) { root_ = root; }

  // Metadata chunks, in file order; each returns the chunk's index.
  // AddLabel appends to one LABL chunk, created where AddLabel is first called.
  std::size_t AddLabel(Ref target, std::string name);
  std::size_t AddLabelChunk(std::vector<Label> labels, bool endPair = true);
  std::size_t AddStringChunk(std::string_view tag, std::string text);  // DESC, AUTH, TOOL
  std::size_t AddStringListChunk(std::string_view tag, std::vector<std::string> strings,
                                 bool endMarker = true);  // ANIM, MORF
  std::size_t AddRawChunk(std::string_view tag, const Bytes& data);
  std::size_t AddRawChunk(std::uint32_t type, const Bytes& data);
  // Stores this size instead of the chunk's real size.
  void SetChunkSize(std::size_t chunk, std::uint32_t size);

  ModelHeader& Header() { return header_; }

  std::uint32_t OffsetOf(Ref object) const;
  Bytes Build(ModelLayout* layout = nullptr) const;

 private:
  struct Chunk {
    enum class Kind : std::uint8_t { Labels, StringList, Raw };
    Kind kind = Kind::Raw;
    std::uint32_t type = 0;
    std::vector<Label> labels;
    bool terminated = true;
    std::vector<std::string> strings;
    Bytes raw;
    std::optional<std::uint32_t> sizeOverride;
  };
  using Object = std::variant<NodeSpec, ChunkModelSpec, BasicModelSpec, std::vector<MeshsetSpec>, Bytes>;

  Ref Add(Object object);
  std::vector<std::uint32_t> Offsets() const;
  Bytes ChunkData(const Chunk& chunk, const std::vector<std::uint32_t>& offsets) const;

  ModelFormat format_;
  std::vector<Object> objects_;
  std::vector<std::uint32_t> padding_;
  std::optional<Ref> root_;
  std::vector<Chunk> chunks_;
  std::optional<std::size_t> labelChunk_;
  ModelHeader header_;
};

}  // namespace writers
