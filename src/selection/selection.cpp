/*
 * Matches config strings against constant tables to get small ids, then uses those ids to index
 * the same tables for folders and archive redirections. Row 0 of each table has a null value and
 * serves as the fallback: searches start at row 1, and ids out of range are sent to row 0. The
 * functions work on the ids passed to them and do not read the three globals defined here. The
 * paths they hand back are string literals, so callers have nothing to free.
 */
#include "selection/selection.h"

std::int8_t OutfitId = 0;
std::int8_t CharacterSet = 0;
bool ChestJiggleEnabled = false;

namespace {

constexpr const char* kPelorArchive = "system\\pelor.pvm";
constexpr const char* kSuperArchive = "system\\superpelor.pvm";
constexpr const char* kEffectArchive = "system\\pel_eff.pvm";
constexpr const char* kMetalArchive = "system\\metalpelor.pvm";

struct OutfitRow {
  const char* value;  // the config value; row 0 matches nothing and is the fallback
  const char* baseFolder;
  const char* outfitFolder;
  // Replacements per character set, null where the table has none.
  const char* pelorReplacement[kCharacterSetCount];
  const char* superReplacement[2];  // character sets 0 and 1; the Iva set has no super-form entry
  const char* metalReplacement;
};

// The row's position is the outfit id, so moving a row changes what an id means. The table must
// also have a full row for every id: a missing one would be zero-filled, and SelectOutfit would
// then compare against a null value.
constexpr OutfitRow kOutfits[kOutfitCount] = {
    {nullptr, "\\system\\pelormdl\\", nullptr,
     {nullptr, "system\\ombrix.pvm", "system\\siva.pvm"},
     {nullptr, "system\\sdravik.pvm"},
     nullptr},
    {"Alternate", "\\system\\pelormdl\\", "\\system\\pelormdl_alt\\",
     {"system\\pelor_alt.pvm", "system\\ombrix_alt.pvm", "system\\siva.pvm"},
     {"system\\superpelor_alt.pvm", "system\\sdravik_alt.pvm"},
     nullptr},
    {"Orbisline", "\\system\\pelormdl_ol\\", nullptr,
     {nullptr, "system\\ombrix.pvm", "system\\siva_ol.pvm"},
     {nullptr, "system\\sdravik_ol.pvm"},
     "system\\metalpelor_ol.pvm"},
    {"Orbisline Alternate", "\\system\\pelormdl_ol\\", "\\system\\pelormdl_vry\\",
     {"system\\pelor_vry.pvm", "system\\ombrix_vry.pvm", "system\\siva_ol.pvm"},
     {"system\\superpelor_vry.pvm", "system\\sdravik_vry.pvm"},
     "system\\metalpelor_ol.pvm"},
    {"Halloween", "\\system\\pelormdl_ol\\", "\\system\\pelormdl_h\\",
     {"system\\pelor_h.pvm", "system\\ombrix_h.pvm", "system\\siva_ol.pvm"},
     {"system\\superpelor_h.pvm", "system\\sdravik_h.pvm"},
     "system\\metalpelor_ol.pvm"},
    {"Christmas", "\\system\\pelormdl_ol\\", "\\system\\pelormdl_x\\",
     {"system\\pelor_x.pvm", "system\\ombrix_x.pvm", "system\\siva_ol.pvm"},
     {"system\\superpelor_x.pvm", "system\\sdravik_x.pvm"},
     "system\\metalpelor_ol.pvm"},
    {"Trial", "\\system\\pelormdl_ol\\", "\\system\\pelormdl_trial\\",
     {"system\\pelor_trial.pvm", "system\\ombrix.pvm", "system\\siva_ol.pvm"},
     {"system\\superpelor_trial.pvm", "system\\sdravik_ol.pvm"},
     "system\\metalpelor_ol.pvm"},
    {"Merla", "\\system\\pelormdl\\", "\\system\\pelormdl_ml\\",
     {"system\\pelor_ml.pvm", "system\\ombrix_ml.pvm", "system\\siva_ml.pvm"},
     {nullptr, "system\\sdravik.pvm"},
     "system\\metalpelor_ml.pvm"},
    {"Iva", "\\system\\pelormdl\\", "\\system\\pelormdl_iv\\",
     {"system\\pelor_iv.pvm", "system\\ombrix_iv.pvm", "system\\siva.pvm"},
     {nullptr, "system\\sdravik.pvm"},
     nullptr},
};

const OutfitRow& Outfit(std::int8_t outfitId) {
  return outfitId >= 0 && outfitId < kOutfitCount ? kOutfits[outfitId] : kOutfits[0];
}

struct CharacterRow {
  const char* value;
  const char* motionFolder;
  const char* effectReplacement;  // null: the set keeps the stock effect textures
};

constexpr CharacterRow kCharacters[kCharacterSetCount] = {
    {nullptr, "\\system\\pelormtn\\", nullptr},
    {"Dravik", "\\system\\ombrixmtn\\", "system\\dr_eff.pvm"},
    {"Iva", "\\system\\ivamtn\\", "system\\siva_eff.pvm"},
};

// A null replacement adds nothing, so count covers real entries only. There is no bounds check:
// the list has room for four, and TextureRedirections appends at most four times.
void Append(TextureRedirectionList& list, const char* source, const char* replacement) {
  if (replacement) list.entries[list.count++] = {source, replacement};
}

}  // namespace

// Starts at 1 because comparing a string_view with row 0's null pointer would be undefined.
// "Merla" gives 7; an empty value matches no row and gives 0.
std::int8_t SelectOutfit(std::string_view value) {
  for (std::int8_t id = 1; id < kOutfitCount; ++id) {
    if (value == kOutfits[id].value) return id;
  }
  return 0;
}

// Uses its own numbering: "Iva" is set 2 here but outfit 8 in SelectOutfit.
std::int8_t SelectCharacterSet(std::string_view value) {
  // "Dravik" is compared first, then "Iva"; the order matters only for readers of the table.
  for (std::int8_t set = 1; set < kCharacterSetCount; ++set) {
    if (value == kCharacters[set].value) return set;
  }
  return 0;
}

OutfitFolders OutfitModelFolders(std::int8_t outfitId) {
  const OutfitRow& row = Outfit(outfitId);
  return {row.baseFolder, row.outfitFolder};
}

const char* CharacterMotionFolder(std::int8_t characterSet) {
  return characterSet > 0 && characterSet < kCharacterSetCount ? kCharacters[characterSet].motionFolder
                                                                : kCharacters[0].motionFolder;
}

// The set must be brought into range before it indexes the rows. For set 1 and outfit 2 all four
// appends add an entry; for set 2 and outfit 0 only the character and effect archives are
// replaced, giving two.
TextureRedirectionList TextureRedirections(std::int8_t characterSet, std::int8_t outfitId) {
  if (characterSet < 0 || characterSet >= kCharacterSetCount) characterSet = 0;
  const OutfitRow& outfit = Outfit(outfitId);
  TextureRedirectionList list;
  Append(list, kPelorArchive, outfit.pelorReplacement[characterSet]);
  Append(list, kEffectArchive, kCharacters[characterSet].effectReplacement);
  // superReplacement has two elements, so set 2 would read past its end.
  if (characterSet < 2) Append(list, kSuperArchive, outfit.superReplacement[characterSet]);
  Append(list, kMetalArchive, outfit.metalReplacement);
  return list;
}
