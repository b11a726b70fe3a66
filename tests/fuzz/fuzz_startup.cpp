// Fuzz target: the whole start-up on a mod folder built from one input (see mod_folder_input.h),
// written to a folder on /dev/shm and run through Init in the simulated host. Init must return, read
// nothing outside what it loaded, and leave the host either fully patched or untouched; after a
// complete start-up the jiggle and display hooks run a few frames on what it loaded.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/animation_tables.h"
#include "display/model_draw.h"
#include "ini/ini.h"
#include "mod_folder_input.h"
#include "selection/selection.h"
#include "startup_check.h"

namespace {

namespace fs = std::filesystem;

// The module's relative folders use backslashes; the files are written with the native separator.
fs::path Native(const char* hostRelative) {
  std::string path(hostRelative);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return fs::path(path);
}

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const fs::path& Root() {
  // One folder per process, so parallel workers never share files.
  static const fs::path root = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path path = base / ("kel-fuzz-startup-" + std::to_string(getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
  }();
  return root;
}

bool CallKept(std::uint32_t address, const void* argument) {
  const sim::CallCheck check = sim::CallHost(address, sim::Word(argument));
  return check.espKept && check.calleeSavedKept;
}

// After a complete start-up the hooks run on what was loaded: a jiggle task's set-up, a few updates
// and its deletion, and display frames in between, for one player through the patched host code.
void RunFrames(bool metal, bool verbose) {
  ResetDisplayStateForTests();
  *sim::At<std::uint8_t>(host_data::kMetalVariantFlag) = metal ? 1 : 0;
  sim::State().recordCalls = false;  // only the module's behaviour matters here
  const sim::FakePlayer& player = sim::State().players[0];
  reinterpret_cast<PlayerData*>(player.playerData)->animationTable =
      (metal ? MetalAnimationTable : CharacterAnimationTable).entries;
  auto* task = reinterpret_cast<HostTask*>(sim::MakeJiggleTask(0));
  bool kept = CallKept(host_code::kJiggleTask, task);
  if (verbose) {
    const auto& record = *static_cast<const JiggleRecord*>(task->extra);
    std::fprintf(stderr, "fuzz_startup: frames with main %d chest %d inner %d jiggle instances\n",
                 record.mainJiggle != nullptr, record.chestJiggle != nullptr, record.chestInnerJiggle != nullptr);
  }
  for (int frame = 0; frame < 3; ++frame) {
    auto& record = *static_cast<JiggleRecord*>(task->extra);
    record.mainAnchor[0] = record.chestAnchor[1] = static_cast<float>(frame);
    kept = CallKept(host_code::kCharacterDisplay, player.characterTask) && kept;
    kept = CallKept(host_code::kJiggleTask, task) && kept;
  }
  if (task->deleteRoutine) kept = CallKept(sim::Word(reinterpret_cast<const void*>(task->deleteRoutine)), task) && kept;
  if (!kept) {
    std::fprintf(stderr, "fuzz_startup: a hook broke the host's calling convention\n");
    std::abort();
  }
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
  }
} cleanup;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz;
  const ModFolderInput input = DecodeModFolder(data, size);
  const fs::path& root = Root();
  for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());

  // The folders follow from the configuration the way the module chooses them.
  if (input.parts[kConfig]) Write(root / "config.ini", *input.parts[kConfig]);
  IniDocument config;
  config.LoadPath((root / "config.ini").c_str());
  const OutfitFolders folders = OutfitModelFolders(SelectOutfit(config.GetString("", "Outfit", "Normal")));
  const fs::path base = root / Native(folders.base);
  const fs::path motions = root / Native(CharacterMotionFolder(SelectCharacterSet(config.GetString("", "Model", "Pelor"))));
  const fs::path metal = root / "system" / "metalpelormtn";
  fs::create_directories(base);

  const struct {
    Part part;
    fs::path path;
  } files[] = {
      {kNodeIndex, base / "pelormdl.ini"},
      {kCharacterList, motions / "Animation List.ini"},
      {kMetalList, metal / "Animation List.ini"},
      {kBaseModelA, base / "a.kelmdl"},
      {kBaseModelB, base / "b.kelmdl"},
      {kOutfitModel, folders.outfit ? root / Native(folders.outfit) / "c.kelmdl" : fs::path()},
      {kMotionA, motions / "m0.zoanim"},
      {kMotionB, motions / "m1.zoanim"},
      {kMetalMotion, metal / "m0.zoanim"},
  };
  bool baseHasModelFiles = false;
  for (const auto& file : files) {
    if (!input.parts[file.part] || file.path.empty()) continue;
    if (file.part == kBaseModelA && (input.options & kModelFolder)) {
      fs::create_directories(file.path);  // named like a model file, but a folder
    } else {
      Write(file.path, *input.parts[file.part]);
    }
    if (file.part == kBaseModelA || file.part == kBaseModelB) baseHasModelFiles = true;
  }

  bool mapped = false;
  const startup_check::Outcome outcome =
      startup_check::RunInit(root.string(), (input.options & kOldLoader) ? 5 : 6, &mapped);
  if (!mapped) {
    std::fprintf(stderr, "fuzz_startup: the simulated host range could not be mapped\n");
    std::abort();
  }
  // For triage: KEL_FUZZ_VERBOSE=1 prints what every input did.
  static const bool verbose = std::getenv("KEL_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "fuzz_startup: base models %d, %s\n", baseHasModelFiles, outcome.Describe().c_str());
  if (!startup_check::Acceptable(outcome, baseHasModelFiles)) {
    std::fprintf(stderr, "fuzz_startup: host code left half patched or patched against the rules: %s\n",
                 outcome.Describe().c_str());
    std::abort();
  }
  if (outcome.patched) RunFrames((input.options & kMetalFrames) != 0, verbose);
  return 0;
}
