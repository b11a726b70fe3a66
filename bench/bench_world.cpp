#include "bench_world.h"

#include <cstdio>

#include "open_log.h"

namespace bench {
namespace {

int startups = 0;
int sceneStartup = -1;
FrameScene scene;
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
    made = true;
  }
  return files;
}

void NoteStartup() { ++startups; }

FrameScene* Scene() {
  if (!HostReady()) return nullptr;
  if (sceneStartup != startups || !sceneReady) {
    // A new host and a new start-up: the previous scene's tasks and instances are gone with them.
    if (!PrepareHost()) return nullptr;
    ResetModule();
    scene = FrameScene{};
    sceneReady = RunInit(ModFolder()) && SetUpFrameScene(scene);
    if (!sceneReady) std::fprintf(stderr, "bench: the frame scene could not be set up\n");
    NoteStartup();
    sceneStartup = startups;
  }
  return sceneReady ? &scene : nullptr;
}

}  // namespace bench
