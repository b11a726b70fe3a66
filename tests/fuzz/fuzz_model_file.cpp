// Fuzz target: the model container reader on any bytes. A file that loads must hand the host only
// what it can draw: every pointer inside the data block (or in a converted copy), vertex chunk lists
// that end inside it, and a hierarchy without cycles. The walk below reads everything the host and
// the hooks will read, so the sanitizer sees any pointer that leads outside.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/model_file.h"
#include "input_file.h"

namespace {

constexpr char kTarget[] = "model_file";

// Words per vertex of the vertex chunk types the host draws; 0 for any other chunk.
std::uint32_t VertexWords(std::uint8_t type) {
  switch (type) {
    case 41: return 6;
    case 42: return 4;
    case 44: return 7;
    default: return 0;
  }
}

struct Checker {
  const ModelFile& file;
  const std::uint8_t* block;  // file offset 16
  const std::uint8_t* blockEnd;
  bool basic;
  std::set<const ModelNode*> visited;
  std::set<const ModelNode*> active;  // on the current path: a link back to one is a cycle

  bool InBlock(const void* p, std::size_t bytes) const {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return b >= block && b <= blockEnd && bytes <= static_cast<std::size_t>(blockEnd - b);
  }
  void Pointer(const void* p, const char* what) const {
    if (p && !InBlock(p, 1)) fuzz::Fault(kTarget, std::string(what) + " points outside the data block");
  }

  void ChunkList(const std::uint32_t* list) const {
    if (!list) return;
    const auto* at = reinterpret_cast<const std::uint8_t*>(list);
    // The jiggle copies read the list as words and floats, and only the exact end word ends it.
    if (reinterpret_cast<std::uintptr_t>(at) % 4 != 0) fuzz::Fault(kTarget, "vertex chunk list not 4-byte aligned");
    for (;;) {
      if (!InBlock(at, 4)) fuzz::Fault(kTarget, "vertex chunk list runs past the data block");
      std::uint32_t header;
      std::memcpy(&header, at, 4);
      if (header == kChunkListEnd) return;
      if (!InBlock(at, ChunkBytes(header))) fuzz::Fault(kTarget, "vertex chunk runs past the data block");
      // The host draws, and the jiggle copies, as many vertices as the chunk counts: its words must
      // hold the count word and every one of them.
      const std::uint32_t perVertex = VertexWords(ChunkType(header));
      if (perVertex != 0) {
        if (ChunkWords(header) == 0) fuzz::Fault(kTarget, "vertex chunk without its count word");
        std::uint16_t count;
        std::memcpy(&count, at + kChunkVertexCountOffset, 2);
        if (1 + static_cast<std::uint32_t>(count) * perVertex > ChunkWords(header))
          fuzz::Fault(kTarget, "vertex chunk counts more vertices than its words hold");
      }
      at += ChunkBytes(header);
    }
  }

  void Model(const void* model) const {
    if (!model) return;
    if (basic) {
      // A converted 44-byte copy: reading all of it (and every meshset) is the sanitizer's check.
      const auto* m = static_cast<const BasicModel*>(model);
      if (InBlock(m, 1)) fuzz::Fault(kTarget, "a basic model was left in its 40-byte file form");
      if (m->extension != 0) fuzz::Fault(kTarget, "basic model extension word is not 0");
      Pointer(m->pointer0, "basic model pointer 0");
      Pointer(m->pointer1, "basic model pointer 1");
      Pointer(m->pointer2, "basic model pointer 2");
      if (m->meshsets) {
        if (InBlock(m->meshsets, 1)) fuzz::Fault(kTarget, "a meshset array was left in its file form");
        for (std::uint16_t i = 0; i < m->meshsetCount; ++i) {
          const BasicMeshset& set = m->meshsets[i];
          for (const void* p : set.pointers) Pointer(p, "meshset pointer");
          if (set.extension != 0) fuzz::Fault(kTarget, "meshset extension word is not 0");
        }
      }
    } else {
      const auto* m = static_cast<const ChunkModel*>(model);
      if (!InBlock(m, sizeof(ChunkModel))) fuzz::Fault(kTarget, "chunk model outside the data block");
      Pointer(m->polygonChunks, "polygon chunk list");
      ChunkList(m->vertexChunks);
    }
  }

  void Node(const ModelNode* node) {
    // Iterative along siblings, recursive into children, as deep as the file nests.
    for (; node; node = node->sibling) {
      if (active.count(node)) fuzz::Fault(kTarget, "the loaded hierarchy has a cycle");
      if (!visited.insert(node).second) return;  // a shared subtree, checked already
      if (!InBlock(node, sizeof(ModelNode))) fuzz::Fault(kTarget, "node outside the data block");
      if (!file.IsNode(node)) fuzz::Fault(kTarget, "a node of the hierarchy is not known as a node");
      Model(node->model);
      active.insert(node);
      Node(node->child);
      active.erase(node);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ModelFile file(fuzz::WriteInput(kTarget, data, size));
  if (file.formatKind() == kModelFormatNone) {
    if (file.root() || !file.addressesByLabel().empty() || !file.labelsByAddress().empty() ||
        !file.extraChunks().empty() || !file.animationFiles().empty() || !file.morphFiles().empty())
      fuzz::Fault(kTarget, "a file that did not load still holds data");
    return 0;
  }
  if (file.formatKind() != kModelFormatBasic && file.formatKind() != kModelFormatChunk)
    fuzz::Fault(kTarget, "unknown format kind");
  if (!file.root()) fuzz::Fault(kTarget, "a loaded file without a root");

  // The whole file is read into one image, so its start follows from the root and the root offset.
  const std::uint32_t rootOffset = fuzz::Word(data, size, 8);
  const std::uint32_t blockEnd = fuzz::Word(data, size, 12);
  const auto* image = reinterpret_cast<const std::uint8_t*>(file.root()) - rootOffset;
  if (blockEnd > size) fuzz::Fault(kTarget, "loaded with a data block longer than the file");
  Checker checker{file, image + 16, image + blockEnd, file.formatKind() == kModelFormatBasic, {}, {}};
  checker.Node(file.root());

  for (const auto& [label, address] : file.addressesByLabel()) {
    if (file.IsNode(address) && !checker.visited.count(static_cast<const ModelNode*>(address)))
      fuzz::Fault(kTarget, "label '" + std::string(label) + "' is taken for a node the hierarchy does not hold");
    if (!checker.InBlock(address, 1) && !file.IsNode(address)) {
      // Outside the block only converted copies may be labelled; reading one byte checks it exists.
      volatile std::uint8_t first = *static_cast<const std::uint8_t*>(address);
      (void)first;
    }
  }
  for (const auto& [type, chunk] : file.extraChunks()) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < chunk.size; ++i) sum += chunk.bytes[i];
    volatile std::uint32_t sink = sum;
    (void)sink;
  }
  return 0;
}
