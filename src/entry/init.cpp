#include "entry/init.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "assets/animation_tables.h"
#include "assets/asset_state.h"
#include "assets/model_registry.h"
#include "entry/hook_install.h"
#include "ini/ini.h"
#include "ini/startup_error.h"
#include "jiggle/jiggle_tuning.h"
#include "selection/selection.h"

const ModInfo TARVModInfo = {9, {0, 0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

constexpr char kLoaderVersionWarning[] =
    "The KEL Pelor mod requires the mod loader's API version to be at least 6, it is currently %d. Some "
    "features will not work.\n";
constexpr char kFailurePrefix[] = "The KEL Pelor mod stopped loading: ";
constexpr char kMetalMotionFolder[] = "\\system\\metalpelormtn\\";

// Runs one start-up step so that whatever it raises names the file it was working on. A StartupError
// from inside (with a precise key or value) passes unchanged.
template <class F>
void Step(const std::string& file, const char* what, F&& f) {
  try {
    WithContext(file, what, std::forward<F>(f));
  } catch (const StartupError&) {
    throw;
  } catch (const std::exception& error) {
    throw StartupError(file + ": " + what + ": " + error.what());
  }
}

void RunStartup(const std::string& modFolder, const LoaderServices& services) {
  // An old loader only loses the texture redirections.
  if (services.Version < kMinimumLoaderVersion) HostDebugPrint(kLoaderVersionWarning, services.Version);

  // Configuration first: a missing config.ini leaves every lookup at its default.
  IniDocument config;
  const std::string configPath = modFolder + "\\config.ini";
  Step(configPath, "configuration", [&] { config.LoadPath(configPath.c_str()); });

  // The outfit is final before any model is loaded: it decides which folders are read.
  OutfitId = 0;
  OutfitId = SelectOutfit(config.GetString("", "Outfit", "Normal"));

  const OutfitFolders folders = OutfitModelFolders(OutfitId);
  const std::string basePath = modFolder + folders.base;

  // Without base models the host runs unchanged: nothing else is read, redirected or patched.
  ModelRegistry registry;
  bool baseFound = false;
  Step(basePath, "models", [&] { baseFound = LoadModelFolder(basePath, registry); });
  if (!baseFound) return;

  // The outfit's files replace only the labels they define; an empty outfit folder is fine.
  if (folders.outfit) {
    const std::string outfitPath = modFolder + folders.outfit;
    Step(outfitPath, "models", [&] { LoadModelFolder(outfitPath, registry); });
  }

  const std::string nodeIndexPath = basePath + "pelormdl.ini";
  Step(nodeIndexPath, "node index map", [&] { BuildNodeIndexMap(nodeIndexPath, registry); });

  // The character set picks the motion folder and the texture archives.
  CharacterSet = SelectCharacterSet(config.GetString("", "Model", "Pelor"));
  const std::string motionFolder = modFolder + CharacterMotionFolder(CharacterSet);

  // Texture redirections are requested in list order; their results are not examined.
  if (services.Version >= kMinimumLoaderVersion && services.RedirectFile) {
    for (const TextureRedirection& redirection : TextureRedirections(CharacterSet, OutfitId)) {
      services.RedirectFile(redirection.source, redirection.replacement);
    }
  }

  // The chest switch and the jiggle tuning, then both animation tables: the character's and the metal
  // variant's. A tuning value that does not read keeps its built-in value and stops nothing.
  ChestJiggleEnabled = config.GetBool("", "EnableChestJiggle");
  SetJiggleTuning(ReadJiggleTuning(config).tuning);
  config.Clear();

  const std::string characterList = motionFolder + "Animation List.ini";
  Step(characterList, "animation list", [&] { LoadAnimationList(CharacterAnimationTable, motionFolder); });
  const std::string metalFolder = modFolder + kMetalMotionFolder;
  const std::string metalList = metalFolder + "Animation List.ini";
  Step(metalList, "animation list", [&] { LoadAnimationList(MetalAnimationTable, metalFolder); });

  // Last: every piece of state the hooks read is in place.
  InstallHostPatches();
}

// One line through the host's debug output. Formatting into a fixed buffer needs no allocation, so
// this works after an allocation failure too; the text is always an argument, never the format.
void ReportFailure(const char* cause) {
  char line[1024];
  const int length = std::snprintf(line, sizeof(line), "%s%s\n", kFailurePrefix, cause);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) >= sizeof(line)) {
    line[sizeof(line) - 2] = '\n';
    line[sizeof(line) - 1] = '\0';
  }
  HostDebugPrint("%s", line);
}

}  // namespace

extern "C" void KEL_CDECL Init(const char* modPath, const LoaderServices* services) {
  // The loader always passes both; without them there is nothing to load and nothing is patched.
  if (!modPath || !services) return;
  // Nothing may cross into the loader: an exception there would end the game. The host stays
  // unpatched because the patches are the last step, so nothing can reach what the steps before
  // loaded: it is all given back. That needs no memory, and neither does the report, so an
  // exhausted heap ends start-up the same way (the exception itself comes from the runtime's
  // emergency reserve).
  try {
    RunStartup(modPath, *services);
  } catch (const std::exception& error) {
    ReleaseAssetState();
    ReportFailure(error.what());
  } catch (...) {
    ReleaseAssetState();
    ReportFailure("unknown error");
  }
}
