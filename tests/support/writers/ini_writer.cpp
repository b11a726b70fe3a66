/*
 * Builds INI text by appending to one string and returning the writer for chaining; only
 * EscapedEntry escapes, so the other methods can produce malformed lines.
 */
#include "writers/ini_writer.h"

namespace writers {

std::string EscapeIni(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    switch (c) {
      // Line breaks turn into a backslash and a letter, because a backslash before a real break
      // would still split the line.
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': case '=': case ';': case '[': case ']':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

IniWriter& IniWriter::Section(std::string_view name) {
  text_ += '[';
  text_ += name;
  text_ += ']';
  text_ += lineEnd_;
  return *this;
}

IniWriter& IniWriter::Entry(std::string_view key, std::string_view value) {
  text_ += key;
  text_ += '=';
  text_ += value;
  text_ += lineEnd_;
  return *this;
}

IniWriter& IniWriter::EscapedEntry(std::string_view key, std::string_view value) {
  return Entry(EscapeIni(key), EscapeIni(value));
}

IniWriter& IniWriter::Line(std::string_view line) {
  text_ += line;
  text_ += lineEnd_;
  return *this;
}

}  // namespace writers
