#include "platform/platform.h"

#include <cerrno>
#include <new>

std::FILE* OpenHostPath(const char* path, const char* mode) { return std::fopen(path, mode); }

namespace {
HANDLE HandleOf(HostFile file) { return reinterpret_cast<HANDLE>(file.handle); }

// A call the system refused for want of memory says nothing about the file: taking it for a missing
// or unreadable file would leave the file out of start-up without a word, so it ends start-up as an
// exhausted heap does.
void ThrowIfOutOfMemory(DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
}
}  // namespace

bool OpenHostFile(const char* path, HostFile& file) {
  // The sharing a C library's fopen grants, so a file another program holds open still reads.
  const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  if (handle == INVALID_HANDLE_VALUE) ThrowIfOutOfMemory(GetLastError());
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
  if (!ReadFile(HandleOf(file), into, asked, &got, nullptr)) {
    ThrowIfOutOfMemory(GetLastError());
    return 0;
  }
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
  errno = 0;
  std::FILE* file = std::fopen(path, "r");
  if (!file) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return false;
  }
  text.clear();
  try {
    char chunk[4096];
    for (std::size_t got;;) {
      errno = 0;
      if ((got = std::fread(chunk, 1, sizeof chunk, file)) == 0) break;
      text.append(chunk, got);
    }
    if (errno == ENOMEM) throw std::bad_alloc();
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return true;
}
