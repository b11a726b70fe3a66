// The readers take a path, so each input is written to one file per process (on /dev/shm when there
// is one: memory-backed, so a run costs no disk traffic) and read back through the reader's own code.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// Removed when the process ends normally; a crashed run leaves it beside its artifact.
struct InputFile {
  std::string path;
  ~InputFile() { std::remove(path.c_str()); }
};

inline const std::string& InputPath(const char* target) {
  static const InputFile file{[target] {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    return (base / ("kel-fuzz-" + std::string(target) + "-" + std::to_string(getpid()))).string();
  }()};
  return file.path;
}

inline const std::string& WriteInput(const char* target, const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath(target);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || (size != 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

[[noreturn]] inline void Fault(const char* target, const std::string& what) {
  std::fprintf(stderr, "fuzz_%s: %s\n", target, what.c_str());
  std::abort();
}

inline std::uint32_t Word(const std::uint8_t* data, std::size_t size, std::size_t at) {
  if (at + 4 > size) return 0;
  return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
         static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

}  // namespace fuzz
