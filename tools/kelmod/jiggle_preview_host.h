// What the preview keeps of the game for the module's jiggle code (bound by src/host/tool_host.h):
// the player tables and flags the task hook reads, and the state of the tool's random generator.
#pragma once

#include <cstdint>

struct EntityData;

namespace preview_host {

struct State {
  EntityData* entityByPlayer[8] = {};
  std::uint8_t* flagsByPlayer[8] = {};
  std::uint8_t metalVariantFlag = 0;
  std::uint32_t randomSeed = 1;  // the standard generator's state before its first draw
};

// The one state the bound routines read; Reset puts it back as a fresh process has it.
State& Host();
void Reset();

}  // namespace preview_host
