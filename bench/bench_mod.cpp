#include "bench_mod.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "assets/scene_records.h"
#include "entry/init.h"
#include "entry/module_state.h"
#include "jiggle/jiggle_instance.h"
#include "platform/platform.h"
#include "simhost/sim_host.h"
#include "writers/temp_folder.h"

#if __has_include("assets/animation_tables.h")
#include "assets/animation_tables.h"
#else
extern AnimationTable CharacterAnimationTable;
extern AnimationTable MetalAnimationTable;
#endif

#ifdef KEL_BENCH_HAVE_SAMPLE
#include "kelmod/sample_mod.h"
#endif

namespace bench {
namespace {

std::string& ModArgument() {
  static std::string folder;
  return folder;
}

using HostRoutine = void(__attribute__((cdecl))*)(void*);
HostRoutine HostCode(std::uint32_t address) { return reinterpret_cast<HostRoutine>(static_cast<std::uintptr_t>(address)); }

// Where the character moves: a circle walked in 64 frames, fast enough for the jiggle to be excited.
struct Step {
  float x, z;
  std::int32_t heading;
};
const Step* Path() {
  static Step steps[64];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 64; ++i) {
      const double a = i * (2.0 * 3.14159265358979323846 / 64.0);
      steps[i] = {static_cast<float>(6.0 * std::cos(a)), static_cast<float>(6.0 * std::sin(a)), 0x8000 + i * 1024};
    }
    made = true;
  }
  return steps;
}

int WordsPerVertex(std::uint8_t type, int previous) {
  switch (type) {
    case kChunkTypeVertexNormal: return 6;
    case kChunkTypeVertexWord: return 4;
    case kChunkTypeVertexWide: return 7;
    default: return previous;
  }
}

}  // namespace

void TakeModArgument(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mod=", 6) == 0) {
      ModArgument() = argv[i] + 6;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
}

const std::string& ModFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  if (!ModArgument().empty()) {
    folder = ModArgument();
    return folder;
  }
#ifdef KEL_BENCH_HAVE_SAMPLE
  static std::unique_ptr<writers::TempFolder> temp;
  temp = std::make_unique<writers::TempFolder>("kel-bench-");
  SampleSettings settings;
  settings.size = SampleSize::Full;
  GenerateSampleMod(temp->Path(), settings);
  folder = temp->ModFolder();
#else
  std::fprintf(stderr, "bench: no sample generator in this build; pass --mod=DIR\n");
#endif
  return folder;
}

bool PrepareHost() {
  if (!sim::Reset()) {
    std::fprintf(stderr, "bench: the simulated host range could not be mapped\n");
    return false;
  }
  sim::State().recordCalls = false;
  sim::MakeLoader(6);
  return true;
}

bool RunInit(const std::string& modFolder) {
  const int writesBefore = PlatformCalls().writeProcessMemory;
  const std::size_t linesBefore = sim::State().debugLines.size();
  Init(modFolder.c_str(), reinterpret_cast<const LoaderServices*>(sim::State().loader));
  return PlatformCalls().writeProcessMemory - writesBefore == 7 && sim::State().debugLines.size() == linesBefore;
}

void ResetModule() {
  ResetModuleStateForTests();
  std::memset(&CharacterAnimationTable, 0, sizeof(AnimationTable));
  std::memset(&MetalAnimationTable, 0, sizeof(AnimationTable));
}

bool SetUpFrameScene(FrameScene& scene) {
  sim::FakePlayer& player = sim::State().players[0];
  scene.characterTask = reinterpret_cast<HostTask*>(player.characterTask);
  scene.entity = reinterpret_cast<EntityData*>(player.entity);
  scene.entity->state = 2;  // the lean applies
  auto* data = reinterpret_cast<PlayerData*>(player.playerData);
  data->animationTable = CharacterAnimationTable.entries;
  data->animation = 0;
  data->leanLimit = 1.0f;

  const AnimationTableEntry& entry = CharacterAnimationTable.entries[0];
  if (!entry.action || !entry.action->node) {
    std::fprintf(stderr, "bench: animation 0 of the loaded mod has no node hierarchy\n");
    return false;
  }

  scene.jiggleTask = sim::MakeJiggleTask(0);
  HostCode(host_code::kJiggleTask)(scene.jiggleTask);  // the first call sets the instances up
  scene.record = static_cast<JiggleRecord*>(reinterpret_cast<HostTask*>(scene.jiggleTask)->extra);
  if (!scene.record->mainJiggle || !scene.record->chestJiggle || !scene.record->chestInnerJiggle) {
    std::fprintf(stderr, "bench: the loaded mod did not give the character all three jiggle instances\n");
    return false;
  }
  // A few frames so the anchors and the smoothing are in their running state.
  for (int i = 0; i < 8; ++i) RunFrame(scene);
  return true;
}

void RunJiggleTask(FrameScene& scene) {
  const Step& step = Path()[scene.frame & 63];
  scene.entity->position[0] = step.x;
  scene.entity->position[2] = step.z;
  scene.entity->rotation[1] = step.heading;
  auto* data = static_cast<CharacterPlayerLink*>(scene.characterTask->extra)->player;
  data->frame = static_cast<float>(scene.frame & 255);
  HostCode(host_code::kJiggleTask)(scene.jiggleTask);
  ++scene.frame;
}

void RunDisplay(FrameScene& scene) { HostCode(host_code::kCharacterDisplay)(scene.characterTask); }

void RunFrame(FrameScene& scene) {
  RunJiggleTask(scene);
  RunDisplay(scene);
}

std::vector<VertexLists> SceneVertexLists(const FrameScene& scene) {
  std::vector<VertexLists> lists;
  for (const JiggleInstance* instance :
       {scene.record->mainJiggle, scene.record->chestJiggle, scene.record->chestInnerJiggle}) {
    if (!instance) continue;
    const auto* rest = static_cast<const ChunkModel*>(instance->sourceNode->model);
    const auto* output = static_cast<const ChunkModel*>(instance->copyNode->model);
    lists.push_back({rest->vertexChunks, output->vertexChunks});
  }
  return lists;
}

int SceneVertexCount(const FrameScene& scene) {
  int total = 0;
  for (const VertexLists& list : SceneVertexLists(scene)) {
    const std::uint8_t* chunk = reinterpret_cast<const std::uint8_t*>(list.rest);
    for (;;) {
      std::uint32_t header;
      std::memcpy(&header, chunk, 4);
      if (ChunkType(header) == kChunkTypeEnd) break;
      std::uint16_t count;
      std::memcpy(&count, chunk + kChunkVertexCountOffset, 2);
      total += count;
      chunk += ChunkBytes(header);
    }
  }
  return total;
}

void CopyPositions(const std::vector<VertexLists>& lists) {
  for (const VertexLists& list : lists) {
    const auto* restChunk = reinterpret_cast<const std::uint8_t*>(list.rest);
    auto* outChunk = reinterpret_cast<std::uint8_t*>(list.output);
    int words = 6;
    for (;;) {
      std::uint32_t header;
      std::memcpy(&header, restChunk, 4);
      if (ChunkType(header) == kChunkTypeEnd) break;
      words = WordsPerVertex(ChunkType(header), words);
      std::uint16_t count;
      std::memcpy(&count, restChunk + kChunkVertexCountOffset, 2);
      const float* rest = reinterpret_cast<const float*>(restChunk + kChunkVertexDataOffset);
      float* out = reinterpret_cast<float*>(outChunk + kChunkVertexDataOffset);
      for (int i = 0; i < count; ++i, rest += words, out += words) {
        out[0] = rest[0];
        out[1] = rest[1];
        out[2] = rest[2];
      }
      const std::uint32_t bytes = ChunkBytes(header);
      restChunk += bytes;
      outChunk += bytes;
    }
  }
}

}  // namespace bench
