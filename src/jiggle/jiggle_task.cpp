#include "jiggle/jiggle_task.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "assets/model_registry.h"
#include "assets/scene_records.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/jiggle_tuning.h"
#include "jiggle/jiggle_update.h"
#include "jiggle/single_precision.h"
#include "selection/selection.h"

JiggleRecord* JiggleRecordTable[kPlayerCount] = {};

namespace {

// A listed node that is absent, or lacks the child the table names, yields no instance instead of a
// read through a null pointer; CreateJiggleInstance likewise refuses a node without a vertex list.
ModelNode* Descendant(std::int32_t index, int generations) {
  ModelNode* node = FindNode(index);
  for (int i = 0; i < generations && node != nullptr; ++i) node = node->child;
  return node;
}

const JiggleChainTuning& MainTuning(std::int8_t type) {
  return type == kJiggleTypeChainSideways ? JiggleTuningInForce().mainDravik : JiggleTuningInForce().main;
}

JiggleInstance* MakeInstance(ModelNode* node, std::int8_t type, float amplitude, std::int32_t parameter) {
  // A mod may index a basic-format node here; its model would be read as a chunk model.
  if (IsBasicFormatNode(node)) return nullptr;
  JiggleInstance* instance = CreateJiggleInstance(node);
  if (instance != nullptr) {
    instance->type = type;
    instance->amplitude = amplitude;
    instance->parameter = parameter;
  }
  return instance;
}

void CopyVector(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

// The chest parameter is the phase offset of the chest's sine.
void SetUpChest(JiggleRecord& record, std::int32_t chestNode, const EntityData& player) {
  const JiggleChestTuning& inner = JiggleTuningInForce().innerChest;
  const JiggleChestTuning& chest = JiggleTuningInForce().chest;
  record.chestInnerJiggle =
      MakeInstance(Descendant(chestNode, 2), kJiggleTypeChestInner, inner.startAmplitude, inner.phaseOffset);
  record.chestJiggle = MakeInstance(Descendant(chestNode, 1), kJiggleTypeChest, chest.startAmplitude, chest.phaseOffset);
  CopyVector(record.chestPrevious, player.position);
}

void SetUp(HostTask& task, EntityData& entity, JiggleRecord& record) {
  const EntityData& player = *PlayerEntity(entity.playerIndex);
  if (MetalVariantFlag()) {
    if (ChestJiggleEnabled) SetUpChest(record, kMetalChestNode, player);
  } else if (CharacterSet >= 0 && CharacterSet < static_cast<std::int8_t>(std::size(kJiggleNodeSets))) {
    const JiggleNodeSet& set = kJiggleNodeSets[CharacterSet];
    // The main parameter counts down the frames of slow smoothing.
    const JiggleChainTuning& main = MainTuning(set.mainType);
    record.mainJiggle = MakeInstance(Descendant(set.mainNode, 1), set.mainType, main.startAmplitude, main.slowFrames);
    CopyVector(record.mainPrevious, player.position);
    if (ChestJiggleEnabled) SetUpChest(record, set.chestNode, player);
  }
  entity.state = 1;
  JiggleRecordTable[entity.playerIndex] = &record;
  task.deleteRoutine = reinterpret_cast<host::TaskRoutine>(&JiggleTaskDelete);
}

// Distance the anchor moved since the last frame; the anchor becomes the new previous position.
float AnchorTravel(float* previous, const float* anchor) {
  const float difference[3] = {anchor[0] - previous[0], anchor[1] - previous[1], anchor[2] - previous[2]};
  const float travel = HostVectorLength(difference);
  CopyVector(previous, anchor);
  return travel;
}

void RaiseAmplitude(JiggleInstance& instance, float speed) {
  if (std::fabs(speed) > std::fabs(instance.amplitude)) instance.amplitude = speed;
}

// The sum is formed in double and truncated; the result wraps like the host's 32-bit phase.
std::int32_t KickedPhase(std::int32_t phase, double kick) {
  const auto sum = static_cast<std::int64_t>(static_cast<double>(phase) + kick);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum)));
}

// The excitation constants are those of the main part's type: type 19 is character set 1's.
void ExciteMain(JiggleInstance& main, JiggleRecord& record) {
  const double r = host::RandomFraction();  // one draw per frame whether or not the kick uses it
  const float travel = AnchorTravel(record.mainPrevious, record.mainAnchor);
  const JiggleChainTuning& t = MainTuning(main.type);
  const float speed = RoundToSingle(t.speedScale * travel);
  RaiseAmplitude(main, speed);

  const float magnitude = std::fabs(speed);
  if (magnitude >= t.fastSpeed) {
    main.phase = KickedPhase(main.phase, t.fastKick + t.fastKickRandom * r);
  } else if (magnitude > t.mediumSpeed) {
    main.phase = t.mediumPhase;  // built in a quarter turn: the next update bends at full amplitude
  }
  UpdateJiggleInstance(&main);
}

// While the host's flag is set the chest parts get their forced speed instead of the anchor's travel.
void ExciteChest(JiggleRecord& record, std::int8_t playerIndex) {
  const float travel = AnchorTravel(record.chestPrevious, record.chestAnchor);
  std::uint32_t flags;
  std::memcpy(&flags, PlayerFlagsRecord(playerIndex) + kPlayerFlagsOffset, sizeof flags);
  const bool forced = (flags & kPlayerFlagChestExcite) != 0;
  if (JiggleInstance* inner = record.chestInnerJiggle) {
    RaiseAmplitude(*inner, forced ? JiggleTuningInForce().innerChest.forcedSpeed : travel);
    UpdateJiggleInstance(inner);
  }
  RaiseAmplitude(*record.chestJiggle, forced ? JiggleTuningInForce().chest.forcedSpeed : travel);
  UpdateJiggleInstance(record.chestJiggle);
}

void Update(EntityData& entity, JiggleRecord& record) {
  if (record.mainJiggle != nullptr) ExciteMain(*record.mainJiggle, record);
  if (record.chestJiggle != nullptr) ExciteChest(record, entity.playerIndex);
}

void Release(JiggleInstance*& instance) {
  if (instance == nullptr) return;
  ReleaseJiggleInstance(instance);
  instance = nullptr;
}

}  // namespace

void KEL_CDECL JiggleTaskHook(HostTask* task) {
  EntityData& entity = *task->entity;
  JiggleRecord& record = *static_cast<JiggleRecord*>(task->extra);
  if (entity.state == 0) {
    SetUp(*task, entity, record);
  } else if (entity.state == 1) {
    Update(entity, record);
  }
}

void KEL_CDECL JiggleTaskDelete(HostTask* task) {
  JiggleRecord& record = *static_cast<JiggleRecord*>(task->extra);
  Release(record.mainJiggle);
  Release(record.chestJiggle);
  Release(record.chestInnerJiggle);
  JiggleRecordTable[task->entity->playerIndex] = nullptr;
}

void ResetJiggleStateForTests() {
  for (JiggleRecord*& entry : JiggleRecordTable) entry = nullptr;
  SetJiggleTuning(BuiltInJiggleTuning());
}
