// The jiggle tuning sections of config.ini as the module reads them: every line whose value the module
// does not use as written (with the reason and the value it uses instead), and the tuning in force.
// Built on the module's own tuning reader, so what the tool reports is what the module does.
#pragma once

#include <string>
#include <vector>

#include "kelmod/findings.h"

struct TuningIssue {
  Severity severity = Severity::Error;
  std::string code;        // "jiggle-tuning-ignored", "jiggle-tuning-key-unknown", ...
  int line = 0;            // 1-based; of the header for a whole section
  std::string section;
  std::string key;         // empty for a whole section
  std::string value;
  std::string message;     // what is wrong and what the module does instead
  std::string suggestion;  // the line the author most likely meant; may be empty
};

struct TuningLint {
  std::vector<TuningIssue> issues;
  std::vector<JiggleTuningReport> inForce;  // every key of the four sections, in config.ini's order
};

// `text`: config.ini's bytes as the module reads them.
TuningLint LintJiggleTuning(const std::string& text);

// Whether a line in this section belongs to the jiggle tuning: one of its four sections, or a name
// that looks like one of them (which the tuning lint names, so the config lint leaves it alone).
bool IsTuningSection(const std::string& section);
