// Host task and entity records as far as the hooks use them. Host records are larger than shown;
// only the listed offsets are ever touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

struct HostTask {
  std::uint8_t hostData00[0x14];
  host::TaskRoutine displayRoutine;  // +0x14
  host::TaskRoutine deleteRoutine;   // +0x18
  std::uint8_t hostData1C[0x04];
  struct EntityData* entity;         // +0x20
  void* extra;                       // +0x24 CharacterPlayerLink or JiggleRecord, by task kind
};
static_assert(offsetof(HostTask, displayRoutine) == 0x14);
static_assert(offsetof(HostTask, deleteRoutine) == 0x18);
static_assert(offsetof(HostTask, entity) == 0x20);
static_assert(offsetof(HostTask, extra) == 0x24);
static_assert(sizeof(HostTask) == 0x28);

struct EntityData {
  std::uint8_t state;          // +0x00 jiggle task: 0 before set-up, then 1; player: 2 enables lean
  std::uint8_t hostData01[3];
  std::uint16_t status;        // +0x04 bits 0-1: squash of animation 14; bit 8: animation 32
  std::uint8_t displayFlags;   // +0x06 bit 1: not drawn this frame
  std::uint8_t hostData07;
  union {
    std::int8_t playerIndex;   // +0x08 character and jiggle tasks
    float fade;                // +0x08 afterimage tasks
  };
  std::int32_t spawnCount;     // +0x0C afterimage spawner
  float hostData10;            // +0x10
  std::int32_t rotation[3];    // +0x14 x, y (heading), z
  float position[3];           // +0x20
  std::uint8_t hostData2C[0x0C];
  void* drawPositionSource;    // +0x38 record whose +0x0C leads to a position at +0x08
  void* hostDrawState;         // +0x3C record whose +0x40 is nonzero in the host-drawn state
};
static_assert(offsetof(EntityData, state) == 0x00);
static_assert(offsetof(EntityData, status) == 0x04);
static_assert(offsetof(EntityData, displayFlags) == 0x06);
static_assert(offsetof(EntityData, playerIndex) == 0x08);
static_assert(offsetof(EntityData, fade) == 0x08);
static_assert(offsetof(EntityData, spawnCount) == 0x0C);
static_assert(offsetof(EntityData, rotation) == 0x14);
static_assert(offsetof(EntityData, position) == 0x20);
static_assert(offsetof(EntityData, drawPositionSource) == 0x38);
static_assert(offsetof(EntityData, hostDrawState) == 0x3C);
static_assert(sizeof(EntityData) == 0x40);

inline constexpr std::size_t kDrawPositionLinkOffset = 0x0C;    // in the record behind EntityData +0x38
inline constexpr std::size_t kDrawPositionOffset = 0x08;        // in the record that link leads to
inline constexpr std::size_t kHostDrawStateFlagOffset = 0x40;   // in the record behind EntityData +0x3C
