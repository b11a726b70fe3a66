// The first start-up of a fresh process, against the first read of the same files in a fresh process
// (the files in the page cache; scripts/bench reads them once beforehand and alternates the runs):
//   kel_bench_cold write DIR             writes the benchmark mod (--sample: the plain sample) into DIR
//   kel_bench_cold list --mod=DIR        prints the files start-up opens, one a line
//   kel_bench_cold init --mod=DIR        one Init, timed
//   kel_bench_cold floor LISTFILE        per listed file an open, one read into a buffer, a close, timed
// init and floor print "cold NAME cpu_us N wall_us N minor_faults N". The simulated host is mapped
// and the buffers are allocated (not touched) before the timing; the C library's heap is left as it
// is, as in the game.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_mod.h"
#include "open_log.h"

namespace {

struct Clock {
  timespec cpu, wall;
  long faults;
};
Clock Now() {
  Clock c{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c.cpu);
  clock_gettime(CLOCK_MONOTONIC, &c.wall);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  c.faults = usage.ru_minflt;
  return c;
}
double Micros(const timespec& a, const timespec& b) {
  return static_cast<double>(b.tv_sec - a.tv_sec) * 1e6 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e3;
}
void Report(const char* name, const Clock& a, const Clock& b) {
  std::printf("cold %s cpu_us %.1f wall_us %.1f minor_faults %ld\n", name, Micros(a.cpu, b.cpu), Micros(a.wall, b.wall),
              b.faults - a.faults);
}

int Floor(const char* listFile) {
  std::vector<std::string> files;
  std::ifstream list(listFile);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.push_back(line);
  if (files.empty()) {
    std::fprintf(stderr, "bench: no files listed in %s\n", listFile);
    return 1;
  }
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t*> buffers;
  for (const std::string& path : files) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 1;
    sizes.push_back(static_cast<std::size_t>(info.st_size));
    buffers.push_back(static_cast<std::uint8_t*>(std::malloc(sizes.back() + 1)));
  }
  std::size_t total = 0;
  const Clock before = Now();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const int fd = open(files[i].c_str(), O_RDONLY);
    if (fd < 0) continue;
    const ssize_t got = read(fd, buffers[i], sizes[i]);
    close(fd);
    if (got > 0) total += static_cast<std::size_t>(got);
  }
  const Clock after = Now();
  Report("floor", before, after);
  std::fprintf(stderr, "bench: floor read %zu bytes of %zu files\n", total, files.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::TakeModArgument(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc > 2) {
    bool sample = false;
    for (int i = 3; i < argc; ++i) sample = sample || std::strcmp(argv[i], "--plain") == 0;
    return bench::WriteBenchMod(argv[2], sample) ? 0 : 1;
  }
  if (mode == "floor" && argc > 2) return Floor(argv[2]);
  if (mode != "init" && mode != "list") {
    std::fprintf(stderr, "usage: kel_bench_cold write DIR [--plain] | list --mod=DIR | init --mod=DIR | floor LISTFILE\n");
    return 2;
  }
  const std::string mod = bench::ModFolder();
  if (mod.empty() || !bench::PrepareHost()) return 1;
  if (mode == "list") bench::StartOpenLog();
  const Clock before = Now();
  const bool complete = bench::RunInit(mod);
  const Clock after = Now();
  if (!complete) {
    std::fprintf(stderr, "bench: start-up on %s did not complete\n", mod.c_str());
    return 1;
  }
  if (mode == "list") {
    bench::StopOpenLog();
    for (const std::string& path : bench::OpenedFiles()) std::printf("%s\n", path.c_str());
    return 0;
  }
  Report("init", before, after);
  return 0;
}
