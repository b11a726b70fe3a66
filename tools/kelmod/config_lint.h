// The lines of config.ini that the module ignores without a word: keys it does not read (after a
// section header, with a space before '=', unknown names, given twice) and values in no table. Each
// line is read with the module's own INI reader, so the tool sees what the module sees.
#pragma once

#include <string>
#include <vector>

struct ConfigIssue {
  int line = 0;          // 1-based
  std::string text;      // the line as written
  std::string key;       // as the reader sees it
  std::string value;
  std::string reason;    // why the module ignores it
  std::string suggestion;  // the line the author most likely meant; may be empty
};

struct ConfigLint {
  bool found = false;
  std::vector<ConfigIssue> issues;
};

// The values each key accepts, as written in config.ini.
const std::vector<std::string>& OutfitNames();
const std::vector<std::string>& CharacterNames();

// The accepted value closest to `value` (letter case, surrounding blanks, a few typos), or "".
std::string ClosestName(const std::string& value, const std::vector<std::string>& names);

ConfigLint LintConfig(const std::string& configHostPath);
