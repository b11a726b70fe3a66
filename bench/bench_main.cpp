// The timed benchmarks. scripts/bench runs each group in a process of its own and prints the ratios.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>

#include "bench_mod.h"

int main(int argc, char** argv) {
  // Freed memory stays with the process, for start-up and its floor alike (see startup_bench.cpp).
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  bench::TakeModArgument(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (bench::ModFolder().empty()) return 1;
  std::fprintf(stderr, "bench: mod folder %s\n", bench::ModFolder().c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
