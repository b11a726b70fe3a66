// Whole-file reads: every byte of files on both sides of the first read's size, and what a folder
// or a missing path gives.
#include <gtest/gtest.h>

#include "assets/file_image.h"
#include "writers/temp_folder.h"

namespace {

writers::Bytes Pattern(std::size_t size) {
  writers::Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

}  // namespace

TEST(ReadWholeFile, TakesEveryByteWhateverTheSize) {
  writers::TempFolder folder;
  for (std::size_t size : {0u, 1u, 4095u, 16383u, 16384u, 16385u, 32767u, 32768u, 32769u, 32768u + 65536u, 300001u}) {
    SCOPED_TRACE(size);
    const writers::Bytes bytes = Pattern(size);
    const std::string path = folder.Write("f" + std::to_string(size) + ".bin", bytes);
    FileBytes image;
    ASSERT_TRUE(ReadWholeFile(path, image));
    ASSERT_EQ(image.size(), size);
    EXPECT_EQ(image.empty(), size == 0);
    if (size > 0) EXPECT_EQ(0, std::memcmp(image.data(), bytes.data(), size));
  }
}

TEST(ReadWholeFile, ReplacesWhatTheImageHeldAndKeepsItWhenNothingOpens) {
  writers::TempFolder folder;
  const std::string path = folder.Write("a.bin", Pattern(40000));
  FileBytes image;
  ASSERT_TRUE(ReadWholeFile(folder.Write("b.bin", Pattern(10)), image));
  ASSERT_TRUE(ReadWholeFile(path, image));
  EXPECT_EQ(image.size(), 40000u);

  EXPECT_FALSE(ReadWholeFile((folder.Path() / "missing.bin").string(), image));
  EXPECT_EQ(image.size(), 40000u);

  // A folder opens on Linux but gives no bytes.
  folder.MakeFolder("sub");
  ASSERT_TRUE(ReadWholeFile((folder.Path() / "sub").string(), image));
  EXPECT_TRUE(image.empty());
}
