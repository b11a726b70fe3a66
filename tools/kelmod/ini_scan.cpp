/*
 * Splits INI text at line feeds and runs the module's reader on each piece, so that every result
 * can carry its line number. The reader's callbacks build the records, and the current section is
 * carried from line to line here. TextEncoding stands apart and judges raw bytes.
 */
#include "kelmod/ini_scan.h"

#include <string_view>

#include "ini/ini.h"

std::vector<IniLine> ScanIniText(const std::string& text) {
  std::vector<IniLine> lines;
  std::string section;
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // The line feed stays in the piece given to the reader. A last line without one ends at the
    // end of the text, and a final line feed adds no empty line.
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    const std::string physical = text.substr(start, next - start);
    start = next;
    ++number;
    // A line longer than the reader's buffer reads as several: each becomes a line of its own here,
    // with the same number.
    std::vector<IniLine> made;
    struct Context {
      std::vector<IniLine>* made;
      std::string* section;
      int number;
    } context{&made, &section, number};
    // The lambdas capture nothing and reach the record list, section and number through the
    // context pointer.
    const IniLineHandler handler{
        &context,
        [](void* c, std::string_view name) {
          auto& x = *static_cast<Context*>(c);
          IniLine l;
          l.line = x.number;
          l.header = true;
          l.name = std::string(name);
          *x.section = l.name;
          l.section = l.name;
          x.made->push_back(std::move(l));
        },
        [](void* c, std::string_view key, std::string_view value) {
          auto& x = *static_cast<Context*>(c);
          IniLine l;
          l.line = x.number;
          l.entry = true;
          l.key = std::string(key);
          l.value = std::string(value);
          l.section = *x.section;
          x.made->push_back(std::move(l));
        }};
    ReadIniText(physical, handler);
    std::string shown = physical;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    // A line that triggers neither callback still gets a record, with header and entry both false,
    // so callers can find ignored lines.
    if (made.empty()) {
      IniLine l;
      l.line = number;
      l.section = section;
      made.push_back(std::move(l));
    }
    for (IniLine& l : made) {
      l.text = shown;
      lines.push_back(std::move(l));
    }
  }
  return lines;
}

std::string TextEncoding(const std::string& bytes) {
  if (bytes.empty()) return "empty";
  // Plain char may be signed, in which case 0xFF would never compare equal.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return "utf-16le";
  if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return "utf-16be";
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return "utf-8 with byte-order mark";
  // UTF-16 without a byte-order mark: ASCII text with every other byte zero.
  if (bytes.size() >= 4 && at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0) return "utf-16le";
  // For example, the bytes 00 5B 00 61 ("[a") match here; the zero test below would call them
  // binary.
  if (bytes.size() >= 4 && at(0) == 0 && at(1) != 0 && at(2) == 0 && at(3) != 0) return "utf-16be";
  bool high = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (at(i) == 0) return "binary";
    if (at(i) >= 0x80) high = true;
  }
  return high ? "8-bit" : "ascii";
}
