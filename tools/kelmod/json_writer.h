// A small streaming JSON writer for the tool's --json output: objects, arrays, strings, numbers,
// booleans and null, with commas placed automatically.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Mod files hold byte strings in no fixed character set. Valid UTF-8 passes unchanged; any other byte
// is written as \u00XX (its Latin-1 reading), so the document stays valid whatever a file holds.
std::string JsonQuote(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // Inside an object: the next value's name.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Number(double value);  // non-finite values become null: JSON has no form for them
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // Shorthands for one named member.
  JsonWriter& Member(std::string_view name, std::string_view value) { return Key(name).String(value); }
  JsonWriter& Member(std::string_view name, const char* value) { return Key(name).String(value); }
  JsonWriter& Member(std::string_view name, const std::string& value) { return Key(name).String(value); }
  JsonWriter& Member(std::string_view name, bool value) { return Key(name).Bool(value); }
  JsonWriter& Member(std::string_view name, int value) { return Key(name).Int(value); }
  JsonWriter& Member(std::string_view name, std::int64_t value) { return Key(name).Int(value); }
  JsonWriter& Member(std::string_view name, std::uint32_t value) { return Key(name).Int(value); }
  JsonWriter& Member(std::string_view name, double value) { return Key(name).Number(value); }

  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();
  std::string text_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};
