#include "assets/animation_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "assets/asset_state.h"
#include "assets/model_registry.h"
#include "ini/ini.h"
#include "ini/startup_error.h"

AnimationTable CharacterAnimationTable = {};
AnimationTable MetalAnimationTable = {};

namespace {

// Made on first use and destroyed whole on release: an empty deque already holds memory, so emptying
// one in place would keep it, and swapping in a new one would need memory on an exhausted heap.
std::optional<std::deque<LoadedMotionFile>> keptMotionFiles;
std::deque<LoadedMotionFile>& KeptMotionFiles() {
  if (!keptMotionFiles) keptMotionFiles.emplace();
  return *keptMotionFiles;
}

// The tables point into it: a deque keeps every action where it was made, a few blocks for all.
std::optional<std::deque<ActionData>> keptActions;
std::deque<ActionData>& KeptActions() {
  if (!keptActions) keptActions.emplace();
  return *keptActions;
}

// The keys an animation's section is read for, in the order the entry is filled.
enum ListKey { kKeyAnimation, kKeyModel, kKeyProperty, kKeyNextAnimation, kKeyTransitionSpeed, kKeyAnimationSpeed,
               kListKeyCount };
constexpr const char* kListKeyNames[kListKeyCount] = {"Animation",     "Model",          "Property",
                                                      "NextAnimation", "TransitionSpeed", "AnimationSpeed"};

// What the entries need of the list, taken straight from its lines: a document of the whole list
// costs several times its text in strings and records, and the motion files that follow would
// otherwise load beside it, at start-up's peak. One block holds the values' bytes, each followed by
// a zero byte (a value never holds one: a zero byte ends its line), so a value converts in place.
// The lines are read with the document's rules, so a section or key given twice ends as the
// document would have it: a later value replaces an earlier one. A list that cannot be opened
// leaves every animation absent, as an empty document did.
struct ListText {
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;
  struct Slice {
    std::uint32_t offset = 0;
    std::uint32_t length = kAbsent;
  };
  // The values' bytes: a block grown by doubling and cut to its size once the list is read (a
  // string's append and push per value cost about as much as the rest of reading the value).
  struct Bytes {
    std::unique_ptr<char[]> block;
    std::size_t size = 0;
    std::size_t capacity = 0;
    const char* data() const { return block.get(); }
    void Append(std::string_view value) {
      if (capacity - size <= value.size()) Reserve(std::max(2 * capacity, size + value.size() + 1));
      if (!value.empty()) std::memcpy(block.get() + size, value.data(), value.size());  // a key alone has no data
      block[size + value.size()] = '\0';
      size += value.size() + 1;
    }
    void Reserve(std::size_t bytes) {
      std::unique_ptr<char[]> grown(new char[bytes]);
      if (size != 0) std::memcpy(grown.get(), block.get(), size);
      block = std::move(grown);
      capacity = bytes;
    }
  } bytes;
  bool present[kAnimationCount] = {};
  Slice values[kAnimationCount][kListKeyCount];
  int current = -1;  // the animation whose section the lines are in, or -1 for any other section
};

// The animation a section name stands for: exactly the decimal text of a number below
// kAnimationCount, as the entry's section is named ("7", not "07" or "+7"); else -1.
int AnimationOfSection(std::string_view name) {
  if (name.empty() || name.size() > 3 || (name.size() > 1 && name[0] == '0')) return -1;
  int number = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number < kAnimationCount ? number : -1;
}

// Which of the six keys this is, or -1; each name has a length of its own.
int ListKeyOf(std::string_view key) {
  switch (key.size()) {
    case 5: return key == kListKeyNames[kKeyModel] ? kKeyModel : -1;
    case 8: return key == kListKeyNames[kKeyProperty] ? kKeyProperty : -1;
    case 9: return key == kListKeyNames[kKeyAnimation] ? kKeyAnimation : -1;
    case 13: return key == kListKeyNames[kKeyNextAnimation] ? kKeyNextAnimation : -1;
    case 14: return key == kListKeyNames[kKeyAnimationSpeed] ? kKeyAnimationSpeed : -1;
    case 15: return key == kListKeyNames[kKeyTransitionSpeed] ? kKeyTransitionSpeed : -1;
    default: return -1;
  }
}

void ReadListText(const std::string& path, ListText& text) {
  const IniLineHandler handler{
      &text,
      [](void* context, std::string_view name) {
        auto& t = *static_cast<ListText*>(context);
        t.current = AnimationOfSection(name);
        if (t.current >= 0) t.present[t.current] = true;
      },
      [](void* context, std::string_view key, std::string_view value) {
        auto& t = *static_cast<ListText*>(context);
        if (t.current < 0) return;
        const int k = ListKeyOf(key);
        if (k < 0) return;
        t.values[t.current][k] = {static_cast<std::uint32_t>(t.bytes.size), static_cast<std::uint32_t>(value.size())};
        t.bytes.Append(value);
      }};
  ReadIniPath(path.c_str(), handler);
  if (text.bytes.capacity != text.bytes.size) text.bytes.Reserve(text.bytes.size);
}

// The key's value converted by `parse`, or `absent` when the section does not hold the key. A
// conversion error names the file, the section, the key and the value.
template <class T, class Parse>
T Convert(const std::string& file, const ListText& text, int animation, ListKey key, T absent, Parse parse) {
  const ListText::Slice slice = text.values[animation][key];
  if (slice.length == ListText::kAbsent) return absent;
  const char* value = text.bytes.data() + slice.offset;
  try {
    return parse(value);
  } catch (const std::exception&) {
    // The context text is made only for a failure: building it for each of a list's 700 values cost
    // as much as converting them. WithContext rethrows exactly as it would have for parse itself.
    return WithContext(file,
                       "section \"" + std::to_string(animation) + "\" key \"" + kListKeyNames[key] + "\" value \"" +
                           std::string(value, slice.length) + "\"",
                       []() -> T { throw; });
  }
}

}  // namespace

void LoadAnimationList(AnimationTable& table, const std::string& folder) {
  const std::string listPath = folder + "Animation List.ini";
  auto text = std::make_unique<ListText>();
  ReadListText(listPath, *text);
  for (int i = 0; i < kAnimationCount; ++i) {
    AnimationTableEntry& entry = table.entries[i];
    if (!text->present[i]) {
      entry = table.entries[0];  // shares entry 0's action
      continue;
    }
    const ListText::Slice animation = text->values[i][kKeyAnimation];
    const std::size_t nameLength = animation.length == ListText::kAbsent ? 0 : animation.length;
    std::string path;  // kept with the reader: exactly its length, without the slack of appending
    path.reserve(folder.size() + nameLength + 7);
    path.append(folder).append(text->bytes.data() + animation.offset, nameLength).append(".zoanim");
    const MotionFile& motion = KeptMotionFiles().emplace_back(std::move(path)).file;

    ActionData* action = &KeptActions().emplace_back();
    entry.action = action;

    auto int64 = [](const char* value) { return ParseInt64(value); };
    const std::int64_t model = Convert<std::int64_t>(listPath, *text, i, kKeyModel, 0, int64);
    action->node = FindNode(static_cast<std::int32_t>(static_cast<std::uint32_t>(model)));
    action->motion = motion.motion();
    entry.nodeCount = static_cast<std::uint8_t>(motion.nodeCount());

    const std::int64_t property = Convert<std::int64_t>(listPath, *text, i, kKeyProperty, 0, int64);
    std::int8_t stored = static_cast<std::int8_t>(static_cast<std::uint8_t>(property));
    if (stored >= 5) --stored;  // list values from 5 up are stored one lower
    entry.property = stored;

    const std::int64_t next = Convert<std::int64_t>(listPath, *text, i, kKeyNextAnimation, 0, int64);
    entry.nextAnimation = static_cast<std::uint16_t>(next);

    auto real = [](const char* value) { return ParseFloat(value); };
    entry.transitionSpeed = Convert<float>(listPath, *text, i, kKeyTransitionSpeed, 0.0f, real);
    entry.animationSpeed = Convert<float>(listPath, *text, i, kKeyAnimationSpeed, 0.0f, real);
  }
  // The list's motion files are read: the hooks need nothing of the readers' scratch memory.
  ReleaseMotionReaderScratch();
}

const std::deque<LoadedMotionFile>& LoadedMotionFiles() { return KeptMotionFiles(); }

void ReleaseAnimationState() {
  std::memset(&CharacterAnimationTable, 0, sizeof CharacterAnimationTable);
  std::memset(&MetalAnimationTable, 0, sizeof MetalAnimationTable);
  keptActions.reset();
  keptMotionFiles.reset();
  ReleaseMotionReaderScratch();
}

void ReleaseAssetState() {
  ReleaseAnimationState();
  ReleaseModelState();
}
