// INI text line by line, with line numbers: each line goes through the module's own line reader
// alone. The reader never carries anything from one line to the next (a line ends at its line feed
// whatever comes before), so what it makes of every line is exactly what it makes of the whole file.
#pragma once

#include <string>
#include <vector>

struct IniLine {
  int line = 0;          // 1-based
  std::string text;      // as written, without the line end
  bool header = false;   // a section header; `name` is the section's name
  bool entry = false;    // an entry: `key` and `value`
  std::string name, key, value;
  std::string section;   // the section the line is in (for a header, its own name)
};

std::vector<IniLine> ScanIniText(const std::string& text);

// What the bytes of a text file are, by their first bytes: "empty", "utf-16le", "utf-16be",
// "utf-8 with byte-order mark", "8-bit", "ascii" or "binary" (zero bytes without a UTF-16 pattern).
std::string TextEncoding(const std::string& bytes);
