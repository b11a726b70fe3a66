#include "ini/ini.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/platform.h"

namespace {

constexpr std::size_t kLineBufferSize = 1024;

// Conversions keep the caller's errno, as the standard string conversions do.
class ErrnoGuard {
 public:
  ErrnoGuard() : saved_(errno) { errno = 0; }
  ~ErrnoGuard() {
    if (errno == 0) errno = saved_;
  }
  ErrnoGuard(const ErrnoGuard&) = delete;
  ErrnoGuard& operator=(const ErrnoGuard&) = delete;

 private:
  int saved_;
};

bool EqualsTrueIgnoringCase(const std::string& value) {
  static constexpr char kTrue[] = "true";
  if (value.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');  // ASCII only, whatever the locale
    if (c != kTrue[i]) return false;
  }
  return true;
}

}  // namespace

const std::string* IniSection::Find(std::string_view key) const {
  if (!index_.empty()) {
    const auto found = index_.find(std::string(key));
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  for (const auto& [name, value] : entries_)
    if (name == key) return &value;
  return nullptr;
}

void IniSection::Set(std::string key, std::string value) {
  if (!index_.empty()) {
    const auto [at, added] = index_.try_emplace(key, entries_.size());
    if (!added) {
      entries_[at->second].second = std::move(value);
      return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    return;
  }
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  if (entries_.empty()) entries_.reserve(8);
  entries_.emplace_back(std::move(key), std::move(value));
  if (entries_.size() > kScannedEntries) {
    index_.reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }
}

namespace {

// Everything from the stream's position to its end, read as the line reads read it (in text mode the
// same line-end translation applies).
std::string ReadRest(std::FILE* file) {
  std::string text;
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    text.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  return text;
}

// What the line scan does at each byte: go on, note an '=', or stop (line end, comment, zero byte,
// backslash).
enum LineByte : std::uint8_t { kGoOn, kEquals, kStop };
struct LineBytes {
  LineByte of[256];
  constexpr LineBytes() : of() {
    for (LineByte& b : of) b = kGoOn;
    of[static_cast<unsigned char>('=')] = kEquals;
    for (char c : {'\n', '\r', ';', '\0', '\\'}) of[static_cast<unsigned char>(c)] = kStop;
  }
};
constexpr LineBytes kLineBytes;

constexpr std::size_t kNoEquals = static_cast<std::size_t>(-1);

}  // namespace

void ReadIniText(const std::string& text, const IniLineHandler& handler) {
  for (std::size_t position = 0; position < text.size();) {
    // A line is what one read into a buffer of kLineBufferSize bytes takes: up to and including the
    // next line feed, at most kLineBufferSize - 1 bytes (the rest of a longer line is the next line).
    const char* line = text.data() + position;
    const std::size_t limit = std::min(text.size() - position, kLineBufferSize - 1);

    // Most lines hold no backslash before their end: their text is then the line up to the first
    // line end, ';' or zero byte and is taken whole, in one scan that also finds the first '='
    // (start-up reads a thousand lines per animation list). The scan needs no bound of its own: the
    // text ends with a zero byte, which stops it; a line longer than the limit is cut afterwards.
    std::size_t plain = 0, equals = kNoEquals;
    for (;;) {
      // Four bytes a step, each read only when the one before it goes on (so nothing past the zero
      // byte is read): the step's count is added once instead of at every byte.
      const auto at = [&](std::size_t i) { return kLineBytes.of[static_cast<unsigned char>(line[i])]; };
      while (at(plain) == kGoOn) {
        if (at(plain + 1) != kGoOn) {
          plain += 1;
          break;
        }
        if (at(plain + 2) != kGoOn) {
          plain += 2;
          break;
        }
        if (at(plain + 3) != kGoOn) {
          plain += 3;
          break;
        }
        plain += 4;
      }
      if (at(plain) == kStop) break;
      if (equals == kNoEquals) equals = plain;
      ++plain;
    }
    if (plain > limit) plain = limit;
    if (equals != kNoEquals && equals >= plain) equals = kNoEquals;
    if (plain == limit || line[plain] != '\\') {
      const auto* feed = plain < limit && line[plain] == '\n'
                             ? line + plain
                             : static_cast<const char*>(std::memchr(line + plain, '\n', limit - plain));
      position += feed ? static_cast<std::size_t>(feed - line) + 1 : limit;
      if (plain == 0) continue;
      if (line[0] == '[') {
        std::size_t closing = plain;
        while (closing > 0 && line[closing - 1] != ']') --closing;
        if (closing > 0) {  // the last ']' counts, as below
          handler.section(handler.context, std::string_view(line + 1, closing - 2));
          continue;
        }
      }
      if (equals == kNoEquals) {
        handler.entry(handler.context, std::string_view(line, plain), std::string_view());
      } else {
        handler.entry(handler.context, std::string_view(line, equals),
                      std::string_view(line + equals + 1, plain - equals - 1));
      }
      continue;
    }

    const auto* feed = static_cast<const char*>(std::memchr(line, '\n', limit));
    const std::size_t taken = feed ? static_cast<std::size_t>(feed - line) + 1 : limit;
    position += taken;
    // A zero byte inside the line cuts it there.
    const auto* zero = static_cast<const char*>(std::memchr(line, '\0', taken));
    const std::size_t n = zero ? static_cast<std::size_t>(zero - line) : taken;

    std::string unescaped;
    unescaped.reserve(n);
    std::ptrdiff_t equalsAt = -1;
    std::ptrdiff_t closingBracketAt = -1;
    bool header = false;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = line[i];
      if (c == '\n' || c == '\r' || c == ';') break;
      switch (c) {
        case '=':
          if (equalsAt == -1) equalsAt = static_cast<std::ptrdiff_t>(unescaped.size());
          unescaped += c;
          break;
        case '[':
          if (i == 0) header = true;
          unescaped += c;
          break;
        case ']':
          closingBracketAt = static_cast<std::ptrdiff_t>(unescaped.size());  // the last one counts
          unescaped += c;
          break;
        case '\\':
          if (i + 1 == n) {
            unescaped += c;
          } else {
            // The escaped byte is plain text, whatever it is.
            const char escaped = line[++i];
            unescaped += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
          }
          break;
        default:
          unescaped += c;
          break;
      }
    }

    if (header && closingBracketAt != -1) {
      // "[]" names the unnamed section, which then becomes current again.
      handler.section(handler.context, std::string_view(unescaped).substr(1, static_cast<std::size_t>(closingBracketAt) - 1));
      continue;
    }
    if (unescaped.empty()) continue;
    if (equalsAt == -1) {
      handler.entry(handler.context, unescaped, std::string_view());
    } else {
      const auto at = static_cast<std::size_t>(equalsAt);
      handler.entry(handler.context, std::string_view(unescaped).substr(0, at), std::string_view(unescaped).substr(at + 1));
    }
  }
}

void IniDocument::Load(std::FILE* file) {
  std::rewind(file);
  LoadText(ReadRest(file));
}

void IniDocument::LoadText(const std::string& text) {
  Clear();
  struct Building {
    Sections& sections;
    IniSection* current;
  } building{sections_, &sections_[std::string()]};
  const IniLineHandler handler{
      &building,
      [](void* context, std::string_view name) {
        auto& b = *static_cast<Building*>(context);
        b.current = &b.sections[std::string(name)];
      },
      [](void* context, std::string_view key, std::string_view value) {
        static_cast<Building*>(context)->current->Set(std::string(key), std::string(value));
      }};
  ReadIniText(text, handler);
}

bool ReadIniPath(const char* hostPath, const IniLineHandler& handler) {
  std::string text;
  if (!ReadHostTextFile(hostPath, text)) return false;
  ReadIniText(text, handler);
  return true;
}

bool IniDocument::LoadPath(const char* hostPath) {
  std::string text;
  if (!ReadHostTextFile(hostPath, text)) return false;
  LoadText(text);
  return true;
}

void IniDocument::Clear() { sections_.clear(); }

const IniSection* IniDocument::FindSection(const std::string& name) const {
  auto found = sections_.find(name);
  return found == sections_.end() ? nullptr : &found->second;
}

std::string IniDocument::GetString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) const {
  const IniSection* found = FindSection(section);
  if (!found) return defaultValue;
  const std::string* value = found->Find(key);
  return value ? *value : defaultValue;
}

bool IniDocument::GetBool(const std::string& section, const std::string& key) const {
  const IniSection* found = FindSection(section);
  if (!found) return false;
  const std::string* value = found->Find(key);
  return value && EqualsTrueIgnoringCase(*value);
}

namespace {

// Plain decimal digits with an optional sign, few enough that the value cannot overflow: the value is
// the one strtol and strtoll give, without their locale and errno work. Anything else (white space,
// no digit, more digits) is left to them.
template <typename T, int MaxDigits>
bool ParsePlainInteger(const char* text, T& value) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // The first nine digits add up in 32 bits, where they always fit: 64-bit arithmetic takes several
  // instructions a digit on the 32-bit targets, and list values are short.
  std::uint32_t low = 0;
  int count = 0;
  for (; count < 9 && *p >= '0' && *p <= '9'; ++p, ++count) low = low * 10 + static_cast<std::uint32_t>(*p - '0');
  if (count == 0) return false;
  T magnitude = static_cast<T>(low);
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++count > MaxDigits) return false;
    magnitude = static_cast<T>(magnitude * 10 + (*p - '0'));
  }
  value = negative ? static_cast<T>(-magnitude) : magnitude;
  return true;
}

}  // namespace

std::int32_t ParseInt32(const char* text) {
  if (std::int32_t value; ParsePlainInteger<std::int32_t, 9>(text, value)) return value;
  ErrnoGuard guard;
  const char* start = text;
  char* end = nullptr;
  const long value = std::strtol(start, &end, 10);
  if (end == start) throw std::invalid_argument("invalid stol argument");
  if (errno == ERANGE) throw std::out_of_range("stol argument out of range");
  // long is 32 bits on both targets; where it is wider the range must still be the 32-bit one.
  if constexpr (sizeof(long) > sizeof(std::int32_t)) {
    if (value < INT32_MIN || value > INT32_MAX) throw std::out_of_range("stol argument out of range");
  }
  return static_cast<std::int32_t>(value);
}

namespace {

// The conversions' C library paths, out of line: inlined, their frames were set up for every call,
// also for the plain values that never reach them.
[[gnu::noinline]] std::int64_t ParseInt64Rest(const char* text) {
  ErrnoGuard guard;
  const char* start = text;
  char* end = nullptr;
  const long long value = std::strtoll(start, &end, 10);
  if (end == start) throw std::invalid_argument("invalid stoll argument");
  if (errno == ERANGE) throw std::out_of_range("stoll argument out of range");
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::int64_t ParseInt64(const char* text) {
  if (std::int64_t value; ParsePlainInteger<std::int64_t, 18>(text, value)) return value;
  return ParseInt64Rest(text);
}

namespace {

// A plain decimal of at most seven digits ("0.25", "-1.5", "12."): its digits as an integer and the
// power of ten are exact floats, so one correctly rounded division gives the nearest float, as strtof
// does; wider intermediates round to the same float (their precision is more than twice a float's).
// Animation lists hold two such values per animation, and strtof cost more than the rest of reading
// one. Anything else (white space, exponents, hexadecimal, inf, nan, more digits) is left to strtof.
bool ParsePlainDecimal(const char* text, float& value) {
  static constexpr double kPowersOfTen[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint32_t digits = 0, count = 0, fraction = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + static_cast<std::uint32_t>(*p - '0');
  if (*p == '.') {
    for (++p; *p >= '0' && *p <= '9'; ++p, ++count, ++fraction) digits = digits * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  if (count == 0 || count > 7) return false;
  if (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X') return false;
  volatile float magnitude = static_cast<float>(static_cast<double>(digits) / kPowersOfTen[fraction]);  // stored: a float
  value = negative ? -magnitude : magnitude;
  return true;
}

[[gnu::noinline]] float ParseFloatRest(const char* text) {
  ErrnoGuard guard;
  const char* start = text;
  char* end = nullptr;
  const float value = std::strtof(start, &end);
  if (end == start) throw std::invalid_argument("invalid stof argument");
  if (errno == ERANGE) throw std::out_of_range("stof argument out of range");
  return value;
}

}  // namespace

float ParseFloat(const char* text) {
  if (float value; ParsePlainDecimal(text, value)) return value;
  return ParseFloatRest(text);
}
