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

using NodeIndexTable = std::unordered_map<std::int32_t, ModelNode*>;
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

// Tests only: empties NodeIndexMap and drops the kept model readers.
void ResetModelStateForTests();
