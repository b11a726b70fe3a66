// Start-up: Init on the benchmark mod, against the floor of reading the same files (those Init opened)
// with the least work there is: per file an open, one read into a buffer of the file's size, a close,
// nothing else (the buffers are made before the timing and kept).
//
// Start-up runs on a heap that keeps its memory (main sets the C library never to hand freed memory
// back to the system), so after the first iteration it faults no fresh pages in, and the floor's
// buffers are the same pages every iteration: both sides work on memory already mapped. The first
// start-up of a fresh process is measured apart (cold_main.cpp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

void StartupInit(benchmark::State& state) {
  if (!bench::HostReady() || bench::StartupFiles().empty()) {
    state.SkipWithError("no start-up to measure");
    return;
  }
  const std::string& mod = bench::ModFolder();
  for (auto _ : state) {
    state.PauseTiming();
    bench::ResetModule();
    state.ResumeTiming();
    if (!bench::RunInit(mod)) {
      state.SkipWithError("start-up did not complete");
      break;
    }
    bench::NoteStartup();
  }
  SetFileCounters(state);
}

void StartupReadFloor(benchmark::State& state) {
  const std::vector<std::string>& files = bench::StartupFiles();
  if (files.empty()) {
    state.SkipWithError("no start-up files");
    return;
  }
  // A buffer of each file's size, made once outside the timing and read over by every iteration:
  // the floor makes only the calls the module needs at least, an open, one read and a close a file.
  std::vector<std::size_t> sizes;
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
  for (const std::string& path : files) {
    sizes.push_back(static_cast<std::size_t>(bench::FileBytes({path})));
    buffers.emplace_back(new std::uint8_t[sizes.back() + 1]);
  }
  std::uint64_t total = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const int fd = open(files[i].c_str(), O_RDONLY);
      if (fd < 0) continue;
      const ssize_t got = read(fd, buffers[i].get(), sizes[i]);
      close(fd);
      if (got > 0) total += static_cast<std::uint64_t>(got);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(total);
  SetFileCounters(state);
}

}  // namespace

BENCHMARK(StartupInit)->Unit(benchmark::kMillisecond);
BENCHMARK(StartupReadFloor)->Unit(benchmark::kMillisecond);
