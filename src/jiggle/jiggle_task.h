// The jiggle task's main routine (patched in at host 0x4937B0) and the delete routine it installs. The
// first call creates the player's jiggle instances; every later call excites and updates them.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "host/jiggle_record.h"
#include "host/task_records.h"
#include "jiggle/jiggle_instance.h"

// Both take the task as their one stack argument, which the host removes.
void KEL_CDECL JiggleTaskHook(HostTask* task);
void KEL_CDECL JiggleTaskDelete(HostTask* task);

// Node indices the set-up copies from (the child, and for the inner chest the child's child).
inline constexpr std::int32_t kMetalChestNode = 420;
struct JiggleNodeSet {
  std::int32_t mainNode;
  std::int8_t mainType;
  std::int32_t chestNode;
};
inline constexpr JiggleNodeSet kJiggleNodeSets[] = {
    {21, kJiggleTypeChain, 2},             // character set 0
    {86, kJiggleTypeChainSideways, 67},    // character set 1
    {414, kJiggleTypeChain, 397},          // character set 2
};

// Tests only: clears JiggleRecordTable (the instances it pointed to are not released) and puts the
// built-in tuning back in force.
void ResetJiggleStateForTests();
