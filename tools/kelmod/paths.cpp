#include "kelmod/paths.h"

#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path Native(const std::string& hostPath) {
#ifdef _WIN32
  return std::filesystem::path(hostPath);
#else
  return std::filesystem::path(ShownPath(hostPath));
#endif
}

}  // namespace

std::string ShownPath(const std::string& hostPath) {
#ifdef _WIN32
  return hostPath;
#else
  std::string s = hostPath;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
#endif
}

std::string ModFolderArgument(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

bool IsHostFolder(const std::string& hostPath) {
  std::error_code error;
  return std::filesystem::is_directory(Native(hostPath), error);
}

bool IsHostFile(const std::string& hostPath) {
  std::error_code error;
  return std::filesystem::is_regular_file(Native(hostPath), error);
}
