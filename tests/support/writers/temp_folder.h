// A unique scratch folder, removed with everything in it when the object is destroyed. Tests and the
// sample generator lay out mod folders in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "writers/bytes.h"

namespace writers {

class TempFolder {
 public:
  // Creates <system temp dir>/<prefix><random>; throws std::runtime_error when that fails.
  explicit TempFolder(std::string_view prefix = "kel-test-");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The folder as the module takes a mod folder: native separators, no trailing separator.
  std::string ModFolder() const { return path_.string(); }
  // A subfolder as the module's readers take one: native separators, ending with a separator so a
  // file name or search pattern can be appended ("system/pelormdl" -> ".../system/pelormdl/").
  std::string Folder(std::string_view relative) const;

  // Creates a subfolder (and its parents); returns it in the form of Folder().
  std::string MakeFolder(std::string_view relative) const;
  // Writes a file below the folder, creating parents; returns its full path.
  std::string Write(std::string_view relative, const Bytes& bytes) const;
  std::string WriteText(std::string_view relative, std::string_view text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace writers
