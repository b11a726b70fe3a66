// The shipped Windows files: stripped, and carrying the project's one version in their version
// resources. Read from the Windows build beside the DLL under test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "tool_runner.h"

namespace {

std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += c, out += '\0';
  return out;
}

void ExpectShipped(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not built (build the windows preset first)";
  const std::string bytes = tooltest::ReadText(file);
  ASSERT_GT(bytes.size(), 0x200u);
  const std::uint32_t pe = U32(bytes, 0x3C);
  ASSERT_EQ(bytes.compare(pe, 4, std::string("PE\0\0", 4)), 0);
  // The COFF header's symbol table pointer and count: zero once stripped.
  EXPECT_EQ(U32(bytes, pe + 4 + 8), 0u) << file << " keeps a symbol table";
  EXPECT_EQ(U32(bytes, pe + 4 + 12), 0u) << file << " keeps symbols";
  EXPECT_EQ(bytes.find(".debug_"), std::string::npos) << file << " keeps debug sections";
  for (const char* key : {"FileVersion", "ProductVersion"}) {
    // A version string value: its UTF-16 key, a zero, padding to 4 bytes, then the value.
    const std::size_t at = bytes.find(Utf16(key) + std::string(2, '\0'));
    ASSERT_NE(at, std::string::npos) << file << " has no " << key;
    const std::size_t value = bytes.find(Utf16(KEL_VERSION), at);
    EXPECT_LT(value - at, 40u) << file << ": " << key << " is not " << KEL_VERSION;
  }
}

std::filesystem::path WindowsBuild() { return std::filesystem::path(KEL_DLL_UNDER_TEST).parent_path(); }

TEST(Package, TheDllIsStrippedAndCarriesTheProjectVersion) { ExpectShipped(KEL_DLL_UNDER_TEST); }
TEST(Package, KelmodExeIsStrippedAndCarriesTheProjectVersion) { ExpectShipped(WindowsBuild() / "tools" / "kelmod.exe"); }

}  // namespace
