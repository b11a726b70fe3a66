// `kelmod check`: a dry run of the module's start-up on a mod folder, with the module's own readers
// and tables, that builds the Findings (findings.h): what the module would do and every reason it
// would do less than, or other than, the author wrote. Rendering is separate (text and JSON below,
// and the report page): they only read the Findings.
#pragma once

#include <optional>
#include <string>

#include "kelmod/findings.h"

struct CheckOptions {
  std::string modFolder;              // as the loader passes it: no trailing separator
  std::optional<std::string> outfit;  // replaces config.ini's value
  std::optional<std::string> model;
};

// The loaders keep module-wide state; each run starts by clearing it, so runs may follow each other
// in one process.
Findings RunCheck(const CheckOptions& options);
// Every outfit and character combination: the findings of config.ini's own choice, with
// `verdicts` holding one entry per combination (9 x 3).
Findings RunCheckAll(const CheckOptions& options);

struct TextOptions {
  bool quiet = false;    // only the verdict and the causes
  bool verbose = false;  // every follow-on problem, not only the first few
  bool colour = false;   // terminal colours for the severities
};
std::string CheckText(const Findings& findings, const TextOptions& options);
std::string CheckJson(const Findings& findings);

// The exit status the findings call for: 1 with any error (or, strict, any warning), else 0.
int CheckExitStatus(const Findings& findings, bool strict);
