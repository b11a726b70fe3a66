#include "platform/platform.h"

std::FILE* OpenHostPath(const char* path, const char* mode) { return std::fopen(path, mode); }

namespace {
HANDLE HandleOf(HostFile file) { return reinterpret_cast<HANDLE>(file.handle); }
}  // namespace

bool OpenHostFile(const char* path, HostFile& file) {
  // The sharing a C library's fopen grants, so a file another program holds open still reads.
  const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  return handle != INVALID_HANDLE_VALUE;
}

long long HostFileSize(HostFile file) {
  LARGE_INTEGER size;
  if (GetFileType(HandleOf(file)) != FILE_TYPE_DISK || !GetFileSizeEx(HandleOf(file), &size)) return -1;
  return size.QuadPart;
}

std::size_t ReadHostFile(HostFile file, void* into, std::size_t bytes) {
  DWORD got = 0;
  const DWORD asked = static_cast<DWORD>(bytes < 0x40000000u ? bytes : 0x40000000u);
  if (!ReadFile(HandleOf(file), into, asked, &got, nullptr)) return 0;
  return got;
}

void CloseHostFile(HostFile file) { CloseHandle(HandleOf(file)); }

int HostPathKind(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kHostMissing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kHostFolder : kHostFile;
}

bool ReadHostTextFile(const char* path, std::string& text) {
  // The C library's text mode decides what the bytes read as; the module's INI rules rely on it.
  std::FILE* file = std::fopen(path, "r");
  if (!file) return false;
  text.clear();
  try {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return true;
}
