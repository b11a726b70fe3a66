// The few operating-system calls the module makes. On Windows they are the real ones; on Linux the
// test build supplies small versions of its own with the same names and behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <string.h>
#else
#include <cstddef>
#include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
using HANDLE = void*;
using LPCVOID = const void*;
using LPVOID = void*;
using SIZE_T = std::size_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];
};

HANDLE GetCurrentProcess();
BOOL WriteProcessMemory(HANDLE process, LPVOID address, LPCVOID buffer, SIZE_T size, SIZE_T* written);
// Patterns are a folder (backslashes or slashes) followed by a name pattern with '*' and '?', matched
// without regard to letter case. As on the game's Windows (NTFS), the folder's name is looked up
// without regard to letter case too, and entries come sorted by their upper-cased names. A found
// entry gives its name and whether it is a folder; its size is left zero (the module does not read it).
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found);
BOOL FindClose(HANDLE search);
int _stricmp(const char* a, const char* b);

// Counters that let the tests see how the module used the calls above.
struct PlatformCallCounts {
  int getCurrentProcess = 0;
  int writeProcessMemory = 0;
  // Addresses of the latest writes: write number k (counting from 1) is at [(k - 1) % kWriteLogSize].
  static constexpr int kWriteLogSize = 16;
  std::uintptr_t writeAddresses[kWriteLogSize] = {};
};
PlatformCallCounts& PlatformCalls();
#endif

// Opens a file named in the host's path form (backslash separators). On Linux the separators are
// translated, since the module's paths are built exactly as on Windows, and every part of the path is
// looked up without regard to letter case, as Windows does (an exact name is taken first).
std::FILE* OpenHostPath(const char* path, const char* mode);
// The whole of a file as a C stream in text mode reads it on Windows (CR LF becomes LF, and a Ctrl-Z
// byte ends the file; the Linux stand-in reads the same), replacing what text held; false when it
// cannot be opened. The path is in the host's form, as for OpenHostPath.
// On Windows this and the calls below throw std::bad_alloc when the system refuses them for want of
// memory, rather than take the file for a missing or unreadable one.
bool ReadHostTextFile(const char* path, std::string& text);

// A file opened for reading its raw bytes with the system's own calls (no stream buffer in between):
// start-up reads every asset file whole, once.
struct HostFile {
  std::intptr_t handle;  // the system's: a descriptor on Linux, a HANDLE on Windows
};
// False when the file cannot be opened. The path is in the host's form, as for OpenHostPath.
bool OpenHostFile(const char* path, HostFile& file);
// The size of a regular file in bytes; -1 for anything else (a folder or a device, whose size says
// nothing about what reading it gives).
long long HostFileSize(HostFile file);
// One read of the system's, of up to `bytes` bytes (at most 1 GiB on Windows). From a regular file it
// gives fewer only at the file's end; an error gives 0.
std::size_t ReadHostFile(HostFile file, void* into, std::size_t bytes);
void CloseHostFile(HostFile file);
// What a path (host form) names: the same look-up as the opening calls above.
enum HostPathKindValue : int { kHostMissing = 0, kHostFile = 1, kHostFolder = 2 };
int HostPathKind(const char* path);
// Closes an opened file when it goes out of scope, exceptions included.
struct ClosesHostFile {
  HostFile file;
  ~ClosesHostFile() { CloseHostFile(file); }
};
