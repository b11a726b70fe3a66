#include "jiggle/jiggle_task.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "assets/model_registry.h"
#include "assets/scene_records.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/jiggle_update.h"
#include "jiggle/single_precision.h"
#include "selection/selection.h"

JiggleRecord* JiggleRecordTable[kPlayerCount] = {};

namespace {

constexpr float kSetUpAmplitude = 0.4f;
constexpr std::int32_t kChestParameter = 0x3000;
constexpr float kChestExciteSpeed = 5.0f;
constexpr std::int32_t kQuarterTurn = 16384;

// A listed node that is absent, or lacks the child the table names, yields no instance instead of a
// read through a null pointer; CreateJiggleInstance likewise refuses a node without a vertex list.
ModelNode* Descendant(std::int32_t index, int generations) {
  ModelNode* node = FindNode(index);
  for (int i = 0; i < generations && node != nullptr; ++i) node = node->child;
  return node;
}

JiggleInstance* MakeInstance(ModelNode* node, std::int8_t type, std::int32_t parameter) {
  // A mod may index a basic-format node here; its model would be read as a chunk model.
  if (IsBasicFormatNode(node)) return nullptr;
  JiggleInstance* instance = CreateJiggleInstance(node);
  if (instance != nullptr) {
    instance->type = type;
    instance->amplitude = kSetUpAmplitude;
    instance->parameter = parameter;
  }
  return instance;
}

void CopyVector(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

void SetUpChest(JiggleRecord& record, std::int32_t chestNode, const EntityData& player) {
  record.chestInnerJiggle = MakeInstance(Descendant(chestNode, 2), kJiggleTypeChestInner, kChestParameter);
  record.chestJiggle = MakeInstance(Descendant(chestNode, 1), kJiggleTypeChest, kChestParameter);
  CopyVector(record.chestPrevious, player.position);
}

void SetUp(HostTask& task, EntityData& entity, JiggleRecord& record) {
  const EntityData& player = *PlayerEntity(entity.playerIndex);
  if (MetalVariantFlag()) {
    if (ChestJiggleEnabled) SetUpChest(record, kMetalChestNode, player);
  } else if (CharacterSet >= 0 && CharacterSet < static_cast<std::int8_t>(std::size(kJiggleNodeSets))) {
    const JiggleNodeSet& set = kJiggleNodeSets[CharacterSet];
    record.mainJiggle = MakeInstance(Descendant(set.mainNode, 1), set.mainType, 0);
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

void ExciteMain(JiggleInstance& main, JiggleRecord& record) {
  const double r = host::RandomFraction();  // one draw per frame whether or not the kick uses it
  const float travel = AnchorTravel(record.mainPrevious, record.mainAnchor);
  const bool secondSet = CharacterSet == 1;
  const float speed = RoundToSingle(secondSet ? 0.2f * travel : 0.25f * travel);
  RaiseAmplitude(main, speed);

  const float magnitude = std::fabs(speed);
  const bool fast = secondSet ? magnitude >= 0.63999999 : magnitude >= 0.8f;
  if (fast) {
    main.phase = KickedPhase(main.phase, secondSet ? 6144.0 + 4096.0 * r : 8192.0 + 8192.0 * r);
  } else if (magnitude > 0.4f) {
    main.phase = kQuarterTurn;  // the next update bends at full amplitude
  }
  UpdateJiggleInstance(&main);
}

void ExciteChest(JiggleRecord& record, std::int8_t playerIndex) {
  const float travel = AnchorTravel(record.chestPrevious, record.chestAnchor);
  std::uint32_t flags;
  std::memcpy(&flags, PlayerFlagsRecord(playerIndex) + kPlayerFlagsOffset, sizeof flags);
  const float speed = (flags & kPlayerFlagChestExcite) != 0 ? kChestExciteSpeed : travel;
  if (JiggleInstance* inner = record.chestInnerJiggle) {
    RaiseAmplitude(*inner, speed);
    UpdateJiggleInstance(inner);
  }
  RaiseAmplitude(*record.chestJiggle, speed);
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
}
