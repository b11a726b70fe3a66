// A deformable model part: a private deep copy of one node, its chunk model and that model's vertex
// list, plus the state the per-frame update drives. The source node keeps the rest pose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/scene_records.h"

struct JiggleVertexCache;

// Deformation type codes; the task hook creates only these.
inline constexpr std::int8_t kJiggleTypeChest = 13;
inline constexpr std::int8_t kJiggleTypeChestInner = 14;
inline constexpr std::int8_t kJiggleTypeChain = 18;
inline constexpr std::int8_t kJiggleTypeChainSideways = 19;

struct JiggleInstance {
  std::int8_t type;           // one of the codes above; the creator sets it
  std::int16_t vertexCount;   // vertices of all chunks of the source list, 16-bit sum
  float amplitude;            // excitation, decayed by every update
  std::int32_t parameter;     // phase offset (13, 14) or smoothing countdown (18, 19)
  std::int32_t phase;         // angle units, wraps modulo 2^32
  ModelNode* sourceNode;      // rest pose; not owned
  ModelNode* copyNode;        // owned; its model and vertex list are owned too
  JiggleVertexCache* vertexCache;  // owned; the rest pose as the vector loops read it, or null
};
static_assert(offsetof(JiggleInstance, type) == 0);
static_assert(offsetof(JiggleInstance, vertexCount) == 2);
static_assert(offsetof(JiggleInstance, amplitude) == 4);
static_assert(offsetof(JiggleInstance, parameter) == 8);
static_assert(offsetof(JiggleInstance, phase) == 12);
static_assert(offsetof(JiggleInstance, sourceNode) == 16);
static_assert(offsetof(JiggleInstance, copyNode) == 20);
static_assert(offsetof(JiggleInstance, vertexCache) == 24);
static_assert(sizeof(JiggleInstance) == 28);

inline constexpr float kJiggleInitialAmplitude = 0.9f;
inline constexpr std::int32_t kJiggleInitialParameter = 4096;

// Null when the node has no model, the model no vertex list, or the vertex buffer cannot be allocated.
// An instance whose vertex cache cannot be allocated works without it (the update's scalar loops).
// The node's model must be a ChunkModel whose list ends with kChunkListEnd (the file reader checks it).
JiggleInstance* CreateJiggleInstance(ModelNode* node);

// Frees the copies and the instance, never the source node; null does nothing.
void ReleaseJiggleInstance(JiggleInstance* instance);
