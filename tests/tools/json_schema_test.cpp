// The JSON report is what tools/README.md says it is: every member a report carries is documented
// there, the document has exactly the members the table lists, and every problem carries each of its
// members with the documented type.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "broken_mods.h"
#include "tool_runner.h"

namespace {

using tooltest::Json;

// The schema table of tools/README.md: member -> the names written in backticks in its row.
std::map<std::string, std::set<std::string>> SchemaTable() {
  // The path comes from the source tree, so the test reads the README as it stands there, not a
  // copy made at build time.
  const std::string readme = tooltest::ReadText(std::filesystem::path(KEL_SOURCE_DIR) / "tools/README.md");
  const std::size_t start = readme.find("#### The JSON report");
  // The search starts at the section's own heading and wants a space after three marks, so a
  // deeper "#### " heading does not end the section. If the heading was not found, this search
  // also finds nothing.
  const std::size_t end = readme.find("\n### ", start);
  if (start == std::string::npos || end == std::string::npos) throw std::runtime_error("no schema section in tools/README.md");
  std::map<std::string, std::set<std::string>> table;
  // A row must match from its first bar to its last, so the table's heading and rule lines, which
  // have no backticks round the first cell, fall through.
  const std::regex row("\\| `([A-Za-z]+)` \\| (.*) \\|"), name("`([A-Za-z]+)`");
  const std::string section = readme.substr(start, end - start);
  for (std::size_t at = 0; at < section.size();) {
    std::size_t stop = section.find('\n', at);
    if (stop == std::string::npos) stop = section.size();
    const std::string line = section.substr(at, stop - at);
    at = stop + 1;
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    // Indexing makes the entry even when the second cell names nothing, so a plain member such as
    // a number still counts as listed.
    std::set<std::string>& names = table[m[1]];
    // The copy has to outlive the loop below, because the regex iterator only points into the text
    // it is given.
    const std::string content = m[2];
    for (std::sregex_iterator n(content.begin(), content.end(), name), none; n != none; ++n) names.insert((*n)[1]);
  }
  return table;
}

// Checks one direction only: a name in the report must be documented, but a documented name
// missing from this object is no failure.
void ExpectDocumented(const Json& object, const std::set<std::string>& documented, const std::string& where) {
  for (const std::string& key : object.Keys())
    EXPECT_TRUE(documented.count(key)) << where << "." << key << " is not in tools/README.md";
}

TEST(KelmodJsonSchema, TheReportIsTheDocumentedOne) {
  const auto table = SchemaTable();
  // If the table's layout changed so that rows no longer matched, the table would be almost empty;
  // this stops the test there with a clear cause.
  ASSERT_GT(table.size(), 10u);
  tooltest::SampleMod mod;
  // The damage gives the report problems to list. The loop over arrays below refuses empty ones,
  // since an empty array would pass without a single member being looked at.
  std::filesystem::remove(mod / "system/pelormdl/pelormdl.ini");
  tooltest::WriteText(mod / "config.ini", "Outfit=normal\n");
  const auto run = tooltest::Kelmod({"check", mod.root.string(), "--all", "--json"});
  const Json report = tooltest::ParseJson(run.out);

  std::set<std::string> top;
  for (const std::string& key : report.Keys()) top.insert(key);
  std::set<std::string> listed;
  for (const auto& [key, names] : table) listed.insert(key);
  // Sets are compared whole, so this catches both a member nobody documented and a row whose
  // member is gone.
  EXPECT_EQ(top, listed);
  EXPECT_EQ(report["schemaVersion"].number, 1);

  for (const char* object : {"result", "config"}) ExpectDocumented(report[object], table.at(object), object);
  // The nested outfit object has no row of its own; its names are looked for in the row of config,
  // as entries and files are in the rows of their parent arrays.
  ExpectDocumented(report["config"]["outfit"], table.at("config"), "config.outfit");
  for (const char* array : {"tree", "modelFolders", "nodes", "neededNodes", "animationLists", "problems", "verdicts"}) {
    ASSERT_FALSE(report[array].items.empty()) << array;
    for (const Json& item : report[array].items) ExpectDocumented(item, table.at(array), array);
  }
  for (const Json& e : report["animationLists"][0]["entries"].items) ExpectDocumented(e, table.at("animationLists"), "entries");
  for (const Json& f : report["modelFolders"][0]["files"].items) ExpectDocumented(f, table.at("modelFolders"), "files");

  // Each problem: every member, of its type; causes point at problems before them.
  const std::set<std::string> severities = {"error", "warning", "note"};
  const std::size_t count = report["problems"].items.size();
  for (const Json& p : report["problems"].items) {
    // The count catches an extra member, and the lookups below throw when a named one is absent.
    EXPECT_EQ(p.Keys().size(), 11u);
    EXPECT_TRUE(severities.count(p["severity"].text)) << p["severity"].text;
    EXPECT_EQ(p["code"].kind, Json::String);
    EXPECT_FALSE(p["code"].text.empty());
    for (const char* text : {"file", "field", "message", "suggestion"}) EXPECT_EQ(p[text].kind, Json::String) << text;
    // These members are present even when they do not apply: they are then null, not left out.
    for (const char* number : {"line", "offset", "cause"})
      EXPECT_TRUE(p[number].kind == Json::Null || p[number].kind == Json::Number) << number;
    if (p["cause"].kind == Json::Number) EXPECT_LT(p["cause"].number, static_cast<double>(count));
  }
  EXPECT_EQ(report["verdicts"].items.size(), 27u);
  EXPECT_EQ(report["result"]["verdict"].text, "errors");
}

}  // namespace
