/*
 * Runs Init on a mod folder built in a temporary place with a simulated loader, then checks what
 * start-up left behind: the module's globals, the redirections and debug lines the host received,
 * and the patch sites. A test writes its files first and calls RunInit after that. Tests with
 * several rows call SetUp again for each row, which resets the host and the module state but keeps
 * the files in the folder. Start-up either writes all seven patches or leaves the host code as it
 * was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/animation_tables.h"
#include "assets/model_registry.h"
#include "entry/init.h"
#include "entry/module_state.h"
#include "host_patches.h"
#include "jiggle/jiggle_tuning.h"
#include "platform/platform.h"
#include "selection/selection.h"
#include "simhost/sim_host.h"
#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/temp_folder.h"

namespace {

// Also counted into the line lengths of the buffer test, so it must match the printed text to the
// character.
constexpr char kFailurePrefix[] = "The KEL Pelor mod stopped loading: ";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// gtest makes a new fixture object for each test, so every test has its own folder; the rows
// inside one test share it.
class InitTest : public testing::Test {
 protected:
  // Called again by tests that loop over rows. It does not touch mod_, so a file written for one
  // row is still there for the next unless it is overwritten.
  void SetUp() override {
    ASSERT_TRUE(sim::Reset());
    ResetModuleStateForTests();
  }

  // A file the model reader cannot load still counts for the folder search.
  void AddModelFile(const char* folder) { mod_.Write(std::string(folder) + "/body.kelmdl", writers::Bytes{1, 2, 3, 4}); }
  // Writes to the same name each time, so the configuration of a row takes the place of the one
  // before.
  void WriteConfig(const std::string& text) { mod_.WriteText("config.ini", text); }

  void RunInit(std::int32_t version) {
    sim::FakeLoaderServices* loader = sim::MakeLoader(version);
    // Held in a local so that the pointer from c_str() stays valid for the whole of Init.
    const std::string modPath = mod_.ModFolder();
    Init(modPath.c_str(), reinterpret_cast<const LoaderServices*>(loader));
  }

  // Copies the host's records into string pairs, so that comparing two lists checks sources,
  // replacements and order by text.
  static Pairs Redirections() {
    Pairs pairs;
    for (const sim::Redirection& r : sim::State().redirections) pairs.emplace_back(r.source, r.replacement);
    return pairs;
  }

  writers::TempFolder mod_;
};

TEST_F(InitTest, NoConfigLoadsDefaultsAndPatchesEverything) {
  AddModelFile("system/pelormdl");
  // The counters are compared as differences, because earlier tests in the same process may have
  // raised them.
  const PlatformCallCounts before = PlatformCalls();
  RunInit(6);
  EXPECT_EQ(OutfitId, 0);
  EXPECT_EQ(CharacterSet, 0);
  EXPECT_FALSE(ChestJiggleEnabled);
  EXPECT_TRUE(sim::State().redirections.empty());
  EXPECT_TRUE(sim::State().debugLines.empty());
  EXPECT_EQ(entry_test::PatchMismatch(), "");
  EXPECT_EQ(PlatformCalls().getCurrentProcess - before.getCurrentProcess, 1);
  EXPECT_EQ(PlatformCalls().writeProcessMemory - before.writeProcessMemory, 7);
  // The patch site at 0x49AB47 is 10 bytes long, and 0x49AB47 + 10 = 0x49AB51, the first host
  // address after it.
  EXPECT_EQ(AnimationTablePatchReturn, 0x49AB51u);
}

TEST_F(InitTest, OldLoaderWarnsAndRequestsNoRedirection) {
  // Trial takes its models from pelormdl_ol, so that is the folder that needs a file here.
  AddModelFile("system/pelormdl_ol");
  WriteConfig("Model=Dravik\nOutfit=Trial\n");
  // One version below the required 6. This configuration would request four redirections with
  // version 6; here none is made, yet the configuration is still applied and the patches are still
  // written.
  RunInit(5);
  ASSERT_EQ(sim::State().debugLines.size(), 1u);
  EXPECT_EQ(sim::State().debugLines[0],
            "The KEL Pelor mod requires the mod loader's API version to be at least 6, it is currently 5. Some "
            "features will not work.\n");
  EXPECT_TRUE(sim::State().redirections.empty());
  EXPECT_EQ(OutfitId, 6);
  EXPECT_EQ(CharacterSet, 1);
  EXPECT_EQ(entry_test::PatchMismatch(), "");
}

TEST_F(InitTest, RedirectionsInListOrder) {
  struct Case {
    const char* config;
    Pairs expected;
  };
  // The lists are compared in order. Model and outfit both contribute: Orbisline alone redirects
  // only the metal texture file, while Dravik with Trial redirects four files.
  const Case cases[] = {
      {"Model=Dravik\nOutfit=Trial\n",
       {{"system\\pelor.pvm", "system\\ombrix.pvm"},
        {"system\\pel_eff.pvm", "system\\dr_eff.pvm"},
        {"system\\superpelor.pvm", "system\\sdravik_ol.pvm"},
        {"system\\metalpelor.pvm", "system\\metalpelor_ol.pvm"}}},
      {"Outfit=Merla\n",
       {{"system\\pelor.pvm", "system\\pelor_ml.pvm"}, {"system\\metalpelor.pvm", "system\\metalpelor_ml.pvm"}}},
      {"Outfit=Orbisline\n", {{"system\\metalpelor.pvm", "system\\metalpelor_ol.pvm"}}},
      {"Model=Iva\nOutfit=Iva\n",
       {{"system\\pelor.pvm", "system\\siva.pvm"}, {"system\\pel_eff.pvm", "system\\siva_eff.pvm"}}},
      {"Model=Pelor\nOutfit=Normal\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    SetUp();
    // The outfit decides which of the two base folders is searched, and an empty one ends start-up
    // before any redirection, so both get a file.
    AddModelFile("system/pelormdl");
    AddModelFile("system/pelormdl_ol");
    WriteConfig(c.config);
    RunInit(6);
    EXPECT_EQ(Redirections(), c.expected);
    EXPECT_EQ(entry_test::PatchMismatch(), "");
  }
}

TEST_F(InitTest, ConfigurationIsReadExactly) {
  struct Case {
    const char* config;
    int outfit;
    int characterSet;
    bool chestJiggle;
  };
  // Outfit and model names must match in case, so "halloween" and "dravik" leave the defaults. The
  // jiggle switch accepts both "TRUE" and "true", but not "1" or "yes", and a value in another
  // section does not override it.
  const Case cases[] = {
      {"Outfit=Halloween\n", 4, 0, false},
      {"[Settings]\nOutfit=Halloween\n", 0, 0, false},  // not in the unnamed section
      {"Outfit = Halloween\n", 0, 0, false},            // the key read is "Outfit "
      {"Outfit=halloween\n", 0, 0, false},
      {"Model=Iva\nOutfit=Iva\n", 8, 2, false},
      {"Model=dravik\n", 0, 0, false},
      {"EnableChestJiggle=TRUE\n", 0, 0, true},
      {"EnableChestJiggle=true\n[Other]\nEnableChestJiggle=false\n", 0, 0, true},
      {"EnableChestJiggle=1\n", 0, 0, false},
      {"EnableChestJiggle=yes\n", 0, 0, false},
      {"\xEF\xBB\xBFOutfit=Trial\n", 0, 0, false},  // a byte-order mark makes the key another one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    SetUp();
    AddModelFile("system/pelormdl");
    AddModelFile("system/pelormdl_ol");
    WriteConfig(c.config);
    RunInit(6);
    EXPECT_EQ(OutfitId, c.outfit);
    EXPECT_EQ(CharacterSet, c.characterSet);
    EXPECT_EQ(ChestJiggleEnabled, c.chestJiggle);
    EXPECT_EQ(entry_test::PatchMismatch(), "");
  }
}

// Tuning sections set the jiggle tuning in force; a value that does not read keeps its key's built-in
// value and costs nothing else: no message, every patch written.
TEST_F(InitTest, JiggleTuningSlipsNeverStopStartUp) {
  AddModelFile("system/pelormdl");
  // Holds three slips: a phase step that is no number, a box whose first corner is greater than
  // its second, and a section name that is not known. Valid keys stand next to the first two.
  WriteConfig("EnableChestJiggle=true\n[MainJiggle]\nDecay=0.05\nPhaseStep=lots\n[ChestJiggle]\n"
              "TipBox=(1, 1, 1) (0, 0, 0)\nMaxAmplitude=0.5\n[NoSuchPart]\nDecay=2\n");
  RunInit(6);
  EXPECT_TRUE(ChestJiggleEnabled);
  EXPECT_TRUE(sim::State().debugLines.empty());
  EXPECT_EQ(entry_test::PatchMismatch(), "");
  const JiggleTuning& inForce = JiggleTuningInForce();
  const JiggleTuning& builtIn = BuiltInJiggleTuning();
  // The key gives the loss and the field holds what remains: 1 - 0.05 = 0.95. It is applied
  // although PhaseStep in the same section is rejected.
  EXPECT_EQ(inForce.main.keep, 0.95f);
  EXPECT_EQ(inForce.main.phaseStep, builtIn.main.phaseStep);
  EXPECT_EQ(inForce.chest.maxAmplitude, 0.5f);
  // Compared byte for byte: the reversed box is dropped as a whole, with no corner taken over.
  EXPECT_EQ(std::memcmp(&inForce.chest.tipBox, &builtIn.chest.tipBox, sizeof(JiggleBox)), 0);
  // The [MainJiggle] section changes only the main tuning, not the separate one for Dravik.
  EXPECT_EQ(std::memcmp(&inForce.mainDravik, &builtIn.mainDravik, sizeof(JiggleChainTuning)), 0);
}

// The outfit chooses the base folder; without model files there start-up ends with the host as it was.
TEST_F(InitTest, EmptyBaseFolderEndsStartUpSilently) {
  AddModelFile("system/pelormdl");       // the wrong base folder for this outfit
  AddModelFile("system/pelormdl_trial");  // an outfit folder alone is not enough
  // The right base folder for Trial exists but holds no model file, so it is the missing files and
  // not a missing folder that end start-up.
  mod_.MakeFolder("system/pelormdl_ol");
  // Would set property 3 on entry 0 if the animation lists were still read; the check for 0 below
  // shows that they are not.
  mod_.WriteText("system/pelormtn/Animation List.ini", "[0]\nProperty=3\n");
  WriteConfig("Outfit=Trial\nModel=Dravik\nEnableChestJiggle=true\n");
  const PlatformCallCounts before = PlatformCalls();
  RunInit(6);
  // The outfit is already set because it is needed to choose the folder. The model and the jiggle
  // switch still have their defaults, although the configuration sets both, so they are applied
  // only after the search.
  EXPECT_EQ(OutfitId, 6);
  EXPECT_EQ(CharacterSet, 0);
  EXPECT_FALSE(ChestJiggleEnabled);
  EXPECT_TRUE(sim::State().redirections.empty());
  EXPECT_TRUE(sim::State().debugLines.empty());
  EXPECT_EQ(CharacterAnimationTable.entries[0].property, 0);
  EXPECT_TRUE(entry_test::HostCodeUnchanged());
  // Comparing bytes alone would miss a write that put back the same bytes, so the number of writes
  // is checked too.
  EXPECT_EQ(PlatformCalls().writeProcessMemory, before.writeProcessMemory);
}

TEST_F(InitTest, TablesComeFromTheCharacterAndMetalFolders) {
  AddModelFile("system/pelormdl");
  // Each list gives entry 0 another property, so the value found tells which folder was read. With
  // Dravik it must be the 2 from ombrixmtn and not this 3.
  mod_.WriteText("system/pelormtn/Animation List.ini", "[0]\nProperty=3\n");
  mod_.WriteText("system/ombrixmtn/Animation List.ini", "[0]\nProperty=2\n[7]\nNextAnimation=70000\n");
  mod_.WriteText("system/metalpelormtn/Animation List.ini", "[0]\nProperty=1\n");
  WriteConfig("Model=Dravik\n");
  RunInit(6);
  EXPECT_EQ(CharacterAnimationTable.entries[0].property, 2);
  // The field keeps the low 16 bits of the number: 70000 - 65536 = 4464.
  EXPECT_EQ(CharacterAnimationTable.entries[7].nextAnimation, 4464);
  EXPECT_EQ(MetalAnimationTable.entries[0].property, 1);
  EXPECT_EQ(entry_test::PatchMismatch(), "");
}

// One model file whose root node carries the given label.
writers::Bytes ModelWithNode(const char* label) {
  // Unlike the four bytes of AddModelFile, this builds a file that the reader can load, so it
  // shows up among the loaded files.
  writers::ModelFileWriter writer(writers::ModelFormat::Chunk);
  writer.AddLabel(writer.AddNode(), label);
  return writer.Build();
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size is checked first because the subtraction is unsigned and would wrap around for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(InitTest, OutfitChoosesTheModelFoldersInOrder) {
  struct Case {
    const char* outfit;
    std::vector<std::string> loaded;  // tails of the model file paths, in load order
  };
  // Halloween starts from pelormdl_ol and Alternate from pelormdl; the base folder is loaded first
  // and the outfit's own folder after it.
  const Case cases[] = {
      {"Orbisline", {"\\system\\pelormdl_ol\\a.kelmdl"}},
      {"Halloween", {"\\system\\pelormdl_ol\\a.kelmdl", "\\system\\pelormdl_h\\a.kelmdl"}},
      {"Alternate", {"\\system\\pelormdl\\a.kelmdl", "\\system\\pelormdl_alt\\a.kelmdl"}},
      {"Normal", {"\\system\\pelormdl\\a.kelmdl"}},
  };
  const char* folders[] = {"pelormdl", "pelormdl_ol", "pelormdl_h", "pelormdl_alt"};
  // Written once, before the loop, since SetUp keeps the folder. All four folders have a file, so
  // loading one too many would show in the count.
  for (const char* folder : folders) mod_.Write(std::string("system/") + folder + "/a.kelmdl", ModelWithNode("root"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outfit);
    SetUp();
    WriteConfig(std::string("Outfit=") + c.outfit + "\n");
    RunInit(6);
    const auto& files = LoadedModelFiles();
    // Stops the test on a wrong count, because the loop below indexes c.loaded by the number of
    // files.
    ASSERT_EQ(files.size(), c.loaded.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(EndsWith(files[i].path, c.loaded[i])) << files[i].path;
  }
}

// The outfit folder's node wins for a label both folders define, pelormdl.ini is read from the base
// folder, and the animation table is built after the node index map.
TEST_F(InitTest, StartUpConnectsModelsIndicesAndActions) {
  // Both folders use the same label on purpose, so the node found under index 7 tells which file
  // won.
  mod_.Write("system/pelormdl_ol/body.kelmdl", ModelWithNode("root"));
  mod_.Write("system/pelormdl_h/body.kelmdl", ModelWithNode("root"));
  mod_.WriteText("system/pelormdl_ol/pelormdl.ini", "7=root\n");
  mod_.WriteText("system/pelormdl_h/pelormdl.ini", "8=root\n");  // not the base folder: never read
  mod_.WriteText("system/pelormtn/Animation List.ini", "[0]\nModel=7\n");
  WriteConfig("Outfit=Halloween\n");
  RunInit(6);

  const auto& files = LoadedModelFiles();
  ASSERT_EQ(files.size(), 2u);
  ASSERT_EQ(files[1].file->addressesByLabel().count("root"), 1u);
  // files[1] is the file from pelormdl_h, as the outfit folder is loaded after the base folder.
  ModelNode* outfitRoot = static_cast<ModelNode*>(files[1].file->addressesByLabel().at("root"));
  EXPECT_EQ(FindNode(7), outfitRoot);
  EXPECT_EQ(FindNode(8), nullptr);
  ASSERT_NE(CharacterAnimationTable.entries[0].action, nullptr);
  // "Model=7" is resolved through the node index map, so the action can hold this node only if the
  // map was filled before the table was built.
  EXPECT_EQ(CharacterAnimationTable.entries[0].action->node, outfitRoot);
  // The list names entry 0 only, yet entry 146 holds the very same action, shared and not a copy.
  EXPECT_EQ(CharacterAnimationTable.entries[146].action, CharacterAnimationTable.entries[0].action);
  EXPECT_EQ(entry_test::PatchMismatch(), "");
}

// A malformed number ends start-up in its step: one line names the file and the error, printed with
// "%s" as the format, and no host byte changes.
TEST_F(InitTest, MalformedNumberIsReportedAndLeavesHostUnpatched) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    const char* namedFile;  // what the line must name
    const char* error;
    bool redirected;  // the redirections come before the animation lists
  };
  // 2147483648 is one more than the largest signed 32-bit number, which gives the range error
  // instead of the invalid one. Errors in the node index file come before the redirections, errors
  // in the animation lists after them.
  const Case cases[] = {
      {"node index", "system/pelormdl/pelormdl.ini", "abc=Body\n", "pelormdl.ini", "invalid stol argument", false},
      {"node index range", "system/pelormdl/pelormdl.ini", "2147483648=Body\n", "pelormdl.ini",
       "stol argument out of range", false},
      {"character list", "system/ombrixmtn/Animation List.ini", "[0]\nModel=x\n", "ombrixmtn", "invalid stoll argument",
       true},
      {"metal list", "system/metalpelormtn/Animation List.ini", "[0]\nTransitionSpeed=abc\n", "metalpelormtn",
       "invalid stof argument", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // A folder of its own for each row: a broken file left in the shared one would stop the
    // following rows in the wrong step. RunInit uses the shared folder, so Init is called directly
    // here.
    writers::TempFolder mod;
    mod.Write("system/pelormdl/body.kelmdl", writers::Bytes{1, 2, 3, 4});
    mod.WriteText(c.file, c.text);
    mod.WriteText("config.ini", "Model=Dravik\n");
    const PlatformCallCounts before = PlatformCalls();
    const std::string modPath = mod.ModFolder();
    Init(modPath.c_str(), reinterpret_cast<const LoaderServices*>(sim::MakeLoader(6)));

    ASSERT_EQ(sim::State().debugLines.size(), 1u);
    const std::string& line = sim::State().debugLines[0];
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(line.rfind(kFailurePrefix, 0), 0u) << line;
    EXPECT_NE(line.find(c.namedFile), std::string::npos) << line;
    EXPECT_NE(line.find(c.error), std::string::npos) << line;
    // The first line end is also the last character, so the message is exactly one line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    const auto prints = sim::CallsTo(0x401000);
    ASSERT_EQ(prints.size(), 1u);
    // The message goes in as an argument of "%s", so a percent sign in a path or key is not taken
    // as a format directive. The recorded argument is a 32-bit address and is turned back into a
    // pointer here.
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(prints[0].args[0])), "%s");

    EXPECT_TRUE(entry_test::HostCodeUnchanged());
    EXPECT_EQ(PlatformCalls().writeProcessMemory, before.writeProcessMemory);
    // Redirections requested before the failing step stay in place; a failure does not take them
    // back.
    EXPECT_EQ(!sim::State().redirections.empty(), c.redirected);
  }
}

// The failure line is formatted into a buffer of 1,024 bytes: a line that fits (up to 1,023
// characters with its line end) is printed whole; a longer one is cut to 1,022 characters and still
// ends with its line end.
TEST_F(InitTest, FailureLineAroundItsBufferKeepsItsLineEnd) {
  const std::string modPath = mod_.ModFolder();
  const std::string iniPath = modPath + "\\system\\pelormdl\\pelormdl.ini";
  // The fixed text around the key. The length of the temporary path varies from machine to
  // machine, and the key is sized to make up the difference.
  const std::string before = kFailurePrefix + iniPath + ": key \"";
  const std::string after = "\": invalid stol argument";
  AddModelFile("system/pelormdl");
  // 1023 characters and the terminating null just fill the 1,024 bytes, so 1023 is the last length
  // printed whole and 1024 the first one cut.
  for (const std::size_t length : {1022u, 1023u, 1024u, 1025u, 1100u}) {
    SCOPED_TRACE("line of " + std::to_string(length) + " characters with its line end");
    SetUp();
    // A key that is no number, long enough that the whole line has `length` characters.
    const std::string key = "x" + std::string(length - 1 - before.size() - after.size() - 1, 'k');
    ASSERT_LT(key.size() + 3, 1023u) << "the key's own line must fit the INI reader's line";
    mod_.WriteText("system/pelormdl/pelormdl.ini", key + "=Body\n");
    RunInit(6);
    const std::string whole = before + key + after + "\n";
    // Confirms the key arithmetic before the result is judged: the fixed text, the key and one
    // line end must add up to the wanted length.
    ASSERT_EQ(whole.size(), length);
    ASSERT_EQ(sim::State().debugLines.size(), 1u);
    const std::string& line = sim::State().debugLines[0];
    if (length <= 1023) {
      EXPECT_EQ(line, whole);
    } else {
      // For a length of 1024 the first 1022 characters and a line end make 1023, so only the last
      // character of the text is lost.
      EXPECT_EQ(line, whole.substr(0, 1022) + "\n");
    }
    EXPECT_TRUE(entry_test::HostCodeUnchanged());
  }
}

TEST_F(InitTest, NullArgumentsDoNothing) {
  // Each argument is null in turn while the other is valid, so each of the two has to be checked
  // on its own.
  Init(nullptr, reinterpret_cast<const LoaderServices*>(sim::MakeLoader(6)));
  const std::string modPath = mod_.ModFolder();
  Init(modPath.c_str(), nullptr);
  // Returning on null is silent: not even the failure line is printed.
  EXPECT_TRUE(sim::State().debugLines.empty());
  EXPECT_TRUE(entry_test::HostCodeUnchanged());
}

TEST(ModInfo, ExportedRecord) {
  EXPECT_EQ(TARVModInfo.Version, 9);
  for (std::int32_t field : TARVModInfo.reserved) EXPECT_EQ(field, 0);
  // The record is exported, so its size and its zeroed reserved fields belong to a layout that
  // code outside the module may rely on.
  EXPECT_EQ(sizeof(TARVModInfo), 40u);
}

}  // namespace
