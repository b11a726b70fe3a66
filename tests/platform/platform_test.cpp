#include <gtest/gtest.h>

#include "platform/platform.h"

TEST(Platform, CaseInsensitiveCompare) {
  EXPECT_EQ(_stricmp("True", "tRUE"), 0);
  EXPECT_NE(_stricmp("true", "truex"), 0);
}

#include <string>
#include <vector>

#include "writers/temp_folder.h"

namespace {

std::vector<std::string> Search(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::string HostForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

// The game's file system lists a folder sorted by the upper-cased names, whatever order the files
// were made in; '_' sorts after the letters there, as its code is above 'Z'.
TEST(Platform, SearchListsNamesInTheOrderOfTheirUpperCasedForms) {
  writers::TempFolder folder;
  for (const char* name : {"b.kelmdl", "A_x.kelmdl", "a.kelmdl.bak", "Ab.kelmdl", "c.KELMDL", "a2.kelmdl"})
    folder.WriteText(std::string("models/") + name, "x");
  folder.MakeFolder("models/Z.kelmdl");
  EXPECT_EQ(Search(folder.Folder("models") + "*.kelmdl"),
            (std::vector<std::string>{"a2.kelmdl", "Ab.kelmdl", "A_x.kelmdl", "b.kelmdl", "c.KELMDL", "Z.kelmdl"}));
}

TEST(Platform, EveryPartOfAPathIsFoundWithoutRegardToLetterCase) {
  writers::TempFolder folder;
  folder.WriteText("System/PelorMdl/Body.KELMDL", "model");
  const std::string other = HostForm(folder.ModFolder() + "/system/pelormdl/body.kelmdl");

  HostFile file;
  ASSERT_TRUE(OpenHostFile(other.c_str(), file));
  char bytes[8] = {};
  EXPECT_EQ(ReadHostFile(file, bytes, sizeof bytes), 5u);
  CloseHostFile(file);
  std::string text;
  EXPECT_TRUE(ReadHostTextFile(other.c_str(), text));
  EXPECT_EQ(text, "model");
  std::FILE* stream = OpenHostPath(other.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  EXPECT_EQ(HostPathKind(other.c_str()), kHostFile);
  EXPECT_EQ(HostPathKind(HostForm(folder.ModFolder() + "/SYSTEM/pelormdl").c_str()), kHostFolder);
  EXPECT_EQ(Search(HostForm(folder.ModFolder() + "/system/PELORMDL/*.kelmdl")), std::vector<std::string>{"Body.KELMDL"});

  // What does not exist in any letter case stays missing.
  EXPECT_FALSE(OpenHostFile(HostForm(folder.ModFolder() + "/system/pelormdl/head.kelmdl").c_str(), file));
  EXPECT_EQ(HostPathKind(HostForm(folder.ModFolder() + "/system/pelormtn").c_str()), kHostMissing);
  EXPECT_TRUE(Search(HostForm(folder.ModFolder() + "/system/pelormtn/*")).empty());
  // A file opened for writing keeps its own name; only its folders are looked up.
  std::FILE* made = OpenHostPath(HostForm(folder.ModFolder() + "/system/pelormdl/New.ini").c_str(), "wb");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  EXPECT_EQ(HostPathKind((folder.ModFolder() + "/System/PelorMdl/New.ini").c_str()), kHostFile);
}

// Text files read as the Windows C library's text mode reads them: CR LF becomes LF, a lone CR stays,
// and a Ctrl-Z ends the file.
TEST(Platform, TextFilesReadAsWindowsTextModeReadsThem) {
  writers::TempFolder folder;
  const std::string path = HostForm(folder.WriteText("list.ini", std::string("[0]\r\nA=1\rB\r\n\x1A[1]\r\nA=2\r\n")));
  std::string text = "replaced";
  ASSERT_TRUE(ReadHostTextFile(path.c_str(), text));
  EXPECT_EQ(text, "[0]\nA=1\rB\n");
}
