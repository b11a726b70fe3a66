// In-memory model parts for the jiggle tests: vertex chunk lists in exactly sized vectors (so the
// sanitizer sees any read past a list), a ChunkModel and a ModelNode pointing at them, and a
// table-driven stand-in for the host's sine and cosine.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "assets/scene_records.h"

namespace jiggle_test {

struct Vec3 {
  float x, y, z;
};

inline std::uint32_t VertexWordsOf(std::uint8_t type) {
  return type == kChunkTypeVertexWord ? 4 : type == kChunkTypeVertexWide ? 7 : 6;
}

// The words after a vertex's position, so a test can tell they were never written.
inline std::uint32_t Filler(std::size_t word) { return 0xA5000000u | static_cast<std::uint32_t>(word); }

struct ChunkSpec {
  std::uint8_t type;
  std::vector<Vec3> vertices;
  // Overrides for malformed chunks; negative means "as the vertices say".
  int countOverride = -1;
  int wordsOverride = -1;
  std::uint32_t vertexWords = 0;  // 0: the type's own size
};

inline std::uint32_t Header(std::uint8_t type, std::uint32_t words) { return type | (words << 16); }

inline std::vector<std::uint32_t> VertexList(std::initializer_list<ChunkSpec> chunks) {
  std::vector<std::uint32_t> list;
  for (const ChunkSpec& c : chunks) {
    const std::uint32_t stride = c.vertexWords ? c.vertexWords : VertexWordsOf(c.type);
    const std::uint32_t dataWords = 1 + stride * static_cast<std::uint32_t>(c.vertices.size());
    const std::uint32_t words = c.wordsOverride >= 0 ? static_cast<std::uint32_t>(c.wordsOverride) : dataWords;
    const std::uint32_t count = c.countOverride >= 0 ? static_cast<std::uint32_t>(c.countOverride)
                                                     : static_cast<std::uint32_t>(c.vertices.size());
    list.push_back(Header(c.type, words));
    list.push_back(count << 16);  // 16-bit count at byte 6
    for (const Vec3& v : c.vertices) {
      std::uint32_t position[3];
      std::memcpy(position, &v, sizeof position);
      list.insert(list.end(), position, position + 3);
      for (std::uint32_t i = 3; i < stride; ++i) list.push_back(Filler(list.size()));
    }
    // A chunk that claims more words than its vertices fill is padded up to its claimed end.
    for (std::uint32_t i = dataWords; i < words; ++i) list.push_back(Filler(list.size()));
  }
  list.push_back(kChunkListEnd);
  return list;
}

inline Vec3 PositionAt(const std::uint32_t* list, std::size_t word) {
  Vec3 v;
  std::memcpy(&v, list + word, sizeof v);
  return v;
}
inline void SetPositionAt(std::uint32_t* list, std::size_t word, const Vec3& v) {
  std::memcpy(list + word, &v, sizeof v);
}

// A node with a chunk model and its own vertex list. Heap-held so the pointers inside stay put.
struct NodePart {
  std::vector<std::uint32_t> vertices;
  std::uint32_t polygons[2] = {0x12345678, kChunkListEnd};
  ChunkModel model{};
  ModelNode node{};

  explicit NodePart(std::vector<std::uint32_t> list) : vertices(std::move(list)) {
    vertices.shrink_to_fit();  // no spare capacity: a write past the list is a heap overflow
    model.vertexChunks = vertices.data();
    model.polygonChunks = polygons;
    model.hostData[0] = 0xDEAD0001;
    node.flags = 0x17;
    node.model = &model;
    node.position[0] = 1.5f;
    node.rotation[1] = 0x4000;
    node.scale[0] = node.scale[1] = node.scale[2] = 1.0f;
  }
  NodePart(const NodePart&) = delete;
  NodePart& operator=(const NodePart&) = delete;
};

inline std::unique_ptr<NodePart> MakePart(std::initializer_list<ChunkSpec> chunks) {
  return std::make_unique<NodePart>(VertexList(chunks));
}

// Host sine and cosine by table: an angle the table does not hold gives NaN, which spoils every
// position it reaches, so a wrong angle cannot pass unnoticed.
inline std::map<std::int32_t, float>& SinTable() {
  static std::map<std::int32_t, float> table;
  return table;
}
inline std::map<std::int32_t, float>& CosTable() {
  static std::map<std::int32_t, float> table;
  return table;
}
inline float TableSin(std::int32_t angle) {
  auto it = SinTable().find(angle);
  return it == SinTable().end() ? __builtin_nanf("") : it->second;
}
inline float TableCos(std::int32_t angle) {
  auto it = CosTable().find(angle);
  return it == CosTable().end() ? __builtin_nanf("") : it->second;
}

}  // namespace jiggle_test
