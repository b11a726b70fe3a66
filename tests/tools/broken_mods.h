// The broken mod folders: each a copy of the small sample with one fault, made with the writers, and
// what `kelmod check` must say of it. The check tests and the Linux-versus-Wine run share the table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tool_runner.h"
#include "writers/bytes.h"
#include "writers/model_writer.h"

namespace tooltest {

// The two folder constants end in '/' so that a file name can be appended. The rows wrap them in
// std::string first, because two character pointers cannot be added.
inline const char kBase[] = "system/pelormdl/";
inline const char kMotions[] = "system/pelormtn/";
inline const char kList[] = "system/pelormtn/Animation List.ini";
inline const char kNodeIndex[] = "system/pelormdl/pelormdl.ini";

// One row of the table: how to damage the sample and the problem the report must then hold. The
// rows fill the fields by position, so a new field belongs at the end, with a default, or every
// row has to change.
struct BrokenMod {
  const char* name;
  // Changes the files on disk below the sample's folder; the SampleMod object itself is passed as
  // const.
  std::function<void(const SampleMod&)> make;
  int status;            // the exit status of `check`
  // Goes together with the status: the rows that expect an error expect status 1, and the one that
  // expects a warning expects 0.
  const char* severity;  // of the problem the report must hold
  const char* code;
  const char* file;      // relative, '/' between parts
  // Some pieces hold worked numbers. 70000 kept in sixteen bits is 70000 - 65536 = 4464; 300 kept
  // in eight bits is 300 - 256 = 44, and the stored value is one less, 43.
  const char* message;   // a piece of its message
  int line = 0;          // when not 0, the problem's line
  // Offset 0 is a real position, the first byte, so "not checked" has to be -1. A row that gives
  // an offset must also fill in `line`, which is why several rows end in "0, 0" or "0, 16".
  std::int64_t offset = -1;  // when not -1, the problem's offset
};

// Test listings show the case's name instead of its bytes.
inline void PrintTo(const BrokenMod& b, std::ostream* os) { *os << b.name; }

// `text` becomes the file's content. Rows that change one part pass the result of ReadText on the
// same file, which is complete before this function starts to write.
inline void Write(const SampleMod& m, const std::string& relative, const std::string& text) {
  WriteText(m / relative, text);
}

// Writes the little-endian byte-order mark, then each character as its byte followed by a zero, so
// "A" becomes FF FE 41 00. This is right for ASCII input only, because a multi-byte UTF-8
// character would be split into several units.
inline writers::Bytes Utf16(const std::string& text) {
  writers::Bytes out{0xFF, 0xFE};
  for (char c : text) out.push_back(static_cast<std::uint8_t>(c)), out.push_back(0);
  return out;
}

// The 1-based line of the first line holding `piece`.
inline int LineOf(const std::filesystem::path& p, const std::string& piece) {
  const std::string text = ReadText(p);
  const std::size_t at = text.find(piece);
  // Throws instead of returning a line number, so that an expectation built on text the file no
  // longer holds fails with a clear message.
  if (at == std::string::npos) throw std::runtime_error("\"" + piece + "\" is not in " + p.string());
  int line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

// Builds the table anew on each call. The lambdas capture nothing and the strings are literals or
// the constants above, so the rows stay valid after the function returns. Nothing is damaged until
// a caller runs a row's `make` on a sample.
inline std::vector<BrokenMod> BrokenMods() {
  using M = const SampleMod&;
  const std::string base = kBase, motions = kMotions;
  // Rows that look alike can expect different outcomes. The key "2l" starts with a digit and is
  // read as 2, so it collides with that index, while "x23" starts with a letter and is expected to
  // stop start-up.
  return {
      {"PngInTheModelSlot",
       [](M m) {
         // The 8-byte PNG signature, then the length 13 and the type of the header chunk. The file
         // ends before that chunk's data, so a reader has only these 16 bytes to recognise the
         // format by.
         writers::WriteFileBytes(m / (std::string(kBase) + "skin.kelmdl"),
                                 {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
       },
       1, "error", "model-file-refused", "system/pelormdl/skin.kelmdl", "which is a PNG image", 0, 0},
      {"MotionInTheModelSlot",
       [](M m) {
         // An intact motion file under a model's extension: the contents have to give it away, not
         // the name.
         std::filesystem::copy_file(m / (std::string(kMotions) + "pelor_motion_001.zoanim"), m / (std::string(kBase) + "pose.kelmdl"));
       },
       1, "error", "model-file-refused", "system/pelormdl/pose.kelmdl", "which is a motion file (ZOANIM)", 0, 0},
      {"EmptyModelFile", [](M m) { writers::WriteFileBytes(m / (std::string(kBase) + "empty.kelmdl"), {}); }, 1, "error",
       "model-file-refused", "system/pelormdl/empty.kelmdl", "the file is empty"},
      {"RootOffsetOutOfRange",
       [](M m) {
         // Builds a well-formed file with one labelled node, which is also the root because it is
         // the first node added. The patch below is then the only fault in it.
         writers::ModelFileWriter w(writers::ModelFormat::Chunk);
         w.AddLabel(w.AddNode(), "extra_node");
         writers::Bytes file = w.Build();
         // Overwrites the stored root offset in the finished file and moves nothing else. The
         // offset this row expects in the report is the bad value 0x100000 itself, not the
         // position of the field, 8.
         writers::SetU32(file, writers::kRootOffsetField, 0x00100000);
         writers::WriteFileBytes(m / (std::string(kBase) + "far.kelmdl"), file);
       },
       1, "error", "model-file-refused", "system/pelormdl/far.kelmdl", "root offset 0x100000 outside the data block", 0,
       0x100000},
      {"LabelDefinedByTwoFiles",
       [](M m) {
         // The copy defines the same labels as its source. Its name differs by the added "2" as
         // well as by letter case, so the two stay separate files on a file system that ignores
         // case.
         std::filesystem::copy_file(m / (std::string(kBase) + "pelor_cap.kelmdl"), m / (std::string(kBase) + "PELOR_CAP2.kelmdl"));
       },
       1, "error", "label-defined-twice", "system/pelormdl/PELOR_CAP2.kelmdl", "the module takes PELOR_CAP2.kelmdl's"},
      {"LabelNoFileDefines", [](M m) { Replace(m / kNodeIndex, "23=pelor_head", "23=pelor_hed"); }, 1, "error",
       "label-undefined", kNodeIndex, "no loaded model file defines the label \"pelor_hed\""},
      {"NodeIndexMissing", [](M m) { std::filesystem::remove(m / kNodeIndex); }, 1, "error", "node-index-missing",
       kNodeIndex, "pelormdl.ini cannot be opened"},
      {"NodeIndexUtf16", [](M m) { writers::WriteFileBytes(m / kNodeIndex, Utf16(ReadText(m / kNodeIndex))); }, 1, "error",
       "node-index-utf16", kNodeIndex, "saved as UTF-16", 1},
      {"NeededNodeMissing", [](M m) { Replace(m / kNodeIndex, "21=pelor_tail_base\n", ""); }, 1, "error",
       "needed-node-missing", kNodeIndex, "node 21 (Pelor: parent of the main jiggle part) is not in the node index map"},
      {"MainParentWithoutChild", [](M m) { Replace(m / kNodeIndex, "21=pelor_tail_base", "21=pelor_head"); }, 1, "error",
       "needed-node-incomplete", kNodeIndex, "has no child, which the jiggle set-up takes"},
      {"AttachmentPairHalf", [](M m) { Replace(m / kNodeIndex, "13=pelor_glove_r\n", ""); }, 1, "error",
       "attachment-incomplete", kNodeIndex, "node 14 is present but 13 is absent"},
      {"IndexGivenTwice", [](M m) { Replace(m / kNodeIndex, "23=pelor_head\n", "23=pelor_head\n23=pelor_visor\n"); }, 1,
       "error", "node-index-duplicate", kNodeIndex, "the module uses line"},
      {"KeyTakingAnIndexOver", [](M m) { Replace(m / kNodeIndex, "23=pelor_head\n", "23=pelor_head\n2l=pelor_head\n"); }, 1,
       "error", "node-index-duplicate", kNodeIndex, "the key \"2l\" reads as 2"},
      {"MalformedNodeIndexKey", [](M m) { Replace(m / kNodeIndex, "23=pelor_head", "x23=pelor_head"); }, 1, "error",
       "startup-stops", kNodeIndex, "start-up stops at the node index map"},
      {"MalformedAnimationNumber",
       [](M m) {
         // The search text starts at the section header because "Property=3" alone also occurs in
         // other sections, such as [31]. The new value has no leading digits, so std::stoll throws
         // std::invalid_argument.
         Replace(m / kList, "[3]\nAnimation=pelor_motion_003\nModel=0\nProperty=3",
                 "[3]\nAnimation=pelor_motion_003\nModel=0\nProperty=three");
       },
       1, "error", "startup-stops", kList, "invalid stoll argument"},
      {"MotionFileMissing", [](M m) { std::filesystem::remove(m / (std::string(kMotions) + "pelor_motion_005.zoanim")); }, 1,
       "error", "motion-file-missing", "system/pelormtn/pelor_motion_005.zoanim", "character animations 5, 17, 29"},
      {"MotionFileTruncated",
       [](M m) { WriteText(m / (std::string(kMotions) + "pelor_motion_007.zoanim"), "ZOANIM"); }, 1, "error",
       "motion-file-refused", "system/pelormtn/pelor_motion_007.zoanim", "truncated to 6 of the 20 header bytes", 0, 0},
      {"MotionNodeCountDiffers",
       [](M m) {
         const auto path = m / (std::string(kMotions) + "pelor_motion_002.zoanim");
         const std::string text = ReadText(path);
         writers::Bytes bytes(text.begin(), text.end());
         // Byte 16 is the header's node count, writers::kNodeCountField, and the row expects the
         // same offset in the report. The channel table keeps its real entries, so just the stored
         // count changes.
         writers::SetU32(bytes, 16, 5);
         writers::WriteFileBytes(path, bytes);
       },
       1, "error", "motion-node-count", "system/pelormtn/pelor_motion_002.zoanim", "the motion drives 5 nodes", 0, 16},
      {"AnimationListMissing", [](M m) { std::filesystem::remove(m / "system/metalpelormtn/Animation List.ini"); }, 1,
       "error", "animation-list-missing", "system/metalpelormtn/Animation List.ini", "every metal animation"},
      {"AnimationListEmpty", [](M m) { Write(m, kList, ""); }, 1, "error", "animation-list-empty", kList,
       "the list defines no section"},
      {"AnimationListUtf16",
       [](M m) { writers::WriteFileBytes(m / kList, Utf16(ReadText(m / kList))); }, 1, "error", "animation-list-utf16",
       kList, "saved as UTF-16", 1},
      {"AnimationListByteOrderMark", [](M m) { Write(m, kList, "\xEF\xBB\xBF" + ReadText(m / kList)); }, 1, "error",
       "animation-list-byte-order-mark", kList, "byte-order mark", 1},
      {"AnimationListCutByCtrlZ", [](M m) { Replace(m / kList, "[100]\n", "\x1A[100]\n"); }, 1, "error",
       "text-ends-at-ctrl-z", kList, "the module never reads the rest, from line"},
      {"AnimationListWithCrLf",
       [](M m) {
         // Turns each "\n" into "\r\n", so "[7]\n" becomes "[7]\r\n". The expected problem is
         // about the [200] section added below, not about the line ends: the section has to be
         // recognised with a carriage return behind its header.
         std::string text = ReadText(m / kList), crlf;
         for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         Write(m, kList, crlf + "[200]\r\n");
       },
       1, "error", "animation-section-ignored", kList, "there is no animation 200"},
      {"NextAnimationPastSixteenBits",
       [](M m) { Replace(m / kList, "[30]\nAnimation=pelor_motion_006\nModel=0\nProperty=2\nNextAnimation=0",
                         "[30]\nAnimation=pelor_motion_006\nModel=0\nProperty=2\nNextAnimation=70000"); },
       1, "error", "animation-value-converted", kList, "70000 is stored as 4464"},
      {"NextAnimationPastTheTable",
       [](M m) { Replace(m / kList, "[30]\nAnimation=pelor_motion_006\nModel=0\nProperty=2\nNextAnimation=0",
                         "[30]\nAnimation=pelor_motion_006\nModel=0\nProperty=2\nNextAnimation=200"); },
       1, "error", "animation-value-converted", kList, "there is no animation 200"},
      {"PropertyPastEightBits",
       [](M m) { Replace(m / kList, "[30]\nAnimation=pelor_motion_006\nModel=0\nProperty=2",
                         "[30]\nAnimation=pelor_motion_006\nModel=0\nProperty=300"); },
       1, "error", "animation-value-converted", kList, "300 is cut to 44 and stored as 43"},
      {"CommaDecimal",
       [](M m) { Replace(m / kList, "[31]\nAnimation=pelor_motion_007\nModel=0\nProperty=3\nNextAnimation=0\nTransitionSpeed=0.25",
                         "[31]\nAnimation=pelor_motion_007\nModel=0\nProperty=3\nNextAnimation=0\nTransitionSpeed=0,25"); },
       1, "error", "animation-value-converted", kList, "reads as 0, the text \",25\" is ignored"},
      {"AnimationSpeedMissing",
       [](M m) { Replace(m / kList, "TransitionSpeed=0.25\nAnimationSpeed=0.50\n[1]\n", "TransitionSpeed=0.25\n[1]\n"); }, 1,
       "error", "animation-speed-missing", kList, "[0] has no AnimationSpeed"},
      {"SectionWithLeadingZero", [](M m) { Replace(m / kList, "[7]\n", "[07]\n"); }, 1, "error",
       "animation-section-ignored", kList, "animations are named by the plain number, [7]"},
      {"SectionPastTheTable", [](M m) { Write(m, kList, ReadText(m / kList) + "[200]\nAnimation=pelor_motion_001\n"); }, 1,
       "error", "animation-section-ignored", kList, "there is no animation 200"},
      {"UnknownKeyInASection", [](M m) { Replace(m / kList, "[9]\n", "[9]\nanimationspeed=2.0\n"); }, 1, "error",
       "animation-key-unknown", kList, "key \"animationspeed\" is not one the module reads"},
      {"ConfigSavedWithAnExtension",
       [](M m) { std::filesystem::rename(m / "config.ini", m / "config.ini.txt"); }, 1, "error", "config-misnamed",
       "config.ini", "\"config.ini.txt\" is there"},
      {"ConfigNameMisspelt", [](M m) { std::filesystem::rename(m / "config.ini", m / "confg.ini"); }, 1, "error",
       "config-misnamed", "config.ini", "\"confg.ini\" is there"},
      {"ConfigByteOrderMark", [](M m) { Write(m, "config.ini", "\xEF\xBB\xBFOutfit=Trial\nModel=Pelor\n"); }, 1, "error",
       "config-byte-order-mark", "config.ini", "byte-order mark", 1},
      {"ConfigUtf16", [](M m) { writers::WriteFileBytes(m / "config.ini", Utf16("Outfit=Trial\r\n")); }, 1, "error",
       "config-utf16", "config.ini", "saved as UTF-16", 1},
      {"ConfigTrailingComment", [](M m) { Write(m, "config.ini", "Outfit=Halloween ; my favourite\n"); }, 1, "error",
       "config-value-unknown", "config.ini", "the blanks before the ';' stay part of it", 1},
      {"ConfigValueMeaningTheDefault", [](M m) { Write(m, "config.ini", "Outfit=normal\nEnableChestJiggle=true\n"); }, 0,
       "warning", "config-value-unknown", "config.ini", "so the module uses Normal", 1},
      {"TextureArchiveMissing",
       [](M m) {
         // Two changes work together here: the configuration selects the other outfit, and the
         // archive that the report must name as missing is removed.
         Replace(m / "config.ini", "Outfit=Normal", "Outfit=Alternate");
         std::filesystem::remove(m / "system/pelor_alt.pvm");
       },
       1, "error", "texture-archive-missing", "system/pelor_alt.pvm", "for system\\pelor.pvm is not in the mod folder"},
      {"BaseFolderWithoutModels",
       [](M m) {
         // Deletes the model files but leaves the folder and pelormdl.ini in place, so this
         // differs from a missing folder. extension() includes the dot, and the comparison is
         // case-sensitive, so a file ending in ".KELMDL" would stay.
         for (const auto& e : std::filesystem::directory_iterator(m / kBase))
           if (e.path().extension() == ".kelmdl") std::filesystem::remove(e.path());
       },
       1, "error", "base-folder-empty", "system/pelormdl", "start-up ends here and the game runs unchanged"},
  };
}

}  // namespace tooltest
