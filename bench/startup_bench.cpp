// Start-up: Init on the full-size sample mod, against the floor of reading the same files (those Init
// opened): open, size, a buffer of that size, one read, close, each buffer kept until every file is
// read, as start-up keeps what it loads.
//
// Both run on a heap that keeps its memory (main sets the C library never to hand freed memory back to
// the system), so neither pays for faulting fresh pages in. Left to itself, the library returned the
// floor's freed buffers to the system after every iteration but kept start-up's: the floor faulted
// about 460 pages in per iteration and start-up none. Handing all free memory back before every
// iteration of both did not even it out either (about 930 against 280).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
  buffers.reserve(files.size());
  std::uint64_t total = 0;
  for (auto _ : state) {
    for (const std::string& path : files) {
      const int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      struct stat info {};
      fstat(fd, &info);
      const auto size = static_cast<std::size_t>(info.st_size);
      buffers.emplace_back(new std::uint8_t[size ? size : 1]);
      const ssize_t got = read(fd, buffers.back().get(), size);
      close(fd);
      if (got > 0) total += static_cast<std::uint64_t>(got);
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    buffers.clear();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(total);
  SetFileCounters(state);
}

}  // namespace

BENCHMARK(StartupInit)->Unit(benchmark::kMillisecond);
BENCHMARK(StartupReadFloor)->Unit(benchmark::kMillisecond);
