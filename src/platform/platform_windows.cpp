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
  std::size_t done = 0;
  while (done < bytes) {
    const DWORD step = static_cast<DWORD>(bytes - done < 0x40000000u ? bytes - done : 0x40000000u);
    DWORD got = 0;
    if (!ReadFile(HandleOf(file), static_cast<char*>(into) + done, step, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

void CloseHostFile(HostFile file) { CloseHandle(HandleOf(file)); }
