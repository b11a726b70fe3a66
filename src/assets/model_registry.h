// Start-up model registry (label -> labelled address, merged over every model file of the outfit's
// folders) and the module-wide NodeIndexMap (node index -> ModelNode) that the hooks use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/model_file.h"
#include "assets/scene_records.h"

// What a label names. isNode tells a node of its file's hierarchy from a model, a meshset array or
// any other labelled byte, which must never reach the NodeIndexMap.
struct LabelTarget {
  void* address = nullptr;
  bool isNode = false;
};
using ModelRegistry = std::unordered_map<std::string, LabelTarget>;

// Loads every folder + "*.kelmdl" file, in directory order, into a reader kept for the rest of the
// process, and merges its labels into the registry (a later file's label replaces an earlier one).
// False when the search finds no file (or no folder).
bool LoadModelFolder(const std::string& folder, ModelRegistry& registry);

// Fills NodeIndexMap from the unnamed section of the INI file: index=label. A key that is not a number
// raises StartupError naming the file and the key; a label that names no node is skipped.
void BuildNodeIndexMap(const std::string& iniPath, const ModelRegistry& registry);

// The map of node indices with a count of its changes: the hooks look their nodes up once and again
// only when the count has moved (after start-up it does not; tests change the map between draws).
class NodeIndexTable {
 public:
  using Map = std::unordered_map<std::int32_t, ModelNode*>;
  // Counts as a change even when only read through: it hands out a writable slot.
  ModelNode*& operator[](std::int32_t index) {
    Changed();
    return map_[index];
  }
  std::size_t erase(std::int32_t index) {
    Changed();
    return map_.erase(index);
  }
  void clear() {
    Changed();
    map_.clear();
  }
  // Empties the map and frees its bucket array too; needs no memory.
  void release() {
    Changed();
    Map().swap(map_);
  }
  Map::const_iterator find(std::int32_t index) const { return map_.find(index); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  std::size_t count(std::int32_t index) const { return map_.count(index); }
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  // Never 0, so 0 can stand for "not looked up yet".
  std::uint32_t version() const { return version_; }

 private:
  void Changed() { version_ = version_ == UINT32_MAX ? 1 : version_ + 1; }
  Map map_;
  std::uint32_t version_ = 1;
};
extern NodeIndexTable NodeIndexMap;

// The node of this index, or null; never adds an entry.
ModelNode* FindNode(std::int32_t index);

// True when the node belongs to a loaded basic-format file: its model is a BasicModel, with no vertex
// chunk list a jiggle copy could be made from. Nodes of chunk-format files, and nodes no loaded file
// holds, give false.
bool IsBasicFormatNode(const ModelNode* node);

// Every model file LoadModelFolder has read, in load order, with the path it was read from.
struct LoadedModelFile {
  std::string path;
  std::unique_ptr<ModelFile> file;
};
const std::vector<LoadedModelFile>& LoadedModelFiles();

// Empties NodeIndexMap and frees the kept model readers, with the containers' memory (see
// ReleaseAssetState).
void ReleaseModelState();
inline void ResetModelStateForTests() { ReleaseModelState(); }
