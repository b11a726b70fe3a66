// The timed benchmarks. scripts/bench runs each group in a process of its own and prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_mod.h"

int main(int argc, char** argv) {
  bench::TakeModArgument(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (bench::ModFolder().empty()) return 1;
  std::fprintf(stderr, "bench: mod folder %s\n", bench::ModFolder().c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
