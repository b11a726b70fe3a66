// `kelmod check`: runs the loading steps of the module's start-up on a mod folder, with the module's
// own readers and tables, and records what the module would do and every reason it would do less
// than the author meant. One check a process: the loaders keep module-wide state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelmod/config_lint.h"

struct CheckOptions {
  std::string modFolder;              // as the loader passes it: no trailing separator
  std::optional<std::string> outfit;  // replaces config.ini's value
  std::optional<std::string> model;
};

// Something that makes the mod load less than completely; any of them makes the exit status 1.
struct Problem {
  std::string kind;  // stable identifier, e.g. "model-file-not-loaded"
  std::string message;
};

struct SelectionReport {
  std::string value;
  std::string source;  // "config.ini", "default" or "command line"
  int id = 0;
};

struct ModelFileReport {
  std::string path;
  bool loaded = false;
  std::string failure;
  std::uint32_t format = 0;
  std::size_t labels = 0;
  std::size_t nodes = 0;
};

struct ModelFolderReport {
  std::string role;  // "base" or "outfit"
  std::string folder;  // relative, as the module names it
  std::string path;
  bool found = false;
  std::vector<ModelFileReport> files;
};

struct NodeIndexEntry {
  std::string key;
  std::int32_t index = 0;
  bool keyValid = true;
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

struct AnimationEntry {
  int number = 0;
  bool section = false;
  std::string motionFile;
  bool loaded = false;
  std::string failure;
  std::int64_t model = 0;
  bool nodePresent = false;
  std::int32_t motionNodes = 0;
};

struct AnimationListReport {
  std::string table;   // "character" or "metal"
  std::string folder;  // relative
  std::string path;    // of "Animation List.ini"
  bool found = false;
  bool reached = false;  // start-up gets to this list
  bool complete = false;  // every entry was filled
  std::vector<AnimationEntry> entries;
};

struct NumberError {
  std::string file, section, key, value, error;
  bool stopsStartup = false;  // the first one start-up meets
};

struct RedirectionReport {
  std::string source, replacement, path;
  bool exists = false;
};

struct CheckReport {
  std::string modFolder;
  bool folderExists = false;
  std::string configPath;
  bool configFound = false;
  SelectionReport outfit, model;
  bool chestJiggle = false;
  std::vector<ConfigIssue> configIssues;
  std::vector<ModelFolderReport> modelFolders;
  std::string nodeIndexPath;
  bool nodeIndexFound = false;
  bool nodeIndexBuilt = false;
  std::vector<NodeIndexEntry> nodeIndex;
  std::vector<std::string> undefinedLabels;
  std::vector<NeededNode> neededNodes;
  std::vector<AnimationListReport> animationLists;
  std::vector<NumberError> numberErrors;
  bool redirectionsRequested = false;
  std::vector<RedirectionReport> redirections;
  std::string stoppedAt;    // empty when start-up runs to the patches
  std::string stopMessage;  // the line the module prints, for a stop by error
  bool patchesWritten = false;
  std::vector<Problem> problems;
  std::vector<std::string> notes;
};

CheckReport RunCheck(const CheckOptions& options);
std::string CheckText(const CheckReport& report);
std::string CheckJson(const CheckReport& report);
