/*
 * Leaves fading copies of player 0's character behind it. A spawner task creates one copy per call
 * until its count runs out. Each copy is a task whose entity holds its frozen place and its fade;
 * the main routine draws it, lowers the fade and finally deletes the task. Drawing alone never
 * changes the fade.
 */
#include "display/afterimage.h"

#include <cstring>

#include "assets/scene_records.h"
#include "display/character_display.h"
#include "display/model_draw.h"

namespace {

constexpr float kVisibilityRadius = 15.0f;
constexpr std::int32_t kTaskArgumentA = 2;
constexpr std::int32_t kTaskArgumentB = 4;

// The host stores task routines as one-argument routines; ours take the task record by its type.
host::TaskRoutine AsTaskRoutine(void(KEL_CDECL* routine)(HostTask*)) {
  return reinterpret_cast<host::TaskRoutine>(routine);
}

}  // namespace

void KEL_CDECL AfterimageSpawnHook(HostTask* spawner) {
  EntityData* count = spawner->entity;
  count->spawnCount -= 1;
  // A count of 2 gives two spawning calls (leaving 1, then 0); the third reaches -1 and deletes
  // the spawner. Calls that return early below have still used up one.
  if (count->spawnCount < 0) {
    HostDeleteTask(spawner);
    return;
  }
  auto* character = static_cast<HostTask*>(HostGetCharacterTask(0));
  void* player = HostGetPlayerData(0);
  if (!character || !player) return;
  auto* afterimage = static_cast<HostTask*>(HostCreateTask(kTaskArgumentA, kTaskArgumentB, AsTaskRoutine(&AfterimageMain)));
  if (!afterimage) return;
  // Position and rotation are frozen at creation; the pose stays player 0's current one.
  const EntityData* source = character->entity;
  EntityData* target = afterimage->entity;
  std::memcpy(target->position, source->position, sizeof target->position);
  std::memcpy(target->rotation, source->rotation, sizeof target->rotation);
  target->fade = kAfterimageStartFade;
  afterimage->displayRoutine = AsTaskRoutine(&AfterimageDisplay);
}

void KEL_CDECL AfterimageMain(HostTask* afterimage) {
  AfterimageDisplay(afterimage);
  EntityData* entity = afterimage->entity;
  entity->fade = entity->fade - kAfterimageFadeStep;
  // Negated so that a NaN fade also ends the task.
  if (!(entity->fade > 0.0f)) HostDeleteTask(afterimage);
}

void KEL_CDECL AfterimageDisplay(HostTask* afterimage) {
  EntityData* entity = afterimage->entity;
  auto* player = static_cast<PlayerData*>(HostGetPlayerData(0));
  if (!player) return;
  if (HostIsVisible(entity->position, kVisibilityRadius) == 0) return;

  // Both early returns come before this point, so the state opened here always reaches the closing
  // calls below.
  HostBeginRenderState();
  HostSetRenderFlags(0, 0x100000);
  HostSetRenderOption(0, 8);
  HostSetRenderOption(1, 10);
  HostBeginBlend();
  HostSetBlendMode(0x20);
  // The first argument runs from the fade down towards -1: a fade of 0.25 gives -0.75.
  HostSetColor(entity->fade - 1.0f, 0.0f, 0.0f, 0.0f);
  HostSetTextureList(host::At<void>(host_data::kTextureListMetal));

  HostPushMatrix(nullptr);
  HostTranslateByVector(nullptr, entity->position);
  RotateLikeEntity(nullptr, *entity);
  const auto n = static_cast<std::int16_t>(player->animation);
  // Without an animation table the model is drawn with a null action.
  const ActionData* action = player->animationTable ? player->animationTable[n].action : nullptr;
  DrawCharacterModel(player, n, action, nullptr);

  HostPopMatrix(1);
  HostEndBlend();
  HostSetRenderOption(0, 8);
  HostSetRenderOption(1, 6);
  HostResetColor();
  HostEndRenderState();
}
