// Per frame: one character with all three jiggle instances, the jiggle task and the display hook as
// the simulated host calls them, against the floor of copying the same instances' rest positions to
// their output lists.
#include <benchmark/benchmark.h>

#include "bench_world.h"

namespace {

void SetVertexCounters(benchmark::State& state, int vertices) {
  state.counters["vertices"] = vertices;
  state.counters["per_vertex"] =
      benchmark::Counter(static_cast<double>(vertices) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void FrameCharacter(benchmark::State& state) {
  bench::FrameScene* scene = bench::Scene();
  if (!scene) {
    state.SkipWithError("no frame scene");
    return;
  }
  for (auto _ : state) {
    bench::RunFrame(*scene);
    benchmark::ClobberMemory();
  }
  SetVertexCounters(state, bench::SceneVertexCount(*scene));
}

// The breakdown: each half of the frame alone (not part of the ratio).
void FrameJiggleOnly(benchmark::State& state) {
  bench::FrameScene* scene = bench::Scene();
  if (!scene) {
    state.SkipWithError("no frame scene");
    return;
  }
  for (auto _ : state) {
    bench::RunJiggleTask(*scene);
    benchmark::ClobberMemory();
  }
}

void FrameDisplayOnly(benchmark::State& state) {
  bench::FrameScene* scene = bench::Scene();
  if (!scene) {
    state.SkipWithError("no frame scene");
    return;
  }
  // The display's cost hardly depends on where the character stands, so it is drawn where it is.
  for (auto _ : state) {
    bench::RunDisplay(*scene);
    benchmark::ClobberMemory();
  }
}

void FrameCopyFloor(benchmark::State& state) {
  bench::FrameScene* scene = bench::Scene();
  if (!scene) {
    state.SkipWithError("no frame scene");
    return;
  }
  const std::vector<bench::VertexLists> lists = bench::SceneVertexLists(*scene);
  for (auto _ : state) {
    bench::CopyPositions(lists);
    benchmark::ClobberMemory();
  }
  SetVertexCounters(state, bench::SceneVertexCount(*scene));
}

}  // namespace

BENCHMARK(FrameCharacter)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameCopyFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameJiggleOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameDisplayOnly)->Unit(benchmark::kMicrosecond);
