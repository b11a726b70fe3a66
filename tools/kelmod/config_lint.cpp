/*
 * Explains, line by line, what in a config.ini text the module would ignore, override or replace
 * by a default, and suggests a corrected line where it can guess one. LintConfigText first
 * collects the entries and the last line of each key, then takes each entry through a chain of
 * cases in which the first match decides. Accepted judges values with the module's own selection
 * functions, while ClosestName finds the nearest name by edit distance. The name tables are
 * constant, so calls share no changing state.
 */
#include "kelmod/config_lint.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "ini/ini.h"
#include "kelmod/ini_scan.h"
#include "kelmod/tuning_lint.h"
#include "selection/selection.h"

namespace {

const std::vector<std::string>& KnownKeys() {
  static const std::vector<std::string> keys = {"Outfit", "Model", "EnableChestJiggle"};
  return keys;
}
const std::vector<std::string>& BoolNames() {
  static const std::vector<std::string> names = {"true", "false"};
  return names;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7F are where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Removes spaces and tabs only. For an all-blank string the first loop reaches the end and the
// second does not run, which gives "".
std::string Trim(const std::string& s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Levenshtein distance in a single row: before pass i, row[j] is the cost of turning the first i -
// 1 characters of `a` into the first j of `b`. Swapped letters cost two edits, so "modle" is 2
// away from "model".
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Kept before it is overwritten, since the next column needs it as its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The selection functions return 0 for an unknown name as well as for the default, so the default
// is compared by name first. Any other key is judged as a boolean, in any letter case.
bool Accepted(const std::string& key, const std::string& value) {
  if (key == "Outfit") return value == "Normal" || SelectOutfit(value) != 0;
  if (key == "Model") return value == "Pelor" || SelectCharacterSet(value) != 0;
  const std::string lower = Lower(value);
  return lower == "true" || lower == "false";
}

const std::vector<std::string>& NamesFor(const std::string& key) {
  if (key == "Outfit") return OutfitNames();
  if (key == "Model") return CharacterNames();
  return BoolNames();
}

// Has to match what the module falls back to: the messages quote it, and the severity of a bad
// value depends on it.
const char* DefaultFor(const std::string& key) {
  if (key == "Outfit") return "Normal";
  if (key == "Model") return "Pelor";
  return "false";
}

}  // namespace

// Suggestions come from this list but Accepted asks SelectOutfit, so a name only this list knows
// would be suggested and then refused.
const std::vector<std::string>& OutfitNames() {
  static const std::vector<std::string> names = {"Normal",    "Alternate", "Orbisline", "Orbisline Alternate", "Halloween",
                                                 "Christmas", "Trial",     "Merla",     "Iva"};
  return names;
}
const std::vector<std::string>& CharacterNames() {
  static const std::vector<std::string> names = {"Pelor", "Dravik", "Iva"};
  return names;
}

// Letter case and outer blanks do not count, and on a tie the earlier name wins. The limit grows
// with the name: 2 edits for "Model", 19 / 3 = 6 for "Orbisline Alternate". Beyond it, or without
// names, the result is "".
std::string ClosestName(const std::string& value, const std::vector<std::string>& names) {
  const std::string wanted = Lower(Trim(value));
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& name : names) {
    const std::size_t d = EditDistance(wanted, Lower(name));
    if (best.empty() || d < bestDistance) best = name, bestDistance = d;
  }
  // A guess beyond a third of the name is no longer a typo.
  if (best.empty() || bestDistance > std::max<std::size_t>(2, best.size() / 3)) return "";
  return best;
}

ConfigLint LintConfigText(const std::string& text) {
  ConfigLint lint;
  lint.found = true;
  struct Entry {
    int line;
    std::string text, section, key, value;
  };
  std::vector<Entry> entries;
  // Lines of the jiggle tuning sections are the tuning lint's.
  for (const IniLine& l : ScanIniText(text))
    if (l.entry && !IsTuningSection(l.section)) entries.push_back({l.line, l.text, l.section, l.key, l.value});

  // The last line of a key in the unnamed section is the one that counts.
  std::map<std::string, int> lastLine;
  // Overwriting leaves the last value, which relies on the entries being in file order. Keys are
  // compared untrimmed, so "Model " does not replace "Model".
  std::map<std::string, std::string> lastValue;
  for (const Entry& e : entries)
    if (e.section.empty()) lastLine[e.key] = e.line, lastValue[e.key] = e.value;

  for (const Entry& e : entries) {
    // Starts as an error for an ignored line; the cases below change only what differs.
    ConfigIssue issue{Severity::Error, "config-line-ignored", e.line, e.text, e.key, e.value, "", ""};
    const std::string trimmedKey = Trim(e.key);
    const bool known = std::find(KnownKeys().begin(), KnownKeys().end(), e.key) != KnownKeys().end();
    const std::string closeKey = known ? e.key : ClosestName(trimmedKey, KnownKeys());
    // Repairs the value along with the key, so one suggestion mends both: "outfit=normal" becomes
    // "Outfit=Normal". A value with no close name is kept.
    const auto corrected = [&](const std::string& key) {
      const std::string value = Trim(e.value);
      const std::string name = Accepted(key, value) ? value : ClosestName(value, NamesFor(key));
      return key + "=" + (name.empty() ? value : name);
    };
    // The mark's three bytes become part of the first key. This case has to come first, or the
    // line would be reported as an unknown key.
    const bool bom = e.line == 1 && e.key.rfind("\xEF\xBB\xBF", 0) == 0;
    if (bom) {
      issue.code = "config-byte-order-mark";
      const std::string rest = e.key.substr(3);
      const bool meant = std::find(KnownKeys().begin(), KnownKeys().end(), rest) != KnownKeys().end();
      issue.text = "\\xEF\\xBB\\xBF" + e.text.substr(3);
      if (meant) {
        issue.reason = "the file starts with a UTF-8 byte-order mark, so the module reads the first key as "
                       "\"\\xEF\\xBB\\xBF" + rest + "\", not \"" + rest + "\", and ignores the line; save config.ini as plain "
                       "text (ANSI) without one";
        issue.suggestion = corrected(rest);
      } else {
        // Before a comment or a blank line the mark is a key of its own that nothing reads.
        issue.severity = Severity::Warning;
        issue.reason = "the file starts with a UTF-8 byte-order mark; here it changes nothing, but a key on the first line "
                       "would not be read: save config.ini as plain text (ANSI) without one";
      }
    } else if (!e.section.empty()) {
      issue.reason = "stands after the section header [" + e.section +
                     "]; the module reads Outfit, Model and EnableChestJiggle only before the first section header";
      if (!closeKey.empty()) issue.suggestion = corrected(closeKey) + " (moved above the first section header)";
      else issue.severity = Severity::Warning, issue.code = "config-key-unknown";
    } else if (!known && Lower(trimmedKey) == Lower(closeKey) && trimmedKey != e.key) {
      // The key differs from its trimmed form, so it is not empty and back() is allowed.
      issue.reason = "the key is \"" + e.key + "\" with the blank" +
                     std::string(e.key.back() == ' ' || e.key.back() == '\t' ? " before the '='" : " at the line start") +
                     ", which the module does not read";
      issue.suggestion = corrected(closeKey);
    } else if (!known) {
      // "Modle=Iva" is 2 edits from "Model", so it stays an error and suggests "Model=Iva".
      issue.code = "config-key-unknown";
      issue.reason = "the module reads no key \"" + e.key + "\" (keys are case-sensitive: Outfit, Model, EnableChestJiggle)";
      if (!closeKey.empty()) issue.suggestion = corrected(closeKey);
      else issue.severity = Severity::Warning;  // nothing the module reads is meant
    } else if (lastLine[e.key] != e.line) {
      // Only the earlier lines of a repeated key end here, their values unchecked; the last goes
      // on to the value test.
      issue.code = "config-key-twice";
      issue.severity = Severity::Warning;
      issue.reason = "the key is given again on line " + std::to_string(lastLine[e.key]) + ", and the later line counts" +
                     (lastValue[e.key] == e.value ? " (with the same value)" : "");
    } else if (!Accepted(e.key, e.value)) {
      issue.code = "config-value-unknown";
      const std::string trimmed = Trim(e.value);
      const std::string name = ClosestName(e.value, NamesFor(e.key));
      const bool trailing = trimmed != e.value && Accepted(e.key, trimmed);
      const bool comment = e.text.find(';') != std::string::npos;
      if (trailing) {
        issue.reason = std::string("the value is \"") + e.value + "\": " +
                       (comment ? "a \"; comment\" after a value ends it, but the blanks before the ';' stay part of it"
                                : "blanks after a value stay part of it") +
                       ", and that value is in no table, so the module uses " + DefaultFor(e.key);
        issue.suggestion = e.key + "=" + trimmed + (comment ? " (and the comment on a line of its own)" : "");
      } else {
        issue.reason = "the value \"" + e.value + "\" is in no table, so the module uses " + DefaultFor(e.key) +
                       (e.key == "EnableChestJiggle" ? "" : " (values are case-sensitive)");
        if (e.key == "EnableChestJiggle") {
          const std::string lower = Lower(trimmed);
          // The usual words for yes are too far from "true" for the edit distance, so they are
          // listed. A value close to neither name, such as "0", gives "false".
          const bool meantTrue = lower == "1" || lower == "yes" || lower == "on" || name == "true";
          issue.suggestion = e.key + "=" + (meantTrue ? "true" : name.empty() ? "false" : name);
        } else if (!name.empty()) {
          issue.suggestion = e.key + "=" + name;
        }
      }
      // "Outfit=normal" selects Normal anyway: the author gets what was meant.
      const std::string meant = issue.suggestion.empty() ? "" : issue.suggestion.substr(e.key.size() + 1);
      // Cuts off the remark about the comment, leaving the bare value. "EnableChestJiggle=0" means
      // the default and drops to a warning; "EnableChestJiggle=1" means true, which the module
      // would not use, and stays an error.
      const std::string meantValue = meant.substr(0, meant.find(" (and"));
      if (meantValue == DefaultFor(e.key)) issue.severity = Severity::Warning;
    } else {
      continue;
    }
    lint.issues.push_back(std::move(issue));
  }
  return lint;
}
