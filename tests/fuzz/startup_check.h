// Runs Init on a mod folder in the simulated host and judges the host code afterwards: start-up
// either patched all seven sites exactly or left every host byte as it was. Shared by the start-up
// fuzz target and the hostile mod folder tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/afterimage.h"
#include "display/animation_table_patch.h"
#include "display/character_display.h"
#include "entry/init.h"
#include "entry/module_state.h"
#include "host/host.h"
#include "host/patch.h"
#include "jiggle/jiggle_task.h"
#include "platform/platform.h"
#include "simhost/patch_sites.h"
#include "simhost/sim_host.h"

namespace startup_check {

inline constexpr char kFailurePrefix[] = "The KEL Pelor mod stopped loading: ";

struct Site {
  std::uint32_t address;
  std::vector<std::uint8_t> patched;  // what start-up writes there
  std::size_t window;                 // bytes Reset fills with int3, all of which are compared
};

// From the table the entry tests use too.
inline std::vector<Site> Sites() {
  std::vector<Site> sites;
  for (const sim::PatchSite& site : sim::HostPatchSites()) sites.push_back({site.address, site.bytes, site.window});
  return sites;
}

inline std::vector<std::uint8_t> Window(const Site& site) {
  const auto* p = sim::At<std::uint8_t>(site.address);
  return {p, p + site.window};
}

struct Outcome {
  bool failureLine = false;  // Init printed why start-up stopped
  bool unchanged = false;    // every site window as Reset left it, and no host write made
  bool patched = false;      // every site holds its bytes, the rest of each window as before
  int writes = 0;            // WriteProcessMemory calls during Init
  std::vector<std::string> debugLines;

  std::string Describe() const {
    std::string text = "writes=" + std::to_string(writes) + (failureLine ? " failure line" : "") +
                       (unchanged ? " unchanged" : "") + (patched ? " patched" : "");
    for (const std::string& line : debugLines) text += "\n  debug: " + line;
    return text;
  }
};

// Resets the simulated host and the module, runs Init once and compares the host code with its
// state before. False in ok when the simulated host could not be mapped.
inline Outcome RunInit(const std::string& modFolder, std::int32_t loaderVersion, bool* ok = nullptr) {
  Outcome outcome;
  const bool mapped = sim::Reset();
  if (ok) *ok = mapped;
  if (!mapped) return outcome;
  ResetModuleStateForTests();
  const std::vector<Site> sites = Sites();
  std::vector<std::vector<std::uint8_t>> before;
  for (const Site& site : sites) before.push_back(Window(site));

  const int writesBefore = PlatformCalls().writeProcessMemory;
  Init(modFolder.c_str(), reinterpret_cast<const LoaderServices*>(sim::MakeLoader(loaderVersion)));
  outcome.writes = PlatformCalls().writeProcessMemory - writesBefore;
  outcome.debugLines = sim::State().debugLines;

  for (const std::string& line : outcome.debugLines) {
    if (line.rfind(kFailurePrefix, 0) == 0) outcome.failureLine = true;
  }
  outcome.unchanged = outcome.writes == 0;
  outcome.patched = outcome.writes == static_cast<int>(sites.size());
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const std::vector<std::uint8_t> now = Window(sites[i]);
    std::vector<std::uint8_t> expected = before[i];
    std::memcpy(expected.data(), sites[i].patched.data(), sites[i].patched.size());
    if (now != before[i]) outcome.unchanged = false;
    if (now != expected) outcome.patched = false;
  }
  return outcome;
}

// The rule every start-up must keep: a reported failure and a base folder without model files leave
// the host as it was; otherwise every patch is in place.
inline bool Acceptable(const Outcome& outcome, bool baseFolderHasModelFiles) {
  if (outcome.failureLine || !baseFolderHasModelFiles) return outcome.unchanged;
  return outcome.patched;
}

}  // namespace startup_check
