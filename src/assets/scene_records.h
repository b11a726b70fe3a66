// The host's scene records: node hierarchy, chunk and basic models, motions, actions and animation
// tables. Every layout is the host's (32-bit x86, little-endian); the asserts keep it that way.
#pragma once

#include <cstddef>
#include <cstdint>

struct ModelNode {
  std::uint32_t flags;        // +0x00 host data
  void* model;                // +0x04 ChunkModel* or BasicModel*, by file format
  float position[3];          // +0x08 host data
  std::int32_t rotation[3];   // +0x14 host data
  float scale[3];             // +0x20 host data
  ModelNode* child;           // +0x2C
  ModelNode* sibling;         // +0x30
};
static_assert(offsetof(ModelNode, flags) == 0x00);
static_assert(offsetof(ModelNode, model) == 0x04);
static_assert(offsetof(ModelNode, position) == 0x08);
static_assert(offsetof(ModelNode, rotation) == 0x14);
static_assert(offsetof(ModelNode, scale) == 0x20);
static_assert(offsetof(ModelNode, child) == 0x2C);
static_assert(offsetof(ModelNode, sibling) == 0x30);
static_assert(sizeof(ModelNode) == 52);

struct ChunkModel {
  std::uint32_t* vertexChunks;   // +0x00 vertex chunk list, ended by kChunkListEnd
  std::uint32_t* polygonChunks;  // +0x04 host data beyond the pointer
  std::uint32_t hostData[4];     // +0x08
};
static_assert(offsetof(ChunkModel, vertexChunks) == 0x00);
static_assert(offsetof(ChunkModel, polygonChunks) == 0x04);
static_assert(offsetof(ChunkModel, hostData) == 0x08);
static_assert(sizeof(ChunkModel) == 24);

// Vertex chunk list words: bits 0-7 type, bits 8-15 host data, bits 16-31 words after the header.
inline constexpr std::uint32_t kChunkListEnd = 0x000000FF;
inline constexpr std::uint8_t kChunkTypeEnd = 0xFF;
inline constexpr std::uint8_t kChunkTypeVertexNormal = 41;  // 6 words per vertex
inline constexpr std::uint8_t kChunkTypeVertexWord = 42;    // 4 words per vertex
inline constexpr std::uint8_t kChunkTypeVertexWide = 44;    // 7 words per vertex
inline constexpr std::size_t kChunkVertexDataOffset = 8;    // vertices start after header and count words
inline constexpr std::size_t kChunkVertexCountOffset = 6;   // 16-bit vertex count

inline std::uint8_t ChunkType(std::uint32_t header) { return static_cast<std::uint8_t>(header & 0xFF); }
inline std::uint32_t ChunkWords(std::uint32_t header) { return header >> 16; }
inline std::uint32_t ChunkBytes(std::uint32_t header) { return 4 + 4 * ChunkWords(header); }

struct BasicModel {
  void* pointer0;               // +0x00
  void* pointer1;               // +0x04
  std::uint32_t hostData8;      // +0x08
  struct BasicMeshset* meshsets;  // +0x0C
  void* pointer2;               // +0x10
  std::uint16_t meshsetCount;   // +0x14
  std::uint8_t hostData22[18];  // +0x16
  std::uint32_t extension;      // +0x28 not in files; always 0
};
static_assert(offsetof(BasicModel, pointer0) == 0x00);
static_assert(offsetof(BasicModel, pointer1) == 0x04);
static_assert(offsetof(BasicModel, hostData8) == 0x08);
static_assert(offsetof(BasicModel, meshsets) == 0x0C);
static_assert(offsetof(BasicModel, pointer2) == 0x10);
static_assert(offsetof(BasicModel, meshsetCount) == 0x14);
static_assert(offsetof(BasicModel, hostData22) == 0x16);
static_assert(offsetof(BasicModel, extension) == 0x28);
static_assert(sizeof(BasicModel) == 44);
inline constexpr std::size_t kBasicModelFileSize = 40;

struct BasicMeshset {
  std::uint32_t hostData0;  // +0x00
  void* pointers[5];        // +0x04 .. +0x14
  std::uint32_t extension;  // +0x18 not in files; always 0
};
static_assert(offsetof(BasicMeshset, hostData0) == 0x00);
static_assert(offsetof(BasicMeshset, pointers) == 0x04);
static_assert(offsetof(BasicMeshset, extension) == 0x18);
static_assert(sizeof(BasicMeshset) == 28);
inline constexpr std::size_t kBasicMeshsetFileSize = 24;

struct MotionData {
  void* channelTable;           // +0x00 node entries of n channel pointers then n key counts
  std::uint32_t hostData4;      // +0x04
  std::uint16_t channelFlags;   // +0x08
  std::uint16_t channelLayout;  // +0x0A bits 0-3: channels per node entry
};
static_assert(offsetof(MotionData, channelTable) == 0x00);
static_assert(offsetof(MotionData, hostData4) == 0x04);
static_assert(offsetof(MotionData, channelFlags) == 0x08);
static_assert(offsetof(MotionData, channelLayout) == 0x0A);
static_assert(sizeof(MotionData) == 12);

inline constexpr std::uint16_t kChannelFlagVertex = 0x0010;
inline constexpr std::uint16_t kChannelFlagNormal = 0x0020;
inline constexpr std::uint16_t kVertexChannelMask = 0x204F;
inline constexpr std::uint16_t kNormalChannelMask = 0x205F;

// A key of the vertex or normal channel: host data, then a pointer to the key's data array.
struct PointerKey {
  std::uint32_t hostData;
  void* data;
};
static_assert(offsetof(PointerKey, data) == 4);
static_assert(sizeof(PointerKey) == 8);

struct ActionData {
  ModelNode* node;     // +0x00
  MotionData* motion;  // +0x04
};
static_assert(offsetof(ActionData, node) == 0);
static_assert(offsetof(ActionData, motion) == 4);
static_assert(sizeof(ActionData) == 8);

struct AnimationTableEntry {
  ActionData* action;            // +0x00
  std::uint8_t nodeCount;        // +0x04 low 8 bits of the motion file's node count
  std::int8_t property;          // +0x05
  std::uint16_t nextAnimation;   // +0x06
  float transitionSpeed;         // +0x08
  float animationSpeed;          // +0x0C
};
static_assert(offsetof(AnimationTableEntry, action) == 0x00);
static_assert(offsetof(AnimationTableEntry, nodeCount) == 0x04);
static_assert(offsetof(AnimationTableEntry, property) == 0x05);
static_assert(offsetof(AnimationTableEntry, nextAnimation) == 0x06);
static_assert(offsetof(AnimationTableEntry, transitionSpeed) == 0x08);
static_assert(offsetof(AnimationTableEntry, animationSpeed) == 0x0C);
static_assert(sizeof(AnimationTableEntry) == 16);

inline constexpr int kAnimationCount = 147;
struct AnimationTable {
  AnimationTableEntry entries[kAnimationCount];
};
static_assert(sizeof(AnimationTable) == 2352);

// 16 floats the module copies byte for byte and never interprets.
struct HostMatrix {
  float m[16];
};
static_assert(sizeof(HostMatrix) == 64);
