// Start-up peak heap against the bytes it loads. One start-up in this process, after the sample mod
// has been written and the simulated host made, with every heap block counted by counting_alloc.cpp.
// The allowance is the bytes of the files start-up opened plus the host-layout copies it must make of
// basic-format models (44 bytes a model, 28 a meshset), which no file holds.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/model_registry.h"
#include "bench_mod.h"
#include "counting_alloc.h"
#include "open_log.h"

namespace {

std::size_t ConvertedBasicBytes() {
  std::size_t bytes = 0;
  for (const LoadedModelFile& loaded : LoadedModelFiles()) {
    if (!loaded.file || loaded.file->formatKind() != kModelFormatBasic || !loaded.file->root()) continue;
    std::set<const void*> nodes, models, meshsets;
    std::vector<const ModelNode*> pending{loaded.file->root()};
    while (!pending.empty()) {
      const ModelNode* node = pending.back();
      pending.pop_back();
      if (!node || !nodes.insert(node).second) continue;
      if (node->model && models.insert(node->model).second) {
        bytes += sizeof(BasicModel);
        const auto* model = static_cast<const BasicModel*>(node->model);
        if (model->meshsets && meshsets.insert(model->meshsets).second)
          bytes += sizeof(BasicMeshset) * model->meshsetCount;
      }
      pending.push_back(node->child);
      pending.push_back(node->sibling);
    }
  }
  return bytes;
}

// A kB figure of /proc/self/status, in bytes.
std::size_t StatusBytes(const char* key) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  std::size_t value = 0;
  const std::size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
      value = static_cast<std::size_t>(std::strtoull(line + keyLength + 1, nullptr, 10)) * 1024;
      break;
    }
  }
  std::fclose(status);
  return value;
}

bool ResetResidentPeak() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool done = write(fd, "5", 1) == 1;
  close(fd);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  bench::TakeModArgument(argc, argv);
  const std::string mod = bench::ModFolder();
  if (mod.empty() || !bench::PrepareHost()) return 1;

  // Guard against a counter that sees nothing: then every figure below would be meaningless.
  const std::size_t probeBefore = bench::LiveHeapBytes();
  void* probe = ::operator new(1 << 20);
  const bool counting = bench::LiveHeapBytes() - probeBefore >= (1u << 20);
  ::operator delete(probe);
  if (!counting) {
    std::fprintf(stderr, "bench: the heap counter does not see operator new\n");
    return 1;
  }

  bench::ResetModule();
  const std::size_t liveBefore = bench::LiveHeapBytes();
  const std::size_t residentBefore = StatusBytes("VmRSS");
  const bool residentPeakReset = ResetResidentPeak();
  bench::ResetHeapPeak();
  bench::StartOpenLog();
  const bool complete = bench::RunInit(mod);
  bench::StopOpenLog();
  const std::size_t peak = bench::PeakHeapBytes() - liveBefore;
  const std::size_t retained = bench::LiveHeapBytes() - liveBefore;
  const std::size_t residentPeak = StatusBytes("VmHWM");
  if (!complete) {
    std::fprintf(stderr, "bench: start-up on %s did not complete\n", mod.c_str());
    return 1;
  }

  const std::vector<std::string> files = bench::OpenedFiles();
  const std::uint64_t fileBytes = bench::FileBytes(files);
  const std::size_t converted = ConvertedBasicBytes();
  const double allowance = static_cast<double>(fileBytes) + static_cast<double>(converted);
  std::printf("memory files %zu file_bytes %llu converted_basic_bytes %zu\n", files.size(),
              static_cast<unsigned long long>(fileBytes), converted);
  std::printf("memory heap_peak_bytes %zu heap_retained_bytes %zu\n", peak, retained);
  if (residentPeakReset && residentPeak >= residentBefore)
    std::printf("memory resident_peak_growth_bytes %zu\n", residentPeak - residentBefore);
  std::printf("memory ratio %.3f\n", static_cast<double>(peak) / allowance);
  return 0;
}
