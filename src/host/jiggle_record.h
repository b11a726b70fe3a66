// The module's layout of the record the host allocates with each jiggle task, and the per-player
// table through which the display finds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/player_records.h"

struct JiggleInstance;

// The module's layout of the jiggle task's second data record; the host allocates it zero-filled.
struct JiggleRecord {
  JiggleInstance* mainJiggle;        // +0x00
  float mainPrevious[3];             // +0x04
  float mainAnchor[3];               // +0x10
  JiggleInstance* chestJiggle;       // +0x1C
  JiggleInstance* chestInnerJiggle;  // +0x20
  float chestPrevious[3];            // +0x24
  float chestAnchor[3];              // +0x30
};
static_assert(offsetof(JiggleRecord, mainJiggle) == 0x00);
static_assert(offsetof(JiggleRecord, mainPrevious) == 0x04);
static_assert(offsetof(JiggleRecord, mainAnchor) == 0x10);
static_assert(offsetof(JiggleRecord, chestJiggle) == 0x1C);
static_assert(offsetof(JiggleRecord, chestInnerJiggle) == 0x20);
static_assert(offsetof(JiggleRecord, chestPrevious) == 0x24);
static_assert(offsetof(JiggleRecord, chestAnchor) == 0x30);
static_assert(sizeof(JiggleRecord) == 0x3C);

extern JiggleRecord* JiggleRecordTable[kPlayerCount];
