// The INI reader shared by config.ini, pelormdl.ini and "Animation List.ini": whole-file parse into
// sections of key/value strings, exact lookups, and the number conversions the callers apply.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Keys and values are byte strings, compared exactly; nothing is trimmed.
class IniSection {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  // The value of exactly this key, or null. The pointer lives as long as the section's entry.
  const std::string* Find(std::string_view key) const;
  // A key the section already holds gets the new value.
  void Set(std::string key, std::string value);

  // Every entry once, in no fixed order.
  Entries::const_iterator begin() const { return entries_.begin(); }
  Entries::const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  // Sections hold a handful of keys: a scan of the entries finds one sooner than hashing it would,
  // and an entry costs no allocation of its own. A section that grows past kScannedEntries gets an
  // index from key to entry, so a file of many keys stays linear to load.
  static constexpr std::size_t kScannedEntries = 16;
  Entries entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// What a line of INI text does, as the reader hands it over: a section header (with the section's
// name) or an entry (key and value). Lines that do neither (empty, comments) are not handed over. The
// views hold until the call returns.
struct IniLineHandler {
  void* context;
  void (*section)(void* context, std::string_view name);
  void (*entry)(void* context, std::string_view key, std::string_view value);
};

// Reads text line by line with the rules of IniDocument::Load (which builds its document from these
// calls): lines of at most 1,023 bytes up to and including a line feed, a zero byte ending the
// line's text, ';' and CR ending it too, a backslash escaping the byte after it.
void ReadIniText(const std::string& text, const IniLineHandler& handler);
// Opens the path (host form) in text mode and reads it as above; false when it cannot be opened. For
// a reader that wants a few values of a large file without a document of all of it.
bool ReadIniPath(const char* hostPath, const IniLineHandler& handler);

class IniDocument {
 public:
  // Parses the open file from its start, replacing the whole content. Lines before the first header
  // land in the unnamed section, whose name is the empty string.
  void Load(std::FILE* file);
  // The same for text already in memory.
  void LoadText(const std::string& text);
  // Opens the path (host form, backslashes) for reading in text mode and loads it. When the open fails
  // the document is left as it was (a fresh one stays without any section) and the result is false.
  bool LoadPath(const char* hostPath);
  void Clear();

  using Sections = std::unordered_map<std::string, IniSection>;

  const IniSection* FindSection(const std::string& name) const;
  // Every section once, in no fixed order.
  const Sections& AllSections() const { return sections_; }

  // The value if the section exists and holds the key, else the default.
  std::string GetString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  // True only for a value equal to "true" in an ASCII case-insensitive comparison; a missing entry is false.
  bool GetBool(const std::string& section, const std::string& key) const;

 private:
  Sections sections_;
};

// Decimal conversions with the C library's rules (leading white space, optional sign, the rest of the
// text ignored). They raise std::invalid_argument when no digit was read and std::out_of_range when
// the value does not fit, with the texts "invalid stol argument" / "stol argument out of range"
// (stoll for ParseInt64, stof for ParseFloat).
std::int32_t ParseInt32(const char* text);
std::int64_t ParseInt64(const char* text);
float ParseFloat(const char* text);
inline std::int32_t ParseInt32(const std::string& text) { return ParseInt32(text.c_str()); }
inline std::int64_t ParseInt64(const std::string& text) { return ParseInt64(text.c_str()); }
inline float ParseFloat(const std::string& text) { return ParseFloat(text.c_str()); }
