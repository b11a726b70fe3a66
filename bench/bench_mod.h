// The full-size sample mod and the module's start-up and per-frame work in the simulated host, as the
// benchmark programs drive them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/jiggle_record.h"
#include "host/task_records.h"

namespace bench {

// The mod folder the benchmarks load: the one given with --mod=DIR, else the benchmark mod written
// once into a temporary folder (removed at exit): the full-size sample mod with its jiggle parts'
// positions rewritten (bench_geometry.h), or the sample as it is with --sample. Empty with a message
// on stderr when neither is possible.
const std::string& ModFolder();
// Takes --mod=DIR and --sample out of argv (so the benchmark library does not see them).
void TakeModArgument(int& argc, char** argv);
// Writes the benchmark mod (or with sample, the plain sample) into the folder; false with a message.
bool WriteBenchMod(const std::string& folder, bool sample);

// Maps the simulated host with call recording off, so the stand-ins cost next to nothing.
bool PrepareHost();

// Runs Init on the folder as the loader does. True when start-up went to its end: the seven host
// writes were made and nothing was reported.
bool RunInit(const std::string& modFolder);
// Puts the module back to its state before Init, so Init can run again in the same process.
void ResetModule();

// One player character in the simulated host after Init: its jiggle task (set up by its first
// call) and its character task, drawn with a real animation of the loaded table.
struct FrameScene {
  std::uint8_t* jiggleTask = nullptr;
  HostTask* characterTask = nullptr;
  EntityData* entity = nullptr;
  JiggleRecord* record = nullptr;
  int frame = 0;
};
// Player p's character (0 to 7). False (with a message) when the loaded mod gave it no jiggle instance.
bool SetUpFrameScene(FrameScene& scene, int player = 0);
// One frame as the host runs it: the character moves a little, the jiggle task runs, then the display.
void RunFrame(FrameScene& scene);
// The two halves of a frame, for the breakdown: the move and the jiggle task; the display hook alone.
void RunJiggleTask(FrameScene& scene);
void RunDisplay(FrameScene& scene);

// The positions of one instance as the update walks them: rest list and output list of the chunks.
struct VertexLists {
  const std::uint32_t* rest;
  std::uint32_t* output;
};
std::vector<VertexLists> SceneVertexLists(const FrameScene& scene);
// Vertices of the three instances together (from their vertex lists).
int SceneVertexCount(const FrameScene& scene);
// The floors: copy every position of every instance from its rest list to its output list, walking
// the chunks as the update does, and nothing else (only the three position words of a vertex are
// written, as the update writes them). The ways this processor can do it with the module's
// instruction set (x87 and SSE, no SSE2): x87 loads and stores, three word moves, an SSE pair move
// with a single move, and the same four vertices a step. The fastest of them is the floor.
enum class CopyKind : std::uint8_t { X87, Words, Sse, SseFour };
inline constexpr CopyKind kCopyKinds[] = {CopyKind::X87, CopyKind::Words, CopyKind::Sse, CopyKind::SseFour};
const char* CopyKindName(CopyKind kind);
void CopyPositions(const std::vector<VertexLists>& lists, CopyKind kind);
// For comparison only: one 16-byte SSE move per vertex, which also writes the word after z with
// the value the output already holds there (no more the positions alone).
void CopyVertexHeads(const std::vector<VertexLists>& lists);
// Vertices of the lists (from their chunks).
int VertexCount(const std::vector<VertexLists>& lists);

}  // namespace bench
