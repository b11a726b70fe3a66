// The seven host writes of a complete start-up as the tests and the fuzz check expect them: host
// addresses and bytes written out literally, in the order start-up makes them, and the window of
// each site that the simulated host fills with int3. A jump's bytes are E9 and the displacement to
// the hook, reckoned here rather than by the module's own encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/afterimage.h"
#include "display/animation_table_patch.h"
#include "display/character_display.h"
#include "jiggle/jiggle_task.h"

namespace sim {

struct PatchSite {
  std::uint32_t address;
  const char* what;
  std::vector<std::uint8_t> bytes;  // what start-up writes there
  std::size_t window;               // bytes the simulated host fills with int3 (0xCC)
};

inline std::vector<std::uint8_t> JumpBytes(std::uint32_t from, const void* to) {
  const std::uint32_t displacement =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(to)) - (from + 5u);
  return {0xE9, static_cast<std::uint8_t>(displacement), static_cast<std::uint8_t>(displacement >> 8),
          static_cast<std::uint8_t>(displacement >> 16), static_cast<std::uint8_t>(displacement >> 24)};
}

inline std::vector<PatchSite> HostPatchSites() {
  return {
      {0x49AB47, "animation table store", JumpBytes(0x49AB47, reinterpret_cast<const void*>(&AnimationTablePatch)), 10},
      {0x49ACD8, "first no-operation pair", {0x90, 0x90}, 8},
      {0x4948C0, "character display", JumpBytes(0x4948C0, reinterpret_cast<const void*>(&CharacterDisplayHook)), 8},
      {0x495A50, "afterimage spawner", JumpBytes(0x495A50, reinterpret_cast<const void*>(&AfterimageSpawnHook)), 8},
      {0x4916A5, "second no-operation pair", {0x90, 0x90}, 8},
      {0x49BE22, "short jump", {0xEB}, 8},
      {0x4937B0, "jiggle task", JumpBytes(0x4937B0, reinterpret_cast<const void*>(&JiggleTaskHook)), 8},
  };
}

}  // namespace sim
