// The benchmarks' work in instructions, for callgrind (scripts/bench runs it under
//   valgrind --tool=callgrind --dump-instr=no --compress-strings=no --compress-pos=no):
// each region below is measured alone, between a zeroing of the counts and a dump labelled with its
// name, so every dump file holds the instructions of one region (totals line) and its call graph.
//   startup, startup_floor          one Init (after one unmeasured), one pass of the read floor
//   jiggle, copy_<kind>             kFrames jiggle tasks of one character, kFrames copies of its positions
//   display                         kFrames display hooks of one character
//   vertices_<n>, vertices_copy_<n> kFrames updates of synthetic instances of n vertices, and copies
//   players_<p>, players_copy_<p>   kFrames jiggle tasks of p characters, and copies
// Outside valgrind the client requests do nothing and the program only runs the regions.
#include <fcntl.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_mod.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/vertex_cache.h"
#include "bench_world.h"
#include "open_log.h"
#include "synthetic_parts.h"

namespace {

constexpr int kFrames = 100;

void Dump(const std::string& label) { CALLGRIND_DUMP_STATS_AT(label.c_str()); }

// The read floor of startup_bench.cpp: open, one read into the file's buffer, close.
void ReadFloor(const std::vector<std::string>& files, std::vector<std::unique_ptr<std::uint8_t[]>>& buffers,
               const std::vector<std::size_t>& sizes) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const int fd = open(files[i].c_str(), O_RDONLY);
    if (fd < 0) continue;
    if (read(fd, buffers[i].get(), sizes[i]) < 0) std::fprintf(stderr, "bench: read failed\n");
    close(fd);
  }
}

bool Startup() {
  const std::vector<std::string>& files = bench::StartupFiles();  // one unmeasured start-up
  if (files.empty()) return false;
  bench::ResetModule();
  CALLGRIND_ZERO_STATS;
  const bool complete = bench::RunInit(bench::ModFolder());
  Dump("startup");
  bench::NoteStartup();
  if (!complete) return false;

  std::vector<std::size_t> sizes;
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
  for (const std::string& path : files) {
    const std::vector<std::string> one{path};
    sizes.push_back(static_cast<std::size_t>(bench::FileBytes(one)));
    buffers.emplace_back(new std::uint8_t[sizes.back() + 1]);
  }
  ReadFloor(files, buffers, sizes);
  CALLGRIND_ZERO_STATS;
  ReadFloor(files, buffers, sizes);
  Dump("startup_floor");
  return true;
}

bool Frames() {
  std::vector<bench::FrameScene>* scenes = bench::Scenes();
  if (!scenes) return false;
  bench::FrameScene& scene = scenes->front();
  const std::vector<bench::VertexLists> lists = bench::SceneVertexLists(scene);
  // How the instances' vertices fall into the update's classes (lanes: vertices rounded up to fours).
  for (const JiggleInstance* j : {scene.record->mainJiggle, scene.record->chestJiggle, scene.record->chestInnerJiggle}) {
    if (!j || !j->vertexCache) continue;
    std::printf("classes type %d vertices %d lanes", j->type, j->vertexCount);
    for (const JiggleVertexClass& c : j->vertexCache->classes) std::printf(" %u", c.lanes);
    std::printf("\n");
  }

  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < kFrames; ++i) bench::RunJiggleTask(scene);
  Dump("jiggle");
  for (bench::CopyKind kind : bench::kCopyKinds) {
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < kFrames; ++i) bench::CopyPositions(lists, kind);
    Dump(std::string("copy_") + bench::CopyKindName(kind));
  }
  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < kFrames; ++i) bench::RunDisplay(scene);
  Dump("display");

  for (int players = 1; players <= 8; ++players) {
    std::vector<bench::VertexLists> all;
    for (int p = 0; p < players; ++p)
      for (const bench::VertexLists& l : bench::SceneVertexLists((*scenes)[p])) all.push_back(l);
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < kFrames; ++i)
      for (int p = 0; p < players; ++p) bench::RunJiggleTask((*scenes)[p]);
    Dump("players_" + std::to_string(players));
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < kFrames; ++i) bench::CopyPositions(all, bench::CopyKind::SseFour);
    Dump("players_copy_" + std::to_string(players));
  }
  return true;
}

bool Vertices() {
  for (int n : {1000, 3000, 7300, 15000, 30000}) {
    bench::SyntheticParts parts(n);
    if (!parts.ready()) return false;
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < kFrames; ++i) parts.Update();
    Dump("vertices_" + std::to_string(n));
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < kFrames; ++i) bench::CopyPositions(parts.lists(), bench::CopyKind::SseFour);
    Dump("vertices_copy_" + std::to_string(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::TakeModArgument(argc, argv);
  bool startup = true, frames = true, vertices = true;
  if (argc > 1) {
    const std::string only = argv[1];
    startup = only == "startup";
    frames = only == "frames";
    vertices = only == "vertices";
  }
  if (bench::ModFolder().empty() || !bench::HostReady()) return 1;
  if (startup && !Startup()) {
    std::fprintf(stderr, "bench: start-up did not complete\n");
    return 1;
  }
  if (frames && !Frames()) return 1;
  if (vertices && !Vertices()) return 1;
  std::printf("profile frames %d\n", kFrames);
  return 0;
}
