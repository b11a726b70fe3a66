/*
 * Draws a character's pose and keeps the body lean that goes with it. UpdateBodyLean turns recent
 * heading changes into an angle per player. DrawCharacterModel then swaps jiggle models into the
 * shared nodes and plays the motion with CaptureNodeMatrix as callback, which applies the lean and
 * records node matrices in NodeMatrixSlots. After the walk the stock models go back and the
 * attachments are drawn at the recorded matrices. The slots and the saved base transform are
 * shared by all characters, so they hold good only within one draw.
 */
#include "display/model_draw.h"

#include <algorithm>
#include <cstring>

#include "assets/model_registry.h"
#include "display/display_nodes.h"
#include "jiggle/jiggle_instance.h"
#include "selection/selection.h"

std::int16_t HeadingHistory[kPlayerCount][kHeadingHistoryLength];
std::uint8_t HeadingWrite[kPlayerCount];
std::int16_t LeanAngle[kPlayerCount];
std::int8_t CurrentDrawPlayer;
HostMatrix NodeMatrixSlots[kNodeMatrixSlotCount];
HostMatrix SavedBaseTransform;

namespace {

constexpr std::int16_t kLeanClamp = 0x1D00;
constexpr float kDepthOffsetDuringDraw = -5952.0f;
constexpr std::int32_t kFirstSpecialAnimation = 134;
constexpr std::int32_t kLastSpecialAnimation = 145;
constexpr std::int32_t kNoAttachmentAnimation = 32;

// Fetched through the host's pointer at each use instead of being kept across pushes and pops.
HostMatrix* CurrentHostMatrix() { return *host::At<HostMatrix*>(host_data::kCurrentMatrixPointer); }
HostMatrix* BaseTransform() { return host::At<HostMatrix>(host_data::kBaseTransform); }

// The slot of each recorded node (kDisplayRecordedIndices), in their test order; the first match wins.
constexpr int kRecordedSlots[] = {5, 5, 4, 4, 3, 3, 1, 2, 0, 0};
constexpr int kRecordedCount = sizeof kRecordedSlots / sizeof kRecordedSlots[0];
static_assert(kRecordedCount == sizeof kDisplayRecordedIndices / sizeof kDisplayRecordedIndices[0]);

bool Is(const void* node, const ModelNode* found) { return found != nullptr && found == node; }

// A jiggle swap that DrawCharacterModel undoes after the motion draw.
struct ModelSwap {
  ModelNode* node;
  void* stockModel;
};

// Puts the copy's model into the node when both exist; a node the map lacks (or whose child is
// missing) can only come from a metal flag that changed after the jiggle set-up, and is left alone.
bool SwapIn(ModelNode* node, const JiggleInstance* jiggle, ModelSwap& swap) {
  // On false the swap entry stays unwritten and the caller's count does not grow, so the undo loop
  // sees only real swaps.
  if (!node || !jiggle || !jiggle->copyNode) return false;
  swap = ModelSwap{node, node->model};
  node->model = jiggle->copyNode->model;
  return true;
}

// The host ignores what a per-model routine returns; the generic routine type keeps the cast quiet.
host::Callback DrawNodeModelAsCallback() {
  return reinterpret_cast<host::Callback>(reinterpret_cast<void (*)()>(&DrawNodeModel));
}

// Accepts null, so lookups can be chained through a missing parent.
ModelNode* FirstChild(ModelNode* node) { return node ? node->child : nullptr; }

void CopyIntoCurrent(const HostMatrix& matrix) { std::memcpy(CurrentHostMatrix(), &matrix, sizeof(HostMatrix)); }

// Overwrites the current matrix and does not restore it; the pop at the end of DrawCharacterModel
// does that for the caller.
void DrawAtSlot(ModelNode* node, int slot) {
  if (!node) return;
  CopyIntoCurrent(NodeMatrixSlots[slot]);
  HostDrawNode(node);
}

// Like DrawAtSlot, but the host draws the node through DrawAttachmentModel, which puts the saved
// base transform in place first.
void DrawViaSlot(ModelNode* node, int slot) {
  if (!node) return;
  CopyIntoCurrent(NodeMatrixSlots[slot]);
  HostDrawNodeThrough(&DrawAttachmentModel, node, 0, 1);
}

bool OutfitHasAttachments(std::int8_t outfit) {
  return outfit == 0 || outfit == 2 || outfit == 6 || outfit == 7 || outfit == 8;
}

void DrawAttachments(const DisplayNodes& nodes, const PlayerData* player, std::int32_t animation) {
  auto node = [&nodes](std::int32_t index) { return AttachmentNode(nodes, index); };
  const bool special = animation >= kFirstSpecialAnimation && animation <= kLastSpecialAnimation;
  // Animations 134 to 145 turn off the attachments that depend on outfit and bits, but not the one
  // of outfit 3.
  const bool outfitRow = !special && OutfitHasAttachments(OutfitId);
  const std::uint16_t bits = player->attachmentBits;
  switch (CharacterSet) {
    case 0:
      if (OutfitId == 3) DrawAtSlot(node(394), 0);
      if (outfitRow && (bits & 1)) DrawAtSlot(node(26), 5);
      // The pair hangs on its first node: without 14 neither is drawn, while a missing 13 alone is
      // skipped inside DrawAtSlot.
      if (outfitRow && (bits & 2) && node(14)) {
        DrawAtSlot(node(14), 3);
        DrawAtSlot(node(13), 4);
      }
      break;
    case 1: {
      if (outfitRow && (bits & 2) && node(79)) {
        DrawAtSlot(node(79), 3);
        DrawAtSlot(node(78), 4);
      }
      // These three animations show their attachments whatever the outfit or attachmentBits.
      if ((animation == 11 || animation == 12 || animation == 13) && node(92)) {
        const bool first = (*host::At<std::uint8_t>(host_data::kAttachmentPairSelect) & 1) != 0;
        struct Pair {
          std::int32_t first, second;
          int slot;
        };
        constexpr Pair kPairs[] = {{92, 93, 2}, {96, 97, 1}, {94, 95, 3}, {98, 99, 4}};
        // With the select bit set, nodes 92, 96, 94 and 98 are drawn at slots 2, 1, 3 and 4; with
        // it clear, 93, 97, 95 and 99 take the same slots.
        for (const Pair& pair : kPairs) DrawViaSlot(node(first ? pair.first : pair.second), pair.slot);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

int CharacterSetIndex() { return CharacterSet >= 0 && CharacterSet <= 2 ? CharacterSet : 0; }

// Needs a player number from 0 to 7, which is not checked. Each call adds one heading, so the pace
// of the lean depends on one call per frame and player.
void UpdateBodyLean(int player, const EntityData* entity, const PlayerData* data) {
  const std::uint8_t write = HeadingWrite[player];
  const auto heading = static_cast<std::int16_t>(entity->rotation[1]);
  HeadingHistory[player][write] = heading;
  HeadingWrite[player] = static_cast<std::uint8_t>(write + 1);

  std::int16_t target = 0;
  // Written as "not greater" so an unordered comparison follows the turning as well.
  if (!(data->leanValue > data->leanLimit)) {
    // The heading of two calls ago; the byte cast wraps the index, so write 0 reads entry 254.
    // Until two headings are stored, the entry is still zero.
    const std::int16_t before = HeadingHistory[player][static_cast<std::uint8_t>(write - 2)];
    // Narrowing to 16 bits takes the short way round: from 0xFFF0 to 0x0010 is a turn of -0x20,
    // not almost a full circle.
    const auto turn = static_cast<std::int16_t>(before - heading);
    const auto scaled = static_cast<std::int16_t>(turn * 4);
    target = std::clamp<std::int16_t>(scaled, -kLeanClamp, kLeanClamp);
  }
  // A turn of 0x100 gives a target of 1024, so a lean of 0 goes to 256 and then to 448. The
  // division drops fractions, so a gap of 3 or less no longer moves it. Above the lean limit the
  // target is 0 and the lean dies away in the same steps.
  const auto gap = static_cast<std::int16_t>(target - LeanAngle[player]);
  LeanAngle[player] = static_cast<std::int16_t>(LeanAngle[player] + gap / 4);
}

// Both display passes call this with the same LeanAngle, so the anchors agree with the drawn body.
void ApplyBodyLean() {
  const int player = CurrentDrawPlayer;
  const EntityData* entity = PlayerEntity(player);
  if (entity && entity->state == 2) HostRotateX(CurrentHostMatrix(), static_cast<std::int32_t>(LeanAngle[player]));
}

void KEL_CDECL CaptureNodeMatrix(void* node) {
  const DisplayNodes& nodes = CurrentDisplayNodes();
  // Changes the current matrix in place, so matrices recorded further down the walk include the
  // lean.
  if (Is(node, nodes.lean[0]) || Is(node, nodes.lean[1]) || Is(node, nodes.lean[2]) || Is(node, nodes.lean[3])) {
    ApplyBodyLean();
    return;
  }
  // Node 12 is entry 4 and goes to slot 3, where attachment 14 is later drawn; node 77 fills the
  // same slot for attachment 79.
  for (int i = 0; i < kRecordedCount; ++i) {
    if (Is(node, nodes.recorded[i])) {
      std::memcpy(&NodeMatrixSlots[kRecordedSlots[i]], CurrentHostMatrix(), sizeof(HostMatrix));
      return;
    }
  }
}

std::uint32_t KEL_CDECL DrawNodeModel(void* record) {
  const auto* fields = static_cast<const std::uint32_t*>(record);
  return HostDrawModel(fields[0], fields[1]);
}

// Works only after DrawCharacterModel has filled SavedBaseTransform for the current draw.
void KEL_CDECL DrawAttachmentModel(void* value) {
  HostMatrix aside;
  std::memcpy(&aside, BaseTransform(), sizeof aside);
  std::memcpy(BaseTransform(), &SavedBaseTransform, sizeof aside);
  HostApplyBaseTransform();
  HostDrawNode(value);
  // Put back without applying it again: the host applies the base transform itself where it needs it.
  std::memcpy(BaseTransform(), &aside, sizeof aside);
}

void DrawCharacterModel(PlayerData* player, std::int32_t animation, const ActionData* action,
                        const JiggleRecord* jiggle) {
  HostPushMatrix(nullptr);
  HostPrepareModelDraw();
  // Saved before the draw begins, for DrawAttachmentModel to put back in place later.
  std::memcpy(&SavedBaseTransform, BaseTransform(), sizeof(HostMatrix));
  HostApplyBaseTransform();
  std::memcpy(CurrentHostMatrix(), host::At<HostMatrix>(host_data::kModelDrawMatrix), sizeof(HostMatrix));
  HostBeginModelDraw(host::At<void>(host_data::kModelDrawMatrix));

  const DisplayNodes& nodes = CurrentDisplayNodes();
  // Room for one main, one chest and one inner chest swap, the most this function makes.
  ModelSwap swaps[3];
  int swapCount = 0;
  if (jiggle) {
    const int set = CharacterSetIndex();
    if (jiggle->mainJiggle) {
      ModelNode* source = FirstChild(nodes.mainJiggleParent[set]);
      swapCount += SwapIn(source, jiggle->mainJiggle, swaps[swapCount]);
    }
    ModelNode* chestParent = MetalVariantFlag() ? nodes.metalChestJiggleParent : nodes.chestJiggleParent[set];
    if (jiggle->chestJiggle) swapCount += SwapIn(FirstChild(chestParent), jiggle->chestJiggle, swaps[swapCount]);
    // The inner node is still found after the outer swap, because SwapIn replaces a node's model
    // and leaves its child alone.
    if (jiggle->chestInnerJiggle)
      swapCount += SwapIn(FirstChild(FirstChild(chestParent)), jiggle->chestInnerJiggle, swaps[swapCount]);
  }

  *host::At<host::Callback>(host_data::kNodeCallbackSlot) = &CaptureNodeMatrix;
  // A table entry whose model node was absent at start-up has no action; the host would walk null.
  if (action) {
    // Read once, so that setting the offset, the flag passed to the host and the reset to 0 agree.
    const bool depthOffset = *host::At<std::uint32_t>(host_data::kDepthOffsetEnabled) != 0;
    if (depthOffset) *host::At<float>(host_data::kDepthOffset) = kDepthOffsetDuringDraw;
    HostDrawMotion(action, player->frame, depthOffset ? 1u : 0u, 0u, DrawNodeModelAsCallback());
    if (depthOffset) *host::At<float>(host_data::kDepthOffset) = 0.0f;
  }
  *host::At<host::Callback>(host_data::kNodeCallbackSlot) = nullptr;
  // Reverse order, so a node swapped twice would still end with its stock model.
  while (swapCount > 0) {
    // The nodes are shared, so a copy left in place would show up in the next draw and be saved
    // there as the stock model.
    const ModelSwap& swap = swaps[--swapCount];
    swap.node->model = swap.stockModel;
  }

  // Must follow the motion draw, which fills the slots. Metal characters and animation 32 get no
  // attachments.
  if (!MetalVariantFlag() && animation != kNoAttachmentAnimation) DrawAttachments(nodes, player, animation);

  HostEndModelDraw();
  HostPopMatrix(1);
}

// Leaves the resolved nodes alone, since they follow the map's version by themselves.
void ResetDisplayStateForTests() {
  std::memset(HeadingHistory, 0, sizeof HeadingHistory);
  std::memset(HeadingWrite, 0, sizeof HeadingWrite);
  std::memset(LeanAngle, 0, sizeof LeanAngle);
  CurrentDrawPlayer = 0;
  std::memset(NodeMatrixSlots, 0, sizeof NodeMatrixSlots);
  std::memset(&SavedBaseTransform, 0, sizeof SavedBaseTransform);
}
