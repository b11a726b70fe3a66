// What `kelmod check` found in a mod folder, as plain data: built once by the dry run of the module's
// start-up (check.cpp), then only rendered — as text (check_text.cpp), as JSON (check_json.cpp) or
// as the report page. Every renderer reads these records and nothing else, so the three views can
// never disagree. Member names are part of the JSON schema: add members, never rename them.
//
// Paths are relative to the mod folder, with '/' between the parts ("system/pelormdl/a.kelmdl"),
// the same on every system; renderers turn them into the form the reader's system shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Severity : std::uint8_t {
  Error,    // the mod loads less than, or other than, what is written
  Warning,  // probably unintended, but what loads is what was meant
  Note,     // for information
};
const char* SeverityName(Severity severity);  // "error", "warning", "note"

// One problem: where it is, what it is, what to do, and what it follows from.
struct Finding {
  Severity severity = Severity::Error;
  std::string code;            // stable identifier, e.g. "model-file-refused"
  std::string file;            // relative path; empty when the problem is about no one file
  int line = 0;                // 1-based line of an INI file; 0 when none
  std::int64_t offset = -1;    // byte offset in a binary file; -1 when none
  std::string field;           // the key, header field or record the problem is in
  std::string message;         // what is wrong and what the module does instead
  std::string suggestion;      // what to write instead; may be empty
  int cause = -1;              // index (in Findings::problems) of the problem this follows from
  int followOnCount = 0;       // how many problems name this one as their cause
};

// ---- the folder tree ---------------------------------------------------------------------------

enum class FileState : std::uint8_t {
  Loaded,   // read and used
  Refused,  // read, but the module's reader refused it
  Ignored,  // in a folder the module reads, but never opened by it
  Missing,  // the module asks for it and it is not there
};
const char* FileStateName(FileState state);  // "loaded", "refused", "ignored", "missing"

struct TreeEntry {
  std::string path;  // relative
  bool folder = false;
  FileState state = FileState::Loaded;
  std::string role;    // "config", "base models", "outfit models", "node index", "animation list", "motion", ...
  std::string reason;  // why it is refused, ignored or missing
};

// ---- configuration -----------------------------------------------------------------------------

struct SelectionReport {
  std::string value;
  std::string source;  // "config.ini", "default" or "command line"
  int id = 0;
};

// One key of the jiggle tuning sections with the value in force, written the way config.ini takes it.
struct JiggleTuningReport {
  std::string section;  // "ChestJiggle", "InnerChestJiggle", "MainJiggle", "MainJiggleDravik"
  std::string key;
  std::string value;
  bool builtIn = true;  // the built-in value (the key is absent, or its line is ignored)
  int line = 0;         // of the line that set it; 0 when built in
};

// ---- models ------------------------------------------------------------------------------------

struct ModelFileReport {
  std::string path;
  bool loaded = false;
  std::string failure;  // the module reader's reason
  std::uint32_t format = 0;
  std::size_t labels = 0;
  std::size_t nodes = 0;
  std::uint64_t size = 0;
};

struct ModelFolderReport {
  std::string role;    // "base" or "outfit"
  std::string folder;  // relative
  bool found = false;
  std::vector<ModelFileReport> files;  // in the order the module loads them
};

// One node of a loaded model file's tree, in depth-first order (a node's children follow it).
struct TreeNode {
  int file = 0;              // index into the files of all model folders, in load order
  int parent = -1;           // index into Findings::nodes; -1 for the file's top level
  int depth = 0;
  std::string label;         // empty when the node has none
  std::vector<std::int32_t> indices;  // pelormdl.ini indices whose NodeIndexMap entry is this node
  std::string model;         // "none", "chunk" or "basic"
  int vertices = 0;
  std::string chunks;        // chunk types and vertex counts, "41x360, 42x64"
  std::vector<std::string> uses;  // what the hooks use it for
};

// ---- node index map ----------------------------------------------------------------------------

struct NodeIndexEntry {
  std::string key;
  int line = 0;
  std::int32_t index = 0;
  bool keyValid = true;   // the key converts to a number
  bool keyExact = true;   // the key is exactly the number's decimal text
  std::string label;
  bool defined = false;   // a loaded file labels a node with it
  bool notNode = false;   // the label names something that is not a node
  bool used = false;      // the final NodeIndexMap entry of the index is this label's node
  std::string file;       // where the label's node comes from
};

struct NeededNode {
  std::int32_t index = 0;
  std::string use;
  bool required = true;
  bool present = false;
  int depth = 0;  // 1: the child is walked, 2: the child's child too
  bool child = false;
  bool grandchild = false;
  std::string detail;  // vertex layout of the walked parts, or what is wrong with them
  bool ok = false;
};

// ---- animation tables ----------------------------------------------------------------------------

// One of the 147 entries as the module fills it, beside what the list says.
struct AnimationEntry {
  int number = 0;
  bool section = false;      // the list has a section for it; otherwise the entry shares entry 0
  int line = 0;              // of the section header
  std::string motionFile;    // relative
  bool loaded = false;
  std::string failure;
  std::int64_t model = 0;
  bool nodePresent = false;
  std::int32_t motionNodes = 0;    // the motion file's node count
  std::int32_t hierarchyNodes = 0; // nodes of the hierarchy from the Model node; 0 when no node
  // What the entry holds after start-up, beside the text written.
  int property = 0;
  int nextAnimation = 0;
  double transitionSpeed = 0;
  double animationSpeed = 0;
  std::string propertyText, nextAnimationText, transitionSpeedText, animationSpeedText;  // as written
};

struct AnimationListReport {
  std::string table;   // "character" or "metal"
  std::string folder;  // relative
  std::string path;    // relative, of "Animation List.ini"
  bool found = false;
  bool reached = false;   // start-up gets to this list
  bool complete = false;  // every entry was filled
  std::string encoding;   // "ascii", "utf-8", "utf-8 with byte-order mark", "utf-16le", "utf-16be", "empty"
  std::vector<AnimationEntry> entries;  // all 147
};

struct NumberError {
  std::string file, section, key, value, error;
  int line = 0;
  bool stopsStartup = false;  // the first one start-up meets
};

struct RedirectionReport {
  std::string source, replacement, path;
  bool exists = false;
};

// One outfit and character combination of `check --all`.
struct Verdict {
  std::string outfit, model;
  int outfitId = 0, characterSet = 0;
  int errors = 0, warnings = 0;
  bool startupCompletes = false;
  std::string firstCause;  // message of the most serious cause; empty when none
};

struct Findings {
  static constexpr int kSchemaVersion = 1;
  std::string modFolder;  // as given, host form
  std::vector<TreeEntry> tree;

  std::string configPath;  // relative
  bool configFound = false;
  SelectionReport outfit, model;
  bool chestJiggle = false;
  std::vector<JiggleTuningReport> jiggleTuning;  // every key, in config.ini's order

  std::vector<ModelFolderReport> modelFolders;
  std::vector<TreeNode> nodes;

  std::string nodeIndexPath;  // relative
  bool nodeIndexFound = false;
  bool nodeIndexBuilt = false;
  std::vector<NodeIndexEntry> nodeIndex;  // sorted by index
  std::vector<std::string> undefinedLabels;
  std::vector<NeededNode> neededNodes;

  std::vector<AnimationListReport> animationLists;
  std::vector<NumberError> numberErrors;

  bool redirectionsRequested = false;
  std::vector<RedirectionReport> redirections;

  std::string stoppedAt;    // empty when start-up runs to the patches
  std::string stopMessage;  // the line the module prints, for a stop by error
  bool patchesWritten = false;

  std::vector<Finding> problems;  // in the order found; causes before what follows from them
  std::vector<Verdict> verdicts;  // filled by `check --all` only: 9 outfits x 3 characters

  int Count(Severity s) const;
  // Indices of the root causes (problems without a cause), most serious first, then in order found.
  std::vector<int> Causes() const;
};
