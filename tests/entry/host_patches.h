// What the seven host writes of start-up look like, for the tests that check them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/patch.h"
#include "simhost/sim_host.h"

#include "display/afterimage.h"
#include "display/animation_table_patch.h"
#include "display/character_display.h"
#include "jiggle/jiggle_task.h"

namespace entry_test {

struct PatchSite {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> Jump(std::uint32_t address, const void* target) {
  const auto bytes = EncodeJump(address, sim::Word(target));
  return {bytes.begin(), bytes.end()};
}

// In the order the writes must be made.
inline std::vector<PatchSite> ExpectedPatches() {
  return {
      {0x49AB47, Jump(0x49AB47, reinterpret_cast<const void*>(&AnimationTablePatch))},
      {0x49ACD8, {0x90, 0x90}},
      {0x4948C0, Jump(0x4948C0, reinterpret_cast<const void*>(&CharacterDisplayHook))},
      {0x495A50, Jump(0x495A50, reinterpret_cast<const void*>(&AfterimageSpawnHook))},
      {0x4916A5, {0x90, 0x90}},
      {0x49BE22, {0xEB}},
      {0x4937B0, Jump(0x4937B0, reinterpret_cast<const void*>(&JiggleTaskHook))},
  };
}

inline std::vector<std::uint8_t> BytesAt(std::uint32_t address, std::size_t count) {
  const auto* p = sim::At<std::uint8_t>(address);
  return {p, p + count};
}

// The simulated host fills every patch site with int3 (10 bytes at 0x49AB47, 8 elsewhere).
inline bool HostCodeUnchanged() {
  for (const PatchSite& site : ExpectedPatches()) {
    const std::size_t size = site.address == 0x49AB47 ? 10 : 8;
    if (BytesAt(site.address, size) != std::vector<std::uint8_t>(size, 0xCC)) return false;
  }
  return true;
}

// Every site holds its bytes and the bytes after them are the host's own (int3 here).
inline std::string PatchMismatch() {
  std::string report;
  for (const PatchSite& site : ExpectedPatches()) {
    if (BytesAt(site.address, site.bytes.size()) != site.bytes || *sim::At<std::uint8_t>(site.address + site.bytes.size()) != 0xCC) {
      char line[64];
      std::snprintf(line, sizeof(line), "site %#x differs; ", site.address);
      report += line;
    }
  }
  return report;
}

}  // namespace entry_test
