// The lines of config.ini that the module ignores without a word: keys it does not read (after a
// section header, with a space before '=', unknown names, given twice) and values in no table. Each
// line is read with the module's own INI reader, so the tool sees what the module sees. The text is
// parsed in memory: nothing is written anywhere.
#pragma once

#include <string>
#include <vector>

#include "kelmod/findings.h"

struct ConfigIssue {
  Severity severity = Severity::Error;  // Warning when the module ends up with what was meant anyway
  std::string code;      // "config-line-ignored", "config-value-unknown", ...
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

// `text`: config.ini's bytes as the module reads them.
ConfigLint LintConfigText(const std::string& text);
