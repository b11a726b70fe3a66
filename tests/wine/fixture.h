// The mod folder the Windows test program hands to Init: a character whose nodes carry every index
// the hooks look up, jiggle parts with vertex lists, the node index file, animation lists and
// motions, all written with the test writers into a temporary folder.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "writers/temp_folder.h"

namespace wine_test {

using Vec3 = std::array<float, 3>;

// What a node's model holds: nothing, a small plain list, or the list of one of the jiggle parts.
enum class ListKind { None, Plain, Main, Chest, ChestInner };

struct FixtureNode {
  const char* label;
  int index;  // the node index pelormdl.ini gives it; -1 for none
  int depth;  // in the hierarchy, listed in drawing order (depth first, children before siblings)
  Vec3 position;
  ListKind list;
};

// The character's hierarchy (its root is the node of every animation) and a second file's
// attachment models, which the module draws by index only.
const std::vector<FixtureNode>& CharacterNodes();
const std::vector<FixtureNode>& AttachmentNodes();
const FixtureNode& NodeByLabel(const char* label);

// One chunk of a vertex list: its type and vertex positions.
struct FixtureChunk {
  unsigned char type;
  std::vector<Vec3> positions;
};
const std::vector<FixtureChunk>& ListChunks(ListKind kind);

// Sum of the node positions from the root down to the node: where its origin lands under pure
// translations.
Vec3 OffsetFromRoot(const char* label);

// The numbers the character's (or the metal) animation list gives animation 10, as the module stores
// them.
struct AnimationEntryValues {
  int property;        // as stored, after the module's adjustment
  int nextAnimation;
  float transitionSpeed;
  float animationSpeed;
};
AnimationEntryValues Animation10Values(bool metal);
inline constexpr int kAnimationDrawn = 10;
inline constexpr int kFixtureMotionNodes = 13;

struct ModOptions {
  std::string config;                      // config.ini text; empty writes no file
  const char* baseFolder = "system/pelormdl";  // where the character's model files go; null: none
  const char* motionFolder = "system/pelormtn";
};

// Writes the mod folder. The metal motion folder is always written.
void WriteModFolder(const writers::TempFolder& mod, const ModOptions& options);

}  // namespace wine_test
