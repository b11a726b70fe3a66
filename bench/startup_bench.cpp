// Start-up: Init on the full-size sample mod, against the floor of reading the same files (those Init
// opened) with one read each into a buffer of their size, from the page cache.
//
// A game runs Init once, on memory fresh from the system, so the pair that counts is measured cold:
// before every iteration of either, the heap's free memory goes back to the system, and both touch the
// pages they fill for the first time. Left alone, the C library hands the floor's freed buffers back
// to the system (so it faulted every page in again) but kept start-up's, which made start-up look
// cheaper than reading. The warm pair, for the breakdown, reuses memory on both sides: the floor reads
// into buffers made once, start-up gets its previous iteration's heap.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_world.h"
#include "open_log.h"

namespace {

void SetFileCounters(benchmark::State& state) {
  const double bytes = static_cast<double>(bench::FileBytes(bench::StartupFiles()));
  state.counters["files"] = static_cast<double>(bench::StartupFiles().size());
  state.counters["bytes"] = bytes;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void RunStartups(benchmark::State& state, bool cold) {
  if (!bench::HostReady() || bench::StartupFiles().empty()) {
    state.SkipWithError("no start-up to measure");
    return;
  }
  const std::string& mod = bench::ModFolder();
  for (auto _ : state) {
    state.PauseTiming();
    bench::ResetModule();
    if (cold) malloc_trim(0);
    state.ResumeTiming();
    if (!bench::RunInit(mod)) {
      state.SkipWithError("start-up did not complete");
      break;
    }
    bench::NoteStartup();
  }
  SetFileCounters(state);
}

// Reads every file with open, fstat, one read and close; into a new buffer of its size per file and
// iteration (cold: kept until every file is read, as start-up keeps what it loads), or into buffers
// made once (warm).
void RunReads(benchmark::State& state, bool cold) {
  const std::vector<std::string>& files = bench::StartupFiles();
  if (files.empty()) {
    state.SkipWithError("no start-up files");
    return;
  }
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers(files.size());
  if (!cold) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      struct stat info {};
      stat(files[i].c_str(), &info);
      buffers[i].reset(new std::uint8_t[static_cast<std::size_t>(info.st_size) + 1]);
    }
  }
  std::uint64_t total = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const int fd = open(files[i].c_str(), O_RDONLY);
      if (fd < 0) continue;
      struct stat info {};
      fstat(fd, &info);
      const auto size = static_cast<std::size_t>(info.st_size);
      if (cold) buffers[i].reset(new std::uint8_t[size ? size : 1]);
      const ssize_t got = read(fd, buffers[i].get(), size);
      close(fd);
      if (got > 0) total += static_cast<std::uint64_t>(got);
    }
    benchmark::ClobberMemory();
    if (cold) {
      state.PauseTiming();
      for (auto& buffer : buffers) buffer.reset();
      malloc_trim(0);
      state.ResumeTiming();
    }
  }
  benchmark::DoNotOptimize(total);
  SetFileCounters(state);
}

void StartupInit(benchmark::State& state) { RunStartups(state, true); }
void StartupReadFloor(benchmark::State& state) { RunReads(state, true); }
void StartupInitWarm(benchmark::State& state) { RunStartups(state, false); }
void StartupReadFloorWarm(benchmark::State& state) { RunReads(state, false); }

}  // namespace

BENCHMARK(StartupInit)->Unit(benchmark::kMillisecond);
BENCHMARK(StartupReadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(StartupInitWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(StartupReadFloorWarm)->Unit(benchmark::kMillisecond);
