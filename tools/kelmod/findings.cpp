/*
 * Gives the words for severities and file states, and counts and ranks the problems gathered in
 * Findings.
 */
#include "kelmod/findings.h"

#include <algorithm>

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "error";
}

const char* FileStateName(FileState state) {
  switch (state) {
    case FileState::Loaded: return "loaded";
    case FileState::Refused: return "refused";
    case FileState::Ignored: return "ignored";
    case FileState::Missing: return "missing";
  }
  return "loaded";
}

int Findings::Count(Severity s) const {
  return static_cast<int>(std::count_if(problems.begin(), problems.end(), [s](const Finding& f) { return f.severity == s; }));
}

// Returns positions in problems rather than copies, so they hold only while that vector keeps its
// order.
std::vector<int> Findings::Causes() const {
  std::vector<int> causes;
  for (std::size_t i = 0; i < problems.size(); ++i)
    if (problems[i].cause < 0) causes.push_back(static_cast<int>(i));
  // Most serious first; among equals, the one more follows from, then the order found.
  std::stable_sort(causes.begin(), causes.end(), [&](int a, int b) {
    const Finding& x = problems[static_cast<std::size_t>(a)];
    const Finding& y = problems[static_cast<std::size_t>(b)];
    // Relies on Error being declared first in Severity: the smaller value sorts first.
    if (x.severity != y.severity) return x.severity < y.severity;
    // What ends start-up comes before everything it keeps from being read.
    const auto ends = [](const Finding& f) { return f.code == "startup-stops" || f.code == "base-folder-empty"; };
    if (ends(x) != ends(y)) return ends(x);
    // Equal counts compare false both ways, which leaves the pair in the order found. Three
    // errors, "startup-stops" with 0 follow-ons and two others with 2 and 5, come out as
    // "startup-stops", 5, 2.
    return x.followOnCount > y.followOnCount;
  });
  return causes;
}
