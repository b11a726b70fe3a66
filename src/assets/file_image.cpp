#include "assets/file_image.h"

#include <cstdio>

#include "platform/platform.h"

bool ReadWholeFile(const std::string& hostPath, FileBytes& out) {
  HostFile file;
  if (!OpenHostFile(hostPath.c_str(), file)) return false;
  std::size_t used = 0;
  // A regular file's size is exact: its image gets a block of just that size and one read, so loading
  // costs little more than reading. Folders and special files report sizes that have nothing to do
  // with the bytes they yield (or none), and a file may be shorter by the time it is read: those are
  // read in steps until a short read.
  const long long size = HostFileSize(file);
  if (size > 0 && static_cast<unsigned long long>(size) < out.max_size()) {
    out.resize(static_cast<std::size_t>(size));
    used = ReadHostFile(file, out.data(), out.size());
    if (used == out.size()) {
      CloseHostFile(file);
      return true;
    }
  }
  constexpr std::size_t kStep = 64 * 1024;
  for (;;) {
    out.resize(used + kStep);
    const std::size_t got = ReadHostFile(file, out.data() + used, kStep);
    used += got;
    if (got < kStep) break;
  }
  CloseHostFile(file);
  out.resize(used);
  // Images stay for the life of the process: no step's slack is kept with them.
  out.shrink_to_fit();
  return true;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}
