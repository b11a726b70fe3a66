// Reader of one model container file (.kelmdl): loads the node hierarchy into memory it owns, turns
// stored offsets into pointers, converts basic-format models to the host's layout, and collects the
// metadata chunks. Files come from downloaded mods, so every offset and length is checked against
// the bytes actually read; a file that fails any check loads nothing and says why in failure().
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/file_image.h"
#include "assets/scene_records.h"
#include "assets/sorted_pairs.h"

enum ModelFormatKind : std::uint32_t {
  kModelFormatNone = 0,   // nothing loaded
  kModelFormatBasic = 1,  // "ZO1MDL": nodes carry BasicModel
  kModelFormatChunk = 2,  // "KELMDL": nodes carry ChunkModel
};

// A chunk of a type without handling of its own, kept as a copy of its bytes.
struct ExtraChunk {
  std::uint32_t size = 0;
  const std::uint8_t* bytes = nullptr;
};

class ModelFile {
 public:
  // Opens the path (host form) as raw bytes and loads it. Never throws for a bad file (only for an
  // exhausted heap); a bad file leaves the reader empty, with failure() saying why.
  explicit ModelFile(const std::string& hostPath);
  ModelFile(const ModelFile&) = delete;
  ModelFile& operator=(const ModelFile&) = delete;

  std::uint32_t formatKind() const { return formatKind_; }
  ModelNode* root() const { return root_; }
  const std::string& author() const { return author_; }
  const std::string& tool() const { return tool_; }
  const std::string& description() const { return description_; }
  // By tag, each tag once (a later chunk of the tag replaces an earlier one).
  const SortedPairs<std::uint32_t, ExtraChunk>& extraChunks() const { return extraChunks_; }
  // Labels are views of the names the file holds (inside the image); sorted by key, each key once (a
  // later pair of the same label or address replaces an earlier one).
  const SortedPairs<const void*, std::string_view>& labelsByAddress() const { return labelsByAddress_; }
  const SortedPairs<std::string_view, void*>& addressesByLabel() const { return addressesByLabel_; }
  // The names as the file holds them (inside the image).
  const std::vector<std::string_view>& animationFiles() const { return animationFiles_; }
  const std::vector<std::string_view>& morphFiles() const { return morphFiles_; }

  // True when the address is a node of this file's hierarchy (as opposed to a model, a meshset
  // array, a string or any other labelled byte).
  bool IsNode(const void* address) const { return std::binary_search(nodes_.begin(), nodes_.end(), address); }
  std::size_t nodeCount() const { return nodes_.size(); }
  // The file image, every converted model and meshset array, every extra chunk copy.
  std::size_t ownedBlockCount() const { return (image_.empty() ? 0 : 1) + blocks_.size(); }
  // Empty when the file loaded; otherwise a short reason ("bad header", "root offset 0x... outside
  // the data block", ...) for mod-author tools.
  const std::string& failure() const { return failure_; }

 private:
  friend class ModelFileLoader;

  std::uint32_t formatKind_ = kModelFormatNone;
  ModelNode* root_ = nullptr;
  std::string author_;
  std::string tool_;
  std::string description_;
  SortedPairs<std::uint32_t, ExtraChunk> extraChunks_;
  SortedPairs<const void*, std::string_view> labelsByAddress_;
  SortedPairs<std::string_view, void*> addressesByLabel_;
  std::vector<std::string_view> animationFiles_;
  std::vector<std::string_view> morphFiles_;
  // The whole file, read once; the data block (file bytes 16 to the metadata offset) is fixed up in
  // place inside it, so base + offset is image_.data() + offset.
  FileBytes image_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  // Sorted node addresses: a reader lives as long as the process, and a hash set of them cost several
  // times the bytes of this list.
  std::vector<const void*> nodes_;
  std::string failure_;
};
