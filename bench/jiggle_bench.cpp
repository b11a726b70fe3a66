// Per frame, one character: the jiggle task (all three instances: type 18 main part, 13 chest, 14 inner
// chest) called through its patched host address, against the floors of copying the same instances'
// rest positions to their output lists (bench_mod.h: the fastest of them is the floor). The display
// hook is measured on its own: most of its cost is the simulated host's drawing, which no floor has.
//
// The tables of bench/README.md: the updates of synthetic instances of 1,000 to 30,000 vertices in
// all (JiggleVertices, against JiggleVerticesCopy), and the jiggle tasks of 1 to 8 characters
// (JigglePlayers, against JigglePlayersCopy).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench_world.h"
#include "synthetic_parts.h"

namespace {

void SetVertexCounters(benchmark::State& state, int vertices) {
  state.counters["vertices"] = vertices;
  state.counters["per_vertex"] =
      benchmark::Counter(static_cast<double>(vertices) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

bench::FrameScene* SceneOrSkip(benchmark::State& state) {
  bench::FrameScene* scene = bench::Scene();
  if (!scene) state.SkipWithError("no frame scene");
  return scene;
}

void JiggleTask(benchmark::State& state) {
  bench::FrameScene* scene = SceneOrSkip(state);
  if (!scene) return;
  for (auto _ : state) {
    bench::RunJiggleTask(*scene);
    benchmark::ClobberMemory();
  }
  SetVertexCounters(state, bench::SceneVertexCount(*scene));
}

void JiggleCopy(benchmark::State& state, bench::CopyKind kind) {
  bench::FrameScene* scene = SceneOrSkip(state);
  if (!scene) return;
  const std::vector<bench::VertexLists> lists = bench::SceneVertexLists(*scene);
  for (auto _ : state) {
    bench::CopyPositions(lists, kind);
    benchmark::ClobberMemory();
  }
  SetVertexCounters(state, bench::VertexCount(lists));
}

void JiggleCopyHeads(benchmark::State& state) {
  bench::FrameScene* scene = SceneOrSkip(state);
  if (!scene) return;
  const std::vector<bench::VertexLists> lists = bench::SceneVertexLists(*scene);
  for (auto _ : state) {
    bench::CopyVertexHeads(lists);
    benchmark::ClobberMemory();
  }
  SetVertexCounters(state, bench::VertexCount(lists));
}

void Display(benchmark::State& state) {
  bench::FrameScene* scene = SceneOrSkip(state);
  if (!scene) return;
  // The display's cost hardly depends on where the character stands, so it is drawn where it is.
  for (auto _ : state) {
    bench::RunDisplay(*scene);
    benchmark::ClobberMemory();
  }
}

// The whole frame of one character, as the earlier figures measured it.
void FrameCharacter(benchmark::State& state) {
  bench::FrameScene* scene = SceneOrSkip(state);
  if (!scene) return;
  for (auto _ : state) {
    bench::RunFrame(*scene);
    benchmark::ClobberMemory();
  }
  SetVertexCounters(state, bench::SceneVertexCount(*scene));
}

// ---- scaling ----

bench::SyntheticParts* Parts(int vertices) {
  static std::map<int, std::unique_ptr<bench::SyntheticParts>> made;
  if (!bench::HostReady()) return nullptr;
  auto& parts = made[vertices];
  if (!parts) parts = std::make_unique<bench::SyntheticParts>(vertices);
  return parts->ready() ? parts.get() : nullptr;
}

void JiggleVertices(benchmark::State& state) {
  bench::SyntheticParts* parts = Parts(static_cast<int>(state.range(0)));
  if (!parts) {
    state.SkipWithError("no synthetic instances");
    return;
  }
  for (auto _ : state) {
    parts->Update();
    benchmark::ClobberMemory();
  }
  SetVertexCounters(state, bench::VertexCount(parts->lists()));
}

void JiggleVerticesCopy(benchmark::State& state) {
  bench::SyntheticParts* parts = Parts(static_cast<int>(state.range(0)));
  if (!parts) {
    state.SkipWithError("no synthetic instances");
    return;
  }
  const auto kind = static_cast<bench::CopyKind>(state.range(1));
  for (auto _ : state) {
    bench::CopyPositions(parts->lists(), kind);
    benchmark::ClobberMemory();
  }
  SetVertexCounters(state, bench::VertexCount(parts->lists()));
}

void JigglePlayers(benchmark::State& state) {
  std::vector<bench::FrameScene>* scenes = bench::Scenes();
  if (!scenes) {
    state.SkipWithError("no frame scenes");
    return;
  }
  const auto players = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t p = 0; p < players; ++p) bench::RunJiggleTask((*scenes)[p]);
    benchmark::ClobberMemory();
  }
  int vertices = 0;
  for (std::size_t p = 0; p < players; ++p) vertices += bench::SceneVertexCount((*scenes)[p]);
  SetVertexCounters(state, vertices);
}

void JigglePlayersCopy(benchmark::State& state) {
  std::vector<bench::FrameScene>* scenes = bench::Scenes();
  if (!scenes) {
    state.SkipWithError("no frame scenes");
    return;
  }
  std::vector<bench::VertexLists> lists;
  for (std::size_t p = 0; p < static_cast<std::size_t>(state.range(0)); ++p)
    for (const bench::VertexLists& l : bench::SceneVertexLists((*scenes)[p])) lists.push_back(l);
  const auto kind = static_cast<bench::CopyKind>(state.range(1));
  for (auto _ : state) {
    bench::CopyPositions(lists, kind);
    benchmark::ClobberMemory();
  }
  SetVertexCounters(state, bench::VertexCount(lists));
}

constexpr auto kSseFour = static_cast<std::int64_t>(bench::CopyKind::SseFour);
constexpr auto kSse = static_cast<std::int64_t>(bench::CopyKind::Sse);

}  // namespace

BENCHMARK(JiggleTask)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(JiggleCopy, X87, bench::CopyKind::X87)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(JiggleCopy, Words, bench::CopyKind::Words)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(JiggleCopy, Sse, bench::CopyKind::Sse)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(JiggleCopy, SseFour, bench::CopyKind::SseFour)->Unit(benchmark::kMicrosecond);
BENCHMARK(JiggleCopyHeads)->Unit(benchmark::kMicrosecond);
BENCHMARK(Display)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameCharacter)->Unit(benchmark::kMicrosecond);

BENCHMARK(JiggleVertices)->Arg(1000)->Arg(3000)->Arg(7300)->Arg(15000)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(JiggleVerticesCopy)
    ->ArgsProduct({{1000, 3000, 7300, 15000, 30000}, {kSse, kSseFour}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(JigglePlayers)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK(JigglePlayersCopy)->ArgsProduct({{1, 2, 3, 4, 5, 6, 7, 8}, {kSse, kSseFour}})->Unit(benchmark::kMicrosecond);
