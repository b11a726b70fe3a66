// Fuzz target: the INI reader on any bytes. Every INI file of a mod folder goes through Load, and the
// values then through the conversions, so both run here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ini/ini.h"

namespace {

std::FILE* OpenBytes(const std::uint8_t* data, std::size_t size) {
  // fmemopen refuses a zero-length buffer; an empty file reads the same from /dev/null.
  if (size == 0) return std::fopen("/dev/null", "r");
  return fmemopen(const_cast<std::uint8_t*>(data), size, "r");
}

// The conversions may only raise the two documented errors.
template <class F>
void Convert(F&& f) {
  try {
    f();
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_ini: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = OpenBytes(data, size);
  if (!file) return 0;
  IniDocument document;
  document.Load(file);
  // Loading rewinds first, so a second load of the same file gives the same document.
  IniDocument again;
  again.Load(file);
  std::fclose(file);

  Check(document.FindSection("") != nullptr, "no unnamed section after a load");
  Check(document.AllSections().size() == again.AllSections().size(), "a second load differs");
  // Conversions that fail unwind an exception, which costs far more than the parse; a few per input
  // cover them without slowing the whole run down.
  int conversions = 4;
  for (const auto& [name, section] : document.AllSections()) {
    const IniSection* other = again.FindSection(name);
    Check(other && other->size() == section.size(), "a second load differs in a section");
    for (const auto& entry : section) {
      const std::string& key = entry.first;  // plain references: clang 14 cannot capture bindings
      const std::string& value = entry.second;
      const std::string* found = other->Find(key);
      Check(found && *found == value, "a second load differs in a value");
      Check(document.GetString(name, key, "\x01") == value, "GetString disagrees with the section");
      document.GetBool(name, key);
      if (conversions-- <= 0) continue;
      Convert([&] { ParseInt32(key); });
      Convert([&] { ParseInt64(value); });
      Convert([&] { ParseFloat(value); });
    }
  }
  return 0;
}
