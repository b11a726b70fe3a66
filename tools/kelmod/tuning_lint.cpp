/*
 * Checks the jiggle tuning in a config.ini text by reading it twice. ReadJiggleTuning gives the
 * diagnostics and the resulting tuning, while ScanIniText gives line numbers and the text as
 * written; section and key join the two. The diagnostics become issues, repeated keys add
 * warnings, and the values in force are listed with the lines they came from.
 */
#include "kelmod/tuning_lint.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "ini/ini.h"
#include "jiggle/jiggle_tuning.h"
#include "kelmod/config_lint.h"
#include "kelmod/ini_scan.h"

namespace {

bool Known(const std::string& section) {
  for (const std::string& s : JiggleTuningSections())
    if (s == section) return true;
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A section the author most likely meant as a tuning section: a near spelling, or "jiggle" in it.
bool LooksLikeTuning(const std::string& section) {
  return !ClosestName(section, JiggleTuningSections()).empty() || Lower(section).find("jiggle") != std::string::npos;
}

// Takes the names from the description of the built-in tuning, so suggestions follow the keys that
// description lists. An unknown section gives an empty list.
std::vector<std::string> KeysOf(const std::string& section) {
  std::vector<std::string> keys;
  for (const JiggleTuningEntry& e : DescribeJiggleTuning(BuiltInJiggleTuning()))
    if (e.section == section) keys.push_back(e.key);
  return keys;
}

}  // namespace

// An empty name stands for the lines above the first header, which are not tuning lines.
bool IsTuningSection(const std::string& section) { return !section.empty() && (Known(section) || LooksLikeTuning(section)); }

TuningLint LintJiggleTuning(const std::string& text) {
  IniDocument config;
  config.LoadText(text);
  const JiggleTuningRead read = ReadJiggleTuning(config);

  // Where each key was written: the last line counts, as in the module's reader.
  using Place = std::pair<std::string, std::string>;
  std::map<Place, int> lastLine;
  std::map<std::string, int> headerLine, lines;
  std::map<int, std::string> lineText;
  std::vector<IniLine> entries;
  for (const IniLine& l : ScanIniText(text)) {
    if (l.header) headerLine.emplace(l.name, l.line);
    if (!l.entry || l.section.empty()) continue;
    lastLine[{l.section, l.key}] = l.line;
    // Counts repeated keys as well, as the message speaks of lines and not of distinct keys.
    ++lines[l.section];
    lineText[l.line] = l.text;
    entries.push_back(l);
  }

  TuningLint lint;
  for (const JiggleTuningDiagnostic& d : read.diagnostics) {
    TuningIssue issue;
    issue.section = d.section;
    issue.key = d.key;
    issue.value = d.value;
    // A diagnostic without a key concerns the whole section.
    if (d.key.empty()) {
      // Sections that are not about the jiggle are the config lint's to name, line by line.
      if (!LooksLikeTuning(d.section)) continue;
      issue.code = "jiggle-tuning-section-unknown";
      issue.line = headerLine[d.section];
      const std::string meant = ClosestName(d.section, JiggleTuningSections());
      const int count = lines[d.section];
      issue.message = "[" + d.section + "]: the module reads no jiggle tuning section of this name, so " +
                      (count == 1 ? std::string("its line changes") : "its " + std::to_string(count) + " lines change") +
                      " nothing (the sections are [ChestJiggle], [InnerChestJiggle], [MainJiggle] and "
                      "[MainJiggleDravik])";
      if (!meant.empty()) issue.suggestion = "[" + meant + "]";
    } else {
      const int line = lastLine[{d.section, d.key}];
      issue.line = line;
      const std::string written = "\"" + lineText[line] + "\": ";
      // No value in use means there is no built-in to fall back on, so the key itself is unknown.
      if (d.used.empty()) {
        issue.code = "jiggle-tuning-key-unknown";
        const bool topKey = d.key == "Outfit" || d.key == "Model" || d.key == "EnableChestJiggle";
        issue.message = written + "[" + d.section + "] has no key \"" + d.key + "\" (keys are case-sensitive), so the line changes nothing" +
                        (topKey ? "; the module reads " + d.key + " only before the first section header" : "");
        const std::string meant = ClosestName(d.key, KeysOf(d.section));
        // A misplaced top-level key is to be moved, so this goes before any similar key name of
        // the section.
        if (topKey) issue.suggestion = d.key + "=" + d.value + " (moved above the first section header)";
        else if (!meant.empty()) issue.suggestion = meant + "=" + d.value;
      } else {
        issue.code = "jiggle-tuning-ignored";
        issue.message = written + d.reason + ", so the module ignores the line and uses the built-in " + d.key + "=" + d.used;
      }
    }
    lint.issues.push_back(std::move(issue));
  }

  // A key written twice in a section: the earlier line changes nothing.
  for (const IniLine& l : entries) {
    if (!Known(l.section) || lastLine[{l.section, l.key}] == l.line) continue;
    TuningIssue issue;
    issue.severity = Severity::Warning;
    issue.code = "jiggle-tuning-key-twice";
    issue.line = l.line;
    issue.section = l.section;
    issue.key = l.key;
    issue.value = l.value;
    issue.message = "\"" + l.text + "\": [" + l.section + "] gives " + l.key + " again on line " +
                    std::to_string(lastLine[{l.section, l.key}]) + ", and the later line counts";
    lint.issues.push_back(std::move(issue));
  }
  // Issues were gathered in two passes, so they are put in file order here; on the same line, the
  // reader's diagnostic stays ahead of the repeat warning.
  std::stable_sort(lint.issues.begin(), lint.issues.end(),
                   [](const TuningIssue& a, const TuningIssue& b) { return a.line < b.line; });

  for (const JiggleTuningEntry& e : DescribeJiggleTuning(read.tuning)) {
    const auto at = lastLine.find({e.section, e.key});
    lint.inForce.push_back({e.section, e.key, e.value, e.builtIn, e.builtIn || at == lastLine.end() ? 0 : at->second});
  }
  return lint;
}
