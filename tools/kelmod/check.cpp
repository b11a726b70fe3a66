/*
 * Repeats the module's start-up on a mod folder and turns what fails, or would be dropped without
 * a word, into a list of findings. DryRun::Run takes the stages in order: configuration, models,
 * node index map, character choice and texture archives, node trees, animation lists, needed nodes
 * and folder contents. A stage runs a loader for its result and reads the same text or bytes again
 * for line numbers and causes. The loaders share state (loaded files, node map, OutfitId,
 * CharacterSet), which Run resets first, so runs must follow one another and not overlap. Findings
 * name their cause by position in the problem list, so the list only grows until Run's last step.
 */
#include "kelmod/check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include "assets/animation_tables.h"
#include "assets/asset_state.h"
#include "assets/file_image.h"
#include "assets/model_registry.h"
#include "ini/ini.h"
#include "kelmod/config_lint.h"
#include "kelmod/file_kind.h"
#include "kelmod/ini_scan.h"
#include "kelmod/tuning_lint.h"
#include "platform/platform.h"
#include "selection/selection.h"

namespace {

// Folder names are relative to the mod folder and carry a backslash at both ends, so mod folder,
// folder name and file name are joined by plain concatenation.
constexpr char kMetalMotionFolder[] = "\\system\\metalpelormtn\\";
// Indexed by the character id that SelectCharacterSet gives, and also fed to RunCheckAll as the
// Model values to try. The index tables in NeededNodes are in this same order.
const char* const kCharacterNames[] = {"Pelor", "Dravik", "Iva"};
// The check for unknown keys compares with these spellings exactly, letter case included.
const char* const kListKeys[] = {"Animation", "Model", "Property", "NextAnimation", "TransitionSpeed", "AnimationSpeed"};

// Folds A to Z only, so the result does not depend on the locale and bytes above 0x7F in a file
// name stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Strips spaces and tabs but no line ends. A text made of blanks gives an empty string, because
// the second loop stops where the first one did.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Accepts both separators, since host paths use backslashes and the paths shown in findings use
// slashes. A path without a separator is returned whole.
std::string FileName(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// A folder's entries as the module's directory search lists them (the game's order).
struct Listed {
  std::string name;
  bool folder = false;
};
// The folder must end in a separator, because the search pattern is made by appending a star. A
// folder that does not exist and one without entries both give an empty list, so a caller that has
// to tell them apart asks HostPathKind.
std::vector<Listed> ListFolder(const std::string& hostFolder) {
  std::vector<Listed> out;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((hostFolder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    out.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return out;
}

// The length test comes first because the subtraction would wrap round for a name shorter than the
// tail.
bool EndsWithIgnoringCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == Lower(tail);
}

// Names an author may have given a file instead of `wanted`: the name with an extension added
// (Windows hides known ones), or one letter or two off.
std::vector<std::string> NearNames(const std::vector<Listed>& entries, const std::string& wanted) {
  std::vector<std::string> out;
  const std::string w = Lower(wanted);
  for (const Listed& e : entries) {
    if (e.folder) continue;
    const std::string n = Lower(e.name);
    // A name that differs in letter case alone is the wanted file itself, so it is not offered as
    // a near miss.
    if (n == w) continue;
    const bool extended = n.rfind(w, 0) == 0;  // "config.ini.txt"
    // For "config.ini" the stem is "config", which catches "config.txt", "config (1).ini" and
    // "config(1).ini". The character after the stem is part of the test, so "configuration.ini"
    // does not match this way.
    const std::string stem = w.substr(0, w.rfind('.'));
    const bool restemmed = n.rfind(stem + ".", 0) == 0 || n.rfind(stem + " ", 0) == 0 || n.rfind(stem + "(", 0) == 0;
    // A letter or two off ("confg.ini", "pelormdl.in"), by the distance the config lint uses.
    const bool typo = !ClosestName(e.name, {wanted}).empty();
    if (extended || restemmed || typo) out.push_back(e.name);
  }
  return out;
}

// One check of one mod folder for one outfit and one character. The stages fill the Findings the
// caller owns and hand facts to each other through the members below, so they work only in the
// order Run calls them, and an object is good for a single Run.
class DryRun {
 public:
  // Both references are kept, so the options and the findings must outlive this object.
  DryRun(const CheckOptions& options, Findings& f) : options_(options), f_(f), mod_(options.modFolder) {}
  void Run();

 private:
  std::string Rel(const std::string& hostPath) const {
    std::string s = hostPath;
    if (s.rfind(mod_, 0) == 0) s.erase(0, mod_.size());
    while (!s.empty() && (s[0] == '\\' || s[0] == '/')) s.erase(0, 1);
    for (char& c : s)
      if (c == '\\') c = '/';
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  }
  // The returned position serves as the finding's identity in cause links and in the index members
  // below. Nothing may be removed or inserted in front while the stages run.
  int Add(Finding finding) {
    f_.problems.push_back(std::move(finding));
    return static_cast<int>(f_.problems.size()) - 1;
  }
  // Adds a finding that results from an earlier one and counts it there. A cause of -1 means none
  // is known, and the finding then stands on its own, so callers can pass a lookup result without
  // testing it.
  int FollowOn(int cause, Finding finding) {
    finding.cause = cause;
    if (cause >= 0) ++f_.problems[static_cast<std::size_t>(cause)].followOnCount;
    return Add(std::move(finding));
  }
  static Finding Make(Severity s, std::string code, std::string file, std::string message) {
    Finding x;
    x.severity = s;
    x.code = std::move(code);
    x.file = std::move(file);
    x.message = std::move(message);
    return x;
  }
  // Paths given here must be in the form Rel makes, because FolderContents later skips files whose
  // path is already in the tree.
  void Tree(std::string path, bool folder, FileState state, std::string role, std::string reason = "") {
    f_.tree.push_back({std::move(path), folder, state, std::move(role), std::move(reason)});
  }

  void Configuration();
  void LoadFolder(const std::string& role, const char* relative);
  void DuplicateLabels(std::size_t firstFile, std::size_t endFile, const std::string& folder);
  void NodeIndex();
  void NodeTrees();
  void Need(std::int32_t index, std::string use, bool required, int depth, bool single41);
  void NeededNodes();
  void AnimationList(const std::string& table, const std::string& relative, AnimationTable& target);
  void Redirections();
  void FolderContents();

  // Gives the position of the finding it added, or -1 when the file cannot be read, is empty or
  // holds no such byte.
  int EndOfFileByte(const std::string& hostPath, const std::string& what);
  int NodeIndexCause(std::int32_t index) const;
  int RefusedFileHolding(const std::string& label);

  const CheckOptions& options_;
  Findings& f_;
  std::string mod_;
  // Stays empty when config.ini is missing, so later lookups fall through to the defaults without
  // a separate case.
  IniDocument config_;
  // The outfit member can be null for an outfit without a folder of its own, so it is tested
  // before it is joined to a path.
  OutfitFolders folders_{};
  // Filled by LoadFolder with the labels of the loaded files, then looked up by label in
  // NodeIndex, BuildNodeIndexMap and MarkUsed.
  ModelRegistry registry_;
  int nodeIndexMissing_ = -1;                 // the finding of a missing pelormdl.ini
  int nodeIndexEncoding_ = -1;                // of a pelormdl.ini in UTF-16 or with a byte-order mark
  // Holds the root of the trouble where one is known, such as a refused model file, and not the
  // undefined-label finding that follows from it. Later findings therefore hang directly from the
  // root.
  std::map<std::int32_t, int> indexCause_;    // index -> the finding that explains its absence
  std::map<int, int> refusedFinding_;         // loaded-file index -> its "refused" finding
  std::set<std::string> motionFiles_;         // relative paths the lists name
  std::set<std::string> listedMotions_;       // relative paths that loaded or were refused
};

// ---- text files ------------------------------------------------------------------------------------

// The C library's text mode ends a file at a Ctrl-Z byte: what follows it is never read.
int DryRun::EndOfFileByte(const std::string& hostPath, const std::string& what) {
  // The bytes are read raw, because a text-mode read would stop at the very byte that is looked
  // for.
  FileBytes raw;
  if (!ReadWholeFile(hostPath, raw) || raw.empty()) return -1;
  const auto* begin = reinterpret_cast<const char*>(raw.data());
  const auto* end = begin + raw.size();
  const char* at = std::find(begin, end, '\x1A');
  if (at == end) return -1;
  const int line = 1 + static_cast<int>(std::count(begin, at, '\n'));
  // Blanks, line ends and further 0x1A bytes after the first are no loss, so they leave the
  // finding a note. Anything else means text is cut off and makes it an error, which AnimationList
  // uses to decide whether the list lost sections.
  const bool more = std::any_of(at + 1, end, [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\x1A'; });
  const int lines = line + static_cast<int>(std::count(at, end, '\n'));
  Finding x = Make(more ? Severity::Error : Severity::Note, "text-ends-at-ctrl-z", Rel(hostPath),
                   "a Ctrl-Z byte (0x1A) at byte " + std::to_string(at - begin) + " ends " + what +
                       " for the game's C library: " +
                       (more ? "the module never reads the rest, from line " + std::to_string(line) + " to " +
                                   std::to_string(lines)
                             : std::string("nothing follows it")));
  x.line = line;
  x.offset = at - begin;
  if (more) x.suggestion = "remove the byte (some old editors write it at the end)";
  return Add(std::move(x));
}

// ---- configuration -------------------------------------------------------------------------------

void DryRun::Configuration() {
  const std::string configPath = mod_ + "\\config.ini";
  f_.configPath = "config.ini";
  std::string text;
  f_.configFound = ReadHostTextFile(configPath.c_str(), text);
  // The tuning lint runs on an empty text too, because its inForce values are reported below
  // whether or not there is a config.ini.
  const TuningLint tuning = LintJiggleTuning(f_.configFound ? text : std::string());
  if (f_.configFound) {
    config_.LoadText(text);
    Tree("config.ini", false, FileState::Loaded, "config");
    EndOfFileByte(configPath, "config.ini");
    const std::string encoding = TextEncoding(text);
    // One finding stands for the whole file here. The line checks in the other branch are left
    // out, since in UTF-16 they would judge bytes the author never typed as such.
    if (encoding == "utf-16le" || encoding == "utf-16be") {
      Finding x = Make(Severity::Error, "config-utf16", "config.ini",
                       "config.ini is saved as UTF-16 (" + encoding +
                           "): the module reads it byte by byte, finds no key it knows and uses the defaults "
                           "(Outfit Normal, Model Pelor, chest jiggle off)");
      x.line = 1;
      x.suggestion = "save config.ini as plain text (ANSI or UTF-8 without byte-order mark)";
      Add(std::move(x));
    } else {
      for (const ConfigIssue& i : LintConfigText(text).issues) {
        Finding x = Make(i.severity, i.code, "config.ini", "\"" + i.text + "\": " + i.reason);
        x.line = i.line;
        x.field = i.key;
        x.suggestion = i.suggestion;
        Add(std::move(x));
      }
      for (const TuningIssue& i : tuning.issues) {
        Finding x = Make(i.severity, i.code, "config.ini", i.message);
        x.line = i.line;
        x.field = i.key.empty() ? "[" + i.section + "]" : "[" + i.section + "] " + i.key;
        x.suggestion = i.suggestion;
        Add(std::move(x));
      }
    }
  } else {
    // Only the first near name is put in the message and the tree, even when the folder holds
    // several.
    const std::vector<std::string> nearNames = NearNames(ListFolder(mod_ + "\\"), "config.ini");
    if (!nearNames.empty()) {
      Finding x = Make(Severity::Error, "config-misnamed", "config.ini",
                       "config.ini is missing, but \"" + nearNames[0] +
                           "\" is there: the module reads only config.ini, so it uses the defaults (Outfit Normal, "
                           "Model Pelor, chest jiggle off)");
      x.suggestion = "rename \"" + nearNames[0] + "\" to config.ini (Windows may hide the extension .txt)";
      Add(std::move(x));
      Tree(nearNames[0], false, FileState::Ignored, "config", "not named config.ini");
    } else {
      Add(Make(Severity::Note, "config-missing", "config.ini",
               "no config.ini: the module uses Outfit Normal, Model Pelor and chest jiggle off"));
    }
    Tree("config.ini", false, FileState::Missing, "config", "the defaults are used");
  }
  f_.jiggleTuning = tuning.inForce;

  // The command line goes before the unnamed section of config.ini, and that goes before the
  // default. The text is kept as written, known or not. Run turns it into an id later, with the
  // module's own selection functions, so an unknown name gets the same fallback as at start-up.
  const auto choose = [&](const std::optional<std::string>& given, const char* key, const char* fallback) {
    SelectionReport s;
    if (given) s.value = *given, s.source = "command line";
    else if (const IniSection* unnamed = config_.FindSection(""); unnamed && unnamed->Find(key))
      s.value = *unnamed->Find(key), s.source = "config.ini";
    else s.value = fallback, s.source = "default";
    return s;
  };
  f_.outfit = choose(options_.outfit, "Outfit", "Normal");
  f_.model = choose(options_.model, "Model", "Pelor");
}

// ---- models ------------------------------------------------------------------------------------

// "root offset 0x100000 outside the data block": the offset and the field the module's reason names.
void OffsetAndField(const std::string& reason, Finding& x) {
  // A reason without a hexadecimal number leaves offset and field unset.
  const std::size_t at = reason.find("0x");
  if (at == std::string::npos) return;
  x.offset = static_cast<std::int64_t>(std::strtoull(reason.c_str() + at + 2, nullptr, 16));
  // For the example above this gives "root offset" as the field and 1048576 as the offset. A
  // trailing " at" belongs to the sentence and not to the field, so it is cut off, and the length
  // test keeps the field from becoming empty.
  std::string field = Trim(reason.substr(0, at));
  if (field.size() > 3 && field.compare(field.size() - 3, 3, " at") == 0) field.erase(field.size() - 3);
  x.field = field;
}

// Loads one folder into the registry and reports on its files. It appends one folder report unless
// the loader throws, and Run relies on that when it looks at the last report to see whether the
// base folder held anything.
void DryRun::LoadFolder(const std::string& role, const char* relative) {
  ModelFolderReport folder{role, Rel(mod_ + relative), false, {}};
  // The loader appends to a list shared by all folders. The size taken before the call marks where
  // this folder's files begin, so the files of an earlier folder are not reported again.
  const std::size_t before = LoadedModelFiles().size();
  folder.found = LoadModelFolder(mod_ + relative, registry_);
  for (std::size_t i = before; i < LoadedModelFiles().size(); ++i) {
    const LoadedModelFile& m = LoadedModelFiles()[i];
    const FileStart start = ReadFileStart(m.path);
    ModelFileReport file{Rel(m.path), m.file->formatKind() != kModelFormatNone, m.file->failure(), m.file->formatKind(),
                         m.file->addressesByLabel().size(), m.file->nodeCount(), start.size};
    if (!file.loaded) {
      std::string message = file.failure;
      Finding x = Make(Severity::Error, "model-file-refused", file.path, "");
      // These two failures carry no offset in their text, so the position is set to the start of
      // the file and the description is made from the file's first bytes. Other failures may name
      // an offset in the reason itself.
      if (file.failure == "bad header" || file.failure == "file ends inside the header") {
        x.offset = 0;
        x.field = "header";
        message += ": " + DescribeBadHeader(start, true);
      } else {
        OffsetAndField(file.failure, x);
      }
      x.message = "the module refuses the file (" + message + ", in a file of " + std::to_string(start.size) +
                  " bytes): none of its labels is defined";
      // Keyed by the file's position in the loaded list, so RefusedFileHolding can open the file
      // again and point at this finding as a cause.
      refusedFinding_[static_cast<int>(i)] = Add(std::move(x));
    } else if (file.labels == 0) {
      Add(Make(Severity::Warning, "model-file-unlabelled", file.path,
               "the file defines no label, so nothing of it can be given an index or used"));
    }
    folder.files.push_back(std::move(file));
  }
  // An empty outfit folder is only a note, because the base models still load. An empty base
  // folder ends start-up, and Run reports that case.
  if (!folder.found && role == "outfit")
    Add(Make(Severity::Note, "outfit-folder-empty", folder.folder,
             "the outfit folder holds no .kelmdl file; the base models alone are used"));
  f_.modelFolders.push_back(std::move(folder));
  // The range covers this folder alone, so a label found in both the base and the outfit folder is
  // not called a duplicate.
  DuplicateLabels(before, LoadedModelFiles().size(), Rel(mod_ + relative));
}

// Two files of one folder labelling the same name: the later in the folder's order wins.
void DryRun::DuplicateLabels(std::size_t firstFile, std::size_t endFile, const std::string& folder) {
  // Remembers which file defined a label last. When a third file repeats a label, the clash is
  // recorded against the second: files 0, 1 and 2 that share one label give the pairs 0 and 1,
  // then 1 and 2.
  std::map<std::string, std::size_t> owner;
  // Grouped by pair of files, so two files with many labels in common give one finding and not one
  // per label.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::string>> clashes;
  for (std::size_t i = firstFile; i < endFile; ++i) {
    for (const auto& [label, address] : LoadedModelFiles()[i].file->addressesByLabel()) {
      const auto [at, added] = owner.try_emplace(std::string(label), i);
      if (!added) {
        clashes[{at->second, i}].push_back(std::string(label));
        at->second = i;
      }
    }
  }
  for (const auto& [files, labels] : clashes) {
    const std::string earlier = Rel(LoadedModelFiles()[files.first].path);
    const std::string later = Rel(LoadedModelFiles()[files.second].path);
    std::string list;
    // At most five labels are spelled out; the count at the head of the message covers them all.
    for (std::size_t k = 0; k < labels.size() && k < 5; ++k) list += (k ? ", " : "") + labels[k];
    if (labels.size() > 5) list += ", ...";
    Finding x = Make(Severity::Error, "label-defined-twice", later,
                     std::to_string(labels.size()) + (labels.size() == 1 ? " label" : " labels") + " (" + list +
                         ") defined here and in " + FileName(earlier) + " of the same folder " + folder +
                         ": the module takes " + FileName(later) + "'s, the later file in the folder's order (by name, "
                         "letter case ignored); " + FileName(earlier) + "'s are not used");
    x.field = labels[0];
    x.suggestion = "keep each label in one file of the folder, or rename one of them";
    Add(std::move(x));
  }
}

// Gives the position of the refusal finding, or -1 when no refused file contains the text. This is
// a plain byte search, so a longer label that contains the wanted one matches as well; the answer
// supports a likely cause and is no proof.
int DryRun::RefusedFileHolding(const std::string& label) {
  // A refused file defines nothing; when the label's bytes are in it, it is the likely cause.
  for (const auto& [file, finding] : refusedFinding_) {
    FileBytes bytes;
    if (!ReadWholeFile(LoadedModelFiles()[static_cast<std::size_t>(file)].path, bytes)) continue;
    const auto* begin = bytes.data();
    const auto* end = begin + bytes.size();
    if (std::search(begin, end, label.begin(), label.end()) != end) return finding;
  }
  return -1;
}

// ---- node index map ------------------------------------------------------------------------------

void DryRun::NodeIndex() {
  // Records what pelormdl.ini says line by line and looks the labels up in the registry, but
  // builds no map. It runs after the model folders are loaded, or every label would look
  // undefined, and before BuildNodeIndexMap, so that a failure there can be traced to a line.
  const std::string path = mod_ + folders_.base + "pelormdl.ini";
  f_.nodeIndexPath = Rel(path);
  std::string text;
  f_.nodeIndexFound = ReadHostTextFile(path.c_str(), text);
  if (!f_.nodeIndexFound) {
    const std::vector<std::string> nearNames = NearNames(ListFolder(mod_ + folders_.base), "pelormdl.ini");
    Finding x = Make(Severity::Error, "node-index-missing", f_.nodeIndexPath,
                     "pelormdl.ini cannot be opened: no node gets an index, so no jiggle, lean, attachment or "
                     "animation finds its node");
    if (!nearNames.empty()) {
      x.message += "; \"" + nearNames[0] + "\" is there instead";
      x.suggestion = "rename \"" + nearNames[0] + "\" to pelormdl.ini";
    }
    // With the file missing, NodeIndexCause gives this one finding for any index that is asked
    // for, so the absent nodes are shown as its results.
    nodeIndexMissing_ = Add(std::move(x));
    Tree(f_.nodeIndexPath, false, FileState::Missing, "node index");
    return;
  }
  Tree(f_.nodeIndexPath, false, FileState::Loaded, "node index");
  EndOfFileByte(path, "pelormdl.ini");
  const std::string encoding = TextEncoding(text);
  if (encoding == "utf-16le" || encoding == "utf-16be") {
    Finding x = Make(Severity::Error, "node-index-utf16", f_.nodeIndexPath,
                     "pelormdl.ini is saved as UTF-16: the module reads none of its lines as index=label");
    x.line = 1;
    x.suggestion = "save it as plain text (ANSI or UTF-8 without byte-order mark)";
    nodeIndexEncoding_ = Add(std::move(x));
  }

  // Every line of the unnamed section, as written; the document keeps only a key's last value.
  struct Line {
    int line;
    std::string key, label;
  };
  std::vector<Line> lines;
  for (const IniLine& l : ScanIniText(text))
    if (l.entry && l.section.empty()) lines.push_back({l.line, l.key, l.value});
  if (encoding == "utf-8 with byte-order mark" && !lines.empty() && lines[0].line == 1) {
    Finding x = Make(Severity::Error, "node-index-byte-order-mark", f_.nodeIndexPath,
                     "the file starts with a UTF-8 byte-order mark, so the first key reads as \"\\xEF\\xBB\\xBF" +
                         lines[0].key.substr(std::min<std::size_t>(3, lines[0].key.size())) + "\"");
    x.line = 1;
    x.suggestion = "save pelormdl.ini without byte-order mark";
    nodeIndexEncoding_ = Add(std::move(x));
  }
  // Later lines overwrite earlier ones here, which matches the document's rule that a key's last
  // value counts.
  std::map<std::string, int> lastLineOfKey;
  for (const Line& l : lines) lastLineOfKey[l.key] = l.line;
  // The map is built from the keys in the order they first appear; the first that is no number
  // stops start-up (its value is its last line's).
  std::string stoppingKey;
  for (const Line& l : lines) {
    try {
      (void)ParseInt32(l.key);
    } catch (const std::exception&) {
      stoppingKey = l.key;
      break;
    }
  }

  for (const Line& l : lines) {
    NodeIndexEntry e;
    e.key = l.key;
    e.line = l.line;
    e.label = l.label;
    try {
      e.index = ParseInt32(l.key);
      // Comparing the number written back with the key finds spellings that convert but look
      // different: "07" reads as 7, and "7" is not "07", so the key is marked inexact.
      e.keyExact = std::to_string(e.index) == l.key;
    } catch (const std::exception& error) {
      e.keyValid = false;
      e.keyExact = false;
      // A bad key written on several lines is one key to the module, so it is reported once, at
      // the line whose value counts.
      if (lastLineOfKey[l.key] == l.line) {
        const bool stops = l.key == stoppingKey;
        f_.numberErrors.push_back({f_.nodeIndexPath, "", l.key, l.label, error.what(), l.line, stops});
      }
    }
    // Three outcomes are kept apart: the label names a node, it names something else, or no loaded
    // file defines it. In the last case both flags stay false.
    const auto target = registry_.find(l.label);
    e.defined = target != registry_.end() && target->second.isNode;
    e.notNode = target != registry_.end() && !target->second.isNode;
    if (e.defined) {
      for (const LoadedModelFile& m : LoadedModelFiles())
        if (m.file->IsNode(target->second.address)) e.file = Rel(m.path);
    }
    f_.nodeIndex.push_back(std::move(e));
  }
  // Entries with a valid key come first, in index order. The sort is stable, so lines giving the
  // same index stay in file order, and the duplicate check in Run lists them that way.
  std::stable_sort(f_.nodeIndex.begin(), f_.nodeIndex.end(), [](const NodeIndexEntry& a, const NodeIndexEntry& b) {
    if (a.keyValid != b.keyValid) return a.keyValid;
    return a.index < b.index;
  });
}

// After the map is built: which line each index took, and what was lost.
void MarkUsed(Findings& f, const ModelRegistry& registry) {
  for (NodeIndexEntry& e : f.nodeIndex) {
    // Testing defined first means the lookup with at() below cannot throw. Two lines that give one
    // index the same label are both marked used, since both match the node in the map.
    if (!e.keyValid || !e.defined) continue;
    e.used = FindNode(e.index) == registry.at(e.label).address;
  }
}

// A missing pelormdl.ini explains any absent index, so it is asked first. Otherwise the answer is
// what Run recorded for this index, or -1.
int DryRun::NodeIndexCause(std::int32_t index) const {
  if (nodeIndexMissing_ >= 0) return nodeIndexMissing_;
  const auto found = indexCause_.find(index);
  return found == indexCause_.end() ? -1 : found->second;
}

// ---- the node trees --------------------------------------------------------------------------------

std::string ChunkText(const ChunkModel* model, int& vertices, int& count, bool& typesOk) {
  // Writes each chunk as type, "x" and vertex count, for example "41x300, 42x12", and adds the
  // counts up for the caller. The outputs are reset before the first return, so a model without
  // vertex chunks gives zeros and an empty text.
  std::string chunks;
  vertices = 0;
  count = 0;
  typesOk = true;
  if (!model->vertexChunks) return chunks;
  const std::uint32_t* word = model->vertexChunks;
  // The guard ends the walk after 65536 chunks in a list that lacks its end mark.
  for (int guard = 0; *word != kChunkListEnd && guard < 65536; ++guard) {
    const std::uint8_t type = ChunkType(*word);
    // The vertex count is the upper half of the chunk's second word, which is the fourth 16-bit
    // value on this little-endian platform: a second word of 0x012C0000 gives 300.
    const int n = static_cast<const std::uint16_t*>(static_cast<const void*>(word))[3];
    chunks += (count ? ", " : "") + std::to_string(type) + "x" + std::to_string(n);
    if (type != kChunkTypeVertexNormal && type != kChunkTypeVertexWord && type != kChunkTypeVertexWide) typesOk = false;
    ++count;
    vertices += n;
    // The length in the head word leaves out the head word itself, hence the added 1.
    word += 1 + ChunkWords(*word);
  }
  return chunks;
}

// Flattens the node trees into one list with parent positions. It needs the finished NodeIndexMap
// to show the indices of a node, and it must run before NeededNodes, which marks uses on the
// entries made here.
void DryRun::NodeTrees() {
  std::map<const void*, std::vector<std::int32_t>> indicesOf;
  // Turns the map round, from index to node into node to indices, because several indices may
  // point at the same node. The lists are sorted below so the report does not depend on the map's
  // order.
  for (const auto& [index, node] : NodeIndexMap) indicesOf[node].push_back(index);
  for (auto& [node, list] : indicesOf) std::sort(list.begin(), list.end());
  int fileNumber = 0;
  for (const LoadedModelFile& m : LoadedModelFiles()) {
    const ModelFile& file = *m.file;
    // Depth first without recursion: a file may chain its nodes hundreds of thousands deep.
    struct Pending {
      const ModelNode* node;
      int parent, depth;
    };
    std::vector<Pending> stack;
    std::set<const void*> seen;
    if (file.root()) stack.push_back({file.root(), -1, 0});
    while (!stack.empty()) {
      // A copy, because the entry it came from is removed in the next step and the pushes below
      // may move the stack's storage.
      const Pending p = stack.back();
      stack.pop_back();
      // A node reached twice within one file is listed where it was reached first. This also ends
      // the walk when links form a loop.
      if (!seen.insert(p.node).second) continue;
      TreeNode t;
      t.file = fileNumber;
      t.parent = p.parent;
      t.depth = p.depth;
      if (const auto l = file.labelsByAddress().find(p.node); l != file.labelsByAddress().end()) t.label = std::string(l->second);
      if (const auto i = indicesOf.find(p.node); i != indicesOf.end()) t.indices = i->second;
      if (!p.node->model) t.model = "none";
      else if (file.formatKind() == kModelFormatChunk) {
        t.model = "chunk";
        int count = 0;
        bool typesOk = true;
        t.chunks = ChunkText(static_cast<const ChunkModel*>(p.node->model), t.vertices, count, typesOk);
      } else t.model = "basic";
      // The entry's position in the whole list, across files, becomes the parent number of its
      // children. A root with a child and a sibling gives entry 0 with parent -1, the child with
      // parent 0, then the sibling with parent -1 again.
      const int self = static_cast<int>(f_.nodes.size());
      f_.nodes.push_back(std::move(t));
      // The sibling continues at the same depth after the child's subtree: pushed first.
      if (p.node->sibling) stack.push_back({p.node->sibling, p.parent, p.depth});
      if (p.node->child) stack.push_back({p.node->child, self, p.depth + 1});
    }
    // Counted for a file without a root too, so the number stays the file's position in the loaded
    // list.
    ++fileNumber;
  }
}

// ---- nodes the hooks need ----------------------------------------------------------------------------

struct PartLayout {
  bool ok = false;
  std::string text;
};

// Finds the file by address, and gives null when no loaded file has a node there.
const LoadedModelFile* FileOfNode(const void* node) {
  for (const LoadedModelFile& f : LoadedModelFiles())
    if (f.file->IsNode(node)) return &f;
  return nullptr;
}

// The vertex chunks of a node's model, as the jiggle reads them. `single41`: the fixed-stride main
// deformation reads one type-41 chunk only.
PartLayout DescribePart(const ModelNode* node, bool single41) {
  // Tests from the coarsest fault to the finest and reports the first one. The texts are written
  // to follow a subject the caller puts in front, as in "the child of node 21 (...) has no model".
  const LoadedModelFile* f = FileOfNode(node);
  if (!node->model) return {false, "has no model"};
  if (!f || f->file->formatKind() != kModelFormatChunk) return {false, "its model is not in chunk format"};
  const auto* model = static_cast<const ChunkModel*>(node->model);
  if (!model->vertexChunks) return {false, "its model has no vertex list"};
  int vertices = 0, count = 0;
  bool typesOk = true;
  const std::string chunks = ChunkText(model, vertices, count, typesOk);
  PartLayout out;
  out.text = std::to_string(count) + (count == 1 ? " chunk" : " chunks") + " (" + chunks + "), " +
             std::to_string(vertices) + " vertices, from " + FileName(f->path);
  if (count == 0) return {false, out.text + ": no vertices to move"};
  if (vertices > 32767) return {false, out.text + ": more than 32767 vertices"};
  // Asked before the general type test, so a main part with a wrong chunk gets the stricter rule
  // as its reason and not the list of types the other parts may use.
  if (single41 && (count != 1 || ChunkType(*model->vertexChunks) != kChunkTypeVertexNormal))
    return {false, out.text + ": the main jiggle part needs a single type-41 chunk"};
  if (!typesOk) return {false, out.text + ": the jiggle knows chunk types 41, 42 and 44 only"};
  out.ok = true;
  return out;
}

// The depth says how far down the hooks go: 0 needs the node alone, 1 a child whose vertices can
// be moved, 2 a grandchild as well. single41 applies to the child only. A node that fails is an
// error when required and a note otherwise, and it enters the list of needed nodes either way.
void DryRun::Need(std::int32_t index, std::string use, bool required, int depth, bool single41) {
  NeededNode n{index, std::move(use), required, false, depth, false, false, "", false};
  const ModelNode* node = FindNode(index);
  n.present = node != nullptr;
  std::string problem;
  if (!node) {
    problem = "node " + std::to_string(index) + " (" + n.use + ") is not in the node index map";
  } else if (depth >= 1) {
    const ModelNode* child = node->child;
    n.child = child != nullptr;
    if (!child) {
      problem = "node " + std::to_string(index) + " (" + n.use + ") has no child, which the jiggle set-up takes";
    } else {
      PartLayout part = DescribePart(child, single41);
      n.detail = "child: " + part.text;
      if (!part.ok) problem = "the child of node " + std::to_string(index) + " (" + n.use + ") " + part.text;
      // The grandchild is looked at even when the child already has a fault, so the detail text is
      // complete. The problem text keeps the first fault, which is why it is tested for being
      // empty below.
      if (depth >= 2) {
        const ModelNode* grandchild = child->child;
        n.grandchild = grandchild != nullptr;
        if (!grandchild) {
          if (problem.empty())
            problem = "the child of node " + std::to_string(index) + " (" + n.use +
                      ") has no child, which the inner chest jiggle takes";
        } else {
          PartLayout inner = DescribePart(grandchild, false);
          n.detail += "; grandchild: " + inner.text;
          if (!inner.ok && problem.empty())
            problem = "the grandchild of node " + std::to_string(index) + " (" + n.use + ") " + inner.text;
        }
      }
    }
  }
  n.ok = problem.empty();
  if (!n.ok) {
    Finding x = Make(required ? Severity::Error : Severity::Note, n.present ? "needed-node-incomplete" : "needed-node-missing",
                     f_.nodeIndexPath, problem);
    x.field = std::to_string(index);
    // Missing, or another node than meant: what took the index away is the cause.
    FollowOn(NodeIndexCause(index), std::move(x));
  }
  // The tree marks what the hooks use.
  if (node)
    for (TreeNode& t : f_.nodes)
      if (std::find(t.indices.begin(), t.indices.end(), index) != t.indices.end()) t.uses.push_back(n.use);
  f_.neededNodes.push_back(std::move(n));
}

// Needs a finished node index map, the tree from NodeTrees and a character id from 0 to 2, since
// the id indexes the tables directly.
void DryRun::NeededNodes() {
  const int set = f_.model.id;
  const bool chest = f_.chestJiggle;
  // One column per character, in the order of kCharacterNames: for character 1 the main jiggle
  // part hangs from node 86 and the chest parts from node 67.
  const std::int32_t mainParent[] = {21, 86, 414}, chestParent[] = {2, 67, 397};
  const std::int32_t mainAnchor[] = {3, 68, 398}, chestAnchor[] = {1, 66, 396};
  const std::string who = std::string(kCharacterNames[set]) + ": ";
  // With chest jiggle off, the second node serves as the lean root alone, so its children are not
  // examined and the depth drops from 2 to 0. The chest anchor is still listed then, but its
  // absence is only a note.
  Need(mainParent[set], who + "parent of the main jiggle part", true, 1, true);
  Need(chestParent[set], who + (chest ? "lean root, parent of the chest jiggle parts" : "lean root"), true, chest ? 2 : 0,
       false);
  Need(mainAnchor[set], who + "main jiggle anchor", true, 0, false);
  Need(chestAnchor[set], who + "chest jiggle anchor", chest, 0, false);
  // The metal variant can appear in any game, whatever config.ini chooses.
  Need(419, "metal variant: lean root and chest anchor", true, 0, false);
  Need(420, "metal variant: parent of the chest jiggle parts", chest, chest ? 2 : 0, false);
  Need(15, "capture point (left)", false, 0, false);
  Need(16, "capture point (right)", false, 0, false);
  struct Recorded {
    std::int32_t index;
    const char* use;
  };
  static const std::vector<Recorded> recorded[] = {
      {{23, "slot 5 (cap)"}, {11, "slot 4"}, {12, "slot 3"}},
      {{88, "slot 5"}, {76, "slot 4"}, {77, "slot 3"}, {74, "slot 1"}, {75, "slot 2"}},
      {}};  // Iva draws no attachments
  for (const Recorded& rec : recorded[set]) Need(rec.index, who + "attachment matrix " + rec.use, false, 0, false);

  // Attachment sets: a first index present with a partner absent draws half a set.
  const int outfit = f_.outfit.id;
  // Character 0 has its attachments checked for these ids, and node 394 for id 3; with other ids
  // nothing more is looked up for it. Character 1 has the pair 79 and 78 checked for these ids and
  // the set 92 to 99 for any outfit.
  const bool outfitRow = outfit == 0 || outfit == 2 || outfit == 6 || outfit == 7 || outfit == 8;
  const auto note = [&](const std::string& message) {
    Add(Make(Severity::Note, "attachment-absent", f_.nodeIndexPath, message));
  };
  // The first node decides. Without it nothing is drawn, which is a note, and the second is not
  // looked up. With it the second must exist too, and its absence is an error linked to whatever
  // took that index away.
  const auto pair = [&](std::int32_t first, std::int32_t second, const char* what) {
    if (!FindNode(first)) {
      note(std::string(what) + ": node " + std::to_string(first) + " is absent, so it is not drawn");
    } else if (!FindNode(second)) {
      Finding x = Make(Severity::Error, "attachment-incomplete", f_.nodeIndexPath,
                       std::string(what) + ": node " + std::to_string(first) + " is present but " + std::to_string(second) +
                           " is absent");
      x.field = std::to_string(second);
      FollowOn(NodeIndexCause(second), std::move(x));
    }
  };
  if (set == 0 && outfit == 3 && !FindNode(394)) note("outfit attachment 394 is absent, so it is not drawn");
  if (set == 0 && outfitRow) {
    if (!FindNode(26)) note("attachment 26 is absent, so it is not drawn");
    pair(14, 13, "attachment pair 14 and 13");
  }
  if (set == 1) {
    if (outfitRow) pair(79, 78, "attachment pair 79 and 78");
    // Follows the same rule as the pairs: node 92 turns the set on, and from then on each partner
    // up to 99 has to be there.
    if (FindNode(92)) {
      for (std::int32_t k = 93; k <= 99; ++k)
        if (!FindNode(k)) {
          Finding x = Make(Severity::Error, "attachment-incomplete", f_.nodeIndexPath,
                           "node 92 is present but " + std::to_string(k) + " of its set 92 to 99 is absent");
          x.field = std::to_string(k);
          FollowOn(NodeIndexCause(k), std::move(x));
        }
    } else {
      note("attachment set 92 to 99 is absent, so it is not drawn");
    }
  }
}

// ---- animations ------------------------------------------------------------------------------------

// How much of the text the C library's conversion takes; the rest is what the module ignores.
std::string IgnoredTail(const std::string& value, bool real) {
  // For "1,5" read as a real number the conversion takes "1" and the tail is ",5". Text with no
  // number at its start gives an empty tail, because it is reported as a malformed number instead.
  // Blanks after a number do not count as a tail.
  const char* start = value.c_str();
  char* end = nullptr;
  if (real) (void)std::strtof(start, &end);
  else (void)std::strtoll(start, &end, 10);
  if (!end || end == start) return "";
  std::string tail = end;
  return Trim(tail);
}

// Nodes of the hierarchy a motion drives from `node`: the node, its children, and its following
// siblings, as the host walks them; counted without recursion.
std::int32_t HierarchyNodes(const ModelNode* node) {
  // The siblings of the starting node count too, so a node with one child and one sibling gives 3.
  // A null start gives 0. Nodes seen before are skipped, which ends loops, and the count stops at
  // one million.
  std::int32_t count = 0;
  std::vector<const ModelNode*> stack{node};
  std::set<const ModelNode*> seen;
  while (!stack.empty() && count < 1000000) {
    const ModelNode* n = stack.back();
    stack.pop_back();
    if (!n || !seen.insert(n).second) continue;
    ++count;
    stack.push_back(n->sibling);
    stack.push_back(n->child);
  }
  return count;
}

// Judges one animation list in three passes: the written lines, for sections and keys that are not
// read; the module's loader, which fills the target table; and the animation numbers, where
// entries are set beside their motion files and nodes. The character list must be handled before
// the metal one, because the first fault that stops start-up decides whether a later list is
// reached.
void DryRun::AnimationList(const std::string& table, const std::string& relative, AnimationTable& target) {
  AnimationListReport list;
  list.table = table;
  list.folder = Rel(mod_ + relative);
  const std::string folder = mod_ + relative;
  const std::string listHost = folder + "Animation List.ini";
  list.path = Rel(listHost);
  // False when an earlier stage already stopped start-up. The loader is then not called, but the
  // text and the motion files are still checked.
  list.reached = f_.stoppedAt.empty();
  std::string text;
  list.found = ReadHostTextFile(listHost.c_str(), text);
  IniDocument document;
  document.LoadText(text);
  const std::vector<IniLine> lines = ScanIniText(text);
  list.encoding = list.found ? TextEncoding(text) : "";

  // Why the list defines less than it should: one cause that the shared entries follow from.
  int listCause = -1;
  if (!list.found) {
    Finding x = Make(Severity::Error, "animation-list-missing", list.path,
                     "\"Animation List.ini\" cannot be opened: every " + table + " animation is left without a motion");
    const std::vector<std::string> nearNames = NearNames(ListFolder(folder), "Animation List.ini");
    if (!nearNames.empty()) {
      x.message += "; \"" + nearNames[0] + "\" is there instead";
      x.suggestion = "rename \"" + nearNames[0] + "\" to \"Animation List.ini\"";
    }
    listCause = Add(std::move(x));
    Tree(list.path, false, FileState::Missing, "animation list");
  } else {
    Tree(list.path, false, FileState::Loaded, "animation list");
    const int cut = EndOfFileByte(listHost, "the list");
    // Counts as the cause for missing sections only when text was really cut off. A 0x1A byte with
    // nothing behind it is a note and loses nothing.
    if (cut >= 0 && f_.problems[static_cast<std::size_t>(cut)].severity == Severity::Error) listCause = cut;
    // A shared start for the cases below. It is added only in a branch that gives it a code and a
    // message, so a well-formed list leaves no trace of it.
    Finding x = Make(Severity::Error, "", list.path, "");
    x.line = 1;
    if (list.encoding == "empty" || list.encoding == "ascii" || list.encoding == "8-bit") {
      bool anySection = false;
      for (const IniLine& l : lines) anySection = anySection || l.header;
      if (!anySection) {
        x.code = "animation-list-empty";
        x.message = "the list defines no section, so every " + table + " animation is left without a motion";
        x.suggestion = "one section per animation, [0] to [146], as `kelmod generate-sample` writes them";
        listCause = Add(std::move(x));
      }
    } else if (list.encoding == "utf-16le" || list.encoding == "utf-16be") {
      x.code = "animation-list-utf16";
      x.message = "the list is saved as UTF-16 (" + list.encoding +
                  "): the module reads it byte by byte and finds none of its sections, so every " + table +
                  " animation is left without a motion";
      x.suggestion = "save it as plain text (ANSI or UTF-8 without byte-order mark)";
      listCause = Add(std::move(x));
    } else if (list.encoding == "utf-8 with byte-order mark") {
      x.code = "animation-list-byte-order-mark";
      x.message = "the file starts with a UTF-8 byte-order mark, so its first line is not read as a section header";
      if (!lines.empty()) x.message += " (\"" + ShownBytes(lines[0].text) + "\")";
      x.suggestion = "save it without byte-order mark";
      listCause = Add(std::move(x));
    }
  }

  // Sections and keys the module never reads.
  std::map<std::string, int> sectionLine;
  std::map<int, int> meantSection;  // animation number -> the ignored section that was meant for it ([07])
  // Holds the last line of each key, the one whose value counts, so later findings point at the
  // line to edit.
  std::map<std::pair<std::string, std::string>, int> keyLine;
  for (const IniLine& l : lines) {
    if (l.header) {
      const std::string& name = l.name;
      // Gives the animation number only when the header is spelled the way a number is printed,
      // since the sections are looked up under that text. "7" gives 7; "07", "+7", "1000" and an
      // empty name give -1.
      const int number = [&] {
        if (name.empty() || name.size() > 3 || (name.size() > 1 && name[0] == '0')) return -1;
        int v = 0;
        for (char c : name) {
          if (c < '0' || c > '9') return -1;
          v = v * 10 + (c - '0');
        }
        return v < kAnimationCount ? v : -1;
      }();
      if (number < 0) {
        Finding x = Make(Severity::Error, "animation-section-ignored", list.path, "");
        x.line = l.line;
        x.field = "[" + name + "]";
        // A second, looser reading of a rejected name tells a misspelt number from other text:
        // "07" reads as 7 and gets [7] as its suggestion, while a number out of range is told that
        // no such animation exists.
        char* end = nullptr;
        const long value = std::strtol(name.c_str(), &end, 10);
        const bool numeric = !name.empty() && end && *end == '\0';
        const bool meant = numeric && value >= 0 && value < kAnimationCount;
        if (meant) {
          x.message = "the section [" + name + "] is never read: animations are named by the plain number, [" +
                      std::to_string(value) + "]";
          x.suggestion = "[" + std::to_string(value) + "]";
        } else if (numeric) {
          x.message = "the section [" + name + "] is never read: there is no animation " + name + ", the last is 146";
        } else {
          x.message = "the section [" + name + "] is never read: the module reads sections [0] to [146] only";
        }
        const int id = FollowOn(l.line == 1 ? listCause : -1, std::move(x));
        // Keeps the first ignored section for each number. The sharing check at the end uses it to
        // explain why that number has no section.
        if (meant && !meantSection.count(static_cast<int>(value))) meantSection[static_cast<int>(value)] = id;
      } else if (const auto [at, added] = sectionLine.try_emplace(name, l.line); !added) {
        Finding x = Make(Severity::Warning, "animation-section-twice", list.path,
                         "section [" + name + "] is given again (first on line " + std::to_string(at->second) +
                             "): its keys join the first one's, a later value replacing an earlier");
        x.line = l.line;
        x.field = "[" + name + "]";
        Add(std::move(x));
      }
    } else if (l.entry) {
      if (l.section.empty()) {
        if (listCause >= 0) continue;  // follows from the byte-order mark or the encoding
        Finding x = Make(Severity::Warning, "animation-key-outside-section", list.path,
                         "\"" + l.text + "\" stands before the first section and is never read");
        x.line = l.line;
        x.field = l.key;
        Add(std::move(x));
        continue;
      }
      if (!sectionLine.count(l.section)) continue;  // an ignored section, named above
      const bool known = std::find(std::begin(kListKeys), std::end(kListKeys), l.key) != std::end(kListKeys);
      if (!known) {
        Finding x = Make(Severity::Error, "animation-key-unknown", list.path,
                         "[" + l.section + "] key \"" + l.key + "\" is not one the module reads, so its value is ignored");
        x.line = l.line;
        x.field = l.key;
        // A key that differs only in letter case or in blanks around it gets the right spelling
        // with its own value as the suggestion: "animationspeed" leads to "AnimationSpeed". Other
        // unknown keys get the list of valid ones.
        for (const char* k : kListKeys)
          if (Lower(Trim(l.key)) == Lower(k)) x.suggestion = std::string(k) + "=" + l.value;
        if (x.suggestion.empty())
          x.message += " (the keys are Animation, Model, Property, NextAnimation, TransitionSpeed, AnimationSpeed)";
        Add(std::move(x));
      } else if (const auto [at, added] = keyLine.try_emplace({l.section, l.key}, l.line); !added) {
        Finding x = Make(Severity::Warning, "animation-key-twice", list.path,
                         "[" + l.section + "] " + l.key + " is given again (first on line " + std::to_string(at->second) +
                             "); the later value counts");
        x.line = l.line;
        x.field = l.key;
        Add(std::move(x));
        at->second = l.line;
      } else {
        at->second = l.line;
      }
    }
  }
  // Gives 0 when the key is not written, so a caller that needs a line falls back to the section's
  // own.
  const auto lineOf = [&](int animation, const char* key) {
    const auto found = keyLine.find({std::to_string(animation), key});
    return found == keyLine.end() ? 0 : found->second;
  };

  // Malformed numbers: the module stops at the first it converts.
  static const char* const convertOrder[] = {"Model", "Property", "NextAnimation", "TransitionSpeed", "AnimationSpeed"};
  // Goes through numbers and keys in the order the module converts them, so the first failure met
  // here is the one that ends start-up. This has to come before the loader call: once that has set
  // stoppedAt, no error could be marked as the first.
  for (int i = 0; i < kAnimationCount; ++i) {
    const IniSection* section = document.FindSection(std::to_string(i));
    if (!section) continue;
    for (int k = 0; k < 5; ++k) {
      const std::string* value = section->Find(convertOrder[k]);
      if (!value) continue;
      try {
        if (k < 3) ParseInt64(*value);
        else ParseFloat(*value);
      } catch (const std::exception& error) {
        // True only if nothing has stopped start-up so far, neither a finished stage nor an error
        // noted earlier. At most one number error therefore carries the mark, and Run reports the
        // others separately.
        bool first = f_.stoppedAt.empty();
        for (const NumberError& e : f_.numberErrors) first = first && !e.stopsStartup;
        f_.numberErrors.push_back(
            {list.path, std::to_string(i), convertOrder[k], *value, error.what(), lineOf(i, convertOrder[k]), first});
      }
    }
  }

  // Marks where this list's motions begin in the shared list, since the metal list's motions are
  // appended after the character's.
  const std::size_t before = LoadedMotionFiles().size();
  if (list.reached) {
    try {
      LoadAnimationList(target, folder);
      list.complete = true;
    } catch (const std::exception& error) {
      // Only the place and the message are stored. Run makes the finding from them at the end,
      // when it can also name the line.
      f_.stoppedAt = table + " animation list";
      f_.stopMessage = error.what();
    }
  }

  // Motion files: one problem per file, naming the animations that use it.
  struct MotionUse {
    std::string failure;
    std::vector<int> animations;
    std::int32_t motionNodes = 0;
    bool missing = false;
  };
  // One entry per motion path, so a file used by many animations gives a single finding that lists
  // their numbers.
  std::map<std::string, MotionUse> refused;
  // Keyed by file and Model together, because the same motion can fit one hierarchy and not
  // another.
  std::map<std::pair<std::string, std::int64_t>, std::pair<std::vector<int>, std::int32_t>> countMismatch;
  std::size_t next = before;
  int missingSections = 0;
  for (int i = 0; i < kAnimationCount; ++i) {
    AnimationEntry e;
    e.number = i;
    const std::string name = std::to_string(i);
    const IniSection* section = document.FindSection(name);
    e.section = section != nullptr;
    if (const auto l = sectionLine.find(name); l != sectionLine.end()) e.line = l->second;
    if (!section) {
      ++missingSections;
      // A number without a section still gets an entry, so that the entry at position n is
      // animation n. The checks after this loop index the list that way.
      list.entries.push_back(std::move(e));
      continue;
    }
    const std::string* animation = section->Find("Animation");
    const std::string motionHost = folder + (animation ? *animation : std::string()) + ".zoanim";
    e.motionFile = Rel(motionHost);
    motionFiles_.insert(Lower(e.motionFile));
    // A list the start-up does not reach (or stops inside) is still read, with the same reader, so
    // its faults show up in one run.
    std::unique_ptr<MotionFile> local;
    const MotionFile* motion = nullptr;
    // The loader adds motions in section order, so counting along pairs them with the sections
    // present. Once the loaded ones run out, the file is read here into a local object that lives
    // until the end of this turn of the loop.
    if (list.reached && next < LoadedMotionFiles().size()) motion = &LoadedMotionFiles()[next++].file;
    else motion = (local = std::make_unique<MotionFile>(motionHost)).get();
    e.loaded = motion->motion() != nullptr;
    e.failure = motion->failure();
    e.motionNodes = motion->nodeCount();
    const auto text = [&](const char* key) {
      const std::string* v = section->Find(key);
      return v ? *v : std::string();
    };
    e.propertyText = text("Property");
    e.nextAnimationText = text("NextAnimation");
    e.transitionSpeedText = text("TransitionSpeed");
    e.animationSpeedText = text("AnimationSpeed");
    // An absent key and a malformed number both give 0, so the remaining checks can go on with the
    // entry.
    const auto integer = [](const std::string* v) -> std::int64_t {
      if (!v) return 0;
      try {
        return ParseInt64(*v);
      } catch (const std::exception&) {
        return 0;  // among the number errors
      }
    };
    const auto real = [](const std::string* v) -> double {
      if (!v) return 0;
      try {
        return ParseFloat(*v);
      } catch (const std::exception&) {
        return 0;
      }
    };
    e.model = integer(section->Find("Model"));
    const std::int64_t property = integer(section->Find("Property"));
    // Mirrors how the table entry is stored: the value is cut to a signed byte and values from 5
    // up move down by one. So 5 is stored as 4, 200 becomes -56 and stays there, and 300 is cut to
    // 44 and stored as 43.
    std::int8_t stored = static_cast<std::int8_t>(static_cast<std::uint8_t>(property));
    if (stored >= 5) --stored;
    e.property = stored;
    const std::int64_t nextWritten = integer(section->Find("NextAnimation"));
    // Keeps the low 16 bits: 65537 is stored as 1 and -1 as 65535. The written value is kept
    // beside it for the range check below.
    e.nextAnimation = static_cast<std::uint16_t>(nextWritten);
    e.transitionSpeed = real(section->Find("TransitionSpeed"));
    e.animationSpeed = real(section->Find("AnimationSpeed"));
    const ModelNode* node = FindNode(static_cast<std::int32_t>(static_cast<std::uint32_t>(e.model)));
    e.nodePresent = node != nullptr;
    e.hierarchyNodes = node ? HierarchyNodes(node) : 0;

    if (!e.loaded) {
      MotionUse& use = refused[e.motionFile];
      use.failure = e.failure;
      // Tells a file that is not there from one that was refused by this exact text of the reader,
      // so the two must stay in step.
      use.missing = e.failure == "cannot open the file";
      use.animations.push_back(i);
    } else {
      listedMotions_.insert(Lower(e.motionFile));
      // A mismatch can be judged only when the node exists; an absent node gets a finding of its
      // own further down.
      if (node && e.motionNodes != e.hierarchyNodes) {
        auto& m = countMismatch[{e.motionFile, e.model}];
        m.first.push_back(i);
        m.second = e.hierarchyNodes;
      }
      // Looked at even when the node is absent or the counts agree, because a table entry keeps
      // just the low 8 bits: 300 nodes leave 44. The test on the last number keeps an animation
      // from being listed twice when the branch above has added it already.
      if (e.motionNodes > 255) {
        auto& m = countMismatch[{e.motionFile, e.model}];
        if (m.first.empty() || m.first.back() != i) m.first.push_back(i), m.second = e.hierarchyNodes;
      }
    }

    const auto converted = [&](const char* key, std::string message, std::string suggestion) {
      Finding x = Make(Severity::Error, "animation-value-converted", list.path,
                       "[" + name + "] " + key + "=" + text(key) + ": " + std::move(message));
      x.line = lineOf(i, key);
      x.field = key;
      x.suggestion = std::move(suggestion);
      Add(std::move(x));
    };
    // Integers: the module converts, then cuts to the field's width without a word.
    if (const std::string* v = section->Find("Model")) {
      const std::string tail = IgnoredTail(*v, false);
      if (!tail.empty()) converted("Model", "reads as " + std::to_string(e.model) + ", the text \"" + tail + "\" is ignored", "");
    }
    if (const std::string* v = section->Find("Property")) {
      const std::string tail = IgnoredTail(*v, false);
      // A value outside the byte's range is reported with its cut and stored forms. Ignored text
      // is mentioned only for a value that fits, so one key gives one finding at most.
      if (property < -128 || property > 127)
        converted("Property", "the entry holds 8 bits: " + std::to_string(property) + " is cut to " +
                                  std::to_string(static_cast<std::int8_t>(static_cast<std::uint8_t>(property))) +
                                  " and stored as " + std::to_string(e.property),
                  "");
      else if (!tail.empty())
        converted("Property", "reads as " + std::to_string(property) + ", the text \"" + tail + "\" is ignored", "");
    }
    if (const std::string* v = section->Find("NextAnimation")) {
      const std::string tail = IgnoredTail(*v, false);
      // Three faults in order of weight: a value that does not fit 16 bits, one that fits but lies
      // past the last animation, and ignored text behind a usable number. Only the first that
      // applies is reported.
      if (nextWritten < 0 || nextWritten > 0xFFFF)
        converted("NextAnimation", "the entry holds 16 bits: " + std::to_string(nextWritten) + " is stored as " +
                                       std::to_string(e.nextAnimation) +
                                       (e.nextAnimation >= kAnimationCount ? ", and there is no such animation (the last is 146)"
                                                                            : ", which is another animation"),
                  "");
      else if (nextWritten >= kAnimationCount)
        converted("NextAnimation", "there is no animation " + std::to_string(nextWritten) +
                                       " (the last is 146): the game reads past the end of the table",
                  "");
      else if (!tail.empty())
        converted("NextAnimation", "reads as " + std::to_string(nextWritten) + ", the text \"" + tail + "\" is ignored", "");
    }
    for (const char* key : {"TransitionSpeed", "AnimationSpeed"}) {
      const std::string* v = section->Find(key);
      if (!v) continue;
      const std::string tail = IgnoredTail(*v, true);
      if (tail.empty()) continue;
      char shown[32];
      std::snprintf(shown, sizeof shown, "%g", std::strcmp(key, "AnimationSpeed") == 0 ? e.animationSpeed : e.transitionSpeed);
      std::string fix;
      // A comma right after the number points to a decimal comma. "1,5" reads as 1, and the
      // suggestion becomes the same key with 1.5.
      if (tail[0] == ',') {
        fix = *v;
        std::replace(fix.begin(), fix.end(), ',', '.');
        fix = std::string(key) + "=" + Trim(fix);
      }
      converted(key,
                std::string("reads as ") + shown + ", the text \"" + tail + "\" is ignored" +
                    (tail[0] == ',' ? " (the decimal separator is a point)" : ""),
                fix);
    }
    if (!section->Find("AnimationSpeed")) {
      Finding x = Make(Severity::Error, "animation-speed-missing", list.path,
                       "[" + name + "] has no AnimationSpeed: the module stores 0, so the animation does not advance");
      x.line = e.line;
      x.field = "AnimationSpeed";
      x.suggestion = "AnimationSpeed=1.0";
      Add(std::move(x));
    }
    if (!section->Find("Animation")) {
      Finding x = Make(Severity::Error, "animation-name-missing", list.path,
                       "[" + name + "] has no Animation key: the module looks for a file named \".zoanim\"");
      x.line = e.line;
      x.field = "Animation";
      Add(std::move(x));
    }
    // Checked only with a complete map. Without one, most models would look absent for a reason
    // that is already reported.
    if (!e.nodePresent && f_.nodeIndexBuilt) {
      Finding x = Make(Severity::Error, "animation-node-missing", list.path,
                       table + " animation " + name + ": Model " + std::to_string(e.model) +
                           " is not in the node index map, so the animation has no model to move");
      x.line = lineOf(i, "Model") ? lineOf(i, "Model") : e.line;
      x.field = "Model";
      FollowOn(NodeIndexCause(static_cast<std::int32_t>(e.model)), std::move(x));
    }
    list.entries.push_back(std::move(e));
  }

  // Spells out the first eight numbers and counts the rest, so ten animations end in "and 2 more".
  const auto numbers = [](const std::vector<int>& v) {
    std::string s;
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (k == 8) return s + " and " + std::to_string(v.size() - 8) + " more";
      s += (k ? ", " : "") + std::to_string(v[k]);
    }
    return s;
  };
  for (const auto& [file, use] : refused) {
    Finding x = Make(Severity::Error, use.missing ? "motion-file-missing" : "motion-file-refused", file, "");
    // The path was shown with slashes; Windows file calls take both kinds, so it can be joined to
    // the mod folder as it is.
    const FileStart start = ReadFileStart(mod_ + "\\" + file);
    std::string reason = use.failure.empty() ? "no motion" : use.failure;
    if (use.failure == "bad header" || use.failure == "file ends inside the header") {
      x.offset = 0;
      x.field = "header";
      reason += ": " + DescribeBadHeader(start, false);
    } else if (!use.missing) {
      OffsetAndField(use.failure, x);
    }
    x.message = (use.missing ? std::string("the file is not there") : "the module refuses the file (" + reason + ")") +
                ": " + table + " animation" + (use.animations.size() == 1 ? " " : "s ") + numbers(use.animations) +
                " get no motion";
    Tree(file, false, use.missing ? FileState::Missing : FileState::Refused, "motion", reason);
    FollowOn(listCause, std::move(x));
  }
  for (const auto& [key, use] : countMismatch) {
    // The motion's own node count is the same for all animations in a group, so the first one's
    // entry can supply it.
    const AnimationEntry& e = list.entries[static_cast<std::size_t>(use.first[0])];
    Finding x = Make(Severity::Error, "motion-node-count", key.first, "");
    x.offset = 16;
    x.field = "node count";
    x.message = "the motion drives " + std::to_string(e.motionNodes) + " nodes, but the hierarchy of Model " +
                std::to_string(key.second) + " has " + std::to_string(use.second) + " (" + table + " animation" +
                (use.first.size() == 1 ? " " : "s ") + numbers(use.first) + ")" +
                (e.motionNodes > 255 ? "; the table entry keeps only the low 8 bits of the count, " +
                                           std::to_string(e.motionNodes & 0xFF)
                                     : "") +
                ": the motion moves the wrong parts or reads past its channel table";
    Add(std::move(x));
  }
  if (list.found) {
    // Numbers without a section share entry 0. If 0 itself has no section there is nothing to
    // share, which is an error and not the harmless sharing of the branch below.
    if (missingSections > 0 && !list.entries.empty() && !list.entries[0].section) {
      Finding x = Make(Severity::Error, "animation-zero-missing", list.path,
                       "there is no section [0]: the " + std::to_string(missingSections) +
                           " animations without a section of their own share entry 0, which stays empty, so they "
                           "play nothing");
      FollowOn(listCause, std::move(x));
    } else if (missingSections > 0) {
      // Where an ignored section was meant for a number, sharing animation 0 follows from it.
      int cause = -1;
      std::string meant;
      // A number counts as lost through a misspelt header only if it has no proper section as
      // well: with both [07] and [7] in the list, 7 is not named here.
      for (const auto& [number, finding] : meantSection)
        if (!list.entries[static_cast<std::size_t>(number)].section) {
          if (cause < 0) cause = finding;
          meant += (meant.empty() ? "" : ", ") + std::to_string(number);
        }
      // Sections written but never read (after a Ctrl-Z, under a misnamed header) are lost, not left out.
      if (cause < 0) cause = listCause;
      // Leaving sections out is allowed and gives a note. It becomes an error when a cause shows
      // that the sections were written but did not reach the module.
      Finding x = Make(cause >= 0 ? Severity::Error : Severity::Note, "animation-sections-shared", list.path,
                       std::to_string(missingSections) + (missingSections == 1 ? " animation number has" : " animation numbers have") +
                           " no section and share" + (missingSections == 1 ? "s" : "") + " animation 0" +
                           (meant.empty() ? "" : " (" + meant + " because its section is never read)"));
      FollowOn(cause, std::move(x));
    }
  }
  f_.animationLists.push_back(std::move(list));
}

// ---- texture archives ------------------------------------------------------------------------------

void DryRun::Redirections() {
  // Archives are checked even after a stop, while this flag records whether start-up would have
  // got as far as asking for the redirections. CharacterSet and OutfitId must be set before this
  // stage.
  f_.redirectionsRequested = f_.stoppedAt.empty();
  for (const TextureRedirection& t : TextureRedirections(CharacterSet, OutfitId)) {
    const std::string host = mod_ + "\\" + t.replacement;
    RedirectionReport d{t.source, t.replacement, Rel(host), false};
    const FileStart start = ReadFileStart(host);
    d.exists = start.opened;
    if (!d.exists) {
      Add(Make(Severity::Error, "texture-archive-missing", d.path,
               std::string("the replacement archive ") + t.replacement + " for " + t.source +
                   " is not in the mod folder, yet the module has the loader send the game's reads of " + t.source +
                   " to it"));
      Tree(d.path, false, FileState::Missing, "texture archive");
    } else {
      Tree(d.path, false, FileState::Loaded, "texture archive");
    }
    f_.redirections.push_back(std::move(d));
  }
}

// ---- what else the folders hold ------------------------------------------------------------------

void DryRun::FolderContents() {
  // Paths the earlier stages put in the tree, such as the node index, the lists, the archives and
  // the refused motions. They keep the state given there and are not added a second time.
  std::set<std::string> known;
  for (const TreeEntry& t : f_.tree) known.insert(Lower(t.path));
  // Adds one folder and the files directly in it, and passes over subfolders. The role decides how
  // a file is judged, so it must be one of the names compared below.
  const auto walk = [&](const std::string& relative, const std::string& role) {
    const std::string host = mod_ + relative;
    const std::string rel = Rel(host);
    const std::vector<Listed> entries = ListFolder(host);
    Tree(rel.empty() ? "." : rel, true,
         HostPathKind(host.c_str()) == kHostFolder ? FileState::Loaded : FileState::Missing, role);
    for (const Listed& e : entries) {
      const std::string path = rel + "/" + e.name;
      if (known.count(Lower(path))) continue;
      if (e.folder) continue;
      if (role == "base models" || role == "outfit models") {
        if (EndsWithIgnoringCase(e.name, ".kelmdl")) {
          // Looks for the file in the folder reports LoadFolder made. A model file without a
          // report there counts as loaded.
          bool refused = false;
          for (const ModelFolderReport& mf : f_.modelFolders)
            for (const ModelFileReport& m : mf.files)
              if (Lower(m.path) == Lower(path)) refused = !m.loaded;
          Tree(path, false, refused ? FileState::Refused : FileState::Loaded, role);
        } else if (Lower(e.name) == "pelormdl.ini") {
          Tree(path, false, FileState::Ignored, role, "only the base folder's pelormdl.ini is read");
        } else {
          Tree(path, false, FileState::Ignored, role, "not a .kelmdl file");
        }
      } else if (role == "motions") {
        // A motion some list uses and that loaded is marked so; a refused one is already in the
        // tree from AnimationList and does not get this far.
        if (EndsWithIgnoringCase(e.name, ".zoanim"))
          Tree(path, false, listedMotions_.count(Lower(path)) ? FileState::Loaded : FileState::Ignored, role,
               listedMotions_.count(Lower(path)) ? "" : "no animation of the list names it");
        else
          Tree(path, false, FileState::Ignored, role, "not a motion file");
      }
    }
  };
  walk(folders_.base, "base models");
  if (folders_.outfit) walk(folders_.outfit, "outfit models");
  walk(CharacterMotionFolder(CharacterSet), "motions");
  walk(kMetalMotionFolder, "motions");
  // The other folders of system/ are for other outfits and characters: not read in this run.
  std::set<std::string> read;
  // The set holds the folders walked above in the form Rel makes and in lower case, so the
  // comparison below ignores letter case. The null test is for an outfit without a folder.
  for (const char* f : {folders_.base, folders_.outfit, CharacterMotionFolder(CharacterSet), kMetalMotionFolder})
    if (f) read.insert(Lower(Rel(mod_ + f)));
  for (const Listed& e : ListFolder(mod_ + "\\system\\")) {
    const std::string path = "system/" + e.name;
    if (!e.folder || read.count(Lower(path))) continue;
    Tree(path, true, FileState::Ignored, "", "not read for outfit " + f_.outfit.value + " and character " +
                                                 kCharacterNames[f_.model.id]);
  }
}

// ---- the run -----------------------------------------------------------------------------------------

void DryRun::Run() {
  ResetAssetStateForTests();  // a run leaves the loaders' state behind; the next starts clean
  f_.modFolder = mod_;
  Configuration();

  OutfitId = 0;
  OutfitId = SelectOutfit(f_.outfit.value);
  f_.outfit.id = OutfitId;
  folders_ = OutfitModelFolders(OutfitId);
  try {
    LoadFolder("base", folders_.base);
    // Start-up cannot go on without base models, so the outfit folder is not tried. No stop
    // message is set here, which keeps the end of Run from adding a second finding for the same
    // fault.
    if (!f_.modelFolders.back().found) {
      f_.stoppedAt = "base models";
      Finding x = Make(Severity::Error, "base-folder-empty", Rel(mod_ + folders_.base),
                       "the base folder holds no .kelmdl file: start-up ends here and the game runs unchanged");
      Add(std::move(x));
    } else if (folders_.outfit) {
      LoadFolder("outfit", folders_.outfit);
    }
  } catch (const std::exception& error) {
    f_.stoppedAt = "models";
    f_.stopMessage = error.what();
  }

  // The lines are recorded first, then the map is built, then the two are compared. If building
  // throws part of the way, the comparison still shows which lines got their node before the stop.
  if (f_.stoppedAt.empty()) {
    NodeIndex();
    try {
      BuildNodeIndexMap(mod_ + folders_.base + "pelormdl.ini", registry_);
      f_.nodeIndexBuilt = true;
    } catch (const std::exception& error) {
      f_.stoppedAt = "node index map";
      f_.stopMessage = error.what();
    }
    MarkUsed(f_, registry_);
    // Index lines that lost or never reached the map, each named once.
    std::map<std::int32_t, std::vector<const NodeIndexEntry*>> byIndex;
    for (const NodeIndexEntry& e : f_.nodeIndex)
      if (e.keyValid) byIndex[e.index].push_back(&e);
    for (const NodeIndexEntry& e : f_.nodeIndex) {
      if (!e.keyValid || e.defined) continue;
      Finding x = Make(Severity::Error, "label-undefined", f_.nodeIndexPath,
                       "index " + e.key + ": " +
                           (e.notNode ? "the label \"" + e.label + "\" names something that is not a node"
                                      : "no loaded model file defines the label \"" + e.label + "\""));
      x.line = e.line;
      x.field = e.key;
      // The search through refused files is skipped when the encoding already explains the line,
      // and when the label does exist but names something other than a node.
      const int refused = nodeIndexEncoding_ >= 0 || e.notNode ? -1 : RefusedFileHolding(e.label);
      if (refused >= 0)
        x.message += " (its name is in the refused file " + FileName(f_.problems[static_cast<std::size_t>(refused)].file) + ")";
      const int cause = nodeIndexEncoding_ >= 0 ? nodeIndexEncoding_ : refused;
      f_.undefinedLabels.push_back(e.label);
      const int id = FollowOn(cause, std::move(x));
      // The first undefined line for an index settles its cause. Where the finding itself follows
      // from another, that other one is stored, so later findings link straight to the root.
      if (!indexCause_.count(e.index)) indexCause_[e.index] = cause >= 0 ? cause : id;
    }
    for (const auto& [index, entries] : byIndex) {
      // A single line can still be worth a warning: "007" reads as index 7, and the suggestion
      // writes it as 7 with the same label.
      if (entries.size() < 2) {
        if (!entries[0]->keyExact) {
          Finding x = Make(Severity::Warning, "node-index-key-inexact", f_.nodeIndexPath,
                           "the key \"" + entries[0]->key + "\" reads as index " + std::to_string(index));
          x.line = entries[0]->line;
          x.field = entries[0]->key;
          x.suggestion = std::to_string(index) + "=" + entries[0]->label;
          Add(std::move(x));
        }
        continue;
      }
      // The winner is the line whose node is in the map. When several carry the winning label, the
      // last in file order is taken and the others become warnings only, since they ask for the
      // same node.
      const NodeIndexEntry* winner = nullptr;
      for (const NodeIndexEntry* e : entries)
        if (e->used) winner = e;
      std::string places;
      for (const NodeIndexEntry* e : entries)
        places += std::string(places.empty() ? "" : ", ") + "line " + std::to_string(e->line) + " \"" + e->key + "=" +
                  e->label + "\"";
      std::string inexact;
      for (const NodeIndexEntry* e : entries)
        if (!e->keyExact) inexact += "; the key \"" + e->key + "\" reads as " + std::to_string(index);
      for (const NodeIndexEntry* e : entries) {
        if (e == winner) continue;
        const bool sameLabel = winner && winner->label == e->label;
        Finding x = Make(sameLabel ? Severity::Warning : Severity::Error, "node-index-duplicate", f_.nodeIndexPath,
                         "index " + std::to_string(index) + " is given more than once (" + places + "): " +
                             (winner ? "the module uses line " + std::to_string(winner->line) + "'s label " + winner->label
                                     : std::string("none of them gives it a node")) +
                             inexact);
        x.line = e->line;
        x.field = e->key;
        const int id = Add(std::move(x));
        // Only a line that wanted a different node can explain why this index later turns out
        // wrong, so repeated equal labels are not stored as a cause.
        if (!sameLabel && !indexCause_.count(index)) indexCause_[index] = id;
      }
    }
  }
  // A stop at the node index map still leaves the models loaded, so trees, lists and folders can
  // be examined. Only a stop while loading models rules that out.
  const bool modelsRead = f_.stoppedAt != "base models" && f_.stoppedAt != "models";

  // Sets the shared character id that the stages below read. It has to come before the archives,
  // the motion folders and the needed nodes.
  CharacterSet = SelectCharacterSet(f_.model.value);
  f_.model.id = CharacterSet;
  Redirections();
  f_.chestJiggle = config_.GetBool("", "EnableChestJiggle");

  if (modelsRead) {
    // Placed after the map is built, for the indices shown in the tree, and before NeededNodes,
    // which marks the nodes in it.
    NodeTrees();
    // Read even when start-up stops before them, so every fault shows in one run.
    AnimationList("character", CharacterMotionFolder(CharacterSet), CharacterAnimationTable);
    AnimationList("metal", kMetalMotionFolder, MetalAnimationTable);
  }

  if (f_.nodeIndexBuilt) NeededNodes();
  else if (modelsRead && nodeIndexMissing_ < 0)
    Add(Make(Severity::Note, "needed-nodes-unchecked", f_.nodeIndexPath,
             "the node index map is not complete, so the nodes the hooks need are not checked"));

  if (modelsRead) FolderContents();

  f_.patchesWritten = f_.stoppedAt.empty();
  // Each malformed number would stop start-up once the ones before it are fixed.
  for (const NumberError& e : f_.numberErrors) {
    if (e.stopsStartup) continue;
    Finding x = Make(Severity::Error, "number-malformed", e.file,
                     (e.section.empty() ? "key \"" + e.key + "\"" : "[" + e.section + "] " + e.key + "=" + e.value) + ": " +
                         e.error + "; this stops start-up as well once the first such number is fixed");
    x.line = e.line;
    x.field = e.key;
    x.suggestion = "write a plain number";
    Add(std::move(x));
  }
  // The module's line names the file by its full path; the findings name it from the mod folder.
  if (f_.stopMessage.rfind(mod_, 0) == 0) {
    // Looks for a colon followed by a space, so the colon of a drive letter is passed over:
    // "C:\mods\A\system\x.ini: text" becomes "system/x.ini: text".
    const std::size_t end = f_.stopMessage.find(": ");
    if (end != std::string::npos) f_.stopMessage = Rel(f_.stopMessage.substr(0, end)) + f_.stopMessage.substr(end);
  }
  // Empty when start-up ran through, and also for the empty base folder, which has its own finding
  // already.
  if (!f_.stopMessage.empty()) {
    Finding x = Make(Severity::Error, "startup-stops", "", "start-up stops at the " + f_.stoppedAt + ": " + f_.stopMessage +
                                                             "; the game runs unchanged");
    for (const NumberError& e : f_.numberErrors)
      if (e.stopsStartup) x.file = e.file, x.line = e.line, x.field = e.key;
    if (x.file.empty()) x.file = f_.nodeIndexPath;
    x.suggestion = "write a plain number";
    // Put the cause first: nothing after it matters as much.
    f_.problems.insert(f_.problems.begin(), std::move(x));
    // The insertion moves the findings up by one, so the stored causes move with them. The
    // positions kept in members such as indexCause_ are not adjusted, which is why this step has
    // to stay the last and no stage may run after it.
    for (Finding& p : f_.problems)
      if (p.cause >= 0) ++p.cause;
    // A pelormdl.ini in UTF-16 stops start-up at its first line: the encoding is the cause.
    if (f_.stoppedAt == "node index map" && nodeIndexEncoding_ >= 0) {
      // The added 1 accounts for the finding just put in front. The stop is then shown as a result
      // of the encoding, and the count there is raised by hand because FollowOn was not used.
      f_.problems[0].cause = nodeIndexEncoding_ + 1;
      ++f_.problems[static_cast<std::size_t>(nodeIndexEncoding_ + 1)].followOnCount;
    }
  }
}

}  // namespace

// One check for the outfit and model in the options, or those of config.ini when none are given.
// The findings are complete when Run returns, since the checker itself is gone by then.
Findings RunCheck(const CheckOptions& options) {
  Findings f;
  DryRun(options, f).Run();
  return f;
}

// Tries nine outfits with three models, 27 runs in a row, and keeps a short verdict of each. The
// full findings come from one more run with the caller's own choice, made last, so the loaders'
// state left behind belongs to that run too.
Findings RunCheckAll(const CheckOptions& options) {
  static const char* const outfits[] = {"Normal",    "Alternate", "Orbisline", "Orbisline Alternate", "Halloween",
                                        "Christmas", "Trial",     "Merla",     "Iva"};
  std::vector<Verdict> verdicts;
  for (const char* outfit : outfits)
    for (const char* model : kCharacterNames) {
      // The names override config.ini in the same way as the command line does, so each run goes
      // through the normal choice of outfit and model.
      CheckOptions one = options;
      one.outfit = outfit;
      one.model = model;
      const Findings f = RunCheck(one);
      Verdict v{outfit, model, f.outfit.id, f.model.id, f.Count(Severity::Error), f.Count(Severity::Warning),
                f.stoppedAt.empty(), ""};
      // The first cause becomes the summary of the verdict. If it is only a note the text stays
      // empty, as it does when there is no cause at all.
      const std::vector<int> causes = f.Causes();
      if (!causes.empty() && f.problems[static_cast<std::size_t>(causes[0])].severity != Severity::Note)
        v.firstCause = f.problems[static_cast<std::size_t>(causes[0])].message;
      verdicts.push_back(std::move(v));
    }
  Findings f = RunCheck(options);
  f.verdicts = std::move(verdicts);
  return f;
}

// Gives 1 when there is an error in the findings or in any verdict, so a run over all combinations
// fails if one of them does. Warnings count only in strict mode, and notes never change the
// status.
int CheckExitStatus(const Findings& f, bool strict) {
  if (f.Count(Severity::Error) > 0) return 1;
  if (strict && f.Count(Severity::Warning) > 0) return 1;
  for (const Verdict& v : f.verdicts)
    if (v.errors > 0 || (strict && v.warnings > 0)) return 1;
  return 0;
}
