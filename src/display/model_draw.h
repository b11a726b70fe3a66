// The draw of one character pose with the replacement models: jiggle models swapped in for the draw,
// the body lean applied at the lean root, node matrices recorded for the attachment models.
#pragma once

#include <cstdint>

#include "assets/scene_records.h"
#include "host/host.h"
#include "host/jiggle_record.h"
#include "host/player_records.h"
#include "host/task_records.h"

inline constexpr int kHeadingHistoryLength = 256;  // a power of two: HeadingWrite wraps as a byte
inline constexpr int kNodeMatrixSlotCount = 6;

// Module state, zero at load. Shared by every character drawn: one draw finishes before the next starts.
extern std::int16_t HeadingHistory[kPlayerCount][kHeadingHistoryLength];
extern std::uint8_t HeadingWrite[kPlayerCount];
extern std::int16_t LeanAngle[kPlayerCount];
extern std::int8_t CurrentDrawPlayer;  // written by the display hook, read by the node callbacks
extern HostMatrix NodeMatrixSlots[kNodeMatrixSlotCount];
extern HostMatrix SavedBaseTransform;

// Draws the action at the player's frame with the player's jiggle models (record may be null) and the
// attachments chosen by character set, outfit, animation number and attachmentBits. Opens and closes
// one matrix level.
void DrawCharacterModel(PlayerData* player, std::int32_t animation, const ActionData* action,
                        const JiggleRecord* jiggle);

// Records the heading and moves the lean a quarter of the way to its target.
void UpdateBodyLean(int player, const EntityData* entity, const PlayerData* data);
// Rolls the host's current matrix by the lean of CurrentDrawPlayer while that player's state is 2.
void ApplyBodyLean();

// Routines handed to the host: one stack argument, removed by the caller.
void KEL_CDECL CaptureNodeMatrix(void* node);        // node callback of the motion draw
std::uint32_t KEL_CDECL DrawNodeModel(void* record);  // per-model routine: a record of two words
void KEL_CDECL DrawAttachmentModel(void* value);     // per-model routine handed to 0x404840

// The node numbers of the lean roots, the jiggle parents and the attachments as the map names them.
namespace display_nodes {
inline constexpr std::int32_t kLeanRoot[3] = {2, 67, 397};
inline constexpr std::int32_t kMetalLeanRoot = 419;
inline constexpr std::int32_t kMainJiggleParent[3] = {21, 86, 414};
inline constexpr std::int32_t kChestJiggleParent[3] = {2, 67, 397};
inline constexpr std::int32_t kMetalChestJiggleParent = 420;
}  // namespace display_nodes

// Index into the per-set node tables; a set outside 0 to 2 is treated like 0, as the selection does.
int CharacterSetIndex();

// Zeroes the lean state, the slots, the saved base transform and the current player. Tests only.
void ResetDisplayStateForTests();
