// kelmod: the mod author's tool. One program, three commands; see `kelmod --help`.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "kelmod/check.h"
#include "kelmod/inspect.h"
#include "kelmod/paths.h"
#include "kelmod/sample_mod.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

constexpr char kMainHelp[] =
    "usage: kelmod COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  check MODFOLDER     what the mod would load at start-up, and every fault that makes it load less\n"
    "  inspect FILE        the contents of a .kelmdl model file or a .zoanim motion file\n"
    "  generate-sample OUTDIR\n"
    "                      write a complete sample mod folder\n"
    "\n"
    "`kelmod COMMAND --help` describes one command.\n"
    "Exit status: 0 all well, 1 faults found (or a file not loaded), 2 usage errors.\n";

constexpr char kCheckHelp[] =
    "usage: kelmod check MODFOLDER [--outfit VALUE] [--model VALUE] [--json]\n"
    "\n"
    "Runs the loading steps of the mod's start-up on MODFOLDER (the folder holding config.ini and\n"
    "system\\) with the mod's own readers, and reports: the outfit and character chosen, the model\n"
    "folders and files loaded, every file not loaded and why, the node index map and any label no file\n"
    "defines, the nodes the jiggle, lean and attachments need, every animation with its motion file,\n"
    "any malformed number that stops start-up, the texture archive redirections and whether each\n"
    "replacement archive exists, and every config.ini line the mod ignores.\n"
    "\n"
    "  --outfit VALUE   use this Outfit value instead of config.ini's\n"
    "  --model VALUE    use this Model value instead of config.ini's\n"
    "  --json           print the same report as one JSON document\n"
    "\n"
    "Exit status: 0 when the mod would load completely, 1 when start-up would stop or anything would be\n"
    "left out (missing nodes, files not loaded, ignored settings), 2 for usage errors.\n";

constexpr char kInspectHelp[] =
    "usage: kelmod inspect FILE\n"
    "\n"
    "Shows what the mod's readers make of FILE. A .kelmdl model file: its format, the node tree with\n"
    "labels, each model's kind, vertex counts and chunk types, the description, author and tool strings\n"
    "and the file lists. A .zoanim motion file: its name, node count, channel flags, channels and the key\n"
    "counts of every node. A file the mod would not load is named with the reason.\n"
    "\n"
    "Exit status: 0 when the file loads, 1 when it does not, 2 for usage errors.\n";

constexpr char kGenerateHelp[] =
    "usage: kelmod generate-sample OUTDIR [--size small|full] [--outfit VALUE] [--model VALUE]\n"
    "                              [--no-chest-jiggle]\n"
    "\n"
    "Writes a complete sample mod into OUTDIR: synthetic characters with every node index the mod's\n"
    "hooks use, jiggle parts, all outfit folders, the four motion folders with all 147 animations,\n"
    "config.ini and placeholder texture archives. `--size full` writes a mod of realistic size (tens of\n"
    "model files, hundreds of motions) for benchmarks. The settings go into the sample's config.ini.\n";

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

int Usage(const char* message, const char* help) {
  std::fprintf(stderr, "kelmod: %s\n\n%s", message, help);
  return kExitUsage;
}

// Splits the arguments after the command into positionals and --name VALUE / --flag options.
struct Arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  std::string error;
};

Arguments Parse(int argc, char** argv, const std::vector<std::string>& withValue, const std::vector<std::string>& flags) {
  Arguments a;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      bool known = false;
      for (const std::string& name : withValue) {
        if (arg == name) {
          if (i + 1 >= argc) {
            a.error = arg + " needs a value";
            return a;
          }
          a.options.emplace_back(arg, argv[++i]);
          known = true;
        }
      }
      for (const std::string& name : flags)
        if (arg == name) a.options.emplace_back(arg, ""), known = true;
      if (!known) {
        a.error = "unknown option " + arg;
        return a;
      }
    } else {
      a.positional.push_back(arg);
    }
  }
  return a;
}

int Check(int argc, char** argv) {
  const Arguments a = Parse(argc, argv, {"--outfit", "--model"}, {"--json"});
  if (!a.error.empty()) return Usage(a.error.c_str(), kCheckHelp);
  if (a.positional.size() != 1) return Usage("check takes one mod folder", kCheckHelp);
  CheckOptions options;
  options.modFolder = ModFolderArgument(a.positional[0]);
  bool json = false;
  for (const auto& [name, value] : a.options) {
    if (name == "--outfit") options.outfit = value;
    if (name == "--model") options.model = value;
    if (name == "--json") json = true;
  }
  if (!IsHostFolder(options.modFolder)) {
    std::fprintf(stderr, "kelmod: %s: %s\n", options.modFolder.c_str(),
                 IsHostFile(options.modFolder) ? "is a file, not a mod folder" : "no such folder");
    return kExitUsage;
  }
  if (!IsHostFolder(options.modFolder + "\\system") && !IsHostFile(options.modFolder + "\\config.ini")) {
    std::fprintf(stderr,
                 "kelmod: %s is not a mod folder: it holds neither config.ini nor a system folder.\n"
                 "A mod folder holds config.ini and system\\pelormdl\\ (models), system\\pelormtn\\ (motions) and the\n"
                 "other folders that `kelmod generate-sample` shows.\n",
                 ShownPath(options.modFolder).c_str());
    return kExitUsage;
  }
  const CheckReport report = RunCheck(options);
  const std::string out = json ? CheckJson(report) : CheckText(report);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return report.problems.empty() ? kExitOk : kExitProblems;
}

int Inspect(int argc, char** argv) {
  const Arguments a = Parse(argc, argv, {}, {});
  if (!a.error.empty()) return Usage(a.error.c_str(), kInspectHelp);
  if (a.positional.size() != 1) return Usage("inspect takes one file", kInspectHelp);
  const std::string& path = a.positional[0];
  if (!IsHostFile(path)) {
    std::fprintf(stderr, "kelmod: %s: %s\n", path.c_str(), IsHostFolder(path) ? "is a folder, not a file" : "no such file");
    return kExitUsage;
  }
  const InspectResult result = InspectFile(path);
  std::fwrite(result.text.data(), 1, result.text.size(), stdout);
  return result.loaded ? kExitOk : kExitProblems;
}

int Generate(int argc, char** argv) {
  const Arguments a = Parse(argc, argv, {"--size", "--outfit", "--model"}, {"--no-chest-jiggle"});
  if (!a.error.empty()) return Usage(a.error.c_str(), kGenerateHelp);
  if (a.positional.size() != 1) return Usage("generate-sample takes one output folder", kGenerateHelp);
  SampleSettings settings;
  for (const auto& [name, value] : a.options) {
    if (name == "--size") {
      if (value == "small") settings.size = SampleSize::Small;
      else if (value == "full") settings.size = SampleSize::Full;
      else return Usage("--size is small or full", kGenerateHelp);
    }
    if (name == "--outfit") settings.outfit = value;
    if (name == "--model") settings.model = value;
    if (name == "--no-chest-jiggle") settings.chestJiggle = false;
  }
  const std::string folder = ModFolderArgument(a.positional[0]);
  if (IsHostFile(folder)) {
    std::fprintf(stderr, "kelmod: %s is a file; give a folder to write the sample mod into\n", folder.c_str());
    return kExitUsage;
  }
  const SampleSummary s = GenerateSampleMod(folder, settings);
  std::printf("Sample mod written to %s: %d model files, %d motion files, %d INI files, %d texture archives, %ju bytes\n",
              folder.c_str(), s.modelFiles, s.motionFiles, s.iniFiles, s.textureArchives, s.bytes);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given", kMainHelp);
  const std::string command = argv[1];
  struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* help;
  };
  const Command commands[] = {{"check", Check, kCheckHelp}, {"inspect", Inspect, kInspectHelp},
                              {"generate-sample", Generate, kGenerateHelp}};
  if (IsHelp(argv[1]) || command == "help") {
    if (argc >= 3)
      for (const Command& c : commands)
        if (c.name == std::string(argv[2])) return std::fputs(c.help, stdout), kExitOk;
    std::fputs(kMainHelp, stdout);
    return kExitOk;
  }
  for (const Command& c : commands) {
    if (command != c.name) continue;
    for (int i = 2; i < argc; ++i)
      if (IsHelp(argv[i])) return std::fputs(c.help, stdout), kExitOk;
    try {
      return c.run(argc, argv);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "kelmod %s: %s\n", c.name, error.what());
      return kExitProblems;
    }
  }
  return Usage(("unknown command \"" + command + "\"").c_str(), kMainHelp);
}
