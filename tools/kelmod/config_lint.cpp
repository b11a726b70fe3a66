#include "kelmod/config_lint.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "ini/ini.h"
#include "platform/platform.h"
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

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// One line as the module's reader parses it: fed alone through a scratch file.
struct ParsedLine {
  bool header = false;
  std::string section;  // the header's name
  bool entry = false;
  std::string key, value;
};

ParsedLine ParseLine(const std::string& line) {
  ParsedLine out;
  std::FILE* scratch = std::tmpfile();
  if (!scratch) return out;
  std::fwrite(line.data(), 1, line.size(), scratch);
  std::fputc('\n', scratch);
  IniDocument document;
  document.Load(scratch);
  std::fclose(scratch);
  for (const auto& [name, section] : document.AllSections()) {
    if (!name.empty()) {
      out.header = true;
      out.section = name;
    } else if (!section.empty()) {
      out.entry = true;
      out.key = section.begin()->first;
      out.value = section.begin()->second;
    }
  }
  // "[]" makes the unnamed section current again and leaves no trace in a one-line document.
  if (!out.header && !out.entry && !line.empty() && line[0] == '[' && line.find(']') != std::string::npos) {
    out.header = true;
    out.section.clear();
  }
  return out;
}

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

const char* DefaultFor(const std::string& key) {
  if (key == "Outfit") return "Normal";
  if (key == "Model") return "Pelor";
  return "false";
}

}  // namespace

const std::vector<std::string>& OutfitNames() {
  static const std::vector<std::string> names = {"Normal",    "Alternate", "Orbisline", "Orbisline Alternate", "Halloween",
                                                 "Christmas", "Trial",     "Merla",     "Iva"};
  return names;
}
const std::vector<std::string>& CharacterNames() {
  static const std::vector<std::string> names = {"Pelor", "Dravik", "Iva"};
  return names;
}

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

ConfigLint LintConfig(const std::string& configHostPath) {
  ConfigLint lint;
  std::FILE* file = OpenHostPath(configHostPath.c_str(), "rb");
  if (!file) return lint;
  lint.found = true;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);

  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
    if (end == text.size()) break;
  }

  struct Entry {
    int line;
    std::string text, section, key, value;
  };
  std::vector<Entry> entries;
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(lines[i]);
    if (parsed.header) section = parsed.section;
    else if (parsed.entry) entries.push_back({static_cast<int>(i + 1), lines[i], section, parsed.key, parsed.value});
  }

  // The last line of a key in the unnamed section is the one that counts.
  std::map<std::string, int> lastLine;
  for (const Entry& e : entries)
    if (e.section.empty()) lastLine[e.key] = e.line;

  for (const Entry& e : entries) {
    ConfigIssue issue{e.line, e.text, e.key, e.value, "", ""};
    const std::string trimmedKey = Trim(e.key);
    const bool known = std::find(KnownKeys().begin(), KnownKeys().end(), e.key) != KnownKeys().end();
    const std::string closeKey = known ? e.key : ClosestName(trimmedKey, KnownKeys());
    const auto corrected = [&](const std::string& key) {
      const std::string value = Trim(e.value);
      const std::string name = Accepted(key, value) ? value : ClosestName(value, NamesFor(key));
      return key + "=" + (name.empty() ? value : name);
    };
    if (!e.section.empty()) {
      issue.reason = "stands after the section header [" + e.section +
                     "]; the module reads config.ini keys only before the first section header";
      if (!closeKey.empty()) issue.suggestion = corrected(closeKey) + " (moved above the first section header)";
    } else if (!known && Lower(trimmedKey) == Lower(closeKey) && trimmedKey != e.key) {
      issue.reason = "the key is \"" + e.key + "\" with the blank" +
                     std::string(e.key.back() == ' ' || e.key.back() == '\t' ? " before the '='" : " at the line start") +
                     ", which the module does not read";
      issue.suggestion = corrected(closeKey);
    } else if (!known) {
      issue.reason = "the module reads no key \"" + e.key + "\" (keys are case-sensitive: Outfit, Model, EnableChestJiggle)";
      if (!closeKey.empty()) issue.suggestion = corrected(closeKey);
    } else if (lastLine[e.key] != e.line) {
      issue.reason = "the key is given again on line " + std::to_string(lastLine[e.key]) + ", and the later line counts";
    } else if (!Accepted(e.key, e.value)) {
      issue.reason = "the value \"" + e.value + "\" is in no table, so the module uses " + DefaultFor(e.key) +
                     (e.key == "EnableChestJiggle" ? "" : " (values are case-sensitive)");
      const std::string name = ClosestName(e.value, NamesFor(e.key));
      if (e.key == "EnableChestJiggle") {
        const std::string lower = Lower(Trim(e.value));
        const bool meantTrue = lower == "1" || lower == "yes" || lower == "on" || name == "true";
        issue.suggestion = e.key + "=" + (meantTrue ? "true" : name.empty() ? "false" : name);
      } else if (!name.empty()) {
        issue.suggestion = e.key + "=" + name;
      }
    } else {
      continue;
    }
    lint.issues.push_back(std::move(issue));
  }
  return lint;
}
