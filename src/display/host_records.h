// Host task, entity and player records as far as the hooks use them, and the module's per-player
// JiggleRecord. Host records are larger than shown; only the listed offsets are ever touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/host.h"

struct JiggleInstance;
struct ActionData;
struct AnimationTableEntry;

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

struct PlayerData {
  std::uint8_t hostData000[0x04];
  std::uint16_t attachmentBits;      // +0x04
  std::uint8_t hostData006[0x32];
  float leanLimit;                   // +0x38 the lean follows turning while +0xC4 is not above this
  std::uint8_t hostData03C[0x42];
  std::uint8_t substitutionBits;     // +0x7E mask 0x11: animation 32
  std::uint8_t hostData07F[0x45];
  float leanValue;                   // +0xC4
  std::uint8_t hostData0C8[0x58];
  std::int16_t animationMode;        // +0x120 2: plays modeAction
  std::int16_t refreshPhase;         // +0x122
  std::uint16_t animation;           // +0x124
  std::uint16_t modeAnimation;       // +0x126
  std::uint8_t hostData128[0x08];
  float frame;                       // +0x130
  std::uint8_t hostData134[0x0C];
  AnimationTableEntry* animationTable;  // +0x140
  void* refreshTarget;               // +0x144 record whose +0x110 receives the refresh value
  ActionData* modeAction;            // +0x148
  std::uint8_t hostData14C[0x90];
  std::uint8_t closingRecord[0x04];  // +0x1DC passed by address to the closing call
};
static_assert(offsetof(PlayerData, attachmentBits) == 0x04);
static_assert(offsetof(PlayerData, leanLimit) == 0x38);
static_assert(offsetof(PlayerData, substitutionBits) == 0x7E);
static_assert(offsetof(PlayerData, leanValue) == 0xC4);
static_assert(offsetof(PlayerData, animationMode) == 0x120);
static_assert(offsetof(PlayerData, refreshPhase) == 0x122);
static_assert(offsetof(PlayerData, animation) == 0x124);
static_assert(offsetof(PlayerData, modeAnimation) == 0x126);
static_assert(offsetof(PlayerData, frame) == 0x130);
static_assert(offsetof(PlayerData, animationTable) == 0x140);
static_assert(offsetof(PlayerData, refreshTarget) == 0x144);
static_assert(offsetof(PlayerData, modeAction) == 0x148);
static_assert(offsetof(PlayerData, closingRecord) == 0x1DC);
static_assert(sizeof(PlayerData) == 0x1E0);

inline constexpr std::size_t kRefreshTargetValueOffset = 0x110;

struct CharacterPlayerLink {
  PlayerData* player;  // +0x00
};
static_assert(offsetof(CharacterPlayerLink, player) == 0);

// Record of the table at 0x3B3CDF0: the four vectors that the second display pass writes.
inline constexpr std::size_t kCaptureLeftPosition = 0x14C;
inline constexpr std::size_t kCaptureRightPosition = 0x158;
inline constexpr std::size_t kCaptureLeftDirection = 0x194;
inline constexpr std::size_t kCaptureRightDirection = 0x1A0;
// Record of the table at 0x3B0E77C.
inline constexpr std::size_t kPlayerFlagsOffset = 0x08;
inline constexpr std::uint32_t kPlayerFlagChestExcite = 0x100;

inline constexpr int kPlayerCount = 8;

inline EntityData* PlayerEntity(int player) {
  return host::At<EntityData*>(host_data::kEntityByPlayer)[player];
}
inline std::uint8_t* PlayerCaptureRecord(int player) {
  return host::At<std::uint8_t*>(host_data::kCaptureRecordByPlayer)[player];
}
inline std::uint8_t* PlayerFlagsRecord(int player) {
  return host::At<std::uint8_t*>(host_data::kFlagsRecordByPlayer)[player];
}
inline bool MetalVariantFlag() { return *host::At<std::uint8_t>(host_data::kMetalVariantFlag) != 0; }

// The module's layout of the jiggle task's second data record; the host allocates it zero-filled.
struct JiggleRecord {
  JiggleInstance* mainJiggle;        // +0x00
  float mainPrevious[3];             // +0x04
  float mainAnchor[3];               // +0x10
  JiggleInstance* chestJiggle;       // +0x1C
  JiggleInstance* chestInnerJiggle;  // +0x20
  float chestPrevious[3];            // +0x24
  float chestAnchor[3];              // +0x30
};
static_assert(offsetof(JiggleRecord, mainJiggle) == 0x00);
static_assert(offsetof(JiggleRecord, mainPrevious) == 0x04);
static_assert(offsetof(JiggleRecord, mainAnchor) == 0x10);
static_assert(offsetof(JiggleRecord, chestJiggle) == 0x1C);
static_assert(offsetof(JiggleRecord, chestInnerJiggle) == 0x20);
static_assert(offsetof(JiggleRecord, chestPrevious) == 0x24);
static_assert(offsetof(JiggleRecord, chestAnchor) == 0x30);
static_assert(sizeof(JiggleRecord) == 0x3C);

extern JiggleRecord* JiggleRecordTable[kPlayerCount];
