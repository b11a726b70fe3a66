// How the jiggle walks a vertex chunk list: chunk by chunk, each with its own vertex size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "assets/scene_records.h"

inline std::uint16_t HalfWordAt(const std::uint32_t* word, std::size_t byteOffset) {
  std::uint16_t value;
  std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(word) + byteOffset, sizeof value);
  return value;
}

// Words per vertex of the chunk types the jiggle knows; 0 for any other type.
inline std::uint32_t VertexWords(std::uint8_t chunkType) {
  switch (chunkType) {
    case kChunkTypeVertexNormal: return 6;
    case kChunkTypeVertexWord: return 4;
    case kChunkTypeVertexWide: return 7;
    default: return 0;
  }
}

// Walks the (rest, output) lists chunk by chunk and hands each chunk's vertices to the kernel as one
// run, with the chunk's vertex size as a template argument (a fixed stride in the vertex loop), and at
// most `limit` vertices in all. A chunk's count is trusted only as far as its vertices fit inside the
// chunk, a type byte of 0xFF (the end word included) ends the walk, and so does a chunk header the
// output list does not share: nothing outside either list is read or written, whatever the headers
// claim.
template <typename Kernel>
void ForEachVertexRun(const std::uint32_t* rest, std::uint32_t* out, std::int32_t limit, Kernel&& kernel) {
  std::uint32_t vertexWords = 0;  // another chunk type reuses the previous size; none before the first
  std::size_t chunk = 0;          // word index of the current chunk header, the same in both lists
  std::int32_t remaining = limit;
  while (remaining > 0) {
    const std::uint32_t header = rest[chunk];
    if (ChunkType(header) == kChunkTypeEnd || out[chunk] != header) return;
    const std::uint32_t words = ChunkWords(header);
    if (const std::uint32_t own = VertexWords(ChunkType(header))) vertexWords = own;
    if (vertexWords != 0 && words >= 1) {
      const std::uint32_t fits = (words - 1) / vertexWords;  // the words after the count word
      std::uint32_t count = std::min<std::uint32_t>(HalfWordAt(rest + chunk, kChunkVertexCountOffset), fits);
      count = std::min(count, static_cast<std::uint32_t>(remaining));
      const std::size_t vertex = chunk + kChunkVertexDataOffset / 4;
      switch (vertexWords) {
        case 4: kernel.template operator()<4>(rest + vertex, out + vertex, count); break;
        case 6: kernel.template operator()<6>(rest + vertex, out + vertex, count); break;
        default: kernel.template operator()<7>(rest + vertex, out + vertex, count); break;
      }
      remaining -= static_cast<std::int32_t>(count);
    }
    chunk += 1 + words;
  }
}
