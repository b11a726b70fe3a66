// Linux stand-ins for the Windows calls of the module, written from what the module expects of them.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct DirectorySearch {
  DIR* directory = nullptr;
  std::string folder;
  std::string pattern;
};

std::string ToLinuxPath(const char* path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

bool MatchesIgnoringCase(const char* pattern, const char* name) {
  // Iterative '*' matching with one backtrack point: linear enough for file names.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool NextMatch(DirectorySearch* search, WIN32_FIND_DATAA* found) {
  while (dirent* entry = readdir(search->directory)) {
    if (!MatchesIgnoringCase(search->pattern.c_str(), entry->d_name)) continue;
    std::memset(found, 0, sizeof(*found));
    std::strncpy(found->cFileName, entry->d_name, MAX_PATH - 1);
    // The entry's kind comes with the directory listing, as on Windows; only a file system that does
    // not give it (or a link, whose target decides) costs a look-up, relative to the open folder.
    // Sizes are left zero: the module takes nothing but names and kinds from a search.
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat info {};
      isFolder = fstatat(dirfd(search->directory), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    found->dwFileAttributes = isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    return true;
  }
  return false;
}

}  // namespace

PlatformCallCounts& PlatformCalls() {
  static PlatformCallCounts counts;
  return counts;
}

HANDLE GetCurrentProcess() {
  ++PlatformCalls().getCurrentProcess;
  return INVALID_HANDLE_VALUE;  // the pseudo handle of the current process, as on Windows
}

BOOL WriteProcessMemory(HANDLE process, LPVOID address, LPCVOID buffer, SIZE_T size, SIZE_T* written) {
  PlatformCallCounts& calls = PlatformCalls();
  calls.writeAddresses[calls.writeProcessMemory % PlatformCallCounts::kWriteLogSize] =
      reinterpret_cast<std::uintptr_t>(address);
  ++calls.writeProcessMemory;
  if (process != INVALID_HANDLE_VALUE) return FALSE;
  std::memcpy(address, buffer, size);
  if (written) *written = size;
  return TRUE;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
  std::string path = ToLinuxPath(pattern);
  std::size_t slash = path.rfind('/');
  auto* search = new DirectorySearch;
  search->folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (search->folder.empty()) search->folder = "/";
  search->pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  search->directory = opendir(search->folder.c_str());
  if (!search->directory || !NextMatch(search, found)) {
    if (search->directory) closedir(search->directory);
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* found) {
  if (handle == INVALID_HANDLE_VALUE || !handle) return FALSE;
  return NextMatch(static_cast<DirectorySearch*>(handle), found) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || !handle) return FALSE;
  auto* search = static_cast<DirectorySearch*>(handle);
  closedir(search->directory);
  delete search;
  return TRUE;
}

int _stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = std::tolower(static_cast<unsigned char>(*a));
    int cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

std::FILE* OpenHostPath(const char* path, const char* mode) { return std::fopen(ToLinuxPath(path).c_str(), mode); }

bool OpenHostFile(const char* path, HostFile& file) {
  // Start-up opens hundreds of files: their paths are translated on the stack, not in a new string.
  char translated[1024];
  const std::size_t length = std::strlen(path);
  int descriptor;
  if (length < sizeof translated) {
    std::memcpy(translated, path, length + 1);
    for (char* c = translated; (c = std::strchr(c, '\\')) != nullptr; ++c) *c = '/';
    descriptor = open(translated, O_RDONLY);
  } else {
    descriptor = open(ToLinuxPath(path).c_str(), O_RDONLY);
  }
  file.handle = descriptor;
  return descriptor >= 0;
}

long long HostFileSize(HostFile file) {
  struct stat info {};
  if (fstat(static_cast<int>(file.handle), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

std::size_t ReadHostFile(HostFile file, void* into, std::size_t bytes) {
  for (;;) {
    const ssize_t got = read(static_cast<int>(file.handle), into, bytes);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

void CloseHostFile(HostFile file) { close(static_cast<int>(file.handle)); }

bool ReadHostTextFile(const char* path, std::string& text) {
  // Text mode is byte for byte here: the file is read as it is, with the calls asset files use (a
  // C stream cost a size query, a seek and a buffer of its own per file).
  HostFile file;
  if (!OpenHostFile(path, file)) return false;
  const ClosesHostFile open{file};
  constexpr std::size_t kStep = 16 * 1024;
  std::size_t used = 0;
  for (std::size_t got = kStep; got == kStep;) {
    text.resize(used + kStep);
    got = ReadHostFile(open.file, text.data() + used, kStep);
    used += got;
  }
  text.resize(used);
  return true;
}
