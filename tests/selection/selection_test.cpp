/*
 * Checks the lookup functions that turn a configured outfit or character name into an id, and an
 * id into model folders, a motion folder and texture redirections. Each test compares a function's
 * result with literals written out here, so a changed path, id or order fails. The two name tests
 * produce the ids on which the folder and redirection tests are indexed: outfits 0 to 8 and
 * character sets 0 to 2. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/selection.h"

namespace {

TEST(Selection, SelectOutfit) {
  struct Case {
    const char* value;
    int id;
  };
  // Matching covers the whole string and respects letter case. "Trial " with a trailing space and
  // "Orbisline Alternate2" both give 0, which rules out trimming and prefix matching. As 0 is also
  // the id of "Normal", a misspelt value cannot be told from the default.
  const Case cases[] = {
      {"Normal", 0},    {"Alternate", 1},  {"Orbisline", 2}, {"Orbisline Alternate", 3}, {"Halloween", 4},
      {"Christmas", 5}, {"Trial", 6},      {"Merla", 7},     {"Iva", 8},                 {"", 0},
      {"Orbisline alternate", 0},          {"halloween", 0}, {"Trial ", 0},              {" Trial", 0},
      {"Orbisline Alternate2", 0},         {"Pelor", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectOutfit(c.value), c.id) << "'" << c.value << "'";
}

TEST(Selection, SelectCharacterSet) {
  struct Case {
    const char* value;
    int set;
  };
  // Set 0 is both "Pelor" and the fallback for text that does not match, including an outfit name
  // such as "Halloween".
  const Case cases[] = {{"Pelor", 0}, {"Dravik", 1}, {"Iva", 2},     {"dravik", 0},
                        {"IVA", 0},   {"", 0},       {"Dravik ", 0}, {"Halloween", 0}};
  for (const Case& c : cases) EXPECT_EQ(SelectCharacterSet(c.value), c.set) << "'" << c.value << "'";
}

TEST(Selection, OutfitModelFolders) {
  struct Case {
    std::int8_t id;
    const char* base;
    const char* outfit;  // null: none
  };
  // Outfits 2 to 6 switch the base folder to pelormdl_ol, while 7 and 8 go back to pelormdl.
  // Outfits 0 and 2 have no folder of their own and must report null rather than an empty path.
  const Case cases[] = {
      {0, "\\system\\pelormdl\\", nullptr},
      {1, "\\system\\pelormdl\\", "\\system\\pelormdl_alt\\"},
      {2, "\\system\\pelormdl_ol\\", nullptr},
      {3, "\\system\\pelormdl_ol\\", "\\system\\pelormdl_vry\\"},
      {4, "\\system\\pelormdl_ol\\", "\\system\\pelormdl_h\\"},
      {5, "\\system\\pelormdl_ol\\", "\\system\\pelormdl_x\\"},
      {6, "\\system\\pelormdl_ol\\", "\\system\\pelormdl_trial\\"},
      {7, "\\system\\pelormdl\\", "\\system\\pelormdl_ml\\"},
      {8, "\\system\\pelormdl\\", "\\system\\pelormdl_iv\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const OutfitFolders folders = OutfitModelFolders(c.id);
    EXPECT_STREQ(folders.base, c.base);
    if (c.outfit) {
      EXPECT_STREQ(folders.outfit, c.outfit);
    } else {
      EXPECT_EQ(folders.outfit, nullptr);
    }
  }
}

TEST(Selection, CharacterMotionFolder) {
  EXPECT_STREQ(CharacterMotionFolder(0), "\\system\\pelormtn\\");
  EXPECT_STREQ(CharacterMotionFolder(1), "\\system\\ombrixmtn\\");
  EXPECT_STREQ(CharacterMotionFolder(2), "\\system\\ivamtn\\");
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies each entry into strings, keeping list order, so that vector equality compares text, count
// and order at once.
Pairs AsPairs(const TextureRedirectionList& list) {
  Pairs pairs;
  for (const TextureRedirection& r : list) pairs.emplace_back(r.source, r.replacement);
  return pairs;
}

// Every (character set, outfit) pair, written out in request order.
TEST(Selection, TextureRedirectionsForEveryPair) {
  const std::string pelor = "system\\pelor.pvm", super = "system\\superpelor.pvm", effect = "system\\pel_eff.pvm",
                    metal = "system\\metalpelor.pvm";
  // Each helper fixes the source file, so a table row below lists just the replacements in the
  // order the sources are requested.
  auto P = [&](const char* r) { return std::pair(pelor, std::string(r)); };
  auto S = [&](const char* r) { return std::pair(super, std::string(r)); };
  auto E = [&](const char* r) { return std::pair(effect, std::string(r)); };
  auto M = [&](const char* r) { return std::pair(metal, std::string(r)); };
  const char* ol = "system\\metalpelor_ol.pvm";
  const char* ml = "system\\metalpelor_ml.pvm";
  const char* dr = "system\\dr_eff.pvm";
  const char* iv = "system\\siva_eff.pvm";

  // Indexed as [character set][outfit]. The metalpelor entry depends on the outfit alone: _ol for
  // 2 to 6, _ml for 7, none for 0, 1 and 8. Set 2 has no superpelor entry, and pair (0, 0)
  // redirects nothing.
  const Pairs expected[3][9] = {
      {
          {},
          {P("system\\pelor_alt.pvm"), S("system\\superpelor_alt.pvm")},
          {M(ol)},
          {P("system\\pelor_vry.pvm"), S("system\\superpelor_vry.pvm"), M(ol)},
          {P("system\\pelor_h.pvm"), S("system\\superpelor_h.pvm"), M(ol)},
          {P("system\\pelor_x.pvm"), S("system\\superpelor_x.pvm"), M(ol)},
          {P("system\\pelor_trial.pvm"), S("system\\superpelor_trial.pvm"), M(ol)},
          {P("system\\pelor_ml.pvm"), M(ml)},
          {P("system\\pelor_iv.pvm")},
      },
      {
          {P("system\\ombrix.pvm"), E(dr), S("system\\sdravik.pvm")},
          {P("system\\ombrix_alt.pvm"), E(dr), S("system\\sdravik_alt.pvm")},
          {P("system\\ombrix.pvm"), E(dr), S("system\\sdravik_ol.pvm"), M(ol)},
          {P("system\\ombrix_vry.pvm"), E(dr), S("system\\sdravik_vry.pvm"), M(ol)},
          {P("system\\ombrix_h.pvm"), E(dr), S("system\\sdravik_h.pvm"), M(ol)},
          {P("system\\ombrix_x.pvm"), E(dr), S("system\\sdravik_x.pvm"), M(ol)},
          {P("system\\ombrix.pvm"), E(dr), S("system\\sdravik_ol.pvm"), M(ol)},
          {P("system\\ombrix_ml.pvm"), E(dr), S("system\\sdravik.pvm"), M(ml)},
          {P("system\\ombrix_iv.pvm"), E(dr), S("system\\sdravik.pvm")},
      },
      {
          {P("system\\siva.pvm"), E(iv)},
          {P("system\\siva.pvm"), E(iv)},
          {P("system\\siva_ol.pvm"), E(iv), M(ol)},
          {P("system\\siva_ol.pvm"), E(iv), M(ol)},
          {P("system\\siva_ol.pvm"), E(iv), M(ol)},
          {P("system\\siva_ol.pvm"), E(iv), M(ol)},
          {P("system\\siva_ol.pvm"), E(iv), M(ol)},
          {P("system\\siva_ml.pvm"), E(iv), M(ml)},
          {P("system\\siva.pvm"), E(iv)},
      },
  };
  for (std::int8_t set = 0; set < 3; ++set) {
    for (std::int8_t outfit = 0; outfit < 9; ++outfit) {
      // The ids are cast to int in the message because an int8_t would be streamed as a character.
      EXPECT_EQ(AsPairs(TextureRedirections(set, outfit)), expected[set][outfit])
          << "character set " << int(set) << ", outfit " << int(outfit);
    }
  }
}

}  // namespace
