#include "assets/model_registry.h"

#include "ini/ini.h"
#include "ini/startup_error.h"
#include "platform/platform.h"

NodeIndexTable NodeIndexMap;

namespace {

// The host and the hooks keep pointers into these readers, so a start-up that completed never
// destroys them. At namespace scope, so its destructor is registered as the module loads rather
// than with memory at start-up's first use.
std::vector<LoadedModelFile> keptModelFiles;
std::vector<LoadedModelFile>& KeptModelFiles() { return keptModelFiles; }

}  // namespace

bool LoadModelFolder(const std::string& folder, ModelRegistry& registry) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*.kelmdl").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    LoadedModelFile loaded{folder + found.cFileName, nullptr};
    loaded.file = std::make_unique<ModelFile>(loaded.path);
    const ModelFile& file = *loaded.file;
    KeptModelFiles().push_back(std::move(loaded));
    for (const auto& [label, address] : file.addressesByLabel())
      registry[std::string(label)] = LabelTarget{address, file.IsNode(address)};
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

void BuildNodeIndexMap(const std::string& iniPath, const ModelRegistry& registry) {
  IniDocument document;
  document.LoadPath(iniPath.c_str());
  const IniSection* section = document.FindSection("");
  if (!section) return;
  for (const auto& [key, label] : *section) {
    const std::int32_t index = WithContext(iniPath, "key \"" + key + "\"", [&key = key] { return ParseInt32(key); });
    auto target = registry.find(label);
    // A label on anything but a node is treated as undefined: the hooks would read it as a node.
    if (target == registry.end() || !target->second.isNode) continue;
    NodeIndexMap[index] = static_cast<ModelNode*>(target->second.address);
  }
}

ModelNode* FindNode(std::int32_t index) {
  auto found = NodeIndexMap.find(index);
  return found == NodeIndexMap.end() ? nullptr : found->second;
}

bool IsBasicFormatNode(const ModelNode* node) {
  for (const LoadedModelFile& loaded : KeptModelFiles()) {
    if (loaded.file->formatKind() == kModelFormatBasic && loaded.file->IsNode(node)) return true;
  }
  return false;
}

const std::vector<LoadedModelFile>& LoadedModelFiles() { return KeptModelFiles(); }

void ReleaseModelState() {
  // Swapping with an empty vector frees its array too; an empty vector allocates nothing.
  NodeIndexMap.release();
  std::vector<LoadedModelFile>().swap(KeptModelFiles());
}
