// kelmod check on the sample mod and on copies of it with one fault each.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tool_runner.h"
#include "writers/bytes.h"
#include "writers/model_writer.h"

namespace {

using tooltest::Json;
using tooltest::Kelmod;
using tooltest::ParseJson;
using tooltest::Replace;
using tooltest::SampleMod;

const char kBase[] = "system/pelormdl/";
const char kMotions[] = "system/pelormtn/";

// The kinds of the report's problems, in order.
std::vector<std::string> ProblemKinds(const Json& report) {
  std::vector<std::string> kinds;
  for (const Json& p : report["problems"].items) kinds.push_back(p["kind"].text);
  return kinds;
}

TEST(KelmodCheck, SampleModLoadsCompletely) {
  SampleMod mod;
  const auto run = Kelmod({"check", mod.root.string()});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Result: OK, the mod would load completely."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Start-up: runs to the end and writes the host patches."), std::string::npos);
  EXPECT_NE(run.out.find("child: 1 chunk (41x360)"), std::string::npos) << "the main jiggle part's layout is shown";
}

TEST(KelmodCheck, SampleModJsonDescribesEverythingLoaded) {
  SampleMod mod;
  const auto run = Kelmod({"check", mod.root.string(), "--json"});
  ASSERT_EQ(run.status, 0) << run.out;
  const Json report = ParseJson(run.out);
  EXPECT_TRUE(report["result"]["loadsCompletely"].boolean);
  EXPECT_TRUE(report["result"]["patchesWritten"].boolean);
  EXPECT_EQ(report["config"]["outfit"]["value"].text, "Normal");
  EXPECT_EQ(report["config"]["model"]["characterSet"].number, 0);
  EXPECT_TRUE(report["config"]["chestJiggle"].boolean);

  const Json& folders = report["modelFolders"];
  ASSERT_EQ(folders.items.size(), 1u) << "outfit Normal has no outfit folder";
  EXPECT_EQ(folders[0]["role"].text, "base");
  EXPECT_EQ(folders[0]["files"].items.size(), 18u);
  for (const Json& f : folders[0]["files"].items) EXPECT_TRUE(f["loaded"].boolean) << f["path"].text;

  const Json& lists = report["animationLists"];
  ASSERT_EQ(lists.items.size(), 2u);
  EXPECT_EQ(lists[0]["table"].text, "character");
  EXPECT_EQ(lists[1]["table"].text, "metal");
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
}

TEST(KelmodCheck, EveryOutfitAndCharacterOfTheSampleLoads) {
  SampleMod mod;
  for (const char* outfit : {"Normal", "Alternate", "Orbisline", "Orbisline Alternate", "Halloween", "Christmas", "Trial",
                             "Merla", "Iva"})
    for (const char* model : {"Pelor", "Dravik", "Iva"}) {
      const auto run = Kelmod({"check", mod.root.string(), "--outfit", outfit, "--model", model, "--json"});
      EXPECT_EQ(run.status, 0) << outfit << "/" << model << "\n" << run.out;
      const Json report = ParseJson(run.out);
      EXPECT_EQ(report["config"]["outfit"]["source"].text, "command line");
      // Outfits other than 0 and 2 read a second folder; the redirections ask for archives the sample has.
      for (const Json& t : report["textureRedirections"]["entries"].items) EXPECT_TRUE(t["exists"].boolean);
    }
}

struct Fault {
  const char* name;
  std::function<void(const SampleMod&)> make;
  const char* kind;     // the problem kind the report must carry
  const char* message;  // and a piece of its text
};

writers::Bytes SmallModel() {
  writers::ModelFileWriter w(writers::ModelFormat::Chunk);
  const auto node = w.AddNode();
  w.AddLabel(node, "extra_node");
  return w.Build();
}

const Fault kFaults[] = {
    {"BadHeader",
     [](const SampleMod& m) { tooltest::WriteText(m / (std::string(kBase) + "broken.kelmdl"), "NOT A MODEL FILE AT ALL"); },
     "model-file-not-loaded", "broken.kelmdl is not loaded: bad header"},
    {"RootOffsetOutOfRange",
     [](const SampleMod& m) {
       writers::Bytes file = SmallModel();
       writers::SetU32(file, writers::kRootOffsetField, 0x00100000);
       writers::WriteFileBytes(m / (std::string(kBase) + "far.kelmdl"), file);
     },
     "model-file-not-loaded", "far.kelmdl is not loaded: root offset 0x100000 outside the data block"},
    {"LabelNoFileDefines",
     [](const SampleMod& m) { Replace(m / (std::string(kBase) + "pelormdl.ini"), "23=pelor_head", "23=pelor_hed"); },
     "label-undefined", "no loaded model file defines the label \"pelor_hed\""},
    {"NeededNodeMissing",
     [](const SampleMod& m) { Replace(m / (std::string(kBase) + "pelormdl.ini"), "21=pelor_tail_base\n", ""); },
     "needed-node-missing", "node 21 (Pelor: parent of the main jiggle part) is not in the node index map"},
    {"MainParentWithoutChild",
     [](const SampleMod& m) { Replace(m / (std::string(kBase) + "pelormdl.ini"), "21=pelor_tail_base", "21=pelor_head"); },
     "needed-node-incomplete", "has no child, which the jiggle set-up takes"},
    {"MainPartOfSeveralChunks",
     [](const SampleMod& m) { Replace(m / (std::string(kBase) + "pelormdl.ini"), "21=pelor_tail_base", "21=pelor_torso"); },
     "needed-node-incomplete", "the main jiggle part needs a single type-41 chunk"},
    {"ChestParentWithoutGrandchild",
     [](const SampleMod& m) { Replace(m / (std::string(kBase) + "pelormdl.ini"), "2=pelor_torso", "2=pelor_tail_base"); },
     "needed-node-incomplete", "has no child, which the inner chest jiggle takes"},
    {"AttachmentPairHalf",
     [](const SampleMod& m) { Replace(m / (std::string(kBase) + "pelormdl.ini"), "13=pelor_glove_r\n", ""); },
     "attachment-incomplete", "node 14 is present but 13 is absent"},
    {"MalformedNodeIndexKey",
     [](const SampleMod& m) { Replace(m / (std::string(kBase) + "pelormdl.ini"), "23=pelor_head", "x23=pelor_head"); },
     "startup-stops", "start-up stops at the node index map"},
    {"MalformedAnimationNumber",
     [](const SampleMod& m) {
       Replace(m / (std::string(kMotions) + "Animation List.ini"), "[3]\nAnimation=pelor_motion_003\nModel=0\nProperty=3",
               "[3]\nAnimation=pelor_motion_003\nModel=0\nProperty=three");
     },
     "startup-stops", "invalid stoll argument"},
    {"MotionFileMissing",
     [](const SampleMod& m) { std::filesystem::remove(m / (std::string(kMotions) + "pelor_motion_005.zoanim")); },
     "motion-not-loaded", "character animation 5: "},
    {"MotionFileBroken",
     [](const SampleMod& m) { tooltest::WriteText(m / (std::string(kMotions) + "pelor_motion_007.zoanim"), "ZOANIM"); },
     "motion-not-loaded", "pelor_motion_007.zoanim is not loaded: bad header"},
    {"AnimationListMissing",
     [](const SampleMod& m) { std::filesystem::remove(m / "system/metalpelormtn/Animation List.ini"); },
     "animation-list-missing", "every metal animation is left without a motion"},
    {"AnimationModelIndexUnknown",
     [](const SampleMod& m) {
       Replace(m / (std::string(kMotions) + "Animation List.ini"), "[9]\nAnimation=pelor_motion_009\nModel=0",
               "[9]\nAnimation=pelor_motion_009\nModel=77777");
     },
     "animation-node-missing", "character animation 9: Model 77777 is not in the node index map"},
    {"TextureArchiveMissing",
     [](const SampleMod& m) {
       Replace(m / "config.ini", "Outfit=Normal", "Outfit=Alternate");
       std::filesystem::remove(m / "system/pelor_alt.pvm");
     },
     "texture-archive-missing", "system\\pelor_alt.pvm for system\\pelor.pvm is not in the mod folder"},
    {"BaseFolderWithoutModels",
     [](const SampleMod& m) {
       for (const auto& e : std::filesystem::directory_iterator(m / kBase))
         if (e.path().extension() == ".kelmdl") std::filesystem::remove(e.path());
     },
     "base-folder-empty", "holds no .kelmdl file: start-up ends here and the game runs unchanged"},
};

// Test listings show the case's name instead of its bytes.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class KelmodCheckFault : public testing::TestWithParam<Fault> {};

TEST_P(KelmodCheckFault, ExitsOneAndNamesTheFault) {
  SampleMod mod;
  GetParam().make(mod);
  const auto text = Kelmod({"check", mod.root.string()});
  EXPECT_EQ(text.status, 1) << text.out;
  EXPECT_NE(text.out.find(std::string("[") + GetParam().kind + "]"), std::string::npos) << text.out;

  const auto json = Kelmod({"check", mod.root.string(), "--json"});
  EXPECT_EQ(json.status, 1);
  const Json report = ParseJson(json.out);
  EXPECT_FALSE(report["result"]["loadsCompletely"].boolean);
  bool named = false;
  for (const Json& p : report["problems"].items)
    named = named || (p["kind"].text == GetParam().kind && p["message"].text.find(GetParam().message) != std::string::npos);
  EXPECT_TRUE(named) << "no problem " << GetParam().kind << " with \"" << GetParam().message << "\" in\n" << json.out;
}

INSTANTIATE_TEST_SUITE_P(Faults, KelmodCheckFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST(KelmodCheck, MalformedNumberNamesFileSectionKeyValueAndStopsBeforeThePatches) {
  SampleMod mod;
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
  EXPECT_EQ(e["error"].text, "invalid stof argument");
  EXPECT_TRUE(e["stopsStartup"].boolean);
  EXPECT_EQ(report["result"]["stoppedAt"].text, "character animation list");
  EXPECT_FALSE(report["result"]["patchesWritten"].boolean);
  // The metal list is not reached, yet still read so its faults would show in the same run.
  EXPECT_FALSE(report["animationLists"][1]["reached"].boolean);
  EXPECT_EQ(report["animationLists"][1]["entries"].items.size(), 147u);
  EXPECT_EQ(ProblemKinds(report).back(), "startup-stops");
}

struct ConfigCase {
  const char* name;
  const char* config;
  const char* reason;      // a piece of the reason
  const char* suggestion;  // exactly
};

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
    {"GivenTwice", "Outfit=Trial\nOutfit=Merla\n", "given again on line 2", ""},
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class KelmodConfig : public testing::TestWithParam<ConfigCase> {};

TEST_P(KelmodConfig, IgnoredLineIsNamedWithWhatWasMeant) {
  SampleMod mod;
  tooltest::WriteText(mod / "config.ini", GetParam().config);
  const auto run = Kelmod({"check", mod.root.string(), "--json"});
  EXPECT_EQ(run.status, 1) << run.out;
  const Json report = ParseJson(run.out);
  const Json& ignored = report["config"]["ignoredLines"];
  ASSERT_EQ(ignored.items.size(), 1u) << run.out;
  EXPECT_NE(ignored[0]["reason"].text.find(GetParam().reason), std::string::npos) << ignored[0]["reason"].text;
  EXPECT_EQ(ignored[0]["suggestion"].text, GetParam().suggestion);
  EXPECT_EQ(ProblemKinds(report), std::vector<std::string>{"config-line-ignored"});
}

INSTANTIATE_TEST_SUITE_P(Lines, KelmodConfig, testing::ValuesIn(kConfigCases),
                         [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(KelmodCheck, ConfigWithOnlyAcceptedLinesIsQuiet) {
  SampleMod mod;
  tooltest::WriteText(mod / "config.ini", "; comment\nOutfit=Orbisline Alternate\nModel=Iva\nEnableChestJiggle=TRUE\n\n[Notes]\n");
  const auto run = Kelmod({"check", mod.root.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.out;
  const Json report = ParseJson(run.out);
  EXPECT_EQ(report["config"]["outfit"]["outfitId"].number, 3);
  EXPECT_EQ(report["config"]["model"]["characterSet"].number, 2);
  EXPECT_TRUE(report["config"]["chestJiggle"].boolean);
  EXPECT_TRUE(report["config"]["ignoredLines"].items.empty());
}

TEST(KelmodCheck, JsonCarriesAnyBytesOfALabelEscaped) {
  SampleMod mod;
  // A label with a quote, a backslash (escaped for the INI reader), a tab and a byte that is not UTF-8.
  std::string ini = tooltest::ReadText(mod / (std::string(kBase) + "pelormdl.ini"));
  ini += "500=odd\"label\\\\x\ty\xff\n";
  tooltest::WriteText(mod / (std::string(kBase) + "pelormdl.ini"), ini);
  const auto run = Kelmod({"check", mod.root.string(), "--json"});
  EXPECT_EQ(run.status, 1);
  const Json report = ParseJson(run.out);
  ASSERT_EQ(report["nodeIndexMap"]["undefinedLabels"].items.size(), 1u);
  EXPECT_EQ(report["nodeIndexMap"]["undefinedLabels"][0].text, "odd\"label\\x\ty\xc3\xbf");
}

TEST(KelmodCheck, UsageErrorsExitTwoWithAClearMessage) {
  SampleMod mod;
  const std::filesystem::path notMod = mod.folder.Path() / "empty";
  std::filesystem::create_directories(notMod);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"check"}, "check takes one mod folder"},
      {{"check", (mod.folder.Path() / "nowhere").string()}, "no such folder"},
      {{"check", (mod / "config.ini").string()}, "is a file, not a mod folder"},
      {{"check", notMod.string()}, "is not a mod folder"},
      {{"check", mod.root.string(), "--outfit"}, "--outfit needs a value"},
      {{"check", mod.root.string(), "--colour"}, "unknown option --colour"},
      {{"inspect", (mod.folder.Path() / "nowhere.kelmdl").string()}, "no such file"},
      {{"generate-sample", "x", "--size", "huge"}, "--size is small or full"},
  };
  for (const Case& c : cases) {
    const auto run = Kelmod(c.args);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
}

TEST(KelmodCheck, EveryCommandHasHelp) {
  for (const char* command : {"check", "inspect", "generate-sample"}) {
    const auto run = Kelmod({command, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(std::string("usage: kelmod ") + command, 0), 0u) << run.out;
  }
  const auto run = Kelmod({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("generate-sample OUTDIR"), std::string::npos);
}

}  // namespace
