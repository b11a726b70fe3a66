#include "kelmod/paths.h"

#include "platform/platform.h"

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

std::string ShownRelative(const std::string& relative) {
#ifdef _WIN32
  std::string s = relative;
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
#else
  return relative;
#endif
}

std::string ModFolderArgument(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// The platform layer's look-up, so a folder named with other letter case is found as the game finds it.
bool IsHostFolder(const std::string& hostPath) { return HostPathKind(hostPath.c_str()) == kHostFolder; }
bool IsHostFile(const std::string& hostPath) { return HostPathKind(hostPath.c_str()) == kHostFile; }
