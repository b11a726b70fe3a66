// Start-up peak heap against the bytes that must stay loaded. One start-up in this process, after the
// benchmark mod has been written and the simulated host made, with every heap block counted by
// counting_alloc.cpp. What must stay loaded: the images of the model and motion files the readers
// keep (the host draws from them; their file sizes), the host-layout copies of basic-format models
// (44 bytes a model, 28 a meshset) and the action records the animation tables point to (8 bytes
// each), none of which a file holds. The INI files and the animation lists are read and dropped.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/animation_tables.h"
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
  std::vector<std::string> kept;
  // Host paths, with backslashes where this system has slashes.
  auto linuxPath = [](std::string path) {
    for (char& c : path)
      if (c == '\\') c = '/';
    return path;
  };
  for (const LoadedModelFile& loaded : LoadedModelFiles())
    if (loaded.file && loaded.file->root()) kept.push_back(linuxPath(loaded.path));
  for (const LoadedMotionFile& loaded : LoadedMotionFiles()) kept.push_back(linuxPath(loaded.path));
  const std::uint64_t keptBytes = bench::FileBytes(kept);
  const std::size_t converted = ConvertedBasicBytes();
  std::set<const ActionData*> actions;
  for (const AnimationTable* table : {&CharacterAnimationTable, &MetalAnimationTable})
    for (const AnimationTableEntry& entry : table->entries)
      if (entry.action) actions.insert(entry.action);
  const std::size_t actionBytes = actions.size() * sizeof(ActionData);
  const double allowance = static_cast<double>(keptBytes) + static_cast<double>(converted) + static_cast<double>(actionBytes);
  std::printf("memory files %zu file_bytes %llu kept_files %zu kept_file_bytes %llu converted_basic_bytes %zu "
              "action_bytes %zu\n",
              files.size(), static_cast<unsigned long long>(fileBytes), kept.size(),
              static_cast<unsigned long long>(keptBytes), converted, actionBytes);
  std::printf("memory must_stay_bytes %.0f\n", allowance);
  std::printf("memory heap_peak_bytes %zu heap_retained_bytes %zu\n", peak, retained);
  if (residentPeakReset && residentPeak >= residentBefore)
    std::printf("memory resident_peak_growth_bytes %zu\n", residentPeak - residentBefore);
  std::printf("memory ratio %.3f\n", static_cast<double>(peak) / allowance);
  return 0;
}
