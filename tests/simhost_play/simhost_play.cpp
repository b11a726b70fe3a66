// simhost_play: plays the real mod DLL in the simulated host for a few seconds of frames on a mod folder and
// prints what happened: the start-up result, the host patches written, the frames run and how the
// jiggle parts moved. It loads the DLL as the mod loader does (LoadLibraryA, Init by name).
//
//   simhost_play KelPelorMod.dll MODFOLDER [--frames N]
//
// Needs the host range 0x400000-0x3E00000 free; under Wine set WINEPRELOADRESERVE=00400000-03e00000.
// This program is linked at 0x10000000 to stay out of that range.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/scene_records.h"
#include "host/host.h"
#include "host/jiggle_record.h"
#include "host/player_records.h"
#include "host/task_records.h"
#include "jiggle/jiggle_instance.h"
#include "simhost/sim_host.h"

namespace {

using InitRoutine = void(__attribute__((cdecl))*)(const char* modPath, const void* services);

// Names the step in progress for ReportCrash. Update it before each new step, or a crash is
// reported under the previous one.
const char* stage = "start";

// Runs as the process's unhandled exception filter. The simulated host fills unpatched sites with
// int3, which arrives here as a breakpoint exception. ExitProcess ends the program with code 3,
// the code also used for set-up and load failures, so the return statement just satisfies the
// signature.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  std::printf("CRASH during %s: exception %#lx at %p", stage, r->ExceptionCode, r->ExceptionAddress);
  if (r->ExceptionCode == EXCEPTION_BREAKPOINT) std::printf(" (a host address the mod did not patch was called)");
  std::printf("\n");
  std::fflush(stdout);
  ExitProcess(3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Turns slashes into backslashes, puts a rooted Unix path on drive Z:, which Wine maps to the Unix
// root by default, and drops trailing backslashes. "/home/mods/" becomes "Z:\home\mods". The
// length limit of 3 keeps the backslash of a drive root such as "C:\".
std::string WindowsPath(const std::string& path) {
  std::string result = path;
  for (char& c : result)
    if (c == '/') c = '\\';
  // Tests the original path, because the leading slash in the result has already become a
  // backslash.
  if (!path.empty() && path[0] == '/') result = "Z:" + result;
  while (result.size() > 3 && result.back() == '\\') result.pop_back();
  return result;
}

// One place in host code that start-up is expected to change. An empty byte list selects the jump
// test in CountPatches; otherwise the bytes are compared as they stand.
struct Site {
  std::uint32_t address;
  const char* what;
  std::vector<std::uint8_t> bytes;  // empty: a jump into the module
};
const Site kSites[] = {
    {host_code::kAnimationTableStore, "animation table", {}}, {host_code::kNopA, "no-op pair A", {0x90, 0x90}},
    {host_code::kCharacterDisplay, "character display", {}},  {host_code::kAfterimageSpawn, "afterimages", {}},
    {host_code::kNopB, "no-op pair B", {0x90, 0x90}},         {host_code::kShortJump, "short jump", {0xEB}},
    {host_code::kJiggleTask, "jiggle task", {}},
};

// A jump counts when it leads into the DLL's image.
int CountPatches(std::uint32_t imageBegin, std::uint32_t imageEnd, std::string& detail) {
  // Returns how many sites hold the expected patch and appends a line for each site to the detail
  // text, so a partial start-up shows which ones are missing.
  int written = 0;
  for (const Site& s : kSites) {
    const auto* code = sim::At<std::uint8_t>(s.address);
    bool ok;
    if (s.bytes.empty()) {
      std::int32_t displacement;
      std::memcpy(&displacement, code + 1, 4);
      // A near jump counts its displacement from the end of its five bytes. For a jump at 0x4937B0
      // with displacement 0x6FB6C84B the target is 0x70000000. Unsigned arithmetic lets a negative
      // displacement wrap to the right address.
      const std::uint32_t target = s.address + 5 + static_cast<std::uint32_t>(displacement);
      ok = code[0] == 0xE9 && target >= imageBegin && target < imageEnd;
    } else {
      ok = std::memcmp(code, s.bytes.data(), s.bytes.size()) == 0;
    }
    written += ok;
    char line[96];
    std::snprintf(line, sizeof line, "    %-18s %#08x  %s\n", s.what, s.address, ok ? "written" : "NOT written");
    detail += line;
  }
  return written;
}

// The largest distance of a deformed vertex from its rest position, over the chunks of the lists.
float Deflection(const JiggleInstance* instance) {
  // A part that is missing or lacks one of its nodes counts as not deflected.
  if (!instance || !instance->copyNode || !instance->sourceNode) return 0;
  const auto* rest = static_cast<const ChunkModel*>(instance->sourceNode->model)->vertexChunks;
  const auto* moved = static_cast<const ChunkModel*>(instance->copyNode->model)->vertexChunks;
  float largest = 0;
  // Both lists are walked in step, so the copy must have the same chunk layout as the source. The
  // guard bounds the walk at 4096 chunks should no end marker turn up.
  for (int guard = 0; *rest != kChunkListEnd && guard < 4096; ++guard) {
    const std::uint8_t type = ChunkType(*rest);
    // The stride is in 32-bit words per vertex. Other chunk types get 0, which skips their
    // vertices but still lets the walk step over the chunk.
    const int stride = type == kChunkTypeVertexNormal ? 6 : type == kChunkTypeVertexWord ? 4 : type == kChunkTypeVertexWide ? 7 : 0;
    // The vertex count is the upper half of the chunk's second word; the vertices start at the
    // third word, and each begins with three position floats.
    const int count = reinterpret_cast<const std::uint16_t*>(rest)[3];
    for (int v = 0; stride && v < count; ++v) {
      float a[3], b[3];
      std::memcpy(a, rest + 2 + v * stride, 12);
      std::memcpy(b, moved + 2 + v * stride, 12);
      const float d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
      if (d > largest) largest = d;
    }
    const std::uint32_t step = 1 + ChunkWords(*rest);
    rest += step;
    moved += step;
  }
  return largest;
}

struct Sample {
  int frame;
  float speed;
  float amplitude[3];
  float deflection[3];
};

}  // namespace

int main(int argc, char** argv) {
  // With buffering off, lines printed before a crash in the DLL are not lost.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: simhost_play KelPelorMod.dll MODFOLDER [--frames N]\n");
    return 2;
  }
  int frames = 300;
  for (int i = 3; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
  // atoi gives 0 for text that is no number, so such input, like zero or a negative count, ends up
  // as one frame.
  if (frames < 1) frames = 1;
  SetUnhandledExceptionFilter(&ReportCrash);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

  // The host range must be taken before the DLL loads, or the DLL could land inside it.
  stage = "host set-up";
  if (!sim::Reset()) {
    std::printf("cannot map the host range %#x to %#x (under Wine set WINEPRELOADRESERVE=00400000-03e00000)\n",
                sim::kHostBegin, sim::kHostEnd);
    return 3;
  }
  // Must follow Reset, which replaces the whole state and would undo the setting. It keeps sine,
  // cosine and vector length calls out of the log.
  sim::State().recordMath = false;
  sim::FakeLoaderServices* loader = sim::MakeLoader(9);

  stage = "loading the DLL";
  const std::string dll = WindowsPath(argv[1]);
  HMODULE module = LoadLibraryA(dll.c_str());
  if (!module) {
    std::printf("cannot load %s (error %lu)\n", dll.c_str(), GetLastError());
    return 3;
  }
  auto init = reinterpret_cast<InitRoutine>(reinterpret_cast<void*>(GetProcAddress(module, "Init")));
  if (!init) {
    std::printf("%s exports no Init\n", dll.c_str());
    return 3;
  }
  // A module handle is the address of the loaded image, so its headers give the image size. The
  // resulting range decides whether a patched jump leads into this DLL.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const std::uint8_t*>(module) + dos->e_lfanew);
  const auto imageBegin = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(module));
  const std::uint32_t imageEnd = imageBegin + nt->OptionalHeader.SizeOfImage;

  stage = "Init";
  const std::string modFolder = WindowsPath(argv[2]);
  const DWORD startTicks = GetTickCount();
  init(modFolder.c_str(), loader);
  // Unsigned subtraction stays right even if the tick counter wraps during Init.
  const DWORD initTicks = GetTickCount() - startTicks;

  std::string patchDetail;
  const int patches = CountPatches(imageBegin, imageEnd, patchDetail);
  std::printf("Start-up on %s: Init returned after %lu ms\n", modFolder.c_str(), static_cast<unsigned long>(initTicks));
  for (const std::string& line : sim::State().debugLines) std::printf("  host debug output: %s", line.c_str());
  if (sim::State().debugLines.empty()) std::printf("  host debug output: none\n");
  std::printf("  texture redirections requested: %zu\n", sim::State().redirections.size());
  for (const sim::Redirection& r : sim::State().redirections)
    std::printf("    %s -> %s\n", r.source.c_str(), r.replacement.c_str());
  std::printf("  host patches written: %d of 7\n%s", patches, patchDetail.c_str());
  if (patches != 7) {
    std::printf("Result: the mod did not patch the host, so the game would run unchanged; run `kelmod check` on the folder.\n");
    return 1;
  }

  // Player 0: its character task from the simulated host and a jiggle task as the host creates one.
  stage = "frames";
  sim::FakePlayer& p = sim::State().players[0];
  auto* entity = reinterpret_cast<EntityData*>(p.entity);
  auto* player = reinterpret_cast<PlayerData*>(p.playerData);
  std::uint8_t* jiggleTask = sim::MakeJiggleTask(0);
  // The record starts zeroed, so the part pointers are null until the jiggle task fills them in.
  const auto* record = static_cast<const JiggleRecord*>(reinterpret_cast<HostTask*>(jiggleTask)->extra);
  entity->state = 2;  // the state in which the lean applies

  std::vector<Sample> samples;
  int badCalls = 0;
  float heading = 0;
  // The phases scale with the frame count. With 300 frames, speed is 1 for frames 0 to 99, 0 up to
  // 149, 4 up to 249 and 0 to the end.
  for (int f = 0; f < frames; ++f) {
    // Run, stop, sprint: the anchors' speed is what excites the jiggle.
    const float speed = f < frames / 3 ? 1.0f : f < frames / 2 ? 0.0f : f < frames * 5 / 6 ? 4.0f : 0.0f;
    heading += speed > 0 ? 0.03f : 0.0f;
    entity->position[0] += speed * std::cos(heading);
    entity->position[2] += speed * std::sin(heading);
    // Converts radians to the host's 65536 units a turn and masks to one turn: a heading of 0.03
    // gives 312.
    entity->rotation[1] = static_cast<std::int32_t>(heading * 65536.0f / 6.2831853f) & 0xFFFF;
    player->animation = static_cast<std::uint16_t>(speed == 0 ? 0 : speed < 2 ? 10 : 12);
    player->frame += 1.0f;

    // The host's own routine stores the animation table at the patched place, then runs the tasks.
    const sim::PatchSiteResult site = sim::RunAnimationTableSite(sim::Word(player));
    // A frame adds at most two to the count: one for the patched site, one for the two task calls
    // together.
    badCalls += !site.reachedResume || !site.espKept;
    const sim::CallCheck jiggle = sim::CallHost(host_code::kJiggleTask, sim::Word(jiggleTask));
    const sim::CallCheck display = sim::CallHost(host_code::kCharacterDisplay, sim::Word(p.characterTask));
    badCalls += !jiggle.espKept || !jiggle.calleeSavedKept || !display.espKept || !display.calleeSavedKept;
    // The logs are emptied every frame so that a long run does not pile up calls nobody reads.
    sim::State().calls.clear();
    sim::State().drawnNodes.clear();
    sim::State().drawnModels.clear();

    // The pointers are read afresh each frame, because the task may create or replace a part while
    // running.
    const JiggleInstance* parts[3] = {record->mainJiggle, record->chestJiggle, record->chestInnerJiggle};
    Sample s{f, speed, {}, {}};
    for (int k = 0; k < 3; ++k) {
      s.amplitude[k] = parts[k] ? parts[k]->amplitude : 0.0f;
      s.deflection[k] = Deflection(parts[k]);
    }
    samples.push_back(s);
  }

  const bool tableSet = player->animationTable != nullptr;
  std::printf("Frames: %d of the jiggle task and the character display for player 0 (%.1f s at 60 frames a second)\n",
              frames, frames / 60.0);
  std::printf("  animation table from the mod: %s; calls that broke the calling convention: %d\n",
              tableSet ? "yes" : "NO", badCalls);
  std::printf("  jiggle parts: main %s, chest %s, inner chest %s\n", record->mainJiggle ? "yes" : "no",
              record->chestJiggle ? "yes" : "no", record->chestInnerJiggle ? "yes" : "no");
  std::printf("  %6s %6s  %-21s %-21s %-21s\n", "frame", "speed", "main amp/deflection", "chest amp/deflection",
              "inner amp/deflection");
  // Aims at about twenty rows plus the last frame: 300 frames print every 15th and frame 299. Runs
  // below 20 frames print them all.
  const int every = frames >= 20 ? frames / 20 : 1;
  for (const Sample& s : samples) {
    if (s.frame % every != 0 && s.frame != frames - 1) continue;
    std::printf("  %6d %6.1f ", s.frame, s.speed);
    for (int k = 0; k < 3; ++k) std::printf("  %8.3f / %8.3f  ", s.amplitude[k], s.deflection[k]);
    std::printf("\n");
  }
  float peak = 0;
  // Deflections are distances and cannot be negative, so the sum exceeds zero as soon as one part
  // moved in one frame.
  for (const Sample& s : samples) peak = std::fmax(peak, s.deflection[0] + s.deflection[1] + s.deflection[2]);
  const bool moved = peak > 0;
  // The inner chest part alone does not satisfy the check; a main or chest part must exist.
  const bool ok = tableSet && badCalls == 0 && (record->mainJiggle || record->chestJiggle) && moved;
  std::printf("Result: %s\n", ok ? "the mod ran: it patched the host, played its animations and its jiggle parts moved"
                                 : "the mod did not run as expected (see above)");
  return ok ? 0 : 1;
}
