// What the jiggle's vector loops keep of an instance's rest pose from frame to frame. The loaded
// files' vertex lists are never written, so what the instance's type and the tuning in force make of
// each vertex (its box or region, and the segment of the chain it rides on) is worked out once, at the
// first update. The
// vertices are then grouped by that class, so the loops run each class with its own constants and no
// per-vertex choice: a class's lanes come in blocks of four vertices, each block holding three
// quantities of its four vertices and where they lie in the output list.
#pragma once

#include <cstddef>
#include <cstdint>

// Type 19 has the most: outside its regions, 4 segments along -x, 4 along +z and 4 along -z.
inline constexpr std::uint32_t kJiggleMaxClasses = 13;
inline constexpr std::uint32_t kJiggleBlockFloats = 16;

// Quantities in a block, four lanes each; what the first three hold depends on the class (the update
// lists them).
inline constexpr std::uint32_t kJiggleBlockFirst = 0;
inline constexpr std::uint32_t kJiggleBlockSecond = 4;
inline constexpr std::uint32_t kJiggleBlockThird = 8;
inline constexpr std::uint32_t kJiggleBlockVertex = 12;  // word index of the vertex in the output list

struct JiggleVertexClass {
  std::uint32_t firstLane;  // a multiple of four
  std::uint32_t lanes;      // a multiple of four; the lanes past the class's vertices repeat its last one
};

struct JiggleVertexCache {
  std::int8_t type;            // the type the blocks were made for; 0 until an update made them
  std::int16_t vertexCount;    // the instance's vertexCount they were made with (the chains' limit)
  std::uint32_t tuningSerial;  // JiggleTuningSerial() of the tuning whose boxes and regions they follow
  // Chest types: the vertices the boxes leave unchanged still need their rest values written, once
  // after the blocks were made; from then on the copy holds them and nothing else writes it.
  bool restPending;
  std::uint32_t laneCapacity;  // room for every vertex the list can give, plus each class's padding
  JiggleVertexClass classes[kJiggleMaxClasses];
  float* blocks;               // laneCapacity / 4 blocks of kJiggleBlockFloats, 16-byte aligned
};

// Room for every vertex the update can walk in this list (which ends with kChunkListEnd); null when it
// cannot be allocated. The blocks are filled by the first update.
JiggleVertexCache* CreateJiggleVertexCache(const std::uint32_t* list);
void ReleaseJiggleVertexCache(JiggleVertexCache* cache);

inline float* CacheBlock(const JiggleVertexCache& cache, std::uint32_t lane) {
  return cache.blocks + static_cast<std::size_t>(lane / 4) * kJiggleBlockFloats;
}
