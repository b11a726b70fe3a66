// The character display hook: replaces the host routine at 0x4948C0 and does all of its work.
#pragma once

#include "host/host.h"
#include "host/task_records.h"

// Reached through the jump at 0x4948C0 with the character task; the caller removes the argument.
void KEL_CDECL CharacterDisplayHook(HostTask* task);

// Node callback of the second pass: writes the jiggle anchors and the four host vectors.
void KEL_CDECL CaptureNodeAnchors(void* node);
// Per-model routine of the second pass: that pass only walks the nodes, so it draws nothing.
void KEL_CDECL SkipNodeModel(void* record);

// Rotates a matrix (null: the current one) by an entity's angles as the host orients a character:
// z, then x, then y relative to a half turn; an angle at its rest value is not applied.
void RotateLikeEntity(void* matrix, const EntityData& entity);
