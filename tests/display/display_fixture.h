// Shared set-up of the display tests: a reset simulated host with the display hooks jumped to, node
// hierarchies registered in the node index map, and an animation table whose entries are told apart
// by their actions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "assets/model_registry.h"
#include "assets/scene_records.h"
#include "display/afterimage.h"
#include "display/animation_table_patch.h"
#include "display/character_display.h"
#include "display/model_draw.h"
#include "host/jiggle_record.h"
#include "host/player_records.h"
#include "host/task_records.h"
#include "jiggle/jiggle_instance.h"
#include "selection/selection.h"
#include "simhost/sim_host.h"

namespace display_test {

inline void SetMetal(bool on) { *sim::At<std::uint8_t>(host_data::kMetalVariantFlag) = on ? 1 : 0; }

// A node of a test hierarchy: its own model block, registered under its index.
inline ModelNode* AddNode(std::int32_t index, ModelNode* parent = nullptr, float y = 0.0f) {
  auto* node = reinterpret_cast<ModelNode*>(sim::HostAlloc(sizeof(ModelNode)));
  node->model = sim::HostAlloc(sizeof(ChunkModel));
  node->position[1] = y;
  node->scale[0] = node->scale[1] = node->scale[2] = 1.0f;
  if (parent) {
    ModelNode** link = &parent->child;
    while (*link) link = &(*link)->sibling;
    *link = node;
  }
  NodeIndexMap[index] = node;
  return node;
}

inline ActionData* MakeAction(ModelNode* root) {
  auto* action = reinterpret_cast<ActionData*>(sim::HostAlloc(sizeof(ActionData)));
  action->node = root;
  return action;
}

struct Character {
  HostTask* task;
  EntityData* entity;
  PlayerData* player;
  AnimationTable* table;
  ActionData* actions[kAnimationCount];  // entry n draws actions[n]
};

// Player p with a table whose every entry has its own action over the hierarchy below root.
inline Character MakeCharacter(int p, ModelNode* root) {
  Character c{};
  sim::FakePlayer& f = sim::State().players[p];
  c.task = reinterpret_cast<HostTask*>(f.characterTask);
  c.entity = reinterpret_cast<EntityData*>(f.entity);
  c.player = reinterpret_cast<PlayerData*>(f.playerData);
  c.table = reinterpret_cast<AnimationTable*>(sim::HostAlloc(sizeof(AnimationTable)));
  for (int n = 0; n < kAnimationCount; ++n) {
    c.actions[n] = MakeAction(root);
    c.table->entries[n].action = c.actions[n];
  }
  c.player->animationTable = c.table->entries;
  c.player->frame = 3.5f;
  return c;
}

// The actions handed to the motion draw, in order.
inline std::vector<std::uint32_t> DrawnActions() {
  std::vector<std::uint32_t> actions;
  for (const sim::HostCall& call : sim::CallsTo(0x4053D0)) actions.push_back(call.args.at(0));
  return actions;
}

inline void ExpectCallKept(const sim::CallCheck& check) {
  EXPECT_TRUE(check.espKept) << check.Describe();
  EXPECT_TRUE(check.calleeSavedKept) << check.Describe();
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim::Reset());
    ResetDisplayStateForTests();
    NodeIndexMap.clear();
    for (JiggleRecord*& record : JiggleRecordTable) record = nullptr;
    OutfitId = 0;
    CharacterSet = 0;
    sim::WriteJump(host_code::kCharacterDisplay, reinterpret_cast<const void*>(&CharacterDisplayHook));
    sim::WriteJump(host_code::kAfterimageSpawn, reinterpret_cast<const void*>(&AfterimageSpawnHook));
    sim::WriteJump(host_code::kAnimationTableStore, reinterpret_cast<const void*>(&AnimationTablePatch));
  }
  void TearDown() override {
    NodeIndexMap.clear();
    for (JiggleRecord*& record : JiggleRecordTable) record = nullptr;
    OutfitId = 0;
    CharacterSet = 0;
  }

  // Runs the display hook for a character as the host does and checks the calling convention.
  void Display(const Character& c) {
    const int depth = sim::MatrixDepth();
    ExpectCallKept(sim::CallHost(host_code::kCharacterDisplay, sim::Word(c.task)));
    EXPECT_EQ(sim::MatrixDepth(), depth);
    EXPECT_EQ(*sim::At<std::uint32_t>(host_data::kNodeCallbackSlot), 0u);
  }
};

}  // namespace display_test
