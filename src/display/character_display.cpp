/*
 * Draws one character per call, in two passes over the same pose. CharacterDisplayHook updates the
 * lean, sets up render state, builds the entity matrix and has DrawCharacterModel draw the visible
 * model. It then walks the motion again without drawing, with CaptureNodeAnchors as node callback,
 * so that jiggle anchors and side vectors are taken from the posed nodes. CurrentDrawPlayer
 * carries the player number to the callbacks and must be set before either pass. When the host
 * draws the character itself, both passes are skipped.
 */
#include "display/character_display.h"

#include <cstring>

#include "assets/model_registry.h"
#include "assets/scene_records.h"
#include "display/display_nodes.h"
#include "display/model_draw.h"
#include "selection/selection.h"

namespace {

constexpr float kVisibilityRadius = 15.0f;
constexpr std::int32_t kRenderFlags = 0x80000;
constexpr std::int16_t kModeExplicitAction = 2;
constexpr std::uint16_t kSquashAnimation = 14;
constexpr std::uint16_t kStatusSquash = 0x3;
constexpr std::uint16_t kStatusSubstitute = 0x100;
constexpr std::uint8_t kSubstitutionMask = 0x11;
constexpr std::uint16_t kSubstitutedAnimation = 32;
constexpr std::uint16_t kNoSubstitutionAnimation = 145;
constexpr std::uint8_t kDisplayFlagHidden = 0x02;
constexpr std::int32_t kHalfTurn = 0x8000;

constexpr std::uint32_t kRefreshChainLink = 0x18;
constexpr std::uint32_t kRefreshChainValue = 0x30;

// Wraps an angle to 16 bits, where 0x10000 is a full turn: -0x4000 becomes 0xC000.
std::uint32_t AngleBits(std::int32_t angle) { return static_cast<std::uint32_t>(angle) & 0xFFFF; }

// Follows two links, start to +0x18 to +0x30, without null tests, so both must be in place when
// the hook runs.
std::uint32_t RefreshValue() {
  const auto* first = *host::At<const std::uint8_t*>(host_data::kRefreshChainStart);
  const std::uint8_t* second;
  std::memcpy(&second, first + kRefreshChainLink, sizeof second);
  std::uint32_t value;
  std::memcpy(&value, second + kRefreshChainValue, sizeof value);
  return value;
}

bool HostDrawn(const EntityData& entity) {
  const auto* record = static_cast<const std::uint8_t*>(entity.hostDrawState);
  if (!record) return false;
  std::uint32_t flag;
  std::memcpy(&flag, record + kHostDrawStateFlagOffset, sizeof flag);
  return flag != 0;
}

// Has no null test of its own: the hook calls it only after HostDrawn has returned true. The
// result points into the host's record and is not a copy.
const float* HostDrawnPosition(const EntityData& entity) {
  const auto* source = static_cast<const std::uint8_t*>(entity.drawPositionSource);
  const std::uint8_t* record;
  std::memcpy(&record, source + kDrawPositionLinkOffset, sizeof record);
  return reinterpret_cast<const float*>(record + kDrawPositionOffset);
}

bool SpecialAnimation(std::uint16_t n) { return n >= 134 && n <= 145; }

// The metal flag outranks the animation number. Animation 140 gets the special list in sets 0 and
// 1, but the normal one in set 2.
void* TextureListFor(std::uint16_t n) {
  if (MetalVariantFlag()) return host::At<void>(host_data::kTextureListMetal);
  if (SpecialAnimation(n) && CharacterSet != 2) return host::At<void>(host_data::kTextureListSpecial);
  return host::At<void>(host_data::kTextureListNormal);
}

// The opposite translations of 5 put the pivot of the eighth turn (0x2000) off the origin along y,
// so the body tips about that point. The order of the calls matters, since each builds on the
// matrix left by the one before.
void Squash(HostMatrix* m) {
  static const float kDrop[3] = {0.0f, -1.0f, 0.0f};
  static const float kScale[3] = {0.7f, 1.1f, 0.8f};
  HostTranslateByVector(m, kDrop);
  HostTranslate(m, 0.0f, 5.0f, 0.0f);
  HostRotateZ(m, 0x2000);
  HostTranslate(m, 0.0f, -5.0f, 0.0f);
  HostScale(m, kScale);
}

void RefreshCharacter(EntityData* entity, CharacterPlayerLink* link, PlayerData* player) {
  player->refreshPhase = 2;
  HostRefreshCharacter(entity, link, player);
  // Read after the phase 2 call, so the target receives the value as it stands then, before the
  // phase 0 call runs.
  const std::uint32_t value = RefreshValue();
  std::memcpy(static_cast<std::uint8_t*>(player->refreshTarget) + kRefreshTargetValueOffset, &value, sizeof value);
  player->refreshPhase = 0;
  HostRefreshCharacter(entity, link, player);
  *host::At<std::uint32_t>(host_data::kRefreshValueSeen) = RefreshValue();
}

HostMatrix* CurrentHostMatrix() { return *host::At<HostMatrix*>(host_data::kCurrentMatrixPointer); }

// Transforming the origin yields the translation of the current matrix, which is the position of
// the node being walked.
void WritePoint(float* out) {
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  HostTransformPoint(CurrentHostMatrix(), kOrigin, out);
}

// The null test keeps an entry the map lacks from matching a null node.
bool Is(const void* node, const ModelNode* found) { return found != nullptr && found == node; }
// The anchor nodes first to first + 2 (kDisplayAnchorIndices).
bool IsAny(const void* node, const DisplayNodes& nodes, int first) {
  return Is(node, nodes.anchor[first]) || Is(node, nodes.anchor[first + 1]) || Is(node, nodes.anchor[first + 2]);
}

void WriteChestAnchor(JiggleRecord* record) {
  if (record && record->chestJiggle) WritePoint(record->chestAnchor);
}

// A side's position and its facing along z into the player's capture record.
void WriteSide(int player, std::size_t positionOffset, std::size_t directionOffset, float facing) {
  std::uint8_t* capture = PlayerCaptureRecord(player);
  const float direction[3] = {0.0f, 0.0f, facing};
  WritePoint(reinterpret_cast<float*>(capture + positionOffset));
  HostTransformVector(CurrentHostMatrix(), direction, reinterpret_cast<float*>(capture + directionOffset));
}

}  // namespace

void RotateLikeEntity(void* matrix, const EntityData& entity) {
  if (entity.rotation[2] != 0) HostRotateZ(matrix, static_cast<std::int32_t>(AngleBits(entity.rotation[2])));
  if (entity.rotation[0] != 0) HostRotateX(matrix, static_cast<std::int32_t>(AngleBits(entity.rotation[0])));
  // A heading of 0x4000 gives a turn of 0x4000, and 0xC000 gives -0x4000, passed on as 0xC000.
  if (entity.rotation[1] != kHalfTurn)
    HostRotateY(matrix, static_cast<std::int32_t>(AngleBits(kHalfTurn - entity.rotation[1])));
}

void KEL_CDECL CaptureNodeAnchors(void* node) {
  const int player = CurrentDrawPlayer;
  JiggleRecord* record = JiggleRecordTable[player];
  const DisplayNodes& nodes = CurrentDisplayNodes();
  // The lean is applied again here because this pass starts from a matrix without it; otherwise
  // the anchors would not follow the leaning body.
  if (IsAny(node, nodes, 0)) {  // 2, 67, 397
    ApplyBodyLean();
  } else if (IsAny(node, nodes, 3)) {  // 3, 68, 398
    if (record && record->mainJiggle) WritePoint(record->mainAnchor);
  } else if (IsAny(node, nodes, 6)) {  // 1, 66, 396
    // Without a chest jiggle the anchor keeps its old value.
    WriteChestAnchor(record);
  } else if (Is(node, nodes.anchor[9])) {  // 419
    // This one node serves as both lean root and chest anchor. The lean comes first so that the
    // recorded point includes it.
    ApplyBodyLean();
    WriteChestAnchor(record);
  } else if (Is(node, nodes.anchor[10])) {  // 15
    WriteSide(player, kCaptureLeftPosition, kCaptureLeftDirection, 1.0f);
  } else if (Is(node, nodes.anchor[11])) {  // 16
    WriteSide(player, kCaptureRightPosition, kCaptureRightDirection, -1.0f);
  }
}

void KEL_CDECL SkipNodeModel(void*) {}

void KEL_CDECL CharacterDisplayHook(HostTask* task) {
  EntityData* entity = task->entity;
  auto* link = static_cast<CharacterPlayerLink*>(task->extra);
  PlayerData* player = link->player;
  const int p = entity->playerIndex;

  // Comes before the visibility test, so the heading history and the lean keep moving while the
  // character is out of view.
  if (HostIsPaused() == 0) UpdateBodyLean(p, entity, player);
  CurrentDrawPlayer = static_cast<std::int8_t>(p);
  // Leaves before any render state is opened, so there is nothing to close.
  if (HostIsVisible(entity->position, kVisibilityRadius) == 0) return;

  HostSetRenderPass(1);
  HostBeginRenderState();
  HostSetRenderFlags(0, kRenderFlags);
  HostSetDrawMode(*host::At<std::uint8_t>(host_data::kDrawModeSelect) != 0 ? 4 : 2);

  const bool metal = MetalVariantFlag();
  if (!metal && RefreshValue() != *host::At<std::uint32_t>(host_data::kRefreshValueSeen))
    RefreshCharacter(entity, link, player);

  const bool explicitAction = player->animationMode == kModeExplicitAction;
  std::uint16_t n = explicitAction ? player->modeAnimation : player->animation;

  if (!(entity->displayFlags & kDisplayFlagHidden)) {
    // The texture list and the squash below go by the number before it may be replaced by 32.
    HostSetTextureList(TextureListFor(n));

    HostMatrix m;
    // A local copy keeps the host's start matrix unchanged and lets the second pass reuse the
    // finished entity matrix.
    std::memcpy(&m, host::At<HostMatrix>(host_data::kEntityMatrixStart), sizeof m);
    const bool hostDrawn = HostDrawn(*entity);
    HostTranslateByVector(&m, hostDrawn ? HostDrawnPosition(*entity) : entity->position);
    RotateLikeEntity(&m, *entity);
    if (n == kSquashAnimation && (entity->status & kStatusSquash)) Squash(&m);

    HostPushMatrix(nullptr);
    HostMultiplyMatrix(nullptr, &m);
    if (hostDrawn) {
      HostDrawHostCharacter(entity);
      HostPopMatrix(1);
    } else {
      const ActionData* action;
      if (explicitAction) {
        action = player->modeAction;
      } else {
        // Either bit of the mask is enough: animation 5 with status 0x100 and bits 0x10 is drawn
        // as 32. An explicit action is never replaced.
        if (!metal && (entity->status & kStatusSubstitute) && n != kNoSubstitutionAnimation &&
            (player->substitutionBits & kSubstitutionMask))
          n = kSubstitutedAnimation;
        // A null action is allowed: DrawCharacterModel leaves out the motion and the second pass
        // walks nothing, so the anchors keep their values.
        action = player->animationTable ? player->animationTable[n].action : nullptr;
      }
      DrawCharacterModel(player, n, action, JiggleRecordTable[p]);

      // Pass 2 starts from the entity matrix alone, so the anchors do not depend on the camera.
      *host::At<host::Callback>(host_data::kNodeCallbackSlot) = &CaptureNodeAnchors;
      HostPushMatrix(&m);
      if (action) {
        HostDrawMotion(action, player->frame, 0u, 0u, &SkipNodeModel);
      }
      HostPopMatrix(1);
      *host::At<host::Callback>(host_data::kNodeCallbackSlot) = nullptr;
      // Closes the level opened before the branch; the pop above closed the second pass's own.
      HostPopMatrix(1);
    }
  }

  // Also reached for a hidden character, because the render state was opened before the flag was
  // tested.
  HostSetDrawMode(0);
  HostResetColor();
  HostEndRenderState();
  HostResetRenderState();

  if (HostIsPaused() != 0) HostCharacterClosing(entity, player->closingRecord);
}
