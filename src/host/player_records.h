// Host player records and the per-player tables at fixed addresses, as far as the hooks use them.
// Host records are larger than shown; only the listed offsets are ever touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "host/task_records.h"

struct ActionData;
struct AnimationTableEntry;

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
