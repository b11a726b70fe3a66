/*
 * Shares one simulated host among the benchmarks of a process and rebuilds the frame scenes when a
 * start-up has replaced them. A running count of start-ups is compared with the count at which the
 * scenes were built. Code that runs Init elsewhere must therefore call NoteStartup, or Scenes
 * would hand out stale pointers.
 */
#include "bench_world.h"

#include <cstdio>

#include "host/player_records.h"
#include "open_log.h"

namespace bench {
namespace {

int startups = 0;
int sceneStartup = -1;
std::vector<FrameScene> scenes;
bool sceneReady = false;

}  // namespace

bool HostReady() {
  static const bool ready = PrepareHost();
  return ready;
}

const std::vector<std::string>& StartupFiles() {
  static std::vector<std::string> files;
  static bool made = false;
  if (!made && HostReady()) {
    ResetModule();
    StartOpenLog();
    const bool complete = RunInit(ModFolder());
    StopOpenLog();
    NoteStartup();
    if (complete) files = OpenedFiles();
    else std::fprintf(stderr, "bench: start-up on %s did not complete\n", ModFolder().c_str());
    // Set even after a failed start-up, so the list then stays empty without another attempt.
    made = true;
  }
  return files;
}

void NoteStartup() { ++startups; }

std::vector<FrameScene>* Scenes() {
  if (!HostReady()) return nullptr;
  if (sceneStartup != startups || !sceneReady) {
    // A new host and a new start-up: the previous scenes' tasks and instances are gone with them.
    if (!PrepareHost()) return nullptr;
    ResetModule();
    scenes.assign(kPlayerCount, FrameScene{});
    sceneReady = RunInit(ModFolder());
    for (int p = 0; p < kPlayerCount && sceneReady; ++p) sceneReady = SetUpFrameScene(scenes[p], p);
    if (!sceneReady) std::fprintf(stderr, "bench: the frame scenes could not be set up\n");
    // Counted before sceneStartup is stored; the other way round, every call would rebuild.
    NoteStartup();
    sceneStartup = startups;
  }
  return sceneReady ? &scenes : nullptr;
}

FrameScene* Scene() {
  std::vector<FrameScene>* all = Scenes();
  return all ? &all->front() : nullptr;
}

}  // namespace bench
