/*
 * Creates a uniquely named folder under the system's temporary directory, hands out paths below it
 * and deletes the tree on destruction. The constructor sets path_, and the other methods build
 * their paths on it. File writes end in WriteFileBytes, which creates parent folders itself, so
 * MakeFolder need not be called first.
 */
#include "writers/temp_folder.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace writers {

// A failed open leaves the stream in a failed state, so the one test after the write covers that
// case too.
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFileText(const std::filesystem::path& path, std::string_view text) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

TempFolder::TempFolder(std::string_view prefix) {
  std::random_device entropy;
  std::mt19937 generator(entropy());
  const std::filesystem::path root = std::filesystem::temp_directory_path();
  // Errors other than a taken name also just use up an attempt, so a temporary directory that
  // cannot be written to ends in the throw below.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = root / (std::string(prefix) + std::to_string(generator()));
    std::error_code error;
    // create_directory is false when the name exists: another test got it first, so draw again.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder under " + root.string());
}

TempFolder::~TempFolder() {
  std::error_code error;  // a destructor must not throw; a left-over folder is harmless
  std::filesystem::remove_all(path_, error);
}

std::string TempFolder::Folder(std::string_view relative) const {
  std::filesystem::path folder = path_ / std::filesystem::path(relative).make_preferred();
  std::string text = folder.string();
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  // With an empty `relative`, the join above already ends in a separator, and this test keeps it
  // from being doubled.
  if (text.empty() || text.back() != separator) text += separator;
  return text;
}

std::string TempFolder::MakeFolder(std::string_view relative) const {
  std::filesystem::create_directories(path_ / std::filesystem::path(relative).make_preferred());
  return Folder(relative);
}

std::string TempFolder::Write(std::string_view relative, const Bytes& bytes) const {
  std::filesystem::path file = path_ / std::filesystem::path(relative).make_preferred();
  WriteFileBytes(file, bytes);
  return file.string();
}

std::string TempFolder::WriteText(std::string_view relative, std::string_view text) const {
  return Write(relative, Bytes(text.begin(), text.end()));
}

}  // namespace writers
