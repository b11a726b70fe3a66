// Start-up through the real DLL: the loader-version warning, the texture redirections in order, and
// the early end without model files, each in its own temporary mod folder and a fresh load of the DLL.
#include <string>
#include <utility>
#include <vector>

#include "checks.h"
#include "fixture.h"
#include "module.h"
#include "stages.h"

namespace wine_test {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct StartupCase {
  const char* name;
  std::int32_t loaderVersion;
  const char* baseFolder;  // null: the mod folder has no model files
  std::vector<std::string> debugLines;
  Pairs redirections;
  bool patched;
  // A file of the fixture written over with a malformed number: start-up stops with one line that
  // names the file (by its Windows path) and the conversion error thrown inside the DLL.
  const char* brokenFile = nullptr;
  const char* brokenText = nullptr;
  const char* error = nullptr;
};

constexpr char kFailurePrefix[] = "The KEL Pelor mod stopped loading: ";

const char kConfig[] = "Model=Dravik\r\nOutfit=Trial\r\n";

const Pairs kDravikTrial = {
    {"system\\pelor.pvm", "system\\ombrix.pvm"},
    {"system\\pel_eff.pvm", "system\\dr_eff.pvm"},
    {"system\\superpelor.pvm", "system\\sdravik_ol.pvm"},
    {"system\\metalpelor.pvm", "system\\metalpelor_ol.pvm"},
};

std::string Quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) q += c == '\n' ? std::string("\\n") : std::string(1, c);
  return q + "\"";
}

std::string Describe(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += (s.empty() ? "" : ", ") + Quoted(l);
  return s.empty() ? "none" : s;
}

std::string Describe(const Pairs& pairs) {
  std::string s;
  for (const auto& p : pairs) s += (s.empty() ? "" : ", ") + ("(" + p.first + " -> " + p.second + ")");
  return s.empty() ? "none" : s;
}

void RunCase(const std::string& dllPath, const StartupCase& c) {
  std::printf("-- %s\n", c.name);
  if (!sim::Reset()) {
    Check(false, "%s: the host range is mapped", c.name);
    return;
  }
  writers::TempFolder mod("kel-wine-");
  // Trial takes its base models from the Orbisline folder; Dravik's motions have their own folder.
  ModOptions options;
  options.config = kConfig;
  options.baseFolder = c.baseFolder;
  options.motionFolder = "system/ombrixmtn";
  WriteModFolder(mod, options);
  if (c.brokenFile) mod.WriteText(c.brokenFile, c.brokenText);

  LoadedModule module;
  if (!LoadModule(dllPath, module)) return;
  const sim::FakeLoaderServices* loader = sim::MakeLoader(c.loaderVersion);
  const std::string modFolder = mod.ModFolder();
  Check(!modFolder.empty() && modFolder.back() != '\\' && modFolder.find('/') == std::string::npos,
        "%s: the mod folder is passed with backslashes and no trailing one (%s)", c.name, modFolder.c_str());
  CallInit(module, modFolder, loader);

  const sim::HostState& s = sim::State();
  if (c.error) {
    std::string path = modFolder + "\\" + c.brokenFile;
    for (char& ch : path)
      if (ch == '/') ch = '\\';
    const std::string line = s.debugLines.empty() ? std::string() : s.debugLines.front();
    Check(s.debugLines.size() == 1 && line.rfind(kFailurePrefix, 0) == 0 && line.find(path) != std::string::npos &&
              line.find(c.error) != std::string::npos && line.back() == '\n',
          "%s: one line in the host debug output names %s and \"%s\" (found %s)", c.name, path.c_str(), c.error,
          Describe(s.debugLines).c_str());
  } else {
    Check(s.debugLines == c.debugLines, "%s: host debug output is %s (found %s)", c.name,
          Describe(c.debugLines).c_str(), Describe(s.debugLines).c_str());
  }
  Pairs found;
  for (const sim::Redirection& r : s.redirections) found.emplace_back(r.source, r.replacement);
  Check(found == c.redirections, "%s: redirections %s (found %s)", c.name, Describe(c.redirections).c_str(),
        Describe(found).c_str());
  if (c.patched) {
    HookAddresses hooks;
    CheckPatches(module, hooks);
  } else {
    Check(HostCodeUntouched(), "%s: no host byte changed", c.name);
  }
  UnloadModule(module);
}

}  // namespace

void RunStartupCases(const std::string& dllPath) {
  SetStage("start-up");
  const StartupCase cases[] = {
      {"loader version 5",
       5,
       "system/pelormdl_ol",
       {"The KEL Pelor mod requires the mod loader's API version to be at least 6, it is currently 5. Some "
        "features will not work.\n"},
       {},
       true},
      {"loader version 6, Dravik in Trial", 6, "system/pelormdl_ol", {}, kDravikTrial, true},
      {"loader version 6, no model files", 6, nullptr, {}, {}, false},
      {"malformed node index", 6, "system/pelormdl_ol", {}, {}, false, "system/pelormdl_ol/pelormdl.ini",
       "abc=root\r\n", "invalid stol argument"},
      {"malformed number in the metal animation list", 6, "system/pelormdl_ol", {}, kDravikTrial, false,
       "system/metalpelormtn/Animation List.ini", "[0]\r\nTransitionSpeed=fast\r\n", "invalid stof argument"},
  };
  for (const StartupCase& c : cases) RunCase(dllPath, c);
}

}  // namespace wine_test
