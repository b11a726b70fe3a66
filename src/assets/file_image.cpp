#include "assets/file_image.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/platform.h"

bool ReadWholeFile(const std::string& hostPath, FileBytes& out) {
  std::FILE* file = OpenHostPath(hostPath.c_str(), "rb");
  if (!file) return false;
  // The bytes go straight into out; a stream buffer would only be filled and copied from.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::size_t used = 0;
  // A regular file's size is exact: its image gets a block of just that size and one read, so loading
  // costs little more than reading. Folders and special files report sizes that have nothing to do
  // with the bytes they yield (or 0), and a file may be shorter by the time it is read: those are
  // read in steps until a short read.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    out.resize(size);
    used = std::fread(out.data(), 1, size, file);
    if (used == size) {
      std::fclose(file);
      return true;
    }
  }
  constexpr std::size_t kStep = 64 * 1024;
  for (;;) {
    out.resize(used + kStep);
    const std::size_t got = std::fread(out.data() + used, 1, kStep, file);
    used += got;
    if (got < kStep) break;
  }
  std::fclose(file);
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
