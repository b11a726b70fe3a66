/*
 * Builds and frees the private copy of a model part that the per-frame update deforms. Creation
 * measures the source vertex list, allocates one buffer for it, then copies node, model and list
 * and links the copies to each other. Release walks the same links from the inside out, so the
 * source's own records are never freed.
 */
#include "jiggle/jiggle_instance.h"

#include <cstdlib>
#include <cstring>

#include "jiggle/vertex_cache.h"
#include "jiggle/vertex_runs.h"

namespace {

struct ListExtent {
  std::size_t bytes;         // chunk bytes before the end word
  std::uint16_t vertices;    // 16-bit sum of the chunks' vertex counts
};

// Only the exact end word ends the list: a chunk whose type byte alone is 0xFF is walked like any other.
ListExtent MeasureVertexList(const std::uint32_t* list) {
  ListExtent extent{0, 0};
  const std::uint32_t* chunk = list;
  while (*chunk != kChunkListEnd) {
    // The sum wraps at 16 bits: 65,535 plus 2 gives 1.
    extent.vertices = static_cast<std::uint16_t>(extent.vertices + HalfWordAt(chunk, kChunkVertexCountOffset));
    extent.bytes += ChunkBytes(*chunk);
    chunk += 1 + ChunkWords(*chunk);
  }
  return extent;
}

}  // namespace

JiggleInstance* CreateJiggleInstance(ModelNode* node) {
  if (node == nullptr || node->model == nullptr) return nullptr;
  auto* sourceModel = static_cast<ChunkModel*>(node->model);
  if (sourceModel->vertexChunks == nullptr) return nullptr;

  const ListExtent extent = MeasureVertexList(sourceModel->vertexChunks);
  const std::size_t bufferBytes = extent.bytes + sizeof(std::uint32_t);  // the end word too
  auto* buffer = static_cast<std::uint32_t*>(std::malloc(bufferBytes));
  // Checked before the other allocations, so this return has nothing to free.
  if (buffer == nullptr) return nullptr;

  auto* modelCopy = new ChunkModel{};
  auto* nodeCopy = new ModelNode{};
  auto* instance = new JiggleInstance{};
  instance->type = 0;
  // Sums above 32,767 turn negative here: 40,000 is stored as -25,536.
  instance->vertexCount = static_cast<std::int16_t>(extent.vertices);
  instance->amplitude = kJiggleInitialAmplitude;
  instance->parameter = kJiggleInitialParameter;
  instance->phase = 0;
  instance->sourceNode = node;
  instance->copyNode = nodeCopy;

  std::memcpy(nodeCopy, node, sizeof(ModelNode));
  std::memcpy(modelCopy, sourceModel, sizeof(ChunkModel));
  // Must follow the copies above, which bring in the source's pointers; otherwise release would
  // delete the source's model. Other pointers in the node, such as child, stay shared with the
  // source.
  nodeCopy->model = modelCopy;
  std::memcpy(buffer, sourceModel->vertexChunks, bufferBytes);
  modelCopy->vertexChunks = buffer;
  instance->vertexCache = CreateJiggleVertexCache(sourceModel->vertexChunks);
  return instance;
}

void ReleaseJiggleInstance(JiggleInstance* instance) {
  if (instance == nullptr) return;
  ReleaseJiggleVertexCache(instance->vertexCache);
  instance->vertexCache = nullptr;
  if (ModelNode* nodeCopy = instance->copyNode) {
    if (auto* modelCopy = static_cast<ChunkModel*>(nodeCopy->model)) {
      if (modelCopy->vertexChunks != nullptr) {
        // Pairs with the malloc in CreateJiggleInstance; the records come from new and need
        // delete.
        std::free(modelCopy->vertexChunks);
        modelCopy->vertexChunks = nullptr;
      }
      delete modelCopy;
      nodeCopy->model = nullptr;
    }
    delete nodeCopy;
    instance->copyNode = nullptr;
  }
  delete instance;
}
