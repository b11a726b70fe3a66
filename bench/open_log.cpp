#include "open_log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

namespace bench {
namespace {

// The paths, each ended by a NUL, in static storage: recording takes no heap, so the memory benchmark
// counts the module's blocks only. A path that does not fit is dropped (with a note on stderr).
bool recording = false;
char logText[1 << 20];
std::size_t logUsed = 0;
bool logFull = false;

void Record(const char* path) {
  const std::size_t length = std::strlen(path) + 1;
  if (length > sizeof logText - logUsed) {
    logFull = true;
    return;
  }
  std::memcpy(logText + logUsed, path, length);
  logUsed += length;
}

using FopenFn = std::FILE* (*)(const char*, const char*);

FopenFn Next(const char* name) {
  // Resolved on first use: the next definition after this program's own is the C library's.
  return reinterpret_cast<FopenFn>(dlsym(RTLD_NEXT, name));
}

std::FILE* Logged(FopenFn real, const char* path, const char* mode) {
  std::FILE* file = real(path, mode);
  if (recording && file && path) Record(path);
  return file;
}

using OpenFn = int (*)(const char*, int, ...);

int LoggedOpen(const char* name, const char* path, int flags, mode_t mode) {
  static const OpenFn realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
  static const OpenFn realOpen64 = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"));
  const int descriptor = (name[4] == '6' ? realOpen64 : realOpen)(path, flags, mode);
  if (recording && descriptor >= 0 && path) Record(path);
  return descriptor;
}

}  // namespace

void StartOpenLog() {
  logUsed = 0;
  logFull = false;
  recording = true;
}
void StopOpenLog() { recording = false; }

std::vector<std::string> OpenedFiles() {
  if (logFull) std::fprintf(stderr, "bench: the open log was full; some files are missing from it\n");
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (std::size_t at = 0; at < logUsed; at += std::strlen(logText + at) + 1) {
    const std::string path(logText + at);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (seen.insert(path).second) files.push_back(path);
  }
  return files;
}

std::uint64_t FileBytes(const std::vector<std::string>& paths) {
  std::uint64_t total = 0;
  for (const std::string& path : paths) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) total += static_cast<std::uint64_t>(info.st_size);
  }
  return total;
}

}  // namespace bench

// The module opens files through the C library's fopen (text files) and open (asset files, read
// whole); these take their place in this program only.
extern "C" std::FILE* fopen(const char* path, const char* mode) {
  static const bench::FopenFn real = bench::Next("fopen");
  return bench::Logged(real, path, mode);
}
extern "C" std::FILE* fopen64(const char* path, const char* mode) {
  static const bench::FopenFn real = bench::Next("fopen64");
  return bench::Logged(real, path, mode);
}
extern "C" int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  return bench::LoggedOpen("open", path, flags, mode);
}
extern "C" int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  return bench::LoggedOpen("open64", path, flags, mode);
}
