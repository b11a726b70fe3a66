#include "assets/file_image.h"

#include <cstdio>

#include "platform/platform.h"

bool ReadWholeFile(const std::string& hostPath, std::vector<std::uint8_t>& out) {
  std::FILE* file = OpenHostPath(hostPath.c_str(), "rb");
  if (!file) return false;
  // Read in steps rather than trusting a size from seeking: a folder or a special file reports
  // sizes that have nothing to do with the bytes it yields.
  constexpr std::size_t kStep = 64 * 1024;
  std::size_t used = 0;
  for (;;) {
    out.resize(used + kStep);
    const std::size_t got = std::fread(out.data() + used, 1, kStep, file);
    used += got;
    if (got < kStep) break;
  }
  std::fclose(file);
  out.resize(used);
  return true;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}
