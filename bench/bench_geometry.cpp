#include "bench_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "assets/model_file.h"
#include "assets/scene_records.h"
#include "writers/model_writer.h"

namespace bench {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kGolden = 2.39996323f;  // radians between successive points of a spiral

// Point i of n spread evenly over the part of an ellipsoid whose first axis coordinate u (-1 to 1)
// is at least uMin: a cap facing +x, its rim bending back toward the body.
std::array<float, 3> Cap(int i, int n, float uMin, const std::array<float, 3>& centre,
                         const std::array<float, 3>& radius) {
  const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
  const float u = 1.0f - t * (1.0f - uMin);  // equal areas between equal steps of u
  const float ring = std::sqrt(std::max(0.0f, 1.0f - u * u));
  const float around = kGolden * static_cast<float>(i);
  return {centre[0] + radius[0] * u, centre[1] + radius[1] * ring * std::sin(around),
          centre[2] + radius[2] * ring * std::cos(around)};
}

}  // namespace

std::array<float, 3> PartPosition(JigglePart part, int i, int n) {
  switch (part) {
    case JigglePart::Chest:
      // Apex near x = 0.95 at mid height: a small tip, a middle ring, most of the mound in the outer
      // box, and a rim (below, beside and behind) outside it.
      return Cap(i, n, -0.15f, {-0.45f, 0.55f, 0.0f}, {1.4f, 0.6f, 1.1f});
    case JigglePart::ChestInner:
      return Cap(i, n, -0.2f, {-0.35f, 0.62f, 0.0f}, {0.9f, 0.45f, 1.6f});
    case JigglePart::Main: {
      // Rings of 12 along -x from x = 0.45 to x = -4.1, widening in z from 0.7 to 1.7: the root stays
      // outside the regions, the rest rides the centre chain, and beyond x = -1 the wide flanks the
      // outer chain, each over all four segments.
      const int rings = std::max(2, (n + 11) / 12);
      const float t = static_cast<float>(i / 12) / static_cast<float>(rings - 1);
      const float a = 2 * kPi * static_cast<float>(i % 12) / 12.0f;
      const float x = 0.45f - 4.55f * t;
      return {x, 0.35f * std::sin(a), (0.7f + 1.0f * t) * std::cos(a)};
    }
  }
  return {0, 0, 0};
}

std::vector<std::uint32_t> PartVertexList(JigglePart part, int n) {
  // A chunk's size is a 16-bit word count: at most 4,096 vertices a chunk.
  constexpr int kChunkVertices = 4096;
  const std::uint8_t types[3] = {kChunkTypeVertexNormal, kChunkTypeVertexWord, kChunkTypeVertexWide};
  std::vector<writers::VertexChunk> chunks;
  for (int at = 0, c = 0; at < n; ++c) {
    writers::VertexChunk chunk;
    chunk.type = part == JigglePart::Main ? kChunkTypeVertexNormal : types[c % 3];
    // Chest parts: half of the vertices in 6-word chunks, a quarter each in 4- and 7-word ones.
    const int share = part == JigglePart::Main ? n : (c % 3 == 0 ? n / 2 : n / 4);
    const int take = std::min({kChunkVertices, n - at, std::max(1, share)});
    for (int i = 0; i < take; ++i, ++at) chunk.positions.push_back(PartPosition(part, at, n));
    chunks.push_back(std::move(chunk));
  }
  const writers::Bytes bytes = writers::VertexChunkList(chunks);
  std::vector<std::uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::uint32_t Word(const std::vector<char>& bytes, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, bytes.data() + at, 4);
  return w;
}

// Writes the part's positions into the chunk list at file offset `list`.
void RewriteList(std::vector<char>& bytes, std::size_t list, JigglePart part) {
  int total = 0;
  for (std::size_t at = list;;) {
    const std::uint32_t header = Word(bytes, at);
    if (header == kChunkListEnd) break;
    std::uint16_t count;
    std::memcpy(&count, bytes.data() + at + kChunkVertexCountOffset, 2);
    total += count;
    at += ChunkBytes(header);
  }
  int vertex = 0;
  std::uint32_t words = 6;
  for (std::size_t at = list;;) {
    const std::uint32_t header = Word(bytes, at);
    if (header == kChunkListEnd) break;
    const std::uint8_t type = ChunkType(header);
    words = type == kChunkTypeVertexNormal ? 6 : type == kChunkTypeVertexWord ? 4 : type == kChunkTypeVertexWide ? 7 : words;
    std::uint16_t count;
    std::memcpy(&count, bytes.data() + at + kChunkVertexCountOffset, 2);
    for (int i = 0; i < count; ++i, ++vertex) {
      const std::array<float, 3> p = PartPosition(part, vertex, total);
      std::memcpy(bytes.data() + at + kChunkVertexDataOffset + 4 * words * static_cast<std::size_t>(i), p.data(), 12);
    }
    at += ChunkBytes(header);
  }
}

}  // namespace

int RewriteJiggleParts(const std::filesystem::path& folder) {
  int parts = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".kelmdl") continue;
    const std::string path = entry.path().string();
    // The reader finds the parts; their lists lie at the same offsets in the file's own bytes.
    ModelFile file(path);
    if (!file.failure().empty() || !file.root()) throw std::runtime_error("bench: cannot read " + path);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* base = reinterpret_cast<const std::uint8_t*>(file.root()) - Word(bytes, writers::kRootOffsetField);
    bool changed = false;
    for (const auto& [label, address] : file.addressesByLabel()) {
      JigglePart part;
      if (EndsWith(label, "_chest_inner")) part = JigglePart::ChestInner;
      else if (EndsWith(label, "_chest")) part = JigglePart::Chest;
      else if (EndsWith(label, "_tail")) part = JigglePart::Main;
      else continue;
      const auto* node = static_cast<const ModelNode*>(address);
      const auto* model = static_cast<const ChunkModel*>(node->model);
      if (!model || !model->vertexChunks) continue;
      RewriteList(bytes, static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(model->vertexChunks) - base), part);
      changed = true;
      ++parts;
    }
    if (!changed) continue;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("bench: cannot write " + path);
  }
  return parts;
}

}  // namespace bench
