// INI text for tests and samples: sections and key=value lines written exactly as given, plus an
// escaping helper for text that must survive the reader unchanged.
#pragma once

#include <string>
#include <string_view>

namespace writers {

// Escapes every byte the INI reader treats specially (backslash, '=', ';', '[', ']', line feed,
// carriage return) so that the reader yields the text back unchanged, as key or as value.
std::string EscapeIni(std::string_view text);

class IniWriter {
 public:
  explicit IniWriter(std::string_view lineEnd = "\n") : lineEnd_(lineEnd) {}

  // "[name]"; the name is written as given.
  IniWriter& Section(std::string_view name);
  // "key=value" as given: tests need keys such as " 5" or "12abc" byte for byte.
  IniWriter& Entry(std::string_view key, std::string_view value);
  // The same with both sides passed through EscapeIni.
  IniWriter& EscapedEntry(std::string_view key, std::string_view value);
  // Any line (comments, malformed lines), as given.
  IniWriter& Line(std::string_view line);

  const std::string& Text() const { return text_; }

 private:
  std::string lineEnd_;
  std::string text_;
};

}  // namespace writers
