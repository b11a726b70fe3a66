/*
 * Counts the vertices a list's runs can give, then makes one heap allocation that holds both the
 * cache header and its aligned lane blocks, so a single free releases everything.
 */
#include "jiggle/vertex_cache.h"

#include <cstdlib>
#include <limits>

#include "jiggle/vertex_runs.h"

namespace {

constexpr std::size_t kBlockAlignment = 16;

}  // namespace

JiggleVertexCache* CreateJiggleVertexCache(const std::uint32_t* list) {
  if (list == nullptr) return nullptr;
  std::size_t vertices = 0;
  // The list against itself: the same chunks the update can walk, with no vertex limit.
  ForEachVertexRun(list, const_cast<std::uint32_t*>(list), std::numeric_limits<std::int32_t>::max(),
                   [&]<std::uint32_t Words>(const std::uint32_t*, std::uint32_t*, std::uint32_t n) { vertices += n; });
  // Each class pads its last block separately, so every class gets a spare block: 5 vertices give
  // 8 + 52 = 60 lanes, or 15 blocks.
  const std::size_t lanes = (vertices + 3) / 4 * 4 + 4 * kJiggleMaxClasses;
  constexpr std::size_t kLaneBytes = kJiggleBlockFloats / 4 * sizeof(float);
  // Keeps the count within laneCapacity's 32 bits and the byte size below from wrapping.
  if (lanes > std::numeric_limits<std::uint32_t>::max() / 2 ||
      lanes > (std::numeric_limits<std::size_t>::max() / 2) / kLaneBytes)
    return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(sizeof(JiggleVertexCache) + kBlockAlignment + lanes * kLaneBytes));
  if (block == nullptr) return nullptr;

  auto* cache = reinterpret_cast<JiggleVertexCache*>(block);
  *cache = JiggleVertexCache{};
  cache->laneCapacity = static_cast<std::uint32_t>(lanes);
  const auto blocks = reinterpret_cast<std::uintptr_t>(block + sizeof(JiggleVertexCache));
  // Rounds up to the next 16-byte boundary; the extra kBlockAlignment bytes allocated cover the
  // shift.
  cache->blocks = reinterpret_cast<float*>((blocks + kBlockAlignment - 1) & ~(kBlockAlignment - 1));
  return cache;
}

void ReleaseJiggleVertexCache(JiggleVertexCache* cache) { std::free(cache); }
