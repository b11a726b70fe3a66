// Outfit and character set selection: config values to the module-wide numbers, and those numbers to
// model folders, motion folders and texture archive redirections. Pure data, no side effects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Module-wide selection state: zero until Init writes it, read-only afterwards (hooks read it too).
extern std::int8_t OutfitId;      // 0 to 8
extern std::int8_t CharacterSet;  // 0 Pelor, 1 Dravik, 2 Iva
extern bool ChestJiggleEnabled;

inline constexpr std::int8_t kOutfitCount = 9;
inline constexpr std::int8_t kCharacterSetCount = 3;

// Whole-string, byte-exact, case-sensitive; anything not in the table gives 0.
std::int8_t SelectOutfit(std::string_view value);
std::int8_t SelectCharacterSet(std::string_view value);

// Folders relative to the mod folder, each beginning and ending with a backslash. Ids outside the
// tables are treated like 0.
struct OutfitFolders {
  const char* base;
  const char* outfit;  // null when the outfit has no folder of its own
};
OutfitFolders OutfitModelFolders(std::int8_t outfitId);
const char* CharacterMotionFolder(std::int8_t characterSet);

// Host-relative archive paths of static storage duration: the loader may keep the pointers.
struct TextureRedirection {
  const char* source;
  const char* replacement;
};

struct TextureRedirectionList {
  static constexpr std::size_t kCapacity = 4;  // the longest list: character, effects, super form, metal
  std::array<TextureRedirection, kCapacity> entries{};
  std::size_t count = 0;

  const TextureRedirection* begin() const { return entries.data(); }
  const TextureRedirection* end() const { return entries.data() + count; }
  std::size_t size() const { return count; }
  const TextureRedirection& operator[](std::size_t i) const { return entries[i]; }
};
// In request order; empty for (0, 0).
TextureRedirectionList TextureRedirections(std::int8_t characterSet, std::int8_t outfitId);
