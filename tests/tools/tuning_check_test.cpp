// `kelmod check` on config.ini's jiggle tuning sections: every line the module does not use as written
// is named with its line, the reason and the value used instead, and the report lists the tuning in
// force; a sample tuned to its parts checks clean.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "ini/ini.h"
#include "jiggle/jiggle_tuning.h"
#include "tool_runner.h"

namespace {

using tooltest::Json;

// Returns a pointer into the report, so the report must outlive it. Null means no entry has this
// section and key.
const Json* TuningKey(const Json& report, const std::string& section, const std::string& key) {
  for (const Json& e : report["config"]["jiggleTuning"].items)
    if (e["section"].text == section && e["key"].text == key) return &e;
  return nullptr;
}

TEST(KelmodTuning, IgnoredLinesAreErrorsWithTheValueUsed) {
  tooltest::SampleMod mod;
  // The line numbers matter: the tables below name them, so a line added here shifts every
  // expected number after it.
  tooltest::WriteText(mod / "config.ini",
                      "Outfit=Normal\n"                       // 1
                      "EnableChestJiggle=true\n"              // 2
                      "[MainJiggle]\n"                        // 3
                      "Decay=0.05\n"                          // 4
                      "PhaseStep=lots\n"                      // 5
                      "[ChestJiggle]\n"                       // 6
                      "TipBox=(1, 1, 1) (0, 0, 0)\n"          // 7
                      "MaxAmplitud=0.5\n"                     // 8
                      "MaxAmplitude=0.6\n"                    // 9
                      "MaxAmplitude=0.5\n"                    // 10
                      "[InnerChestJigle]\n"                   // 11
                      "Decay=0.1\n");                         // 12
  const auto run = tooltest::Kelmod({"check", mod.root.string(), "--json"});
  // Errors make the exit status 1, while the report is still written in full and can be parsed.
  EXPECT_EQ(run.status, 1) << run.out;
  const Json report = tooltest::ParseJson(run.out);

  // The rows must stand in the order of the report. The message is searched for a part, while the
  // suggestion is compared whole, so an empty one says that the tool has nothing to suggest.
  struct Expected {
    int line;
    const char* severity;
    const char* code;
    const char* field;
    const char* message;     // a part of it
    const char* suggestion;
  };
  const Expected expected[] = {
      {5, "error", "jiggle-tuning-ignored", "[MainJiggle] PhaseStep", "not a whole number, so the module ignores the line and uses the built-in PhaseStep=1024", ""},
      {7, "error", "jiggle-tuning-ignored", "[ChestJiggle] TipBox", "swapped or equal in x", ""},
      {8, "error", "jiggle-tuning-key-unknown", "[ChestJiggle] MaxAmplitud", "has no key \"MaxAmplitud\"", "MaxAmplitude=0.5"},
      {9, "warning", "jiggle-tuning-key-twice", "[ChestJiggle] MaxAmplitude", "again on line 10", ""},
      {11, "error", "jiggle-tuning-section-unknown", "[InnerChestJigle]", "its line changes nothing", "[InnerChestJiggle]"},
  };
  const auto& problems = report["problems"].items;
  // Must stop the test on a mismatch, because the loop indexes the expected table by the report's
  // length.
  ASSERT_EQ(problems.size(), std::size(expected)) << run.out;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const Json& p = problems[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(p["message"].text);
    EXPECT_EQ(p["file"].text, "config.ini");
    EXPECT_EQ(p["line"].number, e.line);
    EXPECT_EQ(p["severity"].text, e.severity);
    EXPECT_EQ(p["code"].text, e.code);
    EXPECT_EQ(p["field"].text, e.field);
    EXPECT_NE(p["message"].text.find(e.message), std::string::npos);
    EXPECT_EQ(p["suggestion"].text, e.suggestion);
  }
  // The second problem is the TipBox line; its message must also give the value that took its
  // place.
  EXPECT_NE(problems[1]["message"].text.find("uses the built-in TipBox=(0.8, 0.4, -0.2) (1, 0.6, 0.2)"), std::string::npos);

  // The tuning in force: what the good lines set, the built-in value for the rest.
  EXPECT_EQ(report["config"]["jiggleTuning"].items.size(), 64u);
  // A line of 0 stands for a value that no line of config.ini set, which the report writes as
  // null.
  struct InForce {
    const char* section;
    const char* key;
    const char* value;
    bool builtIn;
    int line;
  };
  const InForce inForce[] = {
      {"MainJiggle", "Decay", "0.05", false, 4},
      {"MainJiggle", "PhaseStep", "1024", true, 0},
      {"ChestJiggle", "TipBox", "(0.8, 0.4, -0.2) (1, 0.6, 0.2)", true, 0},
      {"ChestJiggle", "MaxAmplitude", "0.5", false, 10},
      {"InnerChestJiggle", "Decay", "0.08", true, 0},
      {"MainJiggleDravik", "SideJoints", "1.6, 2.3, 3", true, 0},
  };
  for (const InForce& e : inForce) {
    SCOPED_TRACE(std::string(e.section) + " " + e.key);
    const Json* entry = TuningKey(report, e.section, e.key);
    // Stops here on a missing entry, because the lines below read through the pointer.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ((*entry)["value"].text, e.value);
    EXPECT_EQ((*entry)["builtIn"].boolean, e.builtIn);
    if (e.line > 0) EXPECT_EQ((*entry)["line"].number, e.line);
    else EXPECT_EQ((*entry)["line"].kind, Json::Null);
  }

  const auto text = tooltest::Kelmod({"check", mod.root.string()});
  EXPECT_NE(text.out.find("Jiggle tuning: 2 of 64 keys from config.ini"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("config.ini:5: error: \"PhaseStep=lots\""), std::string::npos) << text.out;
}

// The sample tuned to its parts loads as written; Outfit slipped into a tuning section is named as a key
// the section does not have, with the place it belongs.
TEST(KelmodTuning, TheTunedSampleChecksClean) {
  // Used here for its temporary folder only; the tuned sample is generated beside the plain one.
  tooltest::SampleMod mod;
  const auto generated = tooltest::Kelmod({"generate-sample", (mod.folder.Path() / "tuned").string(), "--tuned-jiggle"});
  ASSERT_EQ(generated.status, 0) << generated.out;
  const auto run = tooltest::Kelmod({"check", (mod.folder.Path() / "tuned").string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.out;
  const Json report = tooltest::ParseJson(run.out);
  EXPECT_TRUE(report["problems"].items.empty()) << run.out;
  // Counts the entries that config.ini set. Without it a sample that lost its tuning would also
  // check clean.
  int tuned = 0;
  for (const Json& e : report["config"]["jiggleTuning"].items) tuned += e["builtIn"].boolean ? 0 : 1;
  EXPECT_EQ(tuned, 16);

  // The new line lands right under the section header, so it belongs to ChestJiggle and no longer
  // to the keys before the first section.
  tooltest::Replace(mod.folder.Path() / "tuned/config.ini", "[ChestJiggle]\n", "[ChestJiggle]\nOutfit=Halloween\n");
  const Json moved = tooltest::ParseJson(tooltest::Kelmod({"check", (mod.folder.Path() / "tuned").string(), "--json"}).out);
  // Exactly one problem: the line put in the wrong place must not disturb the tuning around it.
  ASSERT_EQ(moved["problems"].items.size(), 1u);
  EXPECT_EQ(moved["problems"][0]["code"].text, "jiggle-tuning-key-unknown");
  EXPECT_EQ(moved["problems"][0]["suggestion"].text, "Outfit=Halloween (moved above the first section header)");
}

// package/config.ini documents every key, commented out at its built-in value: with the comment marks
// taken off its key lines, the module reads exactly the built-in tuning and nothing it ignores.
TEST(KelmodTuning, ThePackagedConfigDocumentsEveryKeyAtItsValue) {
  std::istringstream lines(tooltest::ReadText(std::filesystem::path(KEL_SOURCE_DIR) / "package/config.ini"));
  std::string uncommented, line;
  std::set<std::string> written;
  std::string section;
  while (std::getline(lines, line)) {
    // Keeps only a mark followed directly by text: ";Decay=0.05" is a key line, while "; a note"
    // and ";---" are prose and rules. The length is tested first so that the second character
    // exists.
    if (line.size() < 2 || line[0] != ';' || line[1] == ' ' || line[1] == '-') continue;
    uncommented += line.substr(1) + "\n";
    // For ";[MainJiggle]" the bracket closes at 12, so ten characters from position 2 give the
    // name. Key lines after it are recorded under this section.
    if (line[1] == '[') section = line.substr(2, line.find(']') - 2);
    else written.insert(section + " " + line.substr(1, line.find('=') - 1));
  }
  IniDocument config;
  // Outfit goes in front because it belongs above the first section header.
  config.LoadText("Outfit=Normal\n" + uncommented);
  const JiggleTuningRead read = ReadJiggleTuning(config);
  for (const JiggleTuningDiagnostic& d : read.diagnostics) ADD_FAILURE() << d.section << " " << d.key << ": " << d.reason;
  // Compares bytes, so a documented number that differs from the built-in one only by rounding
  // fails too.
  EXPECT_EQ(std::memcmp(&read.tuning, &BuiltInJiggleTuning(), sizeof(JiggleTuning)), 0);
  // The comparison above cannot see a key the file leaves out, since that key would keep its
  // built-in value. This loop finds it by name.
  for (const JiggleTuningEntry& e : DescribeJiggleTuning(BuiltInJiggleTuning()))
    EXPECT_TRUE(written.count(e.section + " " + e.key)) << "package/config.ini does not show [" << e.section << "] " << e.key;
}

}  // namespace
