#include "assets/file_image.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace {

// Start-up's files are mostly a few kilobytes: one read into a block of this size takes such a file
// whole, and the block then shrinks in place to the bytes read. Asking the system for a file's size
// first cost as much as a sixth of reading it (measured over the sample mod's 316 files). The block
// is live beside everything loaded so far, so it adds to start-up's peak heap: 16 KiB holds every
// motion file of the sample (the largest about 8 KB) at half the peak cost of 32 KiB.
constexpr std::size_t kFirstRead = 16 * 1024;
// Special files, whose sizes say nothing, and files that grew while being read go on in steps.
constexpr std::size_t kStep = 64 * 1024;

}  // namespace

bool ReadWholeFile(const std::string& hostPath, FileBytes& out) {
  HostFile file;
  if (!OpenHostFile(hostPath.c_str(), file)) return false;
  const ClosesHostFile open{file};
  FileBytes image;
  // The image keeps its block when a resize fails, and frees it as the exception leaves.
  const auto resize = [&image](std::size_t bytes) {
    auto* resized = static_cast<std::uint8_t*>(std::realloc(image.data_, bytes));
    if (!resized) throw std::bad_alloc();
    image.data_ = resized;
  };

  // A short read of a file is its end, on both systems (for the special files that also read short,
  // the end is where they stop giving bytes).
  image.data_ = static_cast<std::uint8_t*>(std::malloc(kFirstRead));
  if (!image.data_) throw std::bad_alloc();
  image.size_ = ReadHostFile(open.file, image.data_, kFirstRead);
  if (image.size_ == kFirstRead) {
    // A larger file: a regular one gets the rest in one more read, into a block of its exact size
    // (fewer bytes if it shrank meanwhile).
    const long long size = HostFileSize(open.file);
    if (size > static_cast<long long>(kFirstRead) && static_cast<unsigned long long>(size) < (std::size_t(-1) >> 1)) {
      const auto total = static_cast<std::size_t>(size);
      resize(total);
      image.size_ += ReadHostFile(open.file, image.data_ + kFirstRead, total - kFirstRead);
    } else {
      // A special file (or one that grew past its size): steps until a short read.
      for (std::size_t got = kStep; got == kStep;) {
        resize(image.size_ + kStep);
        got = ReadHostFile(open.file, image.data_ + image.size_, kStep);
        image.size_ += got;
      }
    }
  }
  if (image.size_ == 0) {
    std::free(image.data_);
    image.data_ = nullptr;
  } else {
    // Images stay for the life of the process: none keeps the slack of its last read. Shrinking
    // leaves the block where it is on the C libraries the module runs with.
    resize(image.size_);
  }
  out.swap(image);
  return true;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}
