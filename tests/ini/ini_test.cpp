/*
 * Feeds small INI texts to IniDocument and checks what it stores and what its lookups return. Most
 * texts go through LoadText, which passes them to Load by way of a temporary file; the parse table
 * then compares the whole document, turned into nested maps by Dump, with the expected content.
 * The remaining tests cover reloading and clearing, opening by path, exact lookups, sections of
 * about sixteen keys, and booleans.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ini/ini.h"
#include "writers/temp_folder.h"

namespace {

using Content = std::map<std::string, std::map<std::string, std::string>>;

// The whole document as ordered maps, so a case states every section and entry it expects.
Content Dump(const IniDocument& document) {
  Content content;
  for (const auto& [name, section] : document.AllSections()) {
    // Indexing creates the section in the result before its entries are read, so a section with no
    // entries still appears and must be listed in the expected content.
    auto& entries = content[name];
    for (const auto& [key, value] : section) entries[key] = value;
  }
  return content;
}

// Returns a document read from exactly these bytes. The size is passed to fwrite, so zero bytes
// inside the text reach the file, and tmpfile opens in binary mode, so carriage returns arrive
// unchanged. Closing the file also deletes it.
IniDocument LoadText(const std::string& text) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  IniDocument document;
  document.Load(file);  // Load rewinds by itself
  std::fclose(file);
  return document;
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// The text is a std::string because some cases contain zero bytes, where a plain C string would
// end.
struct ParseCase {
  const char* name;
  std::string text;
  Content expected;
};

std::string LongLine() {
  // 1500 bytes before the line feed: the reader takes 1023, then the rest as the next line.
  std::string first = "A=" + std::string(1021, 'x');
  // The first part is 2 + 1021 = 1023 bytes and fills one read. This one is 6 + 471 = 477 bytes,
  // which brings the line to 1500, and its own equals sign makes the split visible as a second key
  // B.
  std::string rest = "B=tail" + std::string(1500 - 1023 - 6, 'y');
  return first + rest + "\n";
}

const std::vector<ParseCase>& ParseCases() {
  using namespace std::string_literals;
  // The unnamed section is expected in every case, even for an empty file. Backslashes are doubled
  // for C++: the source text a\\nb puts a backslash and an n in the file, which the reader turns
  // into a line feed. The s suffix keeps the bytes after \0, which a conversion from a plain
  // literal would drop.
  static const std::vector<ParseCase> cases = {
      {"EmptyFile", "", {{"", {}}}},
      {"KeyBeforeAnyHeader", "Outfit=Normal\n", {{"", {{"Outfit", "Normal"}}}}},
      {"SpacesAroundEqualsKept", "Outfit = Normal\n", {{"", {{"Outfit ", " Normal"}}}}},
      {"TabsAndHighBytesKept", "\tkey\t=\xE9t\xE9 \n", {{"", {{"\tkey\t", "\xE9t\xE9 "}}}}},
      {"FurtherEqualsBelongToValue", "Key=a=b\n", {{"", {{"Key", "a=b"}}}}},
      {"EmptyKey", "=abc\n", {{"", {{"", "abc"}}}}},
      {"LineWithoutEquals", "abc\n", {{"", {{"abc", ""}}}}},
      {"CommentEndsValue", "Key=value;comment\n", {{"", {{"Key", "value"}}}}},
      {"CommentAndBlankLinesIgnored", "; a comment\n\n\r\n;k=v\nk=v\n", {{"", {{"k", "v"}}}}},
      {"CrLfLineEnds", "a=1\r\nb=2\r\n", {{"", {{"a", "1"}, {"b", "2"}}}}},
      {"EscapedSemicolon", "Key=val\\;ue\n", {{"", {{"Key", "val;ue"}}}}},
      {"EscapedLineFeedAndReturn", "Key=a\\nb\nR=c\\rd\n", {{"", {{"Key", "a\nb"}, {"R", "c\rd"}}}}},
      {"EscapedBackslash", "Key=C:\\\\dir\n", {{"", {{"Key", "C:\\dir"}}}}},
      {"OtherEscapedByteUnchanged", "Key=\\x\\\"\n", {{"", {{"Key", "x\""}}}}},
      {"EscapedEqualsInKey", "A\\=B=c\n", {{"", {{"A=B", "c"}}}}},
      {"BackslashBeforeLineFeed", "Key=end\\\nNext=1\n", {{"", {{"Key", "end\n"}, {"Next", "1"}}}}},
      {"BackslashLastByteOfFile", "Key=end\\", {{"", {{"Key", "end\\"}}}}},
      {"Header", "[Section]\nk=v\n", {{"", {}}, {"Section", {{"k", "v"}}}}},
      {"HeaderTrailingTextIgnored", "[Section] trailing text\nk=v\n", {{"", {}}, {"Section", {{"k", "v"}}}}},
      {"HeaderUpToLastBracket", "[a]b]\nk=v\n", {{"", {}}, {"a]b", {{"k", "v"}}}}},
      {"HeaderEscapedBracketIsText", "[a\\]b]\nk=v\n", {{"", {}}, {"a]b", {{"k", "v"}}}}},
      {"HeaderWithEquals", "[a=b]\nk=v\n", {{"", {}}, {"a=b", {{"k", "v"}}}}},
      {"HeaderSpacesKept", "[ S ]\nk=v\n", {{"", {}}, {" S ", {{"k", "v"}}}}},
      {"EmptyHeaderReturnsToUnnamed", "[S]\nk=1\n[]\nu=2\n", {{"", {{"u", "2"}}}, {"S", {{"k", "1"}}}}},
      {"LeadingSpaceIsNoHeader", " [Section]\n", {{"", {{" [Section]", ""}}}}},
      {"EscapedOpeningBracketIsNoHeader", "\\[S]\n", {{"", {{"[S]", ""}}}}},
      {"UnclosedHeaderIsKey", "[Section\n", {{"", {{"[Section", ""}}}}},
      {"SemicolonInsideHeader", "[Sec;tion]\n", {{"", {{"[Sec", ""}}}}},
      {"RepeatedHeaderMerges", "[S]\na=1\n[T]\nb=2\n[S]\nc=3\na=4\n",
       {{"", {}}, {"S", {{"a", "4"}, {"c", "3"}}}, {"T", {{"b", "2"}}}}},
      {"LaterValueWins", "k=1\nk=2\n", {{"", {{"k", "2"}}}}},
      {"LongLineSplitAt1023", LongLine(),
       {{"", {{"A", std::string(1021, 'x')}, {"B", "tail" + std::string(471, 'y')}}}}},
      {"ZeroByteCutsLine", "Key=ab\0cd=ef\nNext=1\n"s, {{"", {{"Key", "ab"}, {"Next", "1"}}}}},
      {"ZeroByteAtLineStart", "\0junk=1\nk=v\n"s, {{"", {{"k", "v"}}}}},
  };
  return cases;
}

class IniParse : public testing::TestWithParam<ParseCase> {};

TEST_P(IniParse, Content) { EXPECT_EQ(Dump(LoadText(GetParam().text)), GetParam().expected); }

// Names each test after its case, giving Lines/IniParse.Content/EmptyFile instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Lines, IniParse, testing::ValuesIn(ParseCases()),
                         [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(IniDocument, LoadReplacesEarlierContent) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("[Old]\nk=v\n", file);
  IniDocument document;
  document.Load(file);
  std::fclose(file);

  file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("n=1\n", file);
  document.Load(file);
  std::fclose(file);
  // The parentheses keep the commas inside the braces from being taken as separators of the
  // macro's arguments.
  EXPECT_EQ(Dump(document), (Content{{"", {{"n", "1"}}}}));

  // Clear removes the unnamed section too, unlike loading an empty file, which leaves it present
  // without entries.
  document.Clear();
  EXPECT_TRUE(document.AllSections().empty());
  EXPECT_EQ(document.FindSection(""), nullptr);
}

TEST(IniDocument, LoadPathReadsHostFormPath) {
  writers::TempFolder folder;
  folder.WriteText("sub/config.ini", "Outfit=Trial\n");
  IniDocument document;
  // The module builds paths with backslashes, as on Windows.
  const std::string hostPath = folder.ModFolder() + "\\sub\\config.ini";
  EXPECT_TRUE(document.LoadPath(hostPath.c_str()));
  // The stored value differs from the default passed here, so a lookup that found nothing could
  // not pass as a successful load.
  EXPECT_EQ(document.GetString("", "Outfit", "Normal"), "Trial");
}

TEST(IniDocument, FailedOpenLeavesDocumentUntouched) {
  writers::TempFolder folder;
  const std::string missing = folder.ModFolder() + "\\missing.ini";

  IniDocument fresh;
  EXPECT_FALSE(fresh.LoadPath(missing.c_str()));
  EXPECT_EQ(fresh.FindSection(""), nullptr);  // not even the unnamed section
  EXPECT_EQ(fresh.GetString("", "Outfit", "Normal"), "Normal");
  EXPECT_FALSE(fresh.GetBool("", "EnableChestJiggle"));

  // A document that already holds content must keep it when the open fails, so nothing may be
  // cleared before the file is known to be open.
  IniDocument loaded = LoadText("k=v\n");
  EXPECT_FALSE(loaded.LoadPath(missing.c_str()));
  EXPECT_EQ(Dump(loaded), (Content{{"", {{"k", "v"}}}}));
}

TEST(IniDocument, LookupsAreExact) {
  const IniDocument document = LoadText("Outfit=Halloween\n[Other]\nModel=Dravik\n");
  ASSERT_NE(document.FindSection(""), nullptr);
  EXPECT_EQ(document.FindSection("other"), nullptr);
  ASSERT_NE(document.FindSection("Other"), nullptr);
  EXPECT_EQ(*document.FindSection("Other")->Find("Model"), "Dravik");
  EXPECT_EQ(document.FindSection("Other")->Find("model"), nullptr);
  EXPECT_EQ(document.GetString("", "Outfit", "Normal"), "Halloween");
  EXPECT_EQ(document.GetString("", "outfit", "Normal"), "Normal");
  EXPECT_EQ(document.GetString("", "Model", "Pelor"), "Pelor");  // lives in another section
  EXPECT_EQ(document.GetString("Missing", "Outfit", "Normal"), "Normal");
}

// Sections are scanned up to sixteen keys and indexed past that: around that bound, a key given
// twice keeps one entry with its later value, every key is found, and a key never given is not. The
// unnamed section, as config.ini has it, and a named one.
TEST(IniDocument, SectionsAroundTheIndexBound) {
  struct Case {
    int keys;        // distinct keys in the section
    int repeatAt;    // the key given again after them
    const char* section;
  };
  // Last is added after the repeated key, so 15 keys end at sixteen entries and 16 keys end at
  // seventeen, crossing the bound. In {16, 15} the repeat comes while sixteen keys are held; in
  // {17, 16} it names the seventeenth key, the one that crossed it.
  const Case cases[] = {{15, 0, ""},  {16, 0, ""},  {16, 15, "0"}, {17, 0, ""},
                        {17, 16, "0"}, {18, 3, ""}, {40, 39, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("keys " + std::to_string(c.keys) + ", key " + std::to_string(c.repeatAt) + " again");
    std::string text = *c.section ? std::string("[") + c.section + "]\n" : std::string();
    for (int i = 0; i < c.keys; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    text += "Key" + std::to_string(c.repeatAt) + "=again\n";
    text += "Last=end\n";
    const IniDocument document = LoadText(text);
    const IniSection* section = document.FindSection(c.section);
    ASSERT_NE(section, nullptr);
    // The repeated key adds no entry and Last adds one, so 16 distinct keys give a size of 17. A
    // lookup alone would not reveal a leftover duplicate.
    EXPECT_EQ(section->size(), static_cast<std::size_t>(c.keys) + 1);
    for (int i = 0; i < c.keys; ++i) {
      const std::string* value = section->Find("Key" + std::to_string(i));
      ASSERT_NE(value, nullptr) << i;
      EXPECT_EQ(*value, i == c.repeatAt ? "again" : std::to_string(i));
    }
    ASSERT_NE(section->Find("Last"), nullptr);
    EXPECT_EQ(*section->Find("Last"), "end");
    // Keys are numbered from 0, so with 16 of them Key15 is the last and Key16 must be missing.
    // The next two lookups try a bare prefix and a different case.
    EXPECT_EQ(section->Find("Key" + std::to_string(c.keys)), nullptr);  // never given
    EXPECT_EQ(section->Find("Key"), nullptr);
    EXPECT_EQ(section->Find("key0"), nullptr);
    EXPECT_EQ(document.GetString(c.section, "Missing", "default"), "default");
  }
}

TEST(IniDocument, GetBool) {
  struct Case {
    const char* value;
    bool expected;
  };
  // Only the word true counts, in whatever case. Spaces are not trimmed on reading or on
  // comparing, so a space on either side makes the value false.
  const Case cases[] = {{"true", true},  {"TRUE", true},   {"True", true},   {"tRuE", true},
                        {"1", false},    {"yes", false},   {" true", false}, {"true ", false},
                        {"truex", false}, {"", false},     {"false", false}};
  for (const Case& c : cases) {
    const IniDocument document = LoadText(std::string("Flag=") + c.value + "\n");
    EXPECT_EQ(document.GetBool("", "Flag"), c.expected) << "value '" << c.value << "'";
  }
  const IniDocument document = LoadText("Flag=true\n");
  EXPECT_FALSE(document.GetBool("", "Other"));
  EXPECT_FALSE(document.GetBool("Section", "Flag"));
}

}  // namespace
