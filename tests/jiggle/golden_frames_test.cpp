// The golden run: several hundred frames of every jiggle type through the task hook, over parts whose
// vertices lie in every box, region and segment (and on their bounds), with the anchors run, stopped,
// sprinted and the chest forced. The bytes of every frame are set against digests recorded from the
// module before its constants became tunable, so no tuning left out may change a single bit: not with
// config.ini's tuning sections absent, nor present and empty, nor with every key written out at the
// value config.ini documents as its default.
//
// Regenerating the digests (only for a deliberate change of the jiggle's output):
//   KEL_JIGGLE_GOLDEN_OUT=digests.txt build/linux/tests/jiggle_tests --gtest_filter='GoldenFrames.*'
//   KEL_JIGGLE_GOLDEN_OUT=digests.txt build/linux/tests/jiggle_x87_tests --gtest_filter='GoldenFrames.*'
//   KEL_JIGGLE_GOLDEN_OUT=digests.txt build/linux-sanitize/tests/jiggle_x87_tests --gtest_filter='GoldenFrames.*'
// and paste the lines into golden_frames.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "golden_frames.h"
#include "ini/ini.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/jiggle_tuning.h"
#include "jiggle/jiggle_update.h"
#include "jiggle_scene.h"

namespace golden {

using jiggle_scene::FrameInput;

constexpr int kFrames = 400;

// A run, a stop, a sprint, a stop with the chest forced, and a walk whose speed swings through every
// threshold.
FrameInput InputAt(int frame) {
  if (frame < 60) return {2.4f, 0.05f, false};          // run: the medium speed of both sets
  if (frame < 100) return {0.0f, 0.0f, false};          // stop: free decay
  if (frame < 150) return {4.0f, 0.3f, false};          // sprint: the fast kick
  if (frame < 200) return {0.0f, 0.0f, frame >= 170};   // stop, then the chest forced
  if (frame < 230) return {0.0f, 0.0f, false};
  const float swing = static_cast<float>((frame * 37) % 100) / 100.0f;
  return {4.5f * swing, 0.02f + 0.2f * swing, false};
}

void Append(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

std::size_t ListBytes(const std::uint32_t* list) {
  std::size_t words = 0;
  while (list[words] != kChunkListEnd) words += 1 + (list[words] >> 16);
  return 4 * (words + 1);
}

// The largest change of a position against the rest list.
float LargestMove(const JiggleInstance& j) {
  float largest = 0;
  const std::uint32_t *rest = jiggle_scene::RestList(j), *out = jiggle_scene::OutputList(j);
  for (std::size_t v : jiggle_scene::PositionWords(rest))
    for (std::size_t k = 0; k < 3; ++k) {
      float a, b;
      std::memcpy(&a, rest + v + k, 4);
      std::memcpy(&b, out + v + k, 4);
      largest = std::max(largest, std::fabs(a - b));
    }
  return largest;
}

class GoldenFrames : public jiggle_scene::JiggleScene {
 protected:
  // Each frame's state and whole copied vertex list of every instance, in the order main, chest, inner
  // chest.
  std::vector<std::uint8_t> Run(std::int8_t characterSet) {
    std::vector<std::uint8_t> bytes;
    std::map<std::int8_t, float> moved;
    JiggleScene::Run(characterSet, kFrames, InputAt, [&](int frame, const JiggleRecord& record) {
      if (frame < 0) return;
      for (const JiggleInstance* j : {record.mainJiggle, record.chestJiggle, record.chestInnerJiggle}) {
        if (j == nullptr) continue;
        Append(bytes, &j->amplitude, sizeof j->amplitude);
        Append(bytes, &j->parameter, sizeof j->parameter);
        Append(bytes, &j->phase, sizeof j->phase);
        Append(bytes, jiggle_scene::OutputList(*j), ListBytes(jiggle_scene::RestList(*j)));
        moved[j->type] = std::max(moved[j->type], LargestMove(*j));
      }
    });
    // A run in which a part stands still would prove little.
    for (const auto& [type, distance] : moved) EXPECT_GT(distance, 0.05f) << "type " << int{type} << " hardly moved";
    EXPECT_EQ(moved.size(), 3u);
    return bytes;
  }
};

// FNV-1a over the frames, read off after every kDigestFrames frames.
std::vector<std::uint64_t> Digests(const std::vector<std::uint8_t>& bytes) {
  const std::size_t perFrame = bytes.size() / kFrames;
  std::vector<std::uint64_t> out;
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    if ((i + 1) % (perFrame * kDigestFrames) == 0) out.push_back(hash);
  }
  return out;
}

// The x87 loops keep intermediate values wider than float wherever the compiler keeps them in
// registers, and that depends on optimisation: an unoptimised build (the sanitizer run) gives other
// bits, as it always has, and has digests of its own. The vector loops round every step to float.
#ifdef __OPTIMIZE__
constexpr const char* kX87Name = "X87";
#else
constexpr const char* kX87Name = "X87_O0";
#endif

std::string LoopsName() { return JiggleVectorLoopsAllowedForTests() ? "VECTOR" : kX87Name; }

const std::vector<std::uint64_t>& Expected(std::int8_t set) {
  static const std::map<std::string, std::vector<std::uint64_t>> table = {
      {"VECTOR 0", {KEL_GOLDEN_VECTOR_SET0}}, {"VECTOR 1", {KEL_GOLDEN_VECTOR_SET1}},
      {"X87 0", {KEL_GOLDEN_X87_SET0}},       {"X87 1", {KEL_GOLDEN_X87_SET1}},
      {"X87_O0 0", {KEL_GOLDEN_X87_O0_SET0}}, {"X87_O0 1", {KEL_GOLDEN_X87_O0_SET1}}};
  return table.at(LoopsName() + " " + std::to_string(set));
}

void WriteDigests(std::int8_t set, const std::vector<std::uint64_t>& digests) {
  const char* path = std::getenv("KEL_JIGGLE_GOLDEN_OUT");
  if (path == nullptr) return;
  std::FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  std::fprintf(f, "#define KEL_GOLDEN_%s_SET%d", LoopsName().c_str(), set);
  for (std::size_t i = 0; i < digests.size(); ++i)
    std::fprintf(f, "%s0x%016llxull", i == 0 ? " \\\n    " : i % 4 == 0 ? ", \\\n    " : ", ",
                 static_cast<unsigned long long>(digests[i]));
  std::fprintf(f, "\n");
  std::fclose(f);
}

// The first block of kDigestFrames frames whose digest differs, or -1.
int FirstDifferentBlock(const std::vector<std::uint64_t>& actual, const std::vector<std::uint64_t>& expected) {
  for (std::size_t i = 0; i < actual.size() || i < expected.size(); ++i)
    if (i >= actual.size() || i >= expected.size() || actual[i] != expected[i]) return static_cast<int>(i);
  return -1;
}

// The tuning config.ini gives, put in force as start-up does.
void ApplyConfig(const std::string& text) {
  IniDocument config;
  config.LoadText(text);
  const JiggleTuningRead read = ReadJiggleTuning(config);
  for (const JiggleTuningDiagnostic& d : read.diagnostics) ADD_FAILURE() << d.section << " " << d.key << ": " << d.reason;
  SetJiggleTuning(read.tuning);
}

std::string EveryKeyAtItsDefault() {
  std::string text = "Outfit=Normal\n";
  std::string section;
  for (const JiggleTuningEntry& e : DescribeJiggleTuning(BuiltInJiggleTuning())) {
    if (e.section != section) text += "[" + (section = e.section) + "]\n";
    text += e.key + "=" + e.value + "\n";
  }
  return text;
}

std::size_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(ia - a.begin());
}

// Types 18, 13 and 14 (character set 0) and 19, 13 and 14 (set 1).
TEST_F(GoldenFrames, BuiltInJiggleAsBefore) {
  const std::string configs[] = {
      "Outfit=Normal\nEnableChestJiggle=true\n",
      "EnableChestJiggle=true\n[ChestJiggle]\n[InnerChestJiggle]\n[MainJiggle]\n[MainJiggleDravik]\n",
      EveryKeyAtItsDefault(),
  };
  for (std::int8_t set : {std::int8_t{0}, std::int8_t{1}}) {
    std::vector<std::uint8_t> first;
    for (const std::string& config : configs) {
      SCOPED_TRACE(LoopsName() + " loops, character set " + std::to_string(set) + ", config.ini:\n" + config);
      ApplyConfig(config);
      const std::vector<std::uint8_t> frames = Run(set);
      if (first.empty()) {
        first = frames;
        const std::vector<std::uint64_t> digests = Digests(frames);
        WriteDigests(set, digests);
        const int block = FirstDifferentBlock(digests, Expected(set));
        EXPECT_EQ(block, -1) << "frames from " << block * kDigestFrames << " differ from the golden run";
      } else {
        ASSERT_EQ(frames.size(), first.size());
        const std::size_t at = FirstDifference(frames, first);
        EXPECT_EQ(at, frames.size()) << "differs from the run without tuning sections in frame " << at / (frames.size() / kFrames);
      }
    }
  }
}

}  // namespace golden
