// "Animation List.ini" into an AnimationTable: sections, defaults, conversions and their errors.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/animation_tables.h"
#include "assets/asset_state.h"
#include "assets/model_registry.h"
#include "ini/startup_error.h"
#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"
#include "writers/temp_folder.h"

using namespace writers;

namespace {

// Builds a motion file's bytes in memory. The node count goes into the header, and the tests use
// it as a fingerprint to tell which file an entry was loaded from.
Bytes MotionWithNodes(std::int32_t nodes, const std::string& name) {
  MotionFileWriter w;
  w.Motion().channelLayout = 1;
  w.Header().nodeCount = nodes;
  w.Header().name = name;
  return w.Build();
}

// Compares raw bytes, so a field added to the entry later is covered without a change here.
bool IsZero(const AnimationTableEntry& entry) {
  static const AnimationTableEntry zero{};
  return std::memcmp(&entry, &zero, sizeof zero) == 0;
}

// Nodes and motion files live in state shared by the whole process, while the table belongs to
// each test. The shared state is therefore reset both before and after every test.
class AnimationTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAssetStateForTests();
    // Node index 1 is "body".
    ModelFileWriter w(ModelFormat::Chunk);
    w.AddLabel(w.AddNode(), "body");
    mod.Write("system/base/m.kelmdl", w.Build());
    // The registry has to be filled before BuildNodeIndexMap, which receives it along with the
    // "1=body" line.
    ModelRegistry registry;
    ASSERT_TRUE(LoadModelFolder(mod.Folder("system/base"), registry));
    BuildNodeIndexMap(mod.WriteText("system/base/pelormdl.ini", "1=body\n"), registry);
    // Without this check, a failed set-up would let later comparisons with FindNode(1) pass as
    // null against null.
    ASSERT_NE(FindNode(1), nullptr);
    motions = mod.MakeFolder("system/motions");
  }
  void TearDown() override { ResetAssetStateForTests(); }

  void WriteList(const IniWriter& ini) { mod.WriteText("system/motions/Animation List.ini", ini.Text()); }

  // The table starts zeroed, which the tests rely on when they check that an entry was never
  // touched.
  TempFolder mod;
  std::string motions;
  AnimationTable table{};
};

}  // namespace

TEST_F(AnimationTableTest, OnlySectionZeroFillsEveryEntry) {
  mod.Write("system/motions/walk.zoanim", MotionWithNodes(300, "walk"));
  WriteList(IniWriter()
                .Section("0")
                .Entry("Animation", "walk")
                .Entry("Model", "1")
                .Entry("Property", "3")
                .Entry("NextAnimation", "2")
                .Entry("TransitionSpeed", "0.5")
                .Entry("AnimationSpeed", "1.25"));
  // The loader gets only the folder and finds the list in it by its fixed name.
  LoadAnimationList(table, motions);

  const AnimationTableEntry& first = table.entries[0];
  ASSERT_NE(first.action, nullptr);
  EXPECT_EQ(first.action->node, FindNode(1));
  ASSERT_EQ(LoadedMotionFiles().size(), 1u);
  EXPECT_EQ(LoadedMotionFiles()[0].path, motions + "walk.zoanim");
  EXPECT_EQ(LoadedMotionFiles()[0].file.name(), "walk");
  EXPECT_EQ(first.action->motion, LoadedMotionFiles()[0].file.motion());
  EXPECT_NE(first.action->motion, nullptr);
  // The entry keeps only the low byte of the node count: 300 becomes 44.
  EXPECT_EQ(first.nodeCount, 300 & 0xFF);
  EXPECT_EQ(first.property, 3);
  EXPECT_EQ(first.nextAnimation, 2);
  EXPECT_EQ(first.transitionSpeed, 0.5f);
  EXPECT_EQ(first.animationSpeed, 1.25f);
  // The byte comparison includes the action pointer, so entries without a section share entry 0's
  // action object rather than getting copies of it.
  for (int i = 1; i < kAnimationCount; ++i)
    ASSERT_EQ(std::memcmp(&table.entries[i], &first, sizeof first), 0) << i;
}

TEST_F(AnimationTableTest, OnlyDecimalSectionNamesAreLookedUp) {
  // "007" and "+7" would both reach entry 7 if section names were parsed as numbers, so that entry
  // must stay zero. There is no section "0" here, hence nothing is copied into the entries that
  // have no section.
  WriteList(IniWriter()
                .Entry("Animation", "unnamed")
                .Section("5")
                .Entry("Model", "1")
                .Section("007")
                .Entry("Model", "1")
                .Section("+7")
                .Entry("Model", "1")
                .Section("147")
                .Entry("Model", "1"));
  LoadAnimationList(table, motions);
  for (int i = 0; i < kAnimationCount; ++i) {
    if (i == 5) continue;
    EXPECT_TRUE(IsZero(table.entries[i])) << i;
  }
  ASSERT_NE(table.entries[5].action, nullptr);
  EXPECT_EQ(table.entries[5].action->node, FindNode(1));
  // The one record comes from section 5, which has no "Animation" key yet still counts as a file
  // looked up. The key placed before the first section adds none.
  EXPECT_EQ(LoadedMotionFiles().size(), 1u);
}

// Keys are told apart by their lengths first: a key of a known key's length but other letters (or
// another letter case) is no key of the entry's, wherever in the name the letter differs.
TEST_F(AnimationTableTest, KeysOfAKnownLengthButOtherLettersAreIgnored) {
  // The two files differ in node count, 3 against 5, so a look-alike "Animation" key that was
  // accepted would show in nodeCount.
  mod.Write("system/motions/walk.zoanim", MotionWithNodes(3, "walk"));
  mod.Write("system/motions/walx.zoanim", MotionWithNodes(5, "walx"));
  struct Case {
    const char* key;   // as written; the real key has the same length
    const char* value;
  };
  // Each real key has two look-alikes: one with a wrong last letter, and one that differs in its
  // first letter or in letter case. A comparison that skips either end of the name would be
  // caught.
  const Case lookalikes[] = {
      {"Animatioo", "walx"},     {"animation", "walx"},      {"Modem", "7"},
      {"Xodel", "7"},            {"Propertz", "9"},          {"PROPERTY", "9"},
      {"NextAnimatioX", "33"},   {"XextAnimation", "33"},    {"TransitionSpeex", "4"},
      {"transitionSpeed", "4"},  {"AnimationSpeeX", "8"},    {"XnimationSpeed", "8"},
  };
  IniWriter ini;
  ini.Section("0").Entry("Animation", "walk").Entry("Model", "1").Entry("Property", "2").Entry("NextAnimation", "3");
  ini.Entry("TransitionSpeed", "0.5").Entry("AnimationSpeed", "1.5");
  // The look-alikes follow the real keys because a later key replaces an earlier one; a wrongly
  // accepted one would overwrite the expected value.
  for (const Case& c : lookalikes) ini.Entry(c.key, c.value);
  ini.Section("1");
  for (const Case& c : lookalikes) ini.Entry(c.key, c.value);
  WriteList(ini);
  LoadAnimationList(table, motions);

  const AnimationTableEntry& zero = table.entries[0];
  ASSERT_NE(zero.action, nullptr);
  EXPECT_EQ(zero.action->node, FindNode(1));
  EXPECT_EQ(zero.nodeCount, 3);  // walk, not walx
  EXPECT_EQ(zero.property, 2);
  EXPECT_EQ(zero.nextAnimation, 3);
  EXPECT_EQ(zero.transitionSpeed, 0.5f);
  EXPECT_EQ(zero.animationSpeed, 1.5f);
  // Section 1 holds only look-alikes: an entry of its own with every key absent.
  const AnimationTableEntry& one = table.entries[1];
  ASSERT_NE(one.action, nullptr);
  // An absent "Model" acts as index 0. Section 1 exists, so it is not filled from entry 0, whose
  // node is FindNode(1).
  EXPECT_EQ(one.action->node, FindNode(0));
  EXPECT_EQ(one.nodeCount, 0);  // ".zoanim" does not exist
  EXPECT_EQ(one.property, 0);
  EXPECT_EQ(one.nextAnimation, 0);
  EXPECT_EQ(one.transitionSpeed, 0.0f);
  EXPECT_EQ(one.animationSpeed, 0.0f);
}

TEST_F(AnimationTableTest, NumbersAreCutToTheirFields) {
  struct Case {
    const char* property;
    std::int8_t storedProperty;
    const char* next;
    std::uint16_t storedNext;
    const char* speed;
    float storedSpeed;
  };
  // Property is cut to a signed byte first, and a result above 4 is then lowered by one: 300
  // becomes 44, then 43, while 128 becomes -128 and stays. NextAnimation keeps the low 16 bits, so
  // 70000 gives 70000 - 65536 = 4464 and -1 gives 65535. Numbers may have leading blanks or
  // trailing text, and speeds may use an exponent or hexadecimal.
  const Case cases[] = {
      {"4", 4, "70000", 4464, "0.25xyz", 0.25f},  {"5", 4, "-1", 65535, " 2", 2.0f},
      {"6", 5, "65536", 0, "1e-2", 0.01f},         {"300", 43, "12abc", 12, "-0.5", -0.5f},
      {"-1", -1, "0", 0, "3", 3.0f},               {"127", 126, "1", 1, "0", 0.0f},
      {"128", -128, "2", 2, "1", 1.0f},            {"0", 0, "4294967297", 1, "0x10", 16.0f},
  };
  IniWriter ini;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The section name is the case's index, so case i is checked against entry i.
    ini.Section(std::to_string(i))
        .Entry("Property", cases[i].property)
        .Entry("NextAnimation", cases[i].next)
        .Entry("TransitionSpeed", cases[i].speed)
        .Entry("AnimationSpeed", cases[i].speed);
  }
  WriteList(ini);
  LoadAnimationList(table, motions);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table.entries[i].property, cases[i].storedProperty);
    EXPECT_EQ(table.entries[i].nextAnimation, cases[i].storedNext);
    EXPECT_EQ(table.entries[i].transitionSpeed, cases[i].storedSpeed);
    EXPECT_EQ(table.entries[i].animationSpeed, cases[i].storedSpeed);
  }
}

TEST_F(AnimationTableTest, MotionFileNamesAndMissingFiles) {
  mod.Write("system/motions/.zoanim", MotionWithNodes(2, "nameless"));
  mod.Write("system/motions/run.zoanim", MotionWithNodes(3, "run"));
  WriteList(IniWriter()
                .Section("0")                     // no "Animation": the folder + ".zoanim"
                .Section("1")
                .Entry("Animation", "run")
                .Entry("Model", "99")           // no node of that index
                .Section("2")
                .Entry("Animation", "missing")  // no such file
                .Entry("Model", "1"));
  // Taken before loading to show that looking up the unknown index 99 does not insert an empty
  // node into the map.
  const std::size_t mapSize = NodeIndexMap.size();
  LoadAnimationList(table, motions);

  // A file that does not exist still gets a record, so three sections give three.
  ASSERT_EQ(LoadedMotionFiles().size(), 3u);
  EXPECT_EQ(LoadedMotionFiles()[0].path, motions + ".zoanim");
  EXPECT_EQ(table.entries[0].action->motion, LoadedMotionFiles()[0].file.motion());
  EXPECT_NE(table.entries[0].action->motion, nullptr);
  EXPECT_EQ(table.entries[0].nodeCount, 2);
  EXPECT_EQ(table.entries[0].action->node, FindNode(0));
  EXPECT_EQ(table.entries[1].action->node, nullptr);
  EXPECT_EQ(table.entries[1].nodeCount, 3);
  EXPECT_EQ(table.entries[2].action->motion, nullptr);
  EXPECT_EQ(table.entries[2].nodeCount, 0);
  EXPECT_EQ(table.entries[2].action->node, FindNode(1));
  // Entry 3 has no section and therefore points at entry 0's action.
  EXPECT_EQ(table.entries[3].action, table.entries[0].action);
  EXPECT_EQ(NodeIndexMap.size(), mapSize);
}

// The list is read line by line, without a document: it must still end as a document would, with a
// later section or key of the same name adding to or replacing the earlier one, escapes undone and
// comments dropped.
TEST_F(AnimationTableTest, RepeatedSectionsAndKeysEndAsInADocument) {
  mod.Write("system/motions/run;fast.zoanim", MotionWithNodes(3, "run"));
  // Section 4 comes in two parts with another section between them. Its second "Model" must win,
  // while "NextAnimation" from the first part must survive.
  WriteList(IniWriter()
                .Section("4")
                .Entry("Model", "7")
                .Entry("NextAnimation", "9")
                .Section("6")
                .Entry("Model", "1")
                .Line("; Model=7")
                .Section("4")
                .Entry("Model", "1")  // replaces 7
                .EscapedEntry("Animation", "run;fast")
                .Entry("TransitionSpeed", "0.75 ; a comment"));
  LoadAnimationList(table, motions);

  const AnimationTableEntry& four = table.entries[4];
  ASSERT_NE(four.action, nullptr);
  EXPECT_EQ(four.action->node, FindNode(1));
  EXPECT_EQ(four.nextAnimation, 9);
  EXPECT_EQ(four.transitionSpeed, 0.75f);
  // A count of 3 shows that the file was found, so the semicolon in its name was unescaped and not
  // taken as the start of a comment.
  EXPECT_EQ(four.nodeCount, 3);
  ASSERT_NE(table.entries[6].action, nullptr);
  EXPECT_EQ(table.entries[6].action->node, FindNode(1));
  // Both parts of section 4 make one entry and one file record; the other record belongs to
  // section 6.
  EXPECT_EQ(LoadedMotionFiles().size(), 2u);
  EXPECT_EQ(LoadedMotionFiles()[0].path, motions + "run;fast.zoanim");
}

// A folder without a list is no error: the load returns normally and records no motion file.
TEST_F(AnimationTableTest, MissingListLeavesEveryEntryZero) {
  LoadAnimationList(table, motions);
  for (const AnimationTableEntry& entry : table.entries) EXPECT_TRUE(IsZero(entry));
  EXPECT_TRUE(LoadedMotionFiles().empty());
}

TEST_F(AnimationTableTest, AMalformedNumberStopsAtItsEntry) {
  struct Case {
    const char* key;
    const char* value;
    const char* error;
  };
  // The cases follow the order in which the fields are filled, from "Model" to "AnimationSpeed".
  // The error must carry the conversion's own message as well as the file, section, key and value.
  const Case cases[] = {
      {"Model", "abc", "invalid stoll argument"},
      {"Property", "99999999999999999999", "stoll argument out of range"},
      {"NextAnimation", "-", "invalid stoll argument"},
      {"TransitionSpeed", "xyz", "invalid stof argument"},
      {"AnimationSpeed", "1e999", "stof argument out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The cases share one fixture, so the motion files and table contents of the previous case
    // must go before the next load.
    ResetAnimationStateForTests();
    table = AnimationTable{};
    // The bad value is written last in section 1, so it replaces any valid value given for the
    // same key above it.
    WriteList(IniWriter()
                  .Section("0")
                  .Entry("Model", "1")
                  .Entry("AnimationSpeed", "2")
                  .Section("1")
                  .Entry("Model", "1")
                  .Entry("Property", "3")
                  .Entry("AnimationSpeed", "2")
                  .Entry(c.key, c.value)
                  .Section("2")
                  .Entry("Model", "1"));
    try {
      LoadAnimationList(table, motions);
      ADD_FAILURE() << "no error";
    } catch (const StartupError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      EXPECT_NE(text.find(motions + "Animation List.ini"), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("section \"1\" key \"") + c.key + "\" value \"" + c.value + "\""),
                std::string::npos)
          << text;
    }
    // Entry 0 was complete before the error and keeps its values.
    ASSERT_NE(table.entries[0].action, nullptr);
    EXPECT_EQ(table.entries[0].action->node, FindNode(1));
    EXPECT_EQ(table.entries[0].animationSpeed, 2.0f);
    ASSERT_NE(table.entries[1].action, nullptr) << "the failing entry is partly filled";
    // The entry has an action of its own even when "Model", the first number, is the one that
    // fails.
    EXPECT_NE(table.entries[1].action, table.entries[0].action);
    EXPECT_EQ(table.entries[1].animationSpeed, 0.0f) << "the last field is never reached";
    // The error also ends the load for what follows: section 2 is not stored, and entries without
    // a section do not receive entry 0's values.
    for (int i = 2; i < kAnimationCount; ++i) ASSERT_TRUE(IsZero(table.entries[i])) << i;
  }
}

TEST_F(AnimationTableTest, TheModuleTablesAreSeparate) {
  WriteList(IniWriter().Section("0").Entry("NextAnimation", "9"));
  LoadAnimationList(MetalAnimationTable, motions);
  // Entry 146 has no section, so its 9 comes from section 0. That shows the fill reaches this far
  // in a module table too.
  EXPECT_EQ(MetalAnimationTable.entries[146].nextAnimation, 9);
  EXPECT_TRUE(IsZero(CharacterAnimationTable.entries[0]));
  // The reset must clear the module's own tables, or values would leak from one test into the
  // next.
  ResetAnimationStateForTests();
  EXPECT_TRUE(IsZero(MetalAnimationTable.entries[0]));
}
