/*
 * Makes text fit for a terminal and decides whether colours may be used. TerminalSafe has to run
 * before ColourSeverities, because it would turn the inserted escape bytes into visible text. The
 * result of IsColourTerminal suits the colour argument.
 */
#include "kelmod/terminal.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

std::string TerminalSafe(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // The unsigned value matters: as a negative char, a UTF-8 byte from 0x80 up would pass the <
    // 0x20 test and be escaped. Tabs and carriage returns are escaped too.
    if ((b < 0x20 && b != '\n') || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ColourSeverities(const std::string& text, bool colour) {
  if (!colour) return text;
  static const struct {
    const char* word;
    const char* code;
  } kinds[] = {{": error: ", "\x1b[1;31m"}, {": warning: ", "\x1b[1;35m"}, {": note: ", "\x1b[1;36m"},
               {"  error: ", "\x1b[1;31m"}, {"  warning: ", "\x1b[1;35m"}, {"  note: ", "\x1b[1;36m"}};
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    for (const auto& k : kinds) {
      const std::size_t at = line.find(k.word);
      if (at == std::string::npos) continue;
      const std::string word(k.word);
      // For ": error: " first is 2 and the next colon is at 7, so length is 5 and only the word is
      // coloured.
      const std::size_t first = word.find_first_not_of(": ");
      const std::size_t length = word.find(':', first) - first;
      // The reset goes in first, since inserting the colour code would shift its position.
      line.insert(at + first + length, "\x1b[0m");
      line.insert(at + first, k.code);
      break;
    }
    out += line;
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

bool IsColourTerminal(int fileDescriptor) {
  if (std::getenv("NO_COLOR")) return false;
#ifdef _WIN32
  if (!_isatty(fileDescriptor)) return false;
  // Consoles of Windows 10 and later understand the colour sequences once asked to.
  HANDLE console = GetStdHandle(fileDescriptor == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // _isatty also accepts character devices such as NUL, which have no console mode and fail here.
  if (!GetConsoleMode(console, &mode)) return false;
  return SetConsoleMode(console, mode | 0x0004 /* ENABLE_VIRTUAL_TERMINAL_PROCESSING */) != 0;
#else
  const char* term = std::getenv("TERM");
  return isatty(fileDescriptor) && term && std::string(term) != "dumb";
#endif
}
