// The text view of the findings: a summary of what loads, then the problems as a compiler lists them
// (FILE:LINE: error: message), follow-on problems grouped under their cause, and the causes last.
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "assets/model_file.h"
#include "kelmod/check.h"
#include "kelmod/paths.h"
#include "kelmod/terminal.h"

namespace {

// Indexed directly by the character set id, so the order has to follow the ids, 0 to 2, and a new
// character set needs its name here before CheckText can print it.
const char* const kCharacterNames[] = {"Pelor", "Dravik", "Iva"};
// Limits two lists when not verbose: the follow-on problems under one cause, and the problems that
// share code, file and severity.
constexpr std::size_t kFollowOnsShown = 3;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Cuts after the last separator of either kind, so "a\b/c.kelmdl" gives "c.kelmdl"; a path without
// one comes back whole.
std::string FileName(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

const char* FormatName(std::uint32_t kind) {
  return kind == kModelFormatChunk ? "chunk format" : kind == kModelFormatBasic ? "basic format" : "not loaded";
}

// Offset 16 gives "0x10". The longest result, 16 digits with the prefix and the ending zero, takes
// 19 of the 32 bytes. A negative offset means none, which the caller has to test first.
std::string HexOffset(std::int64_t offset) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
  return text;
}

// "file:12: error: message" / "file: offset 0x10 (root offset): error: message" / "file: error: message".
std::string Located(const Finding& p) {
  // A line number wins over an offset, and without a file neither is shown: such a problem reads
  // "error: message [code]".
  std::string s;
  if (!p.file.empty()) {
    s = ShownRelative(p.file);
    if (p.line > 0) s += ":" + std::to_string(p.line);
    else if (p.offset >= 0) s += ": offset " + HexOffset(p.offset) + (p.field.empty() ? "" : " (" + p.field + ")");
    s += ": ";
  }
  return s + SeverityName(p.severity) + ": " + p.message + " [" + p.code + "]";
}

}  // namespace

// Builds the whole report in one string. Quiet skips everything up to the start-up verdict; that
// verdict, the causes and the result are written in both modes.
std::string CheckText(const Findings& r, const TextOptions& options) {
  std::string o;
  const auto line = [&](const std::string& s) { o += s + "\n"; };

  if (!options.quiet) {
    line("Mod folder: " + ShownPath(r.modFolder));
    line("");
    line("Configuration: " + ShownRelative(r.configPath) + (r.configFound ? "" : " (not found: defaults are used)"));
    line("  Outfit " + Quoted(r.outfit.value) + " (" + r.outfit.source + ") -> outfit " + std::to_string(r.outfit.id));
    line("  Model " + Quoted(r.model.value) + " (" + r.model.source + ") -> character set " + std::to_string(r.model.id) +
         " (" + kCharacterNames[r.model.id] + ")");
    line(std::string("  EnableChestJiggle -> ") + (r.chestJiggle ? "on" : "off"));
    // The tuning in force: the keys config.ini changes (every key with --verbose).
    int tuned = 0;
    for (const JiggleTuningReport& t : r.jiggleTuning) tuned += t.builtIn ? 0 : 1;
    line("  Jiggle tuning: " + (tuned == 0 ? std::string("built in") : std::to_string(tuned) + " of " +
                                    std::to_string(r.jiggleTuning.size()) + " keys from config.ini, the others built in"));
    std::string section;
    for (const JiggleTuningReport& t : r.jiggleTuning) {
      if (t.builtIn && !options.verbose) continue;
      // The header is printed, and `section` moved on, only when a key of that section gets past
      // the filter above, so a section left wholly built in shows no empty header. Keys of one
      // section have to be adjacent, or its header is repeated.
      if (t.section != section) line("    [" + (section = t.section) + "]");
      line("      " + t.key + "=" + t.value + (t.builtIn ? "" : "   (line " + std::to_string(t.line) + ")"));
    }

    for (const ModelFolderReport& f : r.modelFolders) {
      line("");
      line("Model folder (" + f.role + ") " + ShownRelative(f.folder) +
           (f.found ? ": " + std::to_string(f.files.size()) + " files" : ": no .kelmdl file"));
      for (const ModelFileReport& m : f.files) {
        if (m.loaded)
          line("  loaded   " + FileName(m.path) + " (" + FormatName(m.format) + ", " + std::to_string(m.labels) + " labels, " +
               std::to_string(m.nodes) + " nodes)");
        else line("  REFUSED  " + FileName(m.path) + ": " + m.failure);
      }
    }

    // Only a map that was opened can be listed line by line. The other branch gives the one-line
    // summary, and also reports a map that cannot be opened, verbose or not; an empty path prints
    // nothing.
    if (r.nodeIndexFound && options.verbose) {
      line("");
      line("Node index map: " + ShownRelative(r.nodeIndexPath));
      for (const NodeIndexEntry& e : r.nodeIndex) {
        std::string s = "  " + (e.keyValid ? std::to_string(e.index) : "key " + Quoted(e.key)) + " = " + e.label;
        // The order of the tests matters: a malformed key has no index to judge, and whether a
        // line was replaced by another only means something once its label is defined.
        if (!e.keyValid) s += "   MALFORMED KEY";
        else if (!e.defined) s += e.notNode ? "   LABEL IS NOT A NODE" : "   LABEL NOT DEFINED";
        else s += "   (" + FileName(e.file) + (e.used ? "" : ", replaced by another line of the same index") + ")";
        line(s);
      }
    } else if (!r.nodeIndexPath.empty()) {
      int defined = 0;
      // Counts the lines in use, not those with a defined label: when two lines give the same
      // index, the replaced one is left out, so the sum is one of indices.
      for (const NodeIndexEntry& e : r.nodeIndex) defined += e.used ? 1 : 0;
      line("");
      line("Node index map: " + ShownRelative(r.nodeIndexPath) +
           (r.nodeIndexFound ? ": " + std::to_string(r.nodeIndex.size()) + " lines, " + std::to_string(defined) +
                                   " indices with a node"
                             : " (cannot be opened)"));
    }

    if (!r.neededNodes.empty()) {
      line("");
      line(std::string("Nodes the hooks use (character set ") + kCharacterNames[r.model.id] + ", metal variant):");
      for (const NeededNode& n : r.neededNodes) {
        // Capitals mark the nodes that are required. The next line overrides this choice for a
        // node that is present but still not ok. Each text is ten characters wide, so the numbers
        // after it line up.
        const char* state = n.ok ? "ok        " : n.required ? "MISSING   " : "absent    ";
        if (!n.ok && n.present) state = n.required ? "INCOMPLETE" : "incomplete";
        line(std::string("  ") + state + " " + std::to_string(n.index) + "  " + n.use + (n.required ? "" : " (optional)") +
             (n.detail.empty() ? "" : "\n              " + n.detail));
      }
    }

    for (const AnimationListReport& l : r.animationLists) {
      int sections = 0, loaded = 0;
      // Counted before the verbose test because the heading needs both sums. The 147 in that
      // heading is fixed text and does not follow the size of `entries`.
      for (const AnimationEntry& e : l.entries) sections += e.section ? 1 : 0, loaded += e.loaded ? 1 : 0;
      line("");
      line("Animations (" + l.table + ") " + ShownRelative(l.path) +
           (l.found ? ": " + std::to_string(sections) + " of 147 sections, " + std::to_string(loaded) + " motions loaded"
                    : " (cannot be opened)") +
           (l.reached ? "" : " [start-up stops before this list]"));
      if (!options.verbose) continue;
      for (const AnimationEntry& e : l.entries) {
        if (!e.section) {
          line("  " + std::to_string(e.number) + "  no section: shares animation 0");
          continue;
        }
        line("  " + std::to_string(e.number) + "  " + FileName(e.motionFile) + "  " +
             (e.loaded ? "loaded (" + std::to_string(e.motionNodes) + " nodes)" : "NOT LOADED: " + e.failure) + "  Model " +
             std::to_string(e.model) + (e.nodePresent ? "" : " NOT IN THE NODE INDEX MAP"));
      }
    }

    line("");
    line(std::string("Texture redirections") + (r.redirectionsRequested ? "" : " (not requested: start-up stops before)") +
         (r.redirections.empty() ? ": none for this outfit and character" : ":"));
    for (const RedirectionReport& d : r.redirections)
      line("  " + d.source + " -> " + d.replacement + (d.exists ? "  (present)" : "  MISSING"));

    if (!r.verdicts.empty()) {
      line("");
      line("Every outfit and character:");
      for (const Verdict& v : r.verdicts) {
        char row[96];
        std::snprintf(row, sizeof row, "  %-20s %-7s ", v.outfit.c_str(), v.model.c_str());
        // Only the worst severity is counted: 2 errors and 3 warnings print as "2 errors".
        std::string verdict = v.errors ? std::to_string(v.errors) + (v.errors == 1 ? " error" : " errors")
                              : v.warnings ? std::to_string(v.warnings) + (v.warnings == 1 ? " warning" : " warnings")
                                           : "OK";
        if (!v.firstCause.empty()) verdict += ": " + v.firstCause;
        line(row + verdict);
      }
    }

    // Problems in the order found, each with what follows from it. The same fault repeated in one
    // file (a value on every section of a list) shows a few times, then as a count.
    bool any = false;
    // `total` is filled before anything is printed, since the line that cuts a run of like
    // problems short has to know how many are still to come. Follow-on problems are not counted;
    // they are printed under their cause.
    std::map<std::tuple<std::string, std::string, Severity>, int> seen, total;
    for (const Finding& p : r.problems)
      if (p.cause < 0) ++total[{p.code, p.file, p.severity}];
    for (std::size_t i = 0; i < r.problems.size(); ++i) {
      const Finding& p = r.problems[i];
      if (p.cause >= 0) continue;
      if (!any) line(""), line("Problems:"), any = true;
      const int n = ++seen[{p.code, p.file, p.severity}];
      if (!options.verbose && n > static_cast<int>(kFollowOnsShown)) {
        // With 10 alike, the first three are printed, the fourth prints 10 - 4 + 1 = 7 more, and
        // the rest pass silently. The follow-on problems of those left out are skipped with them.
        if (n == static_cast<int>(kFollowOnsShown) + 1)
          line("  ... and " + std::to_string(total[{p.code, p.file, p.severity}] - n + 1) + " more [" + p.code + "] in " +
               ShownRelative(p.file) + " (--verbose lists them)");
        continue;
      }
      line(Located(p));
      if (!p.suggestion.empty()) line("    suggestion: " + p.suggestion);
      if (p.followOnCount == 0) continue;
      line("    " + std::to_string(p.followOnCount) + (p.followOnCount == 1 ? " problem follows" : " problems follow") +
           " from it:");
      std::size_t shown = 0;
      for (const Finding& q : r.problems) {
        if (q.cause != static_cast<int>(i)) continue;
        // Tested before printing, so the count appears only if a fourth follow-on exists: of 5,
        // three are shown and "2 more" follows; of exactly 3, no count is printed.
        if (!options.verbose && shown == kFollowOnsShown) {
          line("      ... and " + std::to_string(p.followOnCount - static_cast<int>(shown)) + " more (--verbose lists them)");
          break;
        }
        line("      " + Located(q));
        ++shown;
      }
    }
    line("");
  }

  // `stoppedAt` tells whether start-up ended early, and `stopMessage` which way: without a message
  // it ended quietly, with one it stopped on a failure.
  if (r.stoppedAt.empty()) line("Start-up: runs to the end and writes the host patches.");
  else if (r.stopMessage.empty()) line("Start-up: ends after the " + r.stoppedAt + "; the game runs unchanged.");
  else line("Start-up: stops at the " + r.stoppedAt + "; the host is not patched.");

  const std::vector<int> causes = r.Causes();
  bool anyCause = false;
  // Counts like causes first, so that the loop below can print the first of each kind with the
  // number of the others: 5 alike give one line with "(and 4 more like it)". Severity is part of
  // the key, so a note cannot hide an error of the same code and file.
  std::map<std::tuple<std::string, std::string, Severity>, int> alike;
  for (int c : causes) {
    const Finding& p = r.problems[static_cast<std::size_t>(c)];
    ++alike[{p.code, p.file, p.severity}];
  }
  std::set<std::tuple<std::string, std::string, Severity>> listed;
  for (int c : causes) {
    const Finding& p = r.problems[static_cast<std::size_t>(c)];
    if (p.severity == Severity::Note && !options.verbose) continue;
    if (!listed.insert({p.code, p.file, p.severity}).second) continue;
    if (!anyCause) line("Causes, most serious first:"), anyCause = true;
    const int more = alike[{p.code, p.file, p.severity}] - 1;
    line("  " + Located(p) + (p.followOnCount ? " (+" + std::to_string(p.followOnCount) + " following)" : "") +
         (more ? " (and " + std::to_string(more) + " more like it)" : ""));
  }
  const int errors = r.Count(Severity::Error), warnings = r.Count(Severity::Warning), notes = r.Count(Severity::Note);
  int combinationsWithErrors = 0;
  for (const Verdict& v : r.verdicts) combinationsWithErrors += v.errors ? 1 : 0;
  const auto count = [](int n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
  // The findings cover config.ini's own choice, while the verdicts cover the other combinations
  // too, so both have to be free of errors. With 0 errors here and 3 failing combinations the
  // result starts "0 errors" and ends "3 of 27". Warnings do not prevent OK.
  if (errors == 0 && combinationsWithErrors == 0) {
    line(std::string("Result: OK, the mod loads as written") +
         (warnings ? " (" + count(warnings, "warning") + ", " + count(notes, "note") + ")." : "."));
  } else {
    std::string s = "Result: " + count(errors, "error") + ", " + count(warnings, "warning") + ", " + count(notes, "note");
    if (combinationsWithErrors) s += "; " + std::to_string(combinationsWithErrors) + " of 27 outfit and character combinations with errors";
    line(s + ".");
  }
  // Colours go in last, so TerminalSafe sees only the report's own text and not the colour codes.
  return ColourSeverities(TerminalSafe(o), options.colour);
}
