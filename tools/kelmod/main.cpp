// kelmod: the mod author's tool. One program, four commands; see `kelmod --help`.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "kelmod/check.h"
#include "kelmod/config_lint.h"
#include "kelmod/inspect.h"
#include "kelmod/paths.h"
#include "kelmod/report.h"
#include "kelmod/sample_mod.h"
#include "kelmod/terminal.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <io.h>
#endif

namespace {

// Scripts rely on these values and the help texts state them, so change both together.
constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

// A usage error: one line and where to read more, not the whole help.
int UsageError(const std::string& message, const std::string& command) {
  // The command's name goes into the hint: "check" gives `kelmod check --help`, and an empty one
  // gives `kelmod --help`.
  std::fprintf(stderr, "kelmod: error: %s\nRun `kelmod %s--help` for the usage.\n", message.c_str(),
               command.empty() ? "" : (command + " ").c_str());
  return kExitUsage;
}

// Writes by length, so percent signs and zero bytes in the text go out unchanged.
void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// kExitOk for a folder that can be a mod folder, else the message printed and the usage status.
int ModFolderError(const std::string& modFolder) {
  if (!IsHostFolder(modFolder)) {
    std::fprintf(stderr, "kelmod: error: %s: %s\n", modFolder.c_str(),
                 IsHostFile(modFolder) ? "is a file, not a mod folder" : "no such folder");
    return kExitUsage;
  }
  // One of the two is enough: a folder with only config.ini passes, and so does one with only
  // system.
  if (!IsHostFolder(modFolder + "\\system") && !IsHostFile(modFolder + "\\config.ini")) {
    std::fprintf(stderr,
                 "kelmod: error: %s is not a mod folder: it holds neither config.ini nor a system folder.\n"
                 "A mod folder holds config.ini and system\\pelormdl\\ (models), system\\pelormtn\\ (motions) and the\n"
                 "other folders that `kelmod generate-sample` shows.\n",
                 ShownPath(modFolder).c_str());
    return kExitUsage;
  }
  return kExitOk;
}

// The parser writes straight into these fields. An empty outfit or model means the option was not
// given, and config.ini's value then stands.
struct CheckArguments {
  std::string folder;
  std::string outfit, model;
  bool json = false, all = false, strict = false, quiet = false, verbose = false, noColour = false;
};

// The default output name is repeated in the option's help text below.
struct ReportArguments {
  std::string folder, output = "kelmod-report.html", outfit, model, framesDump;
};

int Report(const ReportArguments& a) {
  ReportOptions options;
  options.check.modFolder = ModFolderArgument(a.folder);
  if (!a.outfit.empty()) options.check.outfit = a.outfit;
  if (!a.model.empty()) options.check.model = a.model;
  options.output = a.output;
  options.framesDump = a.framesDump;
  // Tested before WriteReport, so a mistyped folder ends with a message and not with a page.
  if (const int status = ModFolderError(options.check.modFolder); status != kExitOk) return status;
  const ReportResult result = WriteReport(options);
  if (!result.written) {
    std::fprintf(stderr, "kelmod: error: %s\n", result.error.c_str());
    return kExitUsage;
  }
  std::printf("Report written to %s (%zu bytes)\n", a.output.c_str(), result.bytes);
  // Once the page is written, the exit status is that of the check itself, so a finished report
  // can still return 1.
  return result.checkStatus;
}

int Check(const CheckArguments& a) {
  CheckOptions options;
  options.modFolder = ModFolderArgument(a.folder);
  if (!a.outfit.empty()) options.outfit = a.outfit;
  if (!a.model.empty()) options.model = a.model;
  if (const int status = ModFolderError(options.modFolder); status != kExitOk) return status;
  // Both calls give the same kind of result, so the output and the exit status below need not know
  // which one ran.
  const Findings findings = a.all ? RunCheckAll(options) : RunCheck(options);
  if (a.json) {
    Print(CheckJson(findings));
  } else {
    TextOptions text;
    text.quiet = a.quiet;
    text.verbose = a.verbose;
    // Colour needs both: the user has not turned it off, and standard output (descriptor 1) is a
    // terminal that takes it. Piped output therefore stays plain.
    text.colour = !a.noColour && IsColourTerminal(1);
    Print(CheckText(findings, text));
  }
  return CheckExitStatus(findings, a.strict);
}

#ifdef _WIN32
// Double-clicked in Explorer, the program has a console window of its own, which closes as soon as it
// ends: the player would see nothing.
bool OwnConsoleWindow() {
  DWORD processes[2];
  // The call returns how many processes share the console, even when the array is too small for
  // them. A shell that started the tool counts as well, giving 2 or more; 1 means that nobody else
  // is attached.
  return GetConsoleProcessList(processes, 2) == 1;
}

std::string ProgramFolder() {
  char path[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string s(path, n);
  const std::size_t at = s.find_last_of("\\/");
  // C:\mod\kelmod.exe gives C:\mod. A path without a separator, an empty one included, gives the
  // current folder.
  return at == std::string::npos ? "." : s.substr(0, at);
}
#endif

int Run(int argc, char** argv) {
#ifdef _WIN32
  if (argc == 1) {
    // Started with no arguments, next to the DLL: check the folder it sits in.
    CheckArguments a;
    a.folder = ProgramFolder();
    int status = kExitUsage;
    // Caught here and not left to main, so that the message is on screen before the wait for Enter
    // below.
    try {
      status = Check(a);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "kelmod: error: %s\n", error.what());
    }
    if (OwnConsoleWindow()) {
      std::fputs("\nPress Enter to close this window.", stdout);
      // The prompt has no line end, so it is flushed to be visible before getchar blocks.
      std::fflush(stdout);
      std::getchar();
    }
    return status;
  }
#endif

  CLI::App app{"kelmod: checks a mod folder the way the KEL Pelor mod loads it, shows what model and motion\n"
               "files hold, and writes a complete sample mod.",
               "kelmod"};
  // Exactly one command is required. The code after the parse relies on this when it takes
  // whatever is left over as generate-sample.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kelmod ") + KEL_VERSION + " (KelPelorMod.dll " + KEL_VERSION + ")");
  app.footer("Exit status: 0 all well, 1 errors found (or a file not loaded), 2 usage or I/O errors.");

  // The options keep references to these variables and fill them during app.parse, so they must be
  // declared here and stay alive until then.
  CheckArguments check;
  CLI::App* checkCommand = app.add_subcommand(
      "check", "what the mod would load at start-up, and every fault that makes it load less or other than written");
  checkCommand->add_option("MODFOLDER", check.folder, "the folder holding config.ini and system/")->required();
  // Names outside the list are refused while parsing, so Check sees only an empty string or a
  // known outfit.
  checkCommand->add_option("--outfit", check.outfit, "use this Outfit instead of config.ini's")
      ->check(CLI::IsMember(OutfitNames()));
  checkCommand->add_option("--model", check.model, "use this Model instead of config.ini's")
      ->check(CLI::IsMember(CharacterNames()));
  checkCommand->add_flag("--all", check.all, "check every outfit and character combination, one verdict each");
  checkCommand->add_flag("--json", check.json, "print the findings as one JSON document (schema: tools/README.md)");
  checkCommand->add_flag("--strict", check.strict, "exit 1 on warnings too");
  checkCommand->add_flag("-q,--quiet", check.quiet, "print only the verdict and the causes");
  checkCommand->add_flag("-v,--verbose", check.verbose, "every line of the node index map and the animation lists, every follow-on problem");
  checkCommand->add_flag("--no-colour,--no-color", check.noColour, "no colours, even on a terminal");
  checkCommand->footer(
      "Exit status: 0 when the mod loads as written (warnings allowed unless --strict), 1 with any error,\n"
      "2 for usage and I/O errors.");

  std::string inspectPath;
  bool inspectJson = false, inspectDot = false;
  CLI::App* inspectCommand =
      app.add_subcommand("inspect", "the contents of a .kelmdl model file or a .zoanim motion file");
  inspectCommand->add_option("FILE", inspectPath, "the model or motion file")->required();
  CLI::Option* jsonFlag = inspectCommand->add_flag("--json", inspectJson, "print the contents as one JSON document");
  // Giving --dot together with --json is a parse error, so at most one of the two flags is set
  // when the format is chosen.
  inspectCommand->add_flag("--dot", inspectDot, "a model's node tree as a Graphviz graph")->excludes(jsonFlag);
  inspectCommand->footer("Exit status: 0 when the file loads, 1 when it does not, 2 for usage errors.");

  // These initial values are what the sample gets when its options are left out.
  std::string outDir, size = "small", sampleOutfit = "Normal", sampleModel = "Pelor";
  bool noChestJiggle = false, force = false, tunedJiggle = false;
  CLI::App* generateCommand = app.add_subcommand("generate-sample", "write a complete sample mod folder");
  generateCommand->add_option("OUTDIR", outDir, "the folder to write (empty or new, unless --force)")->required();
  generateCommand->add_option("--size", size, "small, or full for a mod of realistic size")
      ->check(CLI::IsMember({"small", "full"}));
  generateCommand->add_option("--outfit", sampleOutfit, "the Outfit written into config.ini")
      ->check(CLI::IsMember(OutfitNames()));
  generateCommand->add_option("--model", sampleModel, "the Model written into config.ini")
      ->check(CLI::IsMember(CharacterNames()));
  generateCommand->add_flag("--no-chest-jiggle", noChestJiggle, "EnableChestJiggle=false in config.ini");
  generateCommand->add_flag("--tuned-jiggle", tunedJiggle,
                            "config.ini also tunes the jiggle (boxes, chains, decay) to the sample's parts");
  generateCommand->add_flag("--force", force, "write into a folder that is not empty, replacing the sample's files");

  ReportArguments report;
  CLI::App* reportCommand = app.add_subcommand(
      "report", "one HTML page of the whole mod: what loads, every outfit and character, and the jiggle in motion");
  reportCommand->add_option("MODFOLDER", report.folder, "the folder holding config.ini and system/")->required();
  reportCommand->add_option("-o,--output", report.output, "the page to write (default: kelmod-report.html)");
  reportCommand->add_option("--outfit", report.outfit, "use this Outfit instead of config.ini's")
      ->check(CLI::IsMember(OutfitNames()));
  reportCommand->add_option("--model", report.model, "use this Model instead of config.ini's")
      ->check(CLI::IsMember(CharacterNames()));
  reportCommand->add_option("--frames-dump", report.framesDump,
                            "also write every jiggle frame, bit for bit, to this file (for comparing with the DLL)");
  reportCommand->footer(
      "The page is self-contained (it opens from disk, with no network) and shows the same findings as\n"
      "`check --all`. Exit status: as `check --all`'s, 2 when the page cannot be written.");

  // Catches a mistyped command before the parser does, to answer with the list of commands.
  // Anything that starts with a dash, such as --help or --version, is left to the parser.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string command = argv[1];
    if (command != "check" && command != "inspect" && command != "generate-sample" && command != "report")
      return UsageError("unknown command \"" + command + "\" (the commands: check, inspect, generate-sample, report)", "");
  }
  // The help and version requests arrive as exceptions derived from ParseError, so their handlers
  // must stand before it; otherwise `kelmod --help` would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // With `kelmod check --help` the check command counts as parsed and its own help is printed;
    // without a command the general help follows.
    for (CLI::App* sub : {checkCommand, inspectCommand, generateCommand, reportCommand})
      if (sub->parsed()) return Print(sub->help("kelmod")), kExitOk;
    return Print(app.help()), kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    return Print(app.help("", CLI::AppFormatMode::All)), kExitOk;
  } catch (const CLI::CallForVersion&) {
    return Print(app.version() + "\n"), kExitOk;
  } catch (const CLI::ParseError& error) {
    // If a command was recognised before the error, the hint points at that command's help.
    std::string command;
    for (CLI::App* sub : {checkCommand, inspectCommand, generateCommand, reportCommand})
      if (sub->parsed()) command = sub->get_name();
    std::string message = error.what();
    // On Windows a start without arguments has already returned above, so this message is for the
    // other systems.
    if (argc == 1) message = "no command given (check, inspect, generate-sample or report)";
    return UsageError(message, command);
  }

  if (checkCommand->parsed()) return Check(check);
  if (reportCommand->parsed()) return Report(report);

  if (inspectCommand->parsed()) {
    // Tested first so that a wrong path gives status 2, while a file that exists but does not load
    // gives 1.
    if (!IsHostFile(inspectPath)) {
      std::fprintf(stderr, "kelmod: error: %s: %s\n", inspectPath.c_str(),
                   IsHostFolder(inspectPath) ? "is a folder, not a file" : "no such file");
      return kExitUsage;
    }
    const InspectResult result = InspectFile(inspectPath, inspectJson ? InspectFormat::Json
                                                          : inspectDot ? InspectFormat::Dot
                                                                       : InspectFormat::Text);
    // Text meant for the screen goes through TerminalSafe; JSON and graph output are for other
    // programs and are written as they are.
    Print(inspectJson || inspectDot ? result.text : TerminalSafe(result.text));
    return result.loaded ? kExitOk : kExitProblems;
  }

  SampleSettings settings;
  // The parser has let through only "small" and "full", so the other branch can only mean small.
  settings.size = size == "full" ? SampleSize::Full : SampleSize::Small;
  settings.outfit = sampleOutfit;
  settings.model = sampleModel;
  // The option switches the feature off, while the setting says whether it is on.
  settings.chestJiggle = !noChestJiggle;
  settings.tunedJiggle = tunedJiggle;
  const std::string folder = ModFolderArgument(outDir);
  // A plain file is refused even with --force, which only allows a folder that already has
  // contents.
  if (IsHostFile(folder)) {
    std::fprintf(stderr, "kelmod: error: %s is a file; give a folder to write the sample mod into\n", folder.c_str());
    return kExitUsage;
  }
  if (!force && IsHostFolder(folder)) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    bool empty = true;
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        // The search also lists the folder itself and its parent, so an empty folder still returns
        // entries; only another name counts. The loop ends at the first one found.
        if (name != "." && name != "..") empty = false;
      } while (empty && FindNextFileA(search, &found));
      // Runs on both outcomes, before the early return below, so the search handle is released
      // either way.
      FindClose(search);
    }
    if (!empty)
      return UsageError(folder + " is not empty; give --force to write the sample into it anyway", "generate-sample");
  }
  const SampleSummary s = GenerateSampleMod(folder, settings);
  std::printf("Sample mod written to %s: %d model files, %d motion files, %d INI files, %d texture archives, %ju bytes\n",
              folder.c_str(), s.modelFiles, s.motionFiles, s.iniFiles, s.textureArchives, s.bytes);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Parse errors are answered inside Run; what arrives here was thrown by a command or while the
  // options were being set up.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    // Whatever the tool cannot recover from (a file it cannot write, memory) is no verdict on the mod.
    std::fprintf(stderr, "kelmod: error: %s\n", error.what());
    // The same status as a usage error keeps a failed run apart from status 1, which reports
    // faults in the mod.
    return kExitUsage;
  }
}
