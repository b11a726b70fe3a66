// A character for whole runs of the jiggle task hook: every main and chest node of the three character
// sets with parts whose vertices lie in every box, region and segment of the built-in jiggle and on
// their bounds, and a loop that moves the anchors frame by frame as a script says.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "assets/model_registry.h"
#include "entry/module_state.h"
#include "host/host.h"
#include "host/jiggle_record.h"
#include "host/patch.h"
#include "host/player_records.h"
#include "jiggle/jiggle_task.h"
#include "jiggle_fixture.h"
#include "selection/selection.h"
#include "simhost/sim_host.h"

namespace jiggle_scene {

using jiggle_test::ChunkSpec;
using jiggle_test::NodePart;
using jiggle_test::Vec3;

inline std::vector<Vec3> Grid(const std::vector<float>& xs, const std::vector<float>& ys, const std::vector<float>& zs) {
  std::vector<Vec3> points;
  for (float x : xs)
    for (float y : ys)
      for (float z : zs) points.push_back({x, y, z});
  return points;
}

// Every chest bound and a value on each side of it.
inline std::vector<Vec3> ChestPoints() {
  return Grid({-0.7f, -0.6f, -0.5f, 0.0f, 0.6f, 0.69999999f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f},
              {-0.5f, 0.0f, 0.24f, 0.3f, 0.30000001f, 0.4f, 0.5f, 0.6f, 0.65f, 0.69999999f, 0.7f, 2.0f, 5.0f, 5.5f},
              {-1.6f, -1.5f, -1.0f, -0.60000002f, -0.2f, 0.0f, 0.1f, 0.2f, 0.6f, 1.0f, 1.5f});
}

// Every region bound and joint of both chain types, and points past each.
inline std::vector<Vec3> ChainPoints() {
  return Grid({0.5f, -0.05f, -0.1f, -0.2f, -1.0f, -1.2f, -1.5f, -1.6f, -1.8f, -2.0f, -2.2f, -2.3f, -2.5f, -2.8f, -3.0f,
               -3.5f, -4.0f, -6.0f, -7.0f},
              {-0.3f, 0.2f},
              {-3.2f, -2.3f, -1.6f, -1.5f, -1.2f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.2f, 1.5f, 1.6f, 2.0f, 2.3f, 3.2f});
}

// Splits points over chunks of the three vertex layouts, as chest parts may mix them.
inline std::vector<std::uint32_t> MixedList(const std::vector<Vec3>& points) {
  const std::size_t third = points.size() / 3;
  const std::vector<Vec3> a(points.begin(), points.begin() + third), b(points.begin() + third, points.begin() + 2 * third),
      c(points.begin() + 2 * third, points.end());
  return jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexNormal, a}, ChunkSpec{kChunkTypeVertexWord, b},
                                  ChunkSpec{kChunkTypeVertexWide, c}});
}

// How far the anchors travel in one frame, and whether the host forces the chest.
struct FrameInput {
  float mainTravel;
  float chestTravel;
  bool forceChest;
};

inline constexpr std::int8_t kPlayer = 2;
inline constexpr float kStart[3] = {1.0f, 0.5f, -2.0f};

class JiggleScene : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim::Reset());
    ResetModuleStateForTests();
    PatchJump(host_code::kJiggleTask,
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(reinterpret_cast<const void*>(&JiggleTaskHook))));
    std::memcpy(PlayerEntity(kPlayer)->position, kStart, sizeof kStart);
    for (const JiggleNodeSet& set : kJiggleNodeSets) {
      AddParent(set.mainNode, jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexNormal, ChainPoints()}}), {});
      AddParent(set.chestNode, MixedList(ChestPoints()), MixedList(ChestPoints()));
    }
  }
  void TearDown() override { ResetModuleStateForTests(); }

  // Sets up one character of the set with the chest on, calls onFrame(-1, record) after the set-up and
  // onFrame(frame, record) after each frame whose anchors moved as input(frame) says, then deletes it.
  template <typename Input, typename OnFrame>
  void Run(std::int8_t characterSet, int frames, Input&& input, OnFrame&& onFrame) {
    CharacterSet = characterSet;
    ChestJiggleEnabled = true;
    std::srand(20261221);
    auto* task = reinterpret_cast<HostTask*>(sim::MakeJiggleTask(kPlayer));
    sim::CallHost(host_code::kJiggleTask, sim::Word(task));
    auto& record = *static_cast<JiggleRecord*>(task->extra);
    EXPECT_NE(record.mainJiggle, nullptr);
    EXPECT_NE(record.chestJiggle, nullptr);
    EXPECT_NE(record.chestInnerJiggle, nullptr);
    onFrame(-1, static_cast<const JiggleRecord&>(record));
    float main[3], chest[3];
    std::memcpy(main, kStart, sizeof main);
    std::memcpy(chest, kStart, sizeof chest);
    for (int frame = 0; frame < frames; ++frame) {
      const FrameInput in = input(frame);
      main[0] += in.mainTravel;
      chest[2] -= in.chestTravel;
      std::memcpy(record.mainAnchor, main, sizeof main);
      std::memcpy(record.chestAnchor, chest, sizeof chest);
      const std::uint32_t flags = in.forceChest ? kPlayerFlagChestExcite : 0;
      std::memcpy(PlayerFlagsRecord(kPlayer) + kPlayerFlagsOffset, &flags, sizeof flags);
      sim::CallHost(host_code::kJiggleTask, sim::Word(task));
      onFrame(frame, static_cast<const JiggleRecord&>(record));
    }
    JiggleTaskDelete(task);
  }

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

 private:
  std::vector<std::unique_ptr<NodePart>> parts_;
};

inline const std::uint32_t* RestList(const JiggleInstance& j) {
  return static_cast<const ChunkModel*>(j.sourceNode->model)->vertexChunks;
}
inline const std::uint32_t* OutputList(const JiggleInstance& j) {
  return static_cast<const ChunkModel*>(j.copyNode->model)->vertexChunks;
}

// The word index of every vertex position of a list, chunk by chunk.
inline std::vector<std::size_t> PositionWords(const std::uint32_t* list) {
  std::vector<std::size_t> words;
  for (std::size_t w = 0; list[w] != kChunkListEnd; w += 1 + (list[w] >> 16)) {
    const std::uint32_t size = list[w] >> 16, stride = jiggle_test::VertexWordsOf(list[w] & 0xFF);
    for (std::size_t v = w + 2; v + 3 <= w + 1 + size; v += stride) words.push_back(v);
  }
  return words;
}

}  // namespace jiggle_scene
