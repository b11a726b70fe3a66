#include "assets/animation_tables.h"

#include <cstdint>
#include <cstring>
#include <exception>

#include "assets/asset_state.h"
#include "assets/model_registry.h"
#include "entry/startup_error.h"
#include "ini/ini.h"

AnimationTable CharacterAnimationTable = {};
AnimationTable MetalAnimationTable = {};

namespace {

std::vector<LoadedMotionFile>& KeptMotionFiles() {
  static std::vector<LoadedMotionFile> files;
  return files;
}

std::vector<std::unique_ptr<ActionData>>& KeptActions() {
  static std::vector<std::unique_ptr<ActionData>> actions;
  return actions;
}

// The key's value converted by `parse`, or `absent` when the section does not hold the key. A
// conversion error names the file, the section, the key and the value.
template <class T, class Parse>
T Convert(const std::string& file, const IniSection& section, const std::string& name, const char* key, T absent,
          Parse parse) {
  const std::string* value = section.Find(key);
  if (!value) return absent;
  try {
    return parse(*value);
  } catch (const std::exception&) {
    // The context text is made only for a failure: building it for each of a list's 700 values cost
    // as much as converting them. WithContext rethrows exactly as it would have for parse itself.
    return WithContext(file, "section \"" + name + "\" key \"" + key + "\" value \"" + *value + "\"",
                       []() -> T { throw; });
  }
}

}  // namespace

void LoadAnimationList(AnimationTable& table, const std::string& folder) {
  // Room for every animation up front: growing the lists while the document is loaded would hold the
  // old and the new storage at once, at start-up's peak.
  KeptMotionFiles().reserve(KeptMotionFiles().size() + kAnimationCount);
  KeptActions().reserve(KeptActions().size() + kAnimationCount);
  const std::string listPath = folder + "Animation List.ini";
  IniDocument document;
  document.LoadPath(listPath.c_str());
  for (int i = 0; i < kAnimationCount; ++i) {
    const std::string name = std::to_string(i);
    AnimationTableEntry& entry = table.entries[i];
    const IniSection* section = document.FindSection(name);
    if (!section) {
      entry = table.entries[0];  // shares entry 0's action
      continue;
    }
    const std::string* animation = section->Find("Animation");
    LoadedMotionFile loaded{folder + (animation ? *animation : std::string()) + ".zoanim", nullptr};
    loaded.file = std::make_unique<MotionFile>(loaded.path);
    const MotionFile& motion = *loaded.file;
    KeptMotionFiles().push_back(std::move(loaded));

    KeptActions().push_back(std::make_unique<ActionData>());
    ActionData* action = KeptActions().back().get();
    *action = ActionData{};
    entry.action = action;

    auto int64 = [](const std::string& text) { return ParseInt64(text); };
    const std::int64_t model = Convert<std::int64_t>(listPath, *section, name, "Model", 0, int64);
    action->node = FindNode(static_cast<std::int32_t>(static_cast<std::uint32_t>(model)));
    action->motion = motion.motion();
    entry.nodeCount = static_cast<std::uint8_t>(motion.nodeCount());

    const std::int64_t property = Convert<std::int64_t>(listPath, *section, name, "Property", 0, int64);
    std::int8_t stored = static_cast<std::int8_t>(static_cast<std::uint8_t>(property));
    if (stored >= 5) --stored;  // list values from 5 up are stored one lower
    entry.property = stored;

    const std::int64_t next = Convert<std::int64_t>(listPath, *section, name, "NextAnimation", 0, int64);
    entry.nextAnimation = static_cast<std::uint16_t>(next);

    auto real = [](const std::string& text) { return ParseFloat(text); };
    entry.transitionSpeed = Convert<float>(listPath, *section, name, "TransitionSpeed", 0.0f, real);
    entry.animationSpeed = Convert<float>(listPath, *section, name, "AnimationSpeed", 0.0f, real);
  }
}

const std::vector<LoadedMotionFile>& LoadedMotionFiles() { return KeptMotionFiles(); }

void ResetAnimationStateForTests() {
  std::memset(&CharacterAnimationTable, 0, sizeof CharacterAnimationTable);
  std::memset(&MetalAnimationTable, 0, sizeof MetalAnimationTable);
  KeptActions().clear();
  KeptMotionFiles().clear();
}

void ResetAssetStateForTests() {
  ResetAnimationStateForTests();
  ResetModelStateForTests();
}
