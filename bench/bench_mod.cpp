/*
 * Drives the module inside the simulated host for the benchmarks and supplies plain copy loops to
 * measure it against. A run first settles the mod folder from the arguments or a generated sample,
 * then maps the host, runs Init and builds a scene whose frames alternate the jiggle task and the
 * display routine. The order matters: PrepareHost makes the loader that RunInit passes on, and
 * SetUpFrameScene reads the animation table that must be loaded by then. The copy loops take the
 * vertex lists of a finished scene and walk the same chunks, writing from the rest list to the
 * output list.
 */
#include "bench_mod.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <cstring>
#include <memory>

#include "assets/scene_records.h"
#include "bench_geometry.h"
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

// Returns a reference to a function-local static, so TakeModArgument can store the folder here and
// ModFolder can read it later. It stays empty unless --mod= was given with a value.
std::string& ModArgument() {
  static std::string folder;
  return folder;
}
bool& SampleArgument() {
  static bool sample = false;
  return sample;
}

using HostRoutine = void(__attribute__((cdecl))*)(void*);
// Host routines are reached by their 32-bit address. Going through uintptr_t gives the integer
// pointer width before it becomes a cdecl function pointer.
HostRoutine HostCode(std::uint32_t address) { return reinterpret_cast<HostRoutine>(static_cast<std::uintptr_t>(address)); }

// Where the character moves: a circle walked in 64 frames, fast enough for the jiggle to be excited.
struct Step {
  float x, z;
  std::int32_t heading;
};
// Built on first use and then shared, so the sines and cosines are not computed again per frame. A
// turn is 65536 heading units, hence 1024 a step: step 16 stands at about x = 0, z = 6 with
// heading 0x8000 + 16384 = 0xC000. After step 63 the walk joins step 0 without a jump.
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

// A chunk type outside the three vertex types keeps the size in force before it, so the caller
// must carry the result from chunk to chunk.
int WordsPerVertex(std::uint8_t type, int previous) {
  switch (type) {
    case kChunkTypeVertexNormal: return 6;
    case kChunkTypeVertexWord: return 4;
    case kChunkTypeVertexWide: return 7;
    default: return previous;
  }
}

}  // namespace

// Compacts argv in place: kept arguments slide down over the removed ones, starting after the
// program name. With "prog --sample x", x moves to index 1 and argc becomes 2. When --mod= is
// repeated, the last one wins. Call it before ModFolder, which caches its answer.
void TakeModArgument(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mod=", 6) == 0) {
      ModArgument() = argv[i] + 6;
    } else if (std::strcmp(argv[i], "--sample") == 0) {
      SampleArgument() = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
}

// Only a non-empty result is cached. After a failed write the folder stays empty, and the next
// call makes a new temporary folder and tries again.
const std::string& ModFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  if (!ModArgument().empty()) {
    folder = ModArgument();
    return folder;
  }
  // Static, because the temporary folder has to outlive this call: the returned path is used for
  // as long as benchmarks run.
  static std::unique_ptr<writers::TempFolder> temp;
  temp = std::make_unique<writers::TempFolder>("kel-bench-");
  if (WriteBenchMod(temp->ModFolder(), SampleArgument())) folder = temp->ModFolder();
  return folder;
}

bool WriteBenchMod(const std::string& folder, bool sample) {
#ifdef KEL_BENCH_HAVE_SAMPLE
  try {
    SampleSettings settings;
    settings.size = SampleSize::Full;
    GenerateSampleMod(folder, settings);
    // The rewrite runs on the files just generated, and only without the sample flag. A count of
    // zero is treated as failure, since the benchmark would otherwise silently time the unchanged
    // sample. Exceptions from generating or rewriting end in the handler below as a message and
    // false.
    if (!sample && RewriteJiggleParts(folder) == 0) {
      std::fprintf(stderr, "bench: the sample in %s has no jiggle parts to rewrite\n", folder.c_str());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    return false;
  }
#else
  (void)folder;
  (void)sample;
  std::fprintf(stderr, "bench: no sample generator in this build; pass --mod=DIR\n");
  return false;
#endif
}

// Also used to start over with a new host. The recording flag and the loader are set after the
// reset, as they belong to the state it renews.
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
  // Both counts are compared with their values before the call, so earlier start-ups in the
  // process do not matter: 7 writes before and 14 after passes, 13 after does not.
  const int writesBefore = PlatformCalls().writeProcessMemory;
  const std::size_t linesBefore = sim::State().debugLines.size();
  Init(modFolder.c_str(), reinterpret_cast<const LoaderServices*>(sim::State().loader));
  return PlatformCalls().writeProcessMemory - writesBefore == 7 && sim::State().debugLines.size() == linesBefore;
}

// The two animation tables are globals that are cleared here separately, so that a later Init does
// not find entries of the previous one.
void ResetModule() {
  ResetModuleStateForTests();
  std::memset(&CharacterAnimationTable, 0, sizeof(AnimationTable));
  std::memset(&MetalAnimationTable, 0, sizeof(AnimationTable));
}

// Needs a completed RunInit, since it points the player at the loaded table and calls host
// routines. On success the scene has already run 8 frames, so its frame counter stands at 8; on
// failure it may be partly filled and must not be run.
bool SetUpFrameScene(FrameScene& scene, int playerIndex) {
  sim::FakePlayer& player = sim::State().players[playerIndex];
  scene.characterTask = reinterpret_cast<HostTask*>(player.characterTask);
  scene.entity = reinterpret_cast<EntityData*>(player.entity);
  scene.entity->state = 2;  // the lean applies
  auto* data = reinterpret_cast<PlayerData*>(player.playerData);
  data->animationTable = CharacterAnimationTable.entries;
  data->animation = 0;
  data->leanLimit = 1.0f;

  // Checked before the jiggle task is made, because the player has just been set to animation 0
  // and needs its node hierarchy.
  const AnimationTableEntry& entry = CharacterAnimationTable.entries[0];
  if (!entry.action || !entry.action->node) {
    std::fprintf(stderr, "bench: animation 0 of the loaded mod has no node hierarchy\n");
    return false;
  }

  scene.jiggleTask = sim::MakeJiggleTask(static_cast<std::int8_t>(playerIndex));
  HostCode(host_code::kJiggleTask)(scene.jiggleTask);  // the first call sets the instances up
  scene.record = static_cast<JiggleRecord*>(reinterpret_cast<HostTask*>(scene.jiggleTask)->extra);
  // The instances can be tested only after the first task call above. All three are required, so
  // that scenes of different mods carry the same kinds of work.
  if (!scene.record->mainJiggle || !scene.record->chestJiggle || !scene.record->chestInnerJiggle) {
    std::fprintf(stderr, "bench: the loaded mod did not give the character all three jiggle instances\n");
    return false;
  }
  // A few frames so the anchors and the smoothing are in their running state.
  for (int i = 0; i < 8; ++i) RunFrame(scene);
  return true;
}

// The path repeats every 64 frames and the animation frame every 256: at scene frame 200 the
// character stands at step 8 (200 & 63) while the animation is at 200. The position and heading
// are written before the task is called so that it sees this frame's movement, and the counter
// advances afterwards.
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

// Leaves the frame counter alone, so it can be repeated on its own without moving the character.
void RunDisplay(FrameScene& scene) { HostCode(host_code::kCharacterDisplay)(scene.characterTask); }

void RunFrame(FrameScene& scene) {
  RunJiggleTask(scene);
  RunDisplay(scene);
}

// The rest list comes from the source node's model and the output list from the copy node's. The
// pointers are borrowed from the scene's instances, so the lists must be fetched again once the
// scene is rebuilt.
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

// Reads the rest lists only. Each chunk header gives the distance to the next chunk, and the walk
// relies on an end chunk to stop.
int VertexCount(const std::vector<VertexLists>& lists) {
  int total = 0;
  for (const VertexLists& list : lists) {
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

int SceneVertexCount(const FrameScene& scene) { return VertexCount(SceneVertexLists(scene)); }

namespace {

// The chunk walk of every copy: the vertex size is a template argument, so each copy loop has a fixed
// stride, as the module's loops do.
template <typename Copy>
void ForEachChunk(const std::vector<VertexLists>& lists) {
  for (const VertexLists& list : lists) {
    const auto* restChunk = reinterpret_cast<const std::uint8_t*>(list.rest);
    auto* outChunk = reinterpret_cast<std::uint8_t*>(list.output);
    // Starts afresh for each list, so a size carried over from one instance never reaches the
    // next.
    int words = 6;
    for (;;) {
      std::uint32_t header;
      std::memcpy(&header, restChunk, 4);
      if (ChunkType(header) == kChunkTypeEnd) break;
      words = WordsPerVertex(ChunkType(header), words);
      std::uint16_t count;
      std::memcpy(&count, restChunk + kChunkVertexCountOffset, 2);
      const auto* rest = reinterpret_cast<const float*>(restChunk + kChunkVertexDataOffset);
      auto* out = reinterpret_cast<float*>(outChunk + kChunkVertexDataOffset);
      switch (words) {
        case 4: Copy::template Run<4>(rest, out, count); break;
        case 6: Copy::template Run<6>(rest, out, count); break;
        default: Copy::template Run<7>(rest, out, count); break;
      }
      // The rest chunk's size moves both pointers, so the output list must have the same chunk
      // layout; its own headers are never read.
      const std::uint32_t bytes = ChunkBytes(header);
      restChunk += bytes;
      outChunk += bytes;
    }
  }
}

struct CopyX87 {
  template <int Words>
  static void Run(const float* rest, float* out, int count) {
    for (int i = 0; i < count; ++i, rest += Words, out += Words) {
      out[0] = rest[0];
      out[1] = rest[1];
      out[2] = rest[2];
    }
  }
};

struct CopyWords {
  template <int Words>
  static void Run(const float* restFloats, float* outFloats, int count) {
    // As words, so the compiler moves them through integer registers.
    const auto* rest = reinterpret_cast<const std::uint32_t*>(restFloats);
    auto* out = reinterpret_cast<std::uint32_t*>(outFloats);
    for (int i = 0; i < count; ++i, rest += Words, out += Words) {
      // All three words are read before any is written, and their bits pass through unchanged,
      // whatever float they encode.
      const std::uint32_t x = rest[0], y = rest[1], z = rest[2];
      out[0] = x;
      out[1] = y;
      out[2] = z;
    }
  }
};

struct CopySse {
  template <int Words>
  [[gnu::target("sse")]] static void Run(const float* rest, float* out, int count) {
    __m128 xy = _mm_setzero_ps();
    for (int i = 0; i < count; ++i, rest += Words, out += Words) {
      // Loads x and y into the low half and keeps the high half of xy, which is why xy is zeroed
      // before the loop rather than read uninitialised.
      xy = _mm_loadl_pi(xy, reinterpret_cast<const __m64*>(rest));
      const __m128 z = _mm_load_ss(rest + 2);
      _mm_storel_pi(reinterpret_cast<__m64*>(out), xy);
      _mm_store_ss(out + 2, z);
    }
  }
};

// Four vertices a step: fewer loop instructions per vertex, the same moves.
struct CopySseFour {
  template <int Words>
  [[gnu::target("sse")]] static void Run(const float* rest, float* out, int count) {
    __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
    int i = 0;
    // Takes only full groups of four: for 10 vertices it runs twice, and the loop below copies the
    // last 2.
    for (; i + 4 <= count; i += 4, rest += 4 * Words, out += 4 * Words) {
      a = _mm_loadl_pi(a, reinterpret_cast<const __m64*>(rest));
      b = _mm_loadl_pi(b, reinterpret_cast<const __m64*>(rest + Words));
      c = _mm_loadl_pi(c, reinterpret_cast<const __m64*>(rest + 2 * Words));
      d = _mm_loadl_pi(d, reinterpret_cast<const __m64*>(rest + 3 * Words));
      const __m128 za = _mm_load_ss(rest + 2), zb = _mm_load_ss(rest + Words + 2);
      const __m128 zc = _mm_load_ss(rest + 2 * Words + 2), zd = _mm_load_ss(rest + 3 * Words + 2);
      _mm_storel_pi(reinterpret_cast<__m64*>(out), a);
      _mm_store_ss(out + 2, za);
      _mm_storel_pi(reinterpret_cast<__m64*>(out + Words), b);
      _mm_store_ss(out + Words + 2, zb);
      _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * Words), c);
      _mm_store_ss(out + 2 * Words + 2, zc);
      _mm_storel_pi(reinterpret_cast<__m64*>(out + 3 * Words), d);
      _mm_store_ss(out + 3 * Words + 2, zd);
    }
    for (; i < count; ++i, rest += Words, out += Words) {
      a = _mm_loadl_pi(a, reinterpret_cast<const __m64*>(rest));
      const __m128 z = _mm_load_ss(rest + 2);
      _mm_storel_pi(reinterpret_cast<__m64*>(out), a);
      _mm_store_ss(out + 2, z);
    }
  }
};

// The unaligned forms are needed because strides of 24 or 28 bytes do not keep vertices on 16-byte
// boundaries. With 4-word vertices the move covers the whole vertex.
struct CopyHeads {
  template <int Words>
  [[gnu::target("sse")]] static void Run(const float* rest, float* out, int count) {
    for (int i = 0; i < count; ++i, rest += Words, out += Words) _mm_storeu_ps(out, _mm_loadu_ps(rest));
  }
};

}  // namespace

const char* CopyKindName(CopyKind kind) {
  switch (kind) {
    case CopyKind::X87: return "X87";
    case CopyKind::Words: return "Words";
    case CopyKind::Sse: return "Sse";
    case CopyKind::SseFour: return "SseFour";
  }
  return "?";
}

// The kind is chosen once per call, outside the vertex loops, so the choice adds nothing per
// vertex.
void CopyPositions(const std::vector<VertexLists>& lists, CopyKind kind) {
  switch (kind) {
    case CopyKind::X87: ForEachChunk<CopyX87>(lists); break;
    case CopyKind::Words: ForEachChunk<CopyWords>(lists); break;
    case CopyKind::Sse: ForEachChunk<CopySse>(lists); break;
    case CopyKind::SseFour: ForEachChunk<CopySseFour>(lists); break;
  }
}

void CopyVertexHeads(const std::vector<VertexLists>& lists) { ForEachChunk<CopyHeads>(lists); }

}  // namespace bench
