// kelmod check on the sample mod and on copies of it with one fault each.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <algorithm>

#include "broken_mods.h"
#include "tool_runner.h"

namespace {

using tooltest::BrokenMod;
using tooltest::Json;
using tooltest::Kelmod;
using tooltest::ParseJson;
using tooltest::Replace;
using tooltest::SampleMod;

// Runs the kelmod check command on sample mods and judges it from outside, by exit status and
// output. A test makes its own SampleMod, may edit or damage files in it, and hands the folder to
// Kelmod(), so an edit has to come before the run that should see it. Output is searched as text
// or, with --json, turned into a tree by ParseJson. The expected status is 0 when the mod loads, 1
// when errors are found or --strict meets a warning, and 2 when the command line itself is wrong.
// Two parameterised suites repeat one body over the tables BrokenMods() and kConfigCases.
const char kBase[] = "system/pelormdl/";
const char kMotions[] = "system/pelormtn/";

// The codes of the report's problems, in order.
std::vector<std::string> ProblemCodes(const Json& report) {
  // Report order is kept, so front() of the result is the code of the first problem. A report
  // without problems gives an empty vector, on which front() must not be called.
  std::vector<std::string> codes;
  for (const Json& p : report["problems"].items) codes.push_back(p["code"].text);
  return codes;
}

TEST(KelmodCheck, SampleModLoadsCompletely) {
  SampleMod mod;
  const auto run = Kelmod({"check", mod.root.string()});
  // The status check does not end the test, so the text checks below still run and show which part
  // of the report went wrong.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Result: OK, the mod loads as written."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Start-up: runs to the end and writes the host patches."), std::string::npos);
  EXPECT_NE(run.out.find("child: 1 chunk (41x360)"), std::string::npos) << "the main jiggle part's layout is shown";
}

TEST(KelmodCheck, SampleModJsonDescribesEverythingLoaded) {
  SampleMod mod;
  const auto run = Kelmod({"check", mod.root.string(), "--json"});
  // A failed run ends the test here, before its output is parsed as a report.
  ASSERT_EQ(run.status, 0) << run.out;
  const Json report = ParseJson(run.out);
  EXPECT_EQ(report["schemaVersion"].number, 1);
  EXPECT_EQ(report["result"]["verdict"].text, "ok");
  EXPECT_TRUE(report["result"]["loadsCompletely"].boolean);
  EXPECT_TRUE(report["result"]["patchesWritten"].boolean);
  EXPECT_EQ(report["config"]["outfit"]["value"].text, "Normal");
  EXPECT_EQ(report["config"]["model"]["characterSet"].number, 0);
  EXPECT_TRUE(report["config"]["chestJiggle"].boolean);

  const Json& folders = report["modelFolders"];
  // The size is asserted because folders[0] is read next. A second folder would mean that the
  // outfit had brought one of its own.
  ASSERT_EQ(folders.items.size(), 1u) << "outfit Normal has no outfit folder";
  EXPECT_EQ(folders[0]["role"].text, "base");
  EXPECT_EQ(folders[0]["files"].items.size(), 18u);
  for (const Json& f : folders[0]["files"].items) EXPECT_TRUE(f["loaded"].boolean) << f["path"].text;

  const Json& lists = report["animationLists"];
  ASSERT_EQ(lists.items.size(), 2u);
  EXPECT_EQ(lists[0]["table"].text, "character");
  EXPECT_EQ(lists[1]["table"].text, "metal");
  // Both tables are held to the same 147 entries, and an entry counts as good when its section,
  // its motion file and its node are all there.
  for (const Json& list : lists.items) {
    ASSERT_EQ(list["entries"].items.size(), 147u);
    for (const Json& e : list["entries"].items) {
      EXPECT_TRUE(e["section"].boolean);
      EXPECT_TRUE(e["loaded"].boolean) << e["motionFile"].text;
      EXPECT_TRUE(e["nodePresent"].boolean);
    }
  }
  for (const Json& n : report["neededNodes"].items) EXPECT_TRUE(n["ok"].boolean) << n["index"].number;
  EXPECT_TRUE(report["problems"].items.empty());
  // Every file of the folders the module reads, with what became of it; the node trees with indices.
  int loadedModels = 0;
  for (const Json& t : report["tree"].items) {
    EXPECT_NE(t["state"].text, "refused") << t["path"].text;
    // rfind with position 0 matches at the start of the path and nowhere else. The && binds
    // tighter than the ?:, so 1 is added when the path lies in the model folder and the state is
    // "loaded", otherwise 0.
    loadedModels += t["path"].text.rfind("system/pelormdl/", 0) == 0 && t["state"].text == "loaded" ? 1 : 0;
  }
  EXPECT_EQ(loadedModels, 19) << "18 model files and pelormdl.ini";
  // Starts as false so that a report without the label pelor_tail_base fails below, just like one
  // where the node has no uses.
  bool tailUsed = false;
  for (const Json& n : report["nodes"].items)
    if (n["label"].text == "pelor_tail_base") {
      ASSERT_EQ(n["indices"].items.size(), 1u);
      EXPECT_EQ(n["indices"][0].number, 21);
      tailUsed = !n["uses"].items.empty();
    }
  EXPECT_TRUE(tailUsed) << "the main jiggle parent is marked as used by the hooks";
}

TEST(KelmodCheck, EveryOutfitAndCharacterOfTheSampleLoads) {
  SampleMod mod;
  const auto run = Kelmod({"check", mod.root.string(), "--all", "--json"});
  EXPECT_EQ(run.status, 0) << run.out;
  const Json report = ParseJson(run.out);
  // Asserted because index 26 is read at the end. That is the last of the 27 verdicts, so the test
  // also pins where the table ends: outfit Iva with character set 2.
  ASSERT_EQ(report["verdicts"].items.size(), 27u);
  for (const Json& v : report["verdicts"].items) {
    EXPECT_EQ(v["errors"].number, 0) << v["outfit"].text << "/" << v["model"].text << ": " << v["firstCause"].text;
    EXPECT_TRUE(v["startupCompletes"].boolean);
  }
  EXPECT_EQ(report["verdicts"][26]["outfit"].text, "Iva");
  EXPECT_EQ(report["verdicts"][26]["characterSet"].number, 2);
}

TEST(KelmodCheck, AllNamesTheCombinationsThatFail) {
  SampleMod mod;
  std::filesystem::remove(mod / "system/pelor_h.pvm");  // only Halloween with Pelor asks for it
  const auto run = Kelmod({"check", mod.root.string(), "--all", "--json"});
  EXPECT_EQ(run.status, 1) << run.out;
  const Json report = ParseJson(run.out);
  // The result block covers the choice made in config.ini and the verdicts cover the combinations.
  // That is how the run can exit with 1 while this count is 0.
  EXPECT_EQ(report["result"]["errors"].number, 0) << "config.ini's own choice is fine";
  int failing = 0;
  for (const Json& v : report["verdicts"].items) {
    const bool expected = v["outfit"].text == "Halloween" && v["model"].text == "Pelor";
    // Comparing two booleans checks both directions: the Halloween and Pelor pair must have
    // errors, and another pair must have none.
    EXPECT_EQ(v["errors"].number > 0, expected) << v["outfit"].text << "/" << v["model"].text;
    if (expected) EXPECT_NE(v["firstCause"].text.find("pelor_h.pvm"), std::string::npos) << v["firstCause"].text;
    failing += v["errors"].number > 0;
  }
  // The loop alone would pass if the expected pair were absent from the verdicts. The count of
  // exactly one closes that gap.
  EXPECT_EQ(failing, 1);
}

}  // namespace


namespace {

// The fixture holds no state. Its parameter is one entry of the table: how to break the mod, and
// what the report must then say.
class KelmodBrokenMod : public testing::TestWithParam<BrokenMod> {};

TEST_P(KelmodBrokenMod, NamesTheFaultWhereItIs) {
  const BrokenMod& b = GetParam();
  SampleMod mod;
  // The fault is put in once, and both the text run and the JSON run below read the same broken
  // folder.
  b.make(mod);
  const auto text = Kelmod({"check", mod.root.string(), "--no-colour"});
  EXPECT_EQ(text.status, b.status) << text.out;
  EXPECT_NE(text.out.find(std::string(" [") + b.code + "]"), std::string::npos) << text.out;
  // Searched as a char, because a string literal holding just a NUL would count as empty and be
  // found at once.
  EXPECT_EQ(text.out.find('\0'), std::string::npos);

  const auto json = Kelmod({"check", mod.root.string(), "--json"});
  EXPECT_EQ(json.status, b.status);
  const Json report = ParseJson(json.out);
  // A case with status 0 is still expected to report something, so its verdict is "warnings" and
  // not "ok".
  EXPECT_EQ(report["result"]["verdict"].text, b.status ? "errors" : "warnings");
  // Points into report, which therefore has to stay alive and unchanged until the last use. Code,
  // severity, file and a piece of the message must all match in one problem; if several match, the
  // last one is kept.
  const Json* found = nullptr;
  for (const Json& p : report["problems"].items)
    if (p["code"].text == b.code && p["severity"].text == b.severity && p["file"].text == b.file &&
        p["message"].text.find(b.message) != std::string::npos)
      found = &p;
  ASSERT_TRUE(found) << "no " << b.severity << " " << b.code << " in " << b.file << " with \"" << b.message << "\" in\n"
                     << json.out.substr(json.out.find("\"problems\""));
  if (b.line) EXPECT_EQ((*found)["line"].number, b.line);
  if (b.offset >= 0) EXPECT_EQ((*found)["offset"].number, static_cast<double>(b.offset));
  // A cause leads the list of causes, and the text ends with them and the verdict.
  EXPECT_FALSE(report["causes"].items.empty());
  EXPECT_NE(text.out.find("Causes, most serious first:"), std::string::npos);
  // With errors the wording after "Result: " is left open. With warnings the sentence must go on
  // with an opening bracket, where the plain success text has a full stop.
  EXPECT_NE(text.out.find(b.status ? "Result: " : "Result: OK, the mod loads as written ("), std::string::npos);
}

// The name becomes part of the test name, so it must be unique in the table and made of characters
// that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Table, KelmodBrokenMod, testing::ValuesIn(tooltest::BrokenMods()),
                         [](const testing::TestParamInfo<BrokenMod>& info) { return std::string(info.param.name); });

TEST(KelmodCheck, OneMissingFileIsOneCauseWithItsFollowOnsGrouped) {
  SampleMod mod;
  std::filesystem::remove(mod / "system/pelormdl/pelormdl.ini");
  const auto json = Kelmod({"check", mod.root.string(), "--json"});
  const Json report = ParseJson(json.out);
  const Json& causes = report["causes"];
  ASSERT_FALSE(causes.items.empty());
  // causes holds positions in the problems array, not problems. JSON numbers need the cast before
  // they can serve as an index.
  const Json& first = report["problems"][static_cast<std::size_t>(causes[0].number)];
  EXPECT_EQ(first["code"].text, "node-index-missing");
  // Every needed node and every animation's node is missing because of it, and names it as the cause.
  EXPECT_GT(first["followOnCount"].number, 290);
  int roots = 0;
  for (const Json& p : report["problems"].items) {
    // A null cause marks a problem that stands on its own. A problem with a cause must point at
    // the same leading one, so a second group of follow-ons would fail here.
    if (p["cause"].kind == Json::Null) ++roots;
    else EXPECT_EQ(p["cause"].number, causes[0].number) << p["message"].text;
  }
  EXPECT_LE(roots, 3) << "the rest follows from the missing file";

  const auto text = Kelmod({"check", mod.root.string(), "--no-colour"});
  EXPECT_NE(text.out.find("problems follow from it:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("more (--verbose lists them)"), std::string::npos);
  const auto quiet = Kelmod({"check", mod.root.string(), "--quiet", "--no-colour"});
  // Fewer than eight line ends, so at most seven lines, although the same fault has hundreds of
  // follow-ons.
  EXPECT_LT(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 8) << quiet.out;
  EXPECT_NE(quiet.out.find("pelormdl.ini: error: pelormdl.ini cannot be opened"), std::string::npos) << quiet.out;
}

TEST(KelmodCheck, StrictTurnsWarningsIntoExitOne) {
  SampleMod mod;
  // The value differs from Normal in letter case alone, and Normal is also what the module falls
  // back to. The outcome is what was meant, hence a warning and status 0 without --strict.
  tooltest::WriteText(mod / "config.ini", "Outfit=normal\n");
  EXPECT_EQ(Kelmod({"check", mod.root.string()}).status, 0);
  EXPECT_EQ(Kelmod({"check", mod.root.string(), "--strict"}).status, 1);
}

TEST(KelmodCheck, ControlBytesOfAModFileNeverReachTheTerminal) {
  SampleMod mod;
  // The file is read whole and written back with one line added, so the existing indices stay
  // valid and the new label is the single fault.
  std::string ini = tooltest::ReadText(mod / (std::string(kBase) + "pelormdl.ini"));
  ini += "500=bad\x1b[2Jlabel\x07\n";
  tooltest::WriteText(mod / (std::string(kBase) + "pelormdl.ini"), ini);
  const auto run = Kelmod({"check", mod.root.string()});
  // No model file defines the label of index 500, which makes it an error and brings the label's
  // text into the output.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find('\x07'), std::string::npos);
  // The bytes must show up as visible text, a backslash, an x and two upper-case hex digits,
  // rather than being dropped.
  EXPECT_NE(run.out.find("bad\\x1B[2Jlabel\\x07"), std::string::npos) << run.out;
}

TEST(KelmodCheck, FoldersNamedWithOtherLetterCaseAreFoundAsOnWindows) {
  SampleMod mod;
  // One folder and one file are renamed. Where the file system tells letter case apart, opening
  // the usual names would miss both.
  std::filesystem::rename(mod / "system/pelormdl", mod / "system/PelorMdl");
  std::filesystem::rename(mod / "system/pelormtn/Animation List.ini", mod / "system/pelormtn/animation list.INI");
  const auto run = Kelmod({"check", mod.root.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ParseJson(run.out)["result"]["errors"].number, 0);
}

TEST(KelmodCheck, MalformedNumberNamesFileSectionKeyValueAndStopsBeforeThePatches) {
  SampleMod mod;
  // The search text starts at the header [40] and runs to the faulty value, so that this section
  // is changed and not another with the same settings.
  Replace(mod / (std::string(kMotions) + "Animation List.ini"),
          "[40]\nAnimation=pelor_motion_004\nModel=0\nProperty=5\nNextAnimation=0\nTransitionSpeed=0.25",
          "[40]\nAnimation=pelor_motion_004\nModel=0\nProperty=5\nNextAnimation=0\nTransitionSpeed=fast");
  const Json report = ParseJson(Kelmod({"check", mod.root.string(), "--json"}).out);
  ASSERT_EQ(report["numberErrors"].items.size(), 1u);
  const Json& e = report["numberErrors"][0];
  EXPECT_NE(e["file"].text.find("pelormtn/Animation List.ini"), std::string::npos) << e["file"].text;
  EXPECT_EQ(e["section"].text, "40");
  EXPECT_EQ(e["key"].text, "TransitionSpeed");
  EXPECT_EQ(e["value"].text, "fast");
  // This is the wording of the exception that std::stof throws in Microsoft's C++ library, which
  // is what the module would meet on Windows.
  EXPECT_EQ(e["error"].text, "invalid stof argument");
  EXPECT_TRUE(e["stopsStartup"].boolean);
  EXPECT_EQ(report["result"]["stoppedAt"].text, "character animation list");
  EXPECT_FALSE(report["result"]["patchesWritten"].boolean);
  // The metal list is not reached, yet still read so its faults would show in the same run.
  EXPECT_FALSE(report["animationLists"][1]["reached"].boolean);
  EXPECT_EQ(report["animationLists"][1]["entries"].items.size(), 147u);
  EXPECT_EQ(ProblemCodes(report).front(), "startup-stops");
  // The expected line is looked up in the edited file, so the test keeps working when the sample
  // list gains or loses lines.
  EXPECT_EQ(report["problems"][0]["line"].number, tooltest::LineOf(mod / (std::string(kMotions) + "Animation List.ini"),
                                                                     "TransitionSpeed=fast"));
}

// One config.ini with a single questionable line and the problem it must cause. A case that leaves
// out status expects 1 and an error; 0 stands for a warning.
struct ConfigCase {
  const char* name;
  const char* config;
  const char* reason;      // a piece of the reason
  // An empty string says that the report must offer no suggestion, since the comparison is for
  // equality.
  const char* suggestion;  // exactly
  int status = 1;
};

// Severity depends on the outcome. Model=dravik falls back to Pelor, which is not what was meant,
// so it is an error. Model=pelor falls back to Pelor as well, which is what was meant, so it is a
// warning with status 0.
const ConfigCase kConfigCases[] = {
    {"AfterSectionHeader", "[Settings]\nOutfit=Halloween\n", "stands after the section header [Settings]",
     "Outfit=Halloween (moved above the first section header)"},
    {"SpaceAroundEquals", "Outfit = Halloween\n", "with the blank before the '='", "Outfit=Halloween"},
    {"ValueLetterCase", "Outfit=halloween\n", "the value \"halloween\" is in no table, so the module uses Normal",
     "Outfit=Halloween"},
    {"ValueTypo", "Outfit=Chirstmas\n", "is in no table", "Outfit=Christmas"},
    {"UnknownKey", "Outfits=Trial\n", "the module reads no key \"Outfits\"", "Outfit=Trial"},
    {"KeyLetterCase", "model=Dravik\n", "the module reads no key \"model\"", "Model=Dravik"},
    {"ModelLetterCase", "Model=dravik\n", "is in no table, so the module uses Pelor", "Model=Dravik"},
    {"JiggleYes", "EnableChestJiggle=yes\n", "so the module uses false", "EnableChestJiggle=true"},
    {"GivenTwice", "Outfit=Trial\nOutfit=Merla\n", "given again on line 2", "", 0},
    {"TrailingBlank", "Outfit=Trial \n", "blanks after a value stay part of it", "Outfit=Trial"},
    {"DefaultInOtherCase", "Model=pelor\n", "so the module uses Pelor", "Model=Pelor", 0},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConfigCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class KelmodConfig : public testing::TestWithParam<ConfigCase> {};

TEST_P(KelmodConfig, IgnoredLineIsNamedWithWhatWasMeant) {
  SampleMod mod;
  tooltest::WriteText(mod / "config.ini", GetParam().config);
  const auto run = Kelmod({"check", mod.root.string(), "--json"});
  EXPECT_EQ(run.status, GetParam().status) << run.out;
  const Json report = ParseJson(run.out);
  // Holds pointers into report, so report must outlive it. Problems of other files are passed
  // over, but config.ini must have exactly one.
  std::vector<const Json*> config;
  for (const Json& p : report["problems"].items)
    if (p["file"].text == "config.ini") config.push_back(&p);
  ASSERT_EQ(config.size(), 1u) << run.out;
  EXPECT_NE((*config[0])["message"].text.find(GetParam().reason), std::string::npos) << (*config[0])["message"].text;
  EXPECT_EQ((*config[0])["suggestion"].text, GetParam().suggestion);
  EXPECT_EQ((*config[0])["severity"].text, GetParam().status ? "error" : "warning");
  // Lines count from 1, so a number above 0 shows that the problem was given a place in the file.
  EXPECT_GT((*config[0])["line"].number, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, KelmodConfig, testing::ValuesIn(kConfigCases),
                         [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(KelmodCheck, ConfigWithOnlyAcceptedLinesIsQuiet) {
  SampleMod mod;
  // Each line borders on a fault from the table above: a blank inside a value, TRUE in capitals
  // where yes is refused, and a section header that does no harm because no key follows it.
  tooltest::WriteText(mod / "config.ini", "; comment\nOutfit=Orbisline Alternate\nModel=Iva\nEnableChestJiggle=TRUE\n\n[Notes]\n");
  const auto run = Kelmod({"check", mod.root.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.out;
  const Json report = ParseJson(run.out);
  EXPECT_EQ(report["config"]["outfit"]["outfitId"].number, 3);
  EXPECT_EQ(report["config"]["model"]["characterSet"].number, 2);
  EXPECT_TRUE(report["config"]["chestJiggle"].boolean);
  EXPECT_TRUE(report["problems"].items.empty()) << run.out;
}

TEST(KelmodCheck, JsonCarriesAnyBytesOfALabelEscaped) {
  SampleMod mod;
  // A label with a quote, a backslash (escaped for the INI reader), a tab and a byte that is not UTF-8.
  std::string ini = tooltest::ReadText(mod / (std::string(kBase) + "pelormdl.ini"));
  // The C++ literal puts two backslashes into the file, and the INI reader turns them into one.
  ini += "500=odd\"label\\\\x\ty\xff\n";
  tooltest::WriteText(mod / (std::string(kBase) + "pelormdl.ini"), ini);
  const auto run = Kelmod({"check", mod.root.string(), "--json"});
  EXPECT_EQ(run.status, 1);
  const Json report = ParseJson(run.out);
  ASSERT_EQ(report["nodeIndexMap"]["undefinedLabels"].items.size(), 1u);
  // The byte 0xFF comes back as the character with that number, U+00FF, which UTF-8 writes as the
  // two bytes C3 BF.
  EXPECT_EQ(report["nodeIndexMap"]["undefinedLabels"][0].text, "odd\"label\\x\ty\xc3\xbf");
}

TEST(KelmodCheck, UsageErrorsExitTwoWithAClearMessage) {
  SampleMod mod;
  // This folder exists but is empty, which separates "is not a mod folder" from the "no such
  // folder" of a path that was not created.
  const std::filesystem::path notMod = mod.folder.Path() / "empty";
  std::filesystem::create_directories(notMod);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Option values are matched exactly: halloween and dravik in small letters are refused, and the
  // message lists the accepted spellings.
  const Case cases[] = {
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"check"}, "MODFOLDER is required"},
      {{"check", (mod.folder.Path() / "nowhere").string()}, "no such folder"},
      {{"check", (mod / "config.ini").string()}, "is a file, not a mod folder"},
      {{"check", notMod.string()}, "is not a mod folder"},
      {{"check", mod.root.string(), "--outfit"}, "--outfit"},
      {{"check", mod.root.string(), "--colour"}, "--colour"},
      {{"check", mod.root.string(), "--outfit", "halloween"}, "Orbisline Alternate,Halloween,Christmas"},
      {{"check", mod.root.string(), "--model=dravik"}, "{Pelor,Dravik,Iva}"},
      {{"inspect", (mod.folder.Path() / "nowhere.kelmdl").string()}, "no such file"},
      {{"generate-sample", "x", "--size", "huge"}, "huge not in {small,full}"},
      {{"generate-sample", mod.root.string()}, "is not empty; give --force"},
  };
  for (const Case& c : cases) {
    const auto run = Kelmod(c.args);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    // One line and a hint, not the whole help.
    EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
  }
  // The same options with accepted values pass, so the refusals above were about the values. It
  // also shows that the refused commands left the mod able to load.
  EXPECT_EQ(Kelmod({"check", mod.root.string(), "--outfit=Halloween", "--model=Dravik"}).status, 0);
  // The same folder was refused in the last case for not being empty, so --force is what makes the
  // difference.
  EXPECT_EQ(Kelmod({"generate-sample", mod.root.string(), "--force"}).status, 0);
}

TEST(KelmodCheck, EveryCommandHasHelp) {
  for (const char* command : {"check", "inspect", "generate-sample"}) {
    const auto run = Kelmod({command, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(std::string("Usage: kelmod ") + command), std::string::npos) << run.out;
  }
  const auto run = Kelmod({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("generate-sample"), std::string::npos);
  const auto version = Kelmod({"--version"});
  EXPECT_EQ(version.status, 0);
  // Compared for equality, so nothing else may be printed, not even an extra line end. The leading
  // std::string makes each + a string concatenation instead of an addition of pointers.
  EXPECT_EQ(version.out, std::string("kelmod ") + KEL_VERSION + " (KelPelorMod.dll " + KEL_VERSION + ")\n");
}

}  // namespace
