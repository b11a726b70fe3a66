// Afterimages: fading copies of player 0's character, spawned by the host's afterimage spawner task.
#pragma once

#include "host/host.h"
#include "host/task_records.h"

// All three take the task as their one stack argument, removed by the caller.
// Replaces the spawner's per-frame routine at 0x495A50: one afterimage per call while the count lasts.
void KEL_CDECL AfterimageSpawnHook(HostTask* spawner);
// Main routine of an afterimage: draws it, fades it, deletes it once faded out.
void KEL_CDECL AfterimageMain(HostTask* afterimage);
// Display routine of an afterimage: player 0's current pose at the afterimage's place.
void KEL_CDECL AfterimageDisplay(HostTask* afterimage);

inline constexpr float kAfterimageStartFade = 0.5f;
inline constexpr float kAfterimageFadeStep = 0.1f;
