// One answer on every system: kelmod on Linux and kelmod.exe under Wine check the same broken mod
// folders and must write the same JSON report. Two things are allowed to differ, and only they are
// made equal before comparing: `modFolder` (the folder as each system names it: /tmp/... and
// Z:\tmp\...) and the line ends (the Windows C library writes CR LF to a pipe).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "broken_mods.h"
#include "tool_runner.h"
#include "writers/model_writer.h"

namespace {

using tooltest::BrokenMod;
using tooltest::Kelmod;
using tooltest::Quote;
using tooltest::SampleMod;

// The Windows build sits beside the DLL under test: <build>/tools/kelmod.exe, its Wine prefix in
// <build>/wine-prefix.
std::filesystem::path WindowsBuild() { return std::filesystem::path(KEL_DLL_UNDER_TEST).parent_path(); }

struct Wine {
  bool ready = false;
  std::string why;
  Wine() {
    const std::filesystem::path exe = WindowsBuild() / "tools" / "kelmod.exe";
    if (!std::filesystem::exists(exe)) {
      why = exe.string() + " is not built (build the windows preset first)";
      return;
    }
    const std::string prefix = (WindowsBuild() / "wine-prefix").string();
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEARCH", "win32", 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    const std::string make = Quote(KEL_CMAKE_COMMAND) + " -DPREFIX=" + Quote(prefix) + " -P " +
                             Quote(KEL_SOURCE_DIR "/tests/wine/prepare_prefix.cmake") + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      why = "the Wine prefix " + prefix + " cannot be made";
      return;
    }
    ready = true;
  }
};
const Wine& TheWine() {
  static const Wine wine;
  return wine;
}

// kelmod.exe under Wine, with a Linux path turned into Wine's drive Z: form.
tooltest::Run KelmodExe(const std::vector<std::string>& args) {
  std::string command = "wine " + Quote((WindowsBuild() / "tools" / "kelmod.exe").string());
  for (std::string a : args) {
    if (!a.empty() && a[0] == '/') {
      for (char& c : a)
        if (c == '/') c = '\\';
      a = "Z:" + a;
    }
    command += " " + Quote(a);
  }
  command += " 2>/dev/null";
  tooltest::Run run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Normalised(std::string json) {
  json = std::regex_replace(json, std::regex("\r\n"), "\n");
  return std::regex_replace(json, std::regex("\"modFolder\":\"[^\"]*\""), "\"modFolder\":\"\"");
}

void ExpectSameReport(const SampleMod& mod) {
  const auto linux = Kelmod({"check", mod.root.string(), "--json"});
  const auto windows = KelmodExe({"check", mod.root.string(), "--json"});
  EXPECT_EQ(linux.status, windows.status);
  const std::string a = Normalised(linux.out), b = Normalised(windows.out);
  if (a == b) return;
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at > 200 ? at - 200 : 0;
  ADD_FAILURE() << "the reports differ from byte " << at << "\nLinux:   ..." << a.substr(from, 400)
                << "\nWindows: ..." << b.substr(from, 400);
}

class KelmodEverySystem : public testing::TestWithParam<BrokenMod> {};

TEST_P(KelmodEverySystem, LinuxAndWindowsWriteTheSameReport) {
  if (!TheWine().ready) GTEST_SKIP() << TheWine().why;
  SampleMod mod;
  GetParam().make(mod);
  ExpectSameReport(mod);
}

INSTANTIATE_TEST_SUITE_P(Table, KelmodEverySystem, testing::ValuesIn(tooltest::BrokenMods()),
                         [](const testing::TestParamInfo<BrokenMod>& info) { return std::string(info.param.name); });

TEST(KelmodEverySystemSample, TheSampleAndAFolderOfOtherLetterCase) {
  if (!TheWine().ready) GTEST_SKIP() << TheWine().why;
  SampleMod mod;
  ExpectSameReport(mod);
  std::filesystem::rename(mod / "system/pelormdl", mod / "system/PELORMDL");
  ExpectSameReport(mod);
}

TEST(KelmodEverySystemSample, InspectOfAChainTwoHundredThousandDeep) {
  if (!TheWine().ready) GTEST_SKIP() << TheWine().why;
  writers::TempFolder folder;
  writers::ModelFileWriter w(writers::ModelFormat::Chunk);
  writers::Ref previous = w.AddNode();
  for (int i = 1; i < 200000; ++i) {
    const writers::Ref node = w.AddNode();
    w.Node(previous).child = node;
    previous = node;
  }
  const std::string path = folder.Write("deep.kelmdl", w.Build());
  const auto run = KelmodExe({"inspect", path});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Nodes: 200000"), std::string::npos) << run.out.substr(0, 500);
}

}  // namespace

namespace {

// Double-clicked, kelmod.exe has no arguments: it checks the folder it sits in.
TEST(KelmodEverySystemSample, KelmodExeWithoutArgumentsChecksTheFolderItSitsIn) {
  if (!TheWine().ready) GTEST_SKIP() << TheWine().why;
  SampleMod mod;
  std::filesystem::copy_file(WindowsBuild() / "tools" / "kelmod.exe", mod / "kelmod.exe");
  std::filesystem::remove(mod / "system/pelor_alt.pvm");
  tooltest::Replace(mod / "config.ini", "Outfit=Normal", "Outfit=Alternate");
  std::string command = "wine " + Quote((mod / "kelmod.exe").string()) + " </dev/null 2>/dev/null";
  tooltest::Run run;
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << run.out;
  EXPECT_NE(run.out.find("[texture-archive-missing]"), std::string::npos) << run.out;
}

}  // namespace
