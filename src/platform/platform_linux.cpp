// Linux stand-ins for the Windows calls of the module, written from what the module expects of them.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FoundEntry {
  std::string name;
  bool folder = false;
};

// A search lists the whole folder at its start, as NTFS hands out a folder's index: sorted.
struct DirectorySearch {
  std::vector<FoundEntry> entries;
  std::size_t next = 0;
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

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// NTFS keeps a folder's names in the order of their upper-cased forms (the upcase table of the
// volume; for the ASCII letters, A to Z). Names equal but for letter case cannot both exist there;
// here they can, and the raw bytes decide between them so the order stays fixed.
bool NtfsOrder(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Upper(a[i])), y = static_cast<unsigned char>(Upper(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Upper(*a) != Upper(*b)) return false;
  return *a == *b;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.empty() ? "." : path.c_str(), &info) == 0;
}

// The existing path that Windows would open for `path` (slashes already translated): each part taken
// as written when it exists, else the first entry of its folder equal to it without regard to case.
// A part found in neither way leaves the path as it was given, so opening it fails as it should.
std::string ResolveWithoutCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::string resolved = path[0] == '/' ? "/" : "";
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      if (end == path.size()) break;
      continue;
    }
    const std::string exact = Join(resolved, part);
    if (part == "." || part == ".." || Exists(exact)) {
      resolved = exact;
    } else {
      DIR* directory = opendir(resolved.empty() ? "." : resolved.c_str());
      if (!directory) return path;
      std::string best;
      while (dirent* entry = readdir(directory))
        if (EqualIgnoringCase(entry->d_name, part.c_str()) && (best.empty() || NtfsOrder(entry->d_name, best)))
          best = entry->d_name;
      closedir(directory);
      if (best.empty()) return path;
      resolved = Join(resolved, best);
    }
    if (end == path.size()) break;
  }
  // A trailing separator names the folder itself.
  if (path.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

void Give(const FoundEntry& entry, WIN32_FIND_DATAA* found) {
  std::memset(found, 0, sizeof(*found));
  std::strncpy(found->cFileName, entry.name.c_str(), MAX_PATH - 1);
  found->dwFileAttributes = entry.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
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
  const std::string path = ToLinuxPath(pattern);
  const std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (folder.empty()) folder = "/";
  const std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);
  folder = ResolveWithoutCase(folder);
  DIR* directory = opendir(folder.c_str());
  if (!directory) return INVALID_HANDLE_VALUE;
  auto* search = new DirectorySearch;
  while (dirent* entry = readdir(directory)) {
    if (!MatchesIgnoringCase(namePattern.c_str(), entry->d_name)) continue;
    // The entry's kind comes with the directory listing, as on Windows; only a file system that does
    // not give it (or a link, whose target decides) costs a look-up, relative to the open folder.
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat info {};
      isFolder = fstatat(dirfd(directory), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    search->entries.push_back({entry->d_name, isFolder});
  }
  closedir(directory);
  if (search->entries.empty()) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  std::sort(search->entries.begin(), search->entries.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return NtfsOrder(a.name, b.name); });
  Give(search->entries[search->next++], found);
  return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* found) {
  if (handle == INVALID_HANDLE_VALUE || !handle) return FALSE;
  auto* search = static_cast<DirectorySearch*>(handle);
  if (search->next >= search->entries.size()) return FALSE;
  Give(search->entries[search->next++], found);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || !handle) return FALSE;
  delete static_cast<DirectorySearch*>(handle);
  return TRUE;
}

int _stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = std::tolower(static_cast<unsigned char>(*a));
    int cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

std::FILE* OpenHostPath(const char* path, const char* mode) {
  const std::string translated = ToLinuxPath(path);
  if (std::FILE* file = std::fopen(translated.c_str(), mode)) return file;
  if (errno != ENOENT && errno != ENOTDIR) return nullptr;
  // A new file keeps the letter case given; only the folders above it are looked up without case.
  const std::size_t slash = translated.rfind('/');
  const std::string resolved = ResolveWithoutCase(translated);
  if (resolved != translated) return std::fopen(resolved.c_str(), mode);
  if (slash == std::string::npos || slash == 0) return nullptr;
  const std::string folder = ResolveWithoutCase(translated.substr(0, slash));
  return std::fopen((folder + translated.substr(slash)).c_str(), mode);
}

int HostPathKind(const char* path) {
  struct stat info {};
  if (stat(ResolveWithoutCase(ToLinuxPath(path)).c_str(), &info) != 0) return kHostMissing;
  return S_ISDIR(info.st_mode) ? kHostFolder : kHostFile;
}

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
  // Most opens name the file as it is written; only a miss pays for the look-up without case.
  if (descriptor < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const std::string translatedPath = ToLinuxPath(path);
    const std::string resolved = ResolveWithoutCase(translatedPath);
    if (resolved != translatedPath) descriptor = open(resolved.c_str(), O_RDONLY);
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
  // The bytes are read with the calls asset files use (a C stream cost a size query, a seek and a
  // buffer of its own per file), then read as the Windows C library's text mode reads them: a
  // Ctrl-Z (0x1A) ends the file, and CR LF becomes LF.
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
  if (const void* end = std::memchr(text.data(), 0x1A, used)) used = static_cast<const char*>(end) - text.data();
  text.resize(used);
  if (std::memchr(text.data(), '\r', used)) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < used; ++i)
      if (!(text[i] == '\r' && i + 1 < used && text[i + 1] == '\n')) text[kept++] = text[i];
    text.resize(kept);
  }
  return true;
}
