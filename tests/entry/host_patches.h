// What the seven host writes of start-up look like, for the tests that check them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/patch.h"
#include "simhost/patch_sites.h"
#include "simhost/sim_host.h"

namespace entry_test {

struct PatchSite {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

// In the order the writes must be made, from the table the fuzz check uses too.
inline std::vector<PatchSite> ExpectedPatches() {
  std::vector<PatchSite> sites;
  for (const sim::PatchSite& site : sim::HostPatchSites()) sites.push_back({site.address, site.bytes});
  return sites;
}

inline std::vector<std::uint8_t> BytesAt(std::uint32_t address, std::size_t count) {
  const auto* p = sim::At<std::uint8_t>(address);
  return {p, p + count};
}

// The simulated host fills every patch site with int3 (10 bytes at 0x49AB47, 8 elsewhere).
inline bool HostCodeUnchanged() {
  for (const sim::PatchSite& site : sim::HostPatchSites()) {
    if (BytesAt(site.address, site.window) != std::vector<std::uint8_t>(site.window, 0xCC)) return false;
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
