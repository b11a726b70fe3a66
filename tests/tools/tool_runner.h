// Running kelmod as a mod author does, and reading its JSON back, for the tool tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "writers/temp_folder.h"

namespace tooltest {

struct Run {
  // Stays -1 when the process did not exit by itself, for instance when a signal ended it, so a
  // crash cannot be taken for an exit code.
  int status = -1;
  std::string out;  // stdout and stderr together
};

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
inline std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool through the shell and collects its output until the pipe closes. A program that
// cannot be started still gives a Run, with the shell's own exit status; the throw covers only a
// pipe that could not be opened.
inline Run Kelmod(const std::vector<std::string>& args) {
  std::string command = Quote(KELMOD_PATH);
  for (const std::string& a : args) command += " " + Quote(a);
  // Errors join the normal output, so a test that parses the result as JSON also fails when the
  // tool writes anything to stderr.
  command += " 2>&1";
  Run run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  // Closing waits for the process and gives a wait status, not the exit code; the macros below
  // take the code out of it.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Binary mode keeps CR LF and zero bytes as they are. A file that cannot be opened reads as an
// empty string.
inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole content, byte for byte. The folder must exist already, since opening a stream
// does not create one.
inline void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Replaces the first occurrence; a test whose fixture text is not there must fail, not pass quietly.
inline void Replace(const std::filesystem::path& p, const std::string& from, const std::string& to) {
  std::string text = ReadText(p);
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("\"" + from + "\" is not in " + p.string());
  text.replace(at, from.size(), to);
  WriteText(p, text);
}

// A fresh small sample mod in its own temporary folder.
struct SampleMod {
  // Must stay above root: members are initialised in the order they are declared, and root is
  // built from this folder's path.
  writers::TempFolder folder{"kelmod-test-"};
  std::filesystem::path root = folder.Path() / "mod";
  SampleMod() {
    // A failed run throws with the tool's output, so no test body starts on a mod that was not
    // made.
    const Run run = Kelmod({"generate-sample", root.string()});
    if (run.status != 0) throw std::runtime_error("generate-sample failed: " + run.out);
  }
  std::filesystem::path operator/(const std::string& relative) const { return root / relative; }
};

// ---- a minimal JSON reader: enough to walk the tool's output and to reject malformed text ---------

struct Json {
  // Only the field that belongs to the kind is filled; the others keep their defaults. Reading
  // text from a number gives an empty string, so a test that cares about the type must compare
  // kind.
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  // An object's members in order. Member is completed after Json: a std::pair holding a Json here
  // needs Json complete, which clang's check of the standard library insists on.
  struct Member;
  std::vector<Member> members;

  const Json& operator[](const std::string& key) const;
  // Throws when the index is past the end, and also on a value that is not an array, as its items
  // are empty.
  const Json& operator[](std::size_t i) const { return items.at(i); }
  bool Has(const std::string& key) const;
  // An object's member names in order; the schema test reads them through this.
  std::vector<std::string> Keys() const;
};

struct Json::Member {
  std::string first;
  Json second;
};

// Searches in document order, so the first of two equal names wins. A missing name throws, as does
// a lookup on a value that is not an object; ask Has first where a member may be absent.
inline const Json& Json::operator[](const std::string& key) const {
  for (const auto& [k, v] : members)
    if (k == key) return v;
  throw std::out_of_range("no member " + key);
}

inline bool Json::Has(const std::string& key) const {
  for (const auto& m : members)
    if (m.first == key) return true;
  return false;
}

inline std::vector<std::string> Json::Keys() const {
  std::vector<std::string> keys;
  for (const auto& m : members) keys.push_back(m.first);
  return keys;
}

// A recursive descent parser with one read position, i_, that every step moves forward. It keeps a
// reference to the text, which must outlive the parser; the Json it returns holds its own copies.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : s_(text) {}
  // The text must be exactly one value with nothing but blanks after it, so stray output behind
  // the report is an error.
  Json Document() {
    Json v = Value();
    Blank();
    if (i_ != s_.size()) Fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) { throw std::runtime_error("JSON: " + why + " at " + std::to_string(i_)); }
  void Blank() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  void Expect(char c) {
    Blank();
    if (i_ >= s_.size() || s_[i_] != c) Fail(std::string("expected ") + c);
    ++i_;
  }
  // Moves on only when the whole word matches, so a failed try leaves the position for the next
  // one.
  bool Word(const char* w) {
    const std::string word = w;
    if (s_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    return true;
  }
  // Takes values of at most four hex digits, so three bytes are enough. For example 0xE9 is below
  // 0x800 and gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
  static void Utf8(std::string& out, unsigned point) {
    if (point < 0x80) out += static_cast<char>(point);
    else if (point < 0x800) out += static_cast<char>(0xC0 | (point >> 6)), out += static_cast<char>(0x80 | (point & 0x3F));
    else
      out += static_cast<char>(0xE0 | (point >> 12)), out += static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
          out += static_cast<char>(0x80 | (point & 0x3F));
  }
  std::string Str() {
    Expect('"');
    std::string out;
    while (true) {
      if (i_ >= s_.size()) Fail("unterminated string");
      // Unsigned, because with a signed char the bytes of UTF-8 text from 0x80 up would be
      // negative and fail the control character test below.
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("raw control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) Fail("lone backslash");
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (i_ + 4 > s_.size()) Fail("short \\u escape");
          Utf8(out, static_cast<unsigned>(std::stoul(s_.substr(i_, 4), nullptr, 16)));
          i_ += 4;
          break;
        }
        default: Fail("unknown escape");
      }
    }
  }
  Json Value() {
    Blank();
    if (i_ >= s_.size()) Fail("no value");
    Json v;
    const char c = s_[i_];
    if (c == '{') {
      v.kind = Json::Object;
      ++i_;
      Blank();
      // The empty object needs its own exit, because the loop begins by requiring a key. For the
      // same reason a comma before the closing brace is refused.
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, v;
      while (true) {
        std::string key = Str();
        Expect(':');
        Json value = Value();
        v.members.push_back({std::move(key), std::move(value)});
        Blank();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::Array;
      ++i_;
      Blank();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, v;
      while (true) {
        v.items.push_back(Value());
        Blank();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::String;
      v.text = Str();
      return v;
    }
    // Words and numbers are what is left once the first character is no brace, bracket or quote.
    // Null needs no assignment, being the default kind.
    if (Word("true")) return v.kind = Json::Bool, v.boolean = true, v;
    if (Word("false")) return v.kind = Json::Bool, v;
    if (Word("null")) return v;
    std::size_t used = 0;
    v.kind = Json::Number;
    // The count of characters used tells where the number ended, so the text after it within the
    // 40 copied characters is left for the caller.
    v.number = std::stod(s_.substr(i_, 40), &used);  // a number is short: copying the rest made big documents slow
    if (used == 0) Fail("bad number");
    i_ += used;
    return v;
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

inline Json ParseJson(const std::string& text) { return JsonParser(text).Document(); }

}  // namespace tooltest
