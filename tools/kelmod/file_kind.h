// What a file that a reader refused looks like instead, from its first bytes, so "bad header" can say
// what was expected and what was found.
#pragma once

#include <cstdint>
#include <string>

struct FileStart {
  bool opened = false;
  std::uint64_t size = 0;
  std::string head;  // up to the first 16 bytes
};
FileStart ReadFileStart(const std::string& hostPath);

// "empty", "a PNG image", "a zip archive", "INI text", "a motion file (ZOANIM)", "a model file
// (KELMDL)", ... or "" when the bytes say nothing known.
std::string RecogniseFile(const FileStart& start);

// The first bytes as text a terminal can show: printable ASCII as it is, the rest as \xNN.
std::string ShownBytes(const std::string& bytes);

// For a refused model or motion file: what its header should hold and what it holds instead.
// `model`: a model slot (.kelmdl), else a motion slot (.zoanim).
std::string DescribeBadHeader(const FileStart& start, bool model);
