// The golden run: several hundred frames of every jiggle type through the task hook, over parts whose
// vertices lie in every box, region and segment (and on their bounds), with the anchors run, stopped,
// sprinted and the chest forced. The bytes of every frame are set against digests recorded from the
// module before its constants became tunable, so no tuning left out may change a single bit.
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
#include <memory>
#include <string>
#include <vector>

#include "assets/model_registry.h"
#include "entry/module_state.h"
#include "golden_frames.h"
#include "host/host.h"
#include "host/patch.h"
#include "host/player_records.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/jiggle_task.h"
#include "jiggle/jiggle_update.h"
#include "jiggle_fixture.h"
#include "selection/selection.h"
#include "simhost/sim_host.h"

namespace golden {

using jiggle_test::ChunkSpec;
using jiggle_test::NodePart;
using jiggle_test::Vec3;

constexpr std::int8_t kPlayer = 2;
constexpr float kStart[3] = {1.0f, 0.5f, -2.0f};

std::uint32_t AddressOf(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

std::vector<Vec3> Grid(const std::vector<float>& xs, const std::vector<float>& ys, const std::vector<float>& zs) {
  std::vector<Vec3> points;
  for (float x : xs)
    for (float y : ys)
      for (float z : zs) points.push_back({x, y, z});
  return points;
}

// Every chest bound and a value on each side of it.
std::vector<Vec3> ChestPoints() {
  return Grid({-0.7f, -0.6f, -0.5f, 0.0f, 0.6f, 0.69999999f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f},
              {-0.5f, 0.0f, 0.24f, 0.3f, 0.30000001f, 0.4f, 0.5f, 0.6f, 0.65f, 0.69999999f, 0.7f, 2.0f, 5.0f, 5.5f},
              {-1.6f, -1.5f, -1.0f, -0.60000002f, -0.2f, 0.0f, 0.1f, 0.2f, 0.6f, 1.0f, 1.5f});
}

// Every region bound and joint of both chain types, and points past each.
std::vector<Vec3> ChainPoints() {
  return Grid({0.5f, -0.05f, -0.1f, -0.2f, -1.0f, -1.2f, -1.5f, -1.6f, -1.8f, -2.0f, -2.2f, -2.3f, -2.5f, -2.8f, -3.0f,
               -3.5f, -4.0f, -6.0f, -7.0f},
              {-0.3f, 0.2f},
              {-3.2f, -2.3f, -1.6f, -1.5f, -1.2f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.2f, 1.5f, 1.6f, 2.0f, 2.3f, 3.2f});
}

// Splits points over chunks of the three vertex layouts, as chest parts may mix them.
std::vector<std::uint32_t> MixedList(const std::vector<Vec3>& points) {
  const std::size_t third = points.size() / 3;
  const std::vector<Vec3> a(points.begin(), points.begin() + third), b(points.begin() + third, points.begin() + 2 * third),
      c(points.begin() + 2 * third, points.end());
  return jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexNormal, a}, ChunkSpec{kChunkTypeVertexWord, b},
                                  ChunkSpec{kChunkTypeVertexWide, c}});
}

// The anchors' travel per frame: a run, a stop, a sprint, a walk that speeds up and slows down, and a
// stretch where the host forces the chest.
struct FrameInput {
  float mainTravel;
  float chestTravel;
  bool forceChest;
};

constexpr int kFrames = 400;

FrameInput InputAt(int frame) {
  if (frame < 60) return {2.4f, 0.05f, false};          // run: the medium speed of both sets
  if (frame < 100) return {0.0f, 0.0f, false};          // stop: free decay
  if (frame < 150) return {4.0f, 0.3f, false};          // sprint: the fast kick
  if (frame < 200) return {0.0f, 0.0f, frame >= 170};   // stop, then the chest forced
  if (frame < 230) return {0.0f, 0.0f, false};
  // A walk whose speed swings through every threshold.
  const float swing = static_cast<float>((frame * 37) % 100) / 100.0f;
  return {4.5f * swing, 0.02f + 0.2f * swing, false};
}

class GoldenFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim::Reset());
    ResetModuleStateForTests();
    PatchJump(host_code::kJiggleTask, AddressOf(reinterpret_cast<const void*>(&JiggleTaskHook)));
    std::memcpy(PlayerEntity(kPlayer)->position, kStart, sizeof kStart);
    for (const JiggleNodeSet& set : kJiggleNodeSets) {
      AddParent(set.mainNode, jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexNormal, ChainPoints()}}), {});
      AddParent(set.chestNode, MixedList(ChestPoints()), MixedList(ChestPoints()));
    }
  }
  void TearDown() override { ResetModuleStateForTests(); }

  // A parent node whose child (and, for the chest, the child's child) carries the given list.
  void AddParent(std::int32_t index, std::vector<std::uint32_t> child, std::vector<std::uint32_t> grandchild) {
    auto top = std::make_unique<NodePart>(jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexNormal, {{0, 0, 0}}}}));
    auto first = std::make_unique<NodePart>(std::move(child));
    top->node.child = &first->node;
    if (!grandchild.empty()) {
      auto second = std::make_unique<NodePart>(std::move(grandchild));
      first->node.child = &second->node;
      parts_.push_back(std::move(second));
    }
    NodeIndexMap[index] = &top->node;
    parts_.push_back(std::move(top));
    parts_.push_back(std::move(first));
  }

  // The frames of one character set with the chest on: each frame's state and whole copied vertex list
  // of every instance, in the order main, chest, inner chest.
  std::vector<std::uint8_t> Run(std::int8_t characterSet) {
    CharacterSet = characterSet;
    ChestJiggleEnabled = true;
    std::srand(20261221);
    auto* task = reinterpret_cast<HostTask*>(sim::MakeJiggleTask(kPlayer));
    sim::CallHost(host_code::kJiggleTask, sim::Word(task));
    auto& record = *static_cast<JiggleRecord*>(task->extra);
    EXPECT_NE(record.mainJiggle, nullptr);
    EXPECT_NE(record.chestJiggle, nullptr);
    EXPECT_NE(record.chestInnerJiggle, nullptr);

    std::vector<std::uint8_t> bytes;
    std::map<std::int8_t, float> moved;
    float main[3], chest[3];
    std::memcpy(main, kStart, sizeof main);
    std::memcpy(chest, kStart, sizeof chest);
    for (int frame = 0; frame < kFrames; ++frame) {
      const FrameInput in = InputAt(frame);
      main[0] += in.mainTravel;
      chest[2] -= in.chestTravel;
      std::memcpy(record.mainAnchor, main, sizeof main);
      std::memcpy(record.chestAnchor, chest, sizeof chest);
      const std::uint32_t flags = in.forceChest ? kPlayerFlagChestExcite : 0;
      std::memcpy(PlayerFlagsRecord(kPlayer) + kPlayerFlagsOffset, &flags, sizeof flags);
      sim::CallHost(host_code::kJiggleTask, sim::Word(task));
      for (const JiggleInstance* j : {record.mainJiggle, record.chestJiggle, record.chestInnerJiggle}) {
        if (j == nullptr) continue;
        Append(bytes, &j->amplitude, sizeof j->amplitude);
        Append(bytes, &j->parameter, sizeof j->parameter);
        Append(bytes, &j->phase, sizeof j->phase);
        const auto* list = static_cast<const ChunkModel*>(j->copyNode->model)->vertexChunks;
        const auto* rest = static_cast<const ChunkModel*>(j->sourceNode->model)->vertexChunks;
        Append(bytes, list, ListBytes(rest));
        moved[j->type] = std::max(moved[j->type], LargestMove(rest, list));
      }
    }
    JiggleTaskDelete(task);
    // A run in which a part stands still would prove little.
    for (const auto& [type, distance] : moved) EXPECT_GT(distance, 0.05f) << "type " << int{type} << " hardly moved";
    EXPECT_EQ(moved.size(), 3u);
    return bytes;
  }

  // The largest change of a position word against the rest list (both lists have the same layout).
  static float LargestMove(const std::uint32_t* rest, const std::uint32_t* out) {
    float largest = 0;
    for (std::size_t w = 0; rest[w] != kChunkListEnd; w += 1 + (rest[w] >> 16)) {
      const std::uint32_t words = rest[w] >> 16, stride = jiggle_test::VertexWordsOf(rest[w] & 0xFF);
      for (std::size_t v = w + 2; v + 3 <= w + 1 + words; v += stride)
        for (int k = 0; k < 3; ++k) {
          float a, b;
          std::memcpy(&a, rest + v + k, 4);
          std::memcpy(&b, out + v + k, 4);
          largest = std::max(largest, std::fabs(a - b));
        }
    }
    return largest;
  }

  static void Append(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  static std::size_t ListBytes(const std::uint32_t* list) {
    std::size_t words = 0;
    while (list[words] != kChunkListEnd) words += 1 + (list[words] >> 16);
    return 4 * (words + 1);
  }

 private:
  std::vector<std::unique_ptr<NodePart>> parts_;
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

// Types 18, 13 and 14 (character set 0) and 19, 13 and 14 (set 1).
TEST_F(GoldenFrames, BuiltInJiggleAsBefore) {
  for (std::int8_t set : {std::int8_t{0}, std::int8_t{1}}) {
    SCOPED_TRACE(LoopsName() + " loops, character set " + std::to_string(set));
    const std::vector<std::uint64_t> digests = Digests(Run(set));
    WriteDigests(set, digests);
    const int block = FirstDifferentBlock(digests, Expected(set));
    EXPECT_EQ(block, -1) << "frames from " << block * kDigestFrames << " differ from the golden run";
  }
}

}  // namespace golden
