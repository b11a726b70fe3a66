// The jiggle task hook, called through the host address it is patched at: set-up per character set,
// excitation from the anchors, and the delete routine it installs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/model_registry.h"
#include "entry/module_state.h"
#include "host/host.h"
#include "host/patch.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/jiggle_task.h"
#include "jiggle_fixture.h"
#include "selection/selection.h"
#include "simhost/sim_host.h"

namespace {

using jiggle_test::ChunkSpec;
using jiggle_test::MakePart;
using jiggle_test::NodePart;

constexpr std::uint32_t kVectorLength = 0x787CC0;
constexpr std::int8_t kPlayer = 3;
constexpr float kPlayerPosition[3] = {0.0f, 2.0f, 3.0f};  // x 0: an anchor x of "move" is exactly that far

// Keeps the low 32 bits of a pointer, so the result is a callable address only in a build whose
// pointers are 32 bits wide.
std::uint32_t AddressOf(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// A listed node with its child and the child's child, each with a chunk model of its own.
struct NodeChain {
  // The nodes refer to each other by raw pointer while these members own the parts, so all three
  // must live as long as anything that walks the chain. Moving a NodeChain leaves the heap-held
  // parts where they are.
  std::unique_ptr<NodePart> top, child, grandchild;
};

// Runs the hook through its patched host address. Tasks from MakeTask are remembered for TearDown,
// and the node chains stay alive in the fixture because each instance keeps a pointer to its
// source node.
class JiggleTask : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim::Reset());
    ResetModuleStateForTests();
    PatchJump(host_code::kJiggleTask, AddressOf(reinterpret_cast<const void*>(&JiggleTaskHook)));
    std::memcpy(PlayerEntity(kPlayer)->position, kPlayerPosition, sizeof kPlayerPosition);
    // Main nodes 21, 86 and 414 belong to sets 0, 1 and 2, with chest nodes 2, 67 and 397 in the
    // same order; 420 is the chest node used when the metal flag is on.
    for (std::int32_t index : {21, 2, 86, 67, 414, 397, 420}) AddChain(index);
  }
  // Instances are released while their source nodes still exist, since chains_ is destroyed only
  // after this returns. Tasks a test has already deleted come round a second time here.
  void TearDown() override {
    for (HostTask* task : tasks_) JiggleTaskDelete(task);  // nulls are skipped: safe after a deletion
    ResetModuleStateForTests();
  }

  // Adding an index again frees the earlier chain, so no live instance may still refer to its
  // nodes.
  void AddChain(std::int32_t index) {
    NodeChain chain;
    chain.top = MakePart({ChunkSpec{kChunkTypeVertexNormal, {{0, 0, 0}}}});
    // Three vertices here and one in the grandchild let a vertex count tell which node an instance
    // was made from.
    chain.child = MakePart({ChunkSpec{kChunkTypeVertexNormal, {{-3, 0.2f, 0}, {-1.2f, 0, 0.5f}, {0.5f, 2, 0.5f}}}});
    chain.grandchild = MakePart({ChunkSpec{kChunkTypeVertexNormal, {{0.2f, 1, 1}}}});
    chain.top->node.child = &chain.child->node;
    chain.child->node.child = &chain.grandchild->node;
    NodeIndexMap[index] = &chain.top->node;
    // The raw pointers set above survive this move, because only the owning pointers change hands.
    chains_[index] = std::move(chain);
  }
  ModelNode* Child(std::int32_t index) { return &chains_.at(index).child->node; }
  ModelNode* Grandchild(std::int32_t index) { return &chains_.at(index).grandchild->node; }
  NodeChain& Chain(std::int32_t index) { return chains_.at(index); }

  HostTask* MakeTask(std::int8_t player = kPlayer) {
    auto* task = reinterpret_cast<HostTask*>(sim::MakeJiggleTask(player));
    tasks_.push_back(task);
    return task;
  }
  static JiggleRecord& Record(HostTask* task) { return *static_cast<JiggleRecord*>(task->extra); }

  // The first call on a task does the set-up and later ones update. Each call also checks that the
  // stack pointer and the callee-saved registers come back unchanged, as the host's calling
  // convention demands.
  static void Run(HostTask* task) {
    const sim::CallCheck check = sim::CallHost(host_code::kJiggleTask, sim::Word(task));
    EXPECT_TRUE(check.espKept && check.calleeSavedKept) << check.Describe();
  }
  // Calls whatever routine the task holds, so the set-up must have run first to install one.
  static void Delete(HostTask* task) {
    const sim::CallCheck check = sim::CallHost(AddressOf(reinterpret_cast<const void*>(task->deleteRoutine)), sim::Word(task));
    EXPECT_TRUE(check.espKept && check.calleeSavedKept) << check.Describe();
  }
  static void SetMetal(bool on) { *sim::At<std::uint8_t>(host_data::kMetalVariantFlag) = on ? 1 : 0; }

  // Set-up, then anchors moved by (dx, 0, 0) from the player's position.
  HostTask* SetUpAndMove(float mainMove, float chestMove) {
    // One call only, so the test's next Run is the first update and measures from the player's
    // position.
    HostTask* task = MakeTask();
    Run(task);
    JiggleRecord& r = Record(task);
    for (int i = 0; i < 3; ++i) {
      r.mainAnchor[i] = kPlayerPosition[i] + (i == 0 ? mainMove : 0.0f);
      r.chestAnchor[i] = kPlayerPosition[i] + (i == 0 ? chestMove : 0.0f);
    }
    return task;
  }

 private:
  std::map<std::int32_t, NodeChain> chains_;
  std::vector<HostTask*> tasks_;
};

// Compares floats exactly, with no tolerance: these vectors are copied, not computed.
void ExpectVector(const float* actual, const float* expected, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(actual[i], expected[i]) << what << "[" << i << "]";
}

// Each row gives the set and the two switches, then the nodes expected to be used. The metal rows
// have no main instance, whatever the set, and take their chest from node 420 instead of the set's
// own.
TEST_F(JiggleTask, SetUpTable) {
  struct Case {
    const char* name;
    std::int8_t set;
    bool metal;
    bool chest;
    std::int32_t mainNode;  // 0: no main instance
    std::int8_t mainType;
    std::int32_t chestNode;  // 0: no chest instances
  };
  const Case cases[] = {
      {"set 0", 0, false, false, 21, 18, 0},
      {"set 0 with chest", 0, false, true, 21, 18, 2},
      {"set 1", 1, false, false, 86, 19, 0},
      {"set 1 with chest", 1, false, true, 86, 19, 67},
      {"set 2 with chest", 2, false, true, 414, 18, 397},
      {"set 3", 3, false, true, 0, 0, 0},
      {"set -1", -1, false, true, 0, 0, 0},
      {"metal", 0, true, false, 0, 0, 0},
      {"metal with chest", 1, true, true, 0, 0, 420},
  };
  const float zero[3] = {0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharacterSet = c.set;
    ChestJiggleEnabled = c.chest;
    SetMetal(c.metal);
    sim::State().calls.clear();
    HostTask* task = MakeTask();
    task->deleteRoutine = reinterpret_cast<host::TaskRoutine>(0x12345678);  // replaced, whatever it held
    JiggleRecord& r = Record(task);
    Run(task);

    EXPECT_EQ(task->entity->state, 1);
    EXPECT_EQ(JiggleRecordTable[kPlayer], &r);
    EXPECT_EQ(reinterpret_cast<const void*>(task->deleteRoutine), reinterpret_cast<const void*>(&JiggleTaskDelete));
    EXPECT_TRUE(sim::State().calls.empty());  // the set-up calls no host routine

    if (c.mainNode != 0) {
      ASSERT_NE(r.mainJiggle, nullptr);
      EXPECT_EQ(r.mainJiggle->type, c.mainType);
      // The instance deforms the child of the listed node, not the listed node itself.
      EXPECT_EQ(r.mainJiggle->sourceNode, Child(c.mainNode));
      EXPECT_EQ(r.mainJiggle->amplitude, 0.4f);
      EXPECT_EQ(r.mainJiggle->parameter, 0);
      EXPECT_EQ(r.mainJiggle->phase, 0);
      EXPECT_EQ(r.mainJiggle->vertexCount, 3);
      ExpectVector(r.mainPrevious, kPlayerPosition, "mainPrevious");
    } else {
      EXPECT_EQ(r.mainJiggle, nullptr);
    }
    if (c.chestNode != 0) {
      ASSERT_NE(r.chestJiggle, nullptr);
      ASSERT_NE(r.chestInnerJiggle, nullptr);
      EXPECT_EQ(r.chestJiggle->type, 13);
      EXPECT_EQ(r.chestJiggle->sourceNode, Child(c.chestNode));
      EXPECT_EQ(r.chestInnerJiggle->type, 14);
      // The inner instance comes one level further down, from the child's child.
      EXPECT_EQ(r.chestInnerJiggle->sourceNode, Grandchild(c.chestNode));
      for (const JiggleInstance* j : {r.chestJiggle, r.chestInnerJiggle}) {
        EXPECT_EQ(j->amplitude, 0.4f);
        EXPECT_EQ(j->parameter, 12288);
        EXPECT_EQ(j->phase, 0);
      }
      ExpectVector(r.chestPrevious, kPlayerPosition, "chestPrevious");
    } else {
      EXPECT_EQ(r.chestJiggle, nullptr);
      EXPECT_EQ(r.chestInnerJiggle, nullptr);
      // Without a chest the set-up leaves this vector at zero; the player's position is copied in
      // only along with chest instances.
      ExpectVector(r.chestPrevious, zero, "chestPrevious");
    }

    // With nothing to update a later call only returns.
    if (c.mainNode == 0 && c.chestNode == 0) {
      Run(task);
      EXPECT_EQ(task->entity->state, 1);
      EXPECT_TRUE(sim::State().calls.empty());
    }

    // The record outlives the deletion, so r can still be read to see its pointers cleared.
    Delete(task);
    EXPECT_EQ(r.mainJiggle, nullptr);
    EXPECT_EQ(r.chestJiggle, nullptr);
    EXPECT_EQ(r.chestInnerJiggle, nullptr);
    EXPECT_EQ(JiggleRecordTable[kPlayer], nullptr);
  }
}

// A listed node that is missing, or lacks what the set-up walks to, gives no instance; the others stay.
TEST_F(JiggleTask, SetUpSkipsMissingNodes) {
  struct Case {
    const char* name;
    // Applied after the chains are rebuilt and before the set-up, which is when the nodes are
    // looked up.
    void (*fault)(NodeChain& main, NodeChain& chest);
    bool main, chest, inner;
  };
  const Case cases[] = {
      {"main node not mapped", [](NodeChain&, NodeChain&) { NodeIndexMap.erase(21); }, false, true, true},
      {"chest node not mapped", [](NodeChain&, NodeChain&) { NodeIndexMap.erase(2); }, true, false, false},
      {"main node without child", [](NodeChain& m, NodeChain&) { m.top->node.child = nullptr; }, false, true, true},
      {"chest child without child", [](NodeChain&, NodeChain& c) { c.child->node.child = nullptr; }, true, true, false},
      {"main child without model", [](NodeChain& m, NodeChain&) { m.child->node.model = nullptr; }, false, true, true},
      {"chest child without vertex list", [](NodeChain&, NodeChain& c) { c.child->model.vertexChunks = nullptr; },
       true, false, true},
  };
  CharacterSet = 0;
  ChestJiggleEnabled = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault damages nodes or their mapping, so both chains are built afresh for each case.
    NodeIndexMap.clear();
    for (std::int32_t index : {21, 2}) AddChain(index);
    c.fault(Chain(21), Chain(2));
    // A main move of 2.0 gives 0.25 * 2.0 = 0.5, enough to set the phase to 16384 before the
    // update adds 1024. The chest move of 0.7 exceeds the starting 0.4 and is then decayed by
    // 0.92.
    HostTask* task = SetUpAndMove(2.0f, 0.7f);
    JiggleRecord& r = Record(task);
    EXPECT_EQ(r.mainJiggle != nullptr, c.main);
    EXPECT_EQ(r.chestJiggle != nullptr, c.chest);
    EXPECT_EQ(r.chestInnerJiggle != nullptr, c.inner);
    Run(task);  // the update treats the missing instances as absent
    if (c.main) EXPECT_EQ(r.mainJiggle->phase, 16384 + 1024);
    if (c.chest) EXPECT_EQ(r.chestJiggle->amplitude, 0.7f * 0.92f);
    if (c.chest && c.inner) EXPECT_EQ(r.chestInnerJiggle->amplitude, 0.7f * 0.92f);
    if (!c.chest && c.inner) EXPECT_EQ(r.chestInnerJiggle->amplitude, 0.4f);  // updated only beside a chest
    Delete(task);
    EXPECT_EQ(r.chestInnerJiggle, nullptr);
  }
}

// Predicts the hook's next draw, scaled to 0 up to but not including 1, and seeds again so the
// hook gets that same draw. The 1.0 is added in double because RAND_MAX + 1 can overflow an int.
double NextRandom(unsigned seed) {
  std::srand(seed);
  const int raw = std::rand();
  std::srand(seed);
  return static_cast<double>(raw) / (static_cast<double>(RAND_MAX) + 1.0);
}

// The excitation v is 0.25 times the distance moved for sets 0 and 2, and 0.2 times for set 1. It
// replaces the amplitude only when it is larger than the amplitude's magnitude, so -0.3 gives way
// to 0.5 but -0.5 stays.
TEST_F(JiggleTask, MainExcitation) {
  // What v does to the phase: leave it, set it to 16384, or add a random kick. This depends on v
  // alone, so the phase changes even where the old amplitude is kept.
  enum class Phase { kKept, kQuarter, kKick };
  struct Case {
    const char* name;
    std::int8_t set;
    float startAmplitude;
    std::int32_t startPhase;
    float move;
    float raisedAmplitude;  // before the update's decay
    Phase phase;
  };
  // For set 0, v = 0.4 still leaves the phase alone, 0.5 sets it to 16384 and 0.8 kicks. Set 1
  // kicks earlier: 3.3 * 0.2 = 0.66 is enough, while 3.0 * 0.2 = 0.6 is not.
  const Case cases[] = {
      {"set 0, moved 2.0", 0, 0.4f, 0, 2.0f, 0.5f, Phase::kQuarter},
      {"set 0, moved 4.0", 0, 0.4f, 300, 4.0f, 1.0f, Phase::kKick},
      {"set 0, moved 1.0", 0, 0.4f, 300, 1.0f, 0.4f, Phase::kKept},
      {"set 0, v exactly 0.4", 0, 0.3f, 300, 1.6f, 0.4f, Phase::kKept},
      {"set 0, v exactly 0.8", 0, 0.4f, 300, 3.2f, 0.8f, Phase::kKick},
      {"set 0, kick from a negative phase", 0, 0.4f, -20000, 4.0f, 1.0f, Phase::kKick},
      {"set 1, moved 3.3", 1, 0.4f, 300, 3.3f, 0.2f * 3.3f, Phase::kKick},
      {"set 1, moved 3.0", 1, 0.4f, 300, 3.0f, 0.2f * 3.0f, Phase::kQuarter},
      // v = 0.64f exactly, which lies below 0.63999999: not fast.
      {"set 1, v = 0.64f", 1, 0.4f, 300, 3.19999981f, 0.64f, Phase::kQuarter},
      {"set 2, moved 4.0", 2, 0.4f, 300, 4.0f, 1.0f, Phase::kKick},
      {"negative amplitude replaced", 0, -0.3f, 300, 2.0f, 0.5f, Phase::kQuarter},
      {"larger negative amplitude kept", 0, -0.9f, 300, 2.0f, -0.9f, Phase::kQuarter},
      {"negative amplitude of the same magnitude kept", 0, -0.5f, 300, 2.0f, -0.5f, Phase::kQuarter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharacterSet = c.set;
    HostTask* task = SetUpAndMove(c.move, 0.0f);
    JiggleRecord& r = Record(task);
    JiggleInstance& main = *r.mainJiggle;
    // Overwrites the set-up's 0.4 and 0, so this must follow SetUpAndMove.
    main.amplitude = c.startAmplitude;
    main.phase = c.startPhase;
    sim::State().recordMath = true;
    sim::State().calls.clear();
    // Nothing may draw between here and Run, or the hook would get a different number from the one
    // predicted.
    const double random = NextRandom(77);

    Run(task);

    const bool secondSet = c.set == 1;
    // The decay follows the raise within the same update: a move of 2.0 in set 0 ends at 0.5 *
    // 0.99, not 0.5.
    EXPECT_EQ(main.amplitude, c.raisedAmplitude * (secondSet ? 0.97f : 0.99f));
    // The phase as the excitation leaves it, before the update advances it by 1536 for set 1 or
    // 1024 for the others.
    std::int32_t before = c.startPhase;
    if (c.phase == Phase::kQuarter) before = 16384;
    if (c.phase == Phase::kKick) {
      const double kick = secondSet ? 6144.0 + 4096.0 * random : 8192.0 + 8192.0 * random;
      // The sum is truncated toward zero, not the kick alone. From -20000 a kick of 8192.5 gives
      // -11807.5 and so -11807, where truncating the kick first would give -11808.
      before = static_cast<std::int32_t>(std::trunc(c.startPhase + kick));
      // The whole-number bounds hold only from a start of zero or more. From -20000 a kick of
      // 16383.9 lands on -3616, a difference of 16384, because truncation then rounds upward.
      if (c.startPhase >= 0) {
        EXPECT_GE(before - c.startPhase, secondSet ? 6144 : 8192);
        EXPECT_LE(before - c.startPhase, secondSet ? 10239 : 16383);
      }
    }
    EXPECT_EQ(main.phase, before + (secondSet ? 1536 : 1024));
    // The first update's sine is taken at the phase the excitation left.
    const auto sines = sim::CallsTo(0x788290);
    ASSERT_FALSE(sines.empty());
    // The logged argument is a raw word; the cast restores the sign for the case that starts at a
    // negative phase.
    EXPECT_EQ(static_cast<std::int32_t>(sines[0].args[0]), before);

    // The displacement goes to the host routine; the anchor becomes the previous position.
    const auto lengths = sim::CallsTo(kVectorLength);
    // The chest is not switched on in this test, so the main anchor's measurement is the only one.
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0].FloatArg(0), c.move);
    EXPECT_EQ(lengths[0].FloatArg(1), 0.0f);
    EXPECT_EQ(lengths[0].FloatArg(2), 0.0f);
    ExpectVector(r.mainPrevious, r.mainAnchor, "mainPrevious");
  }
}

// The chest uses the distance moved as it is, with no factor, and raises the amplitude when that
// is larger. The host flag gives 5.0 instead, even over a move of 9.0.
TEST_F(JiggleTask, ChestExcitation) {
  struct Case {
    const char* name;
    bool hostFlag;
    float startAmplitude;
    float move;
    float raisedAmplitude;
  };
  const Case cases[] = {
      {"host flag", true, 0.4f, 0.0f, 5.0f},
      {"host flag over a large move", true, 0.4f, 9.0f, 5.0f},
      {"moved 0.7", false, 0.4f, 0.7f, 0.7f},
      {"moved 0.3", false, 0.4f, 0.3f, 0.4f},
      {"negative amplitude replaced", false, -0.2f, 0.3f, 0.3f},
  };
  CharacterSet = 0;
  ChestJiggleEnabled = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostTask* task = SetUpAndMove(0.0f, c.move);
    JiggleRecord& r = Record(task);
    // The two low bits are set in every case, to show that they neither excite the chest nor hide
    // the flag.
    std::uint32_t flags = c.hostFlag ? kPlayerFlagChestExcite | 0x3 : 0x3;
    std::memcpy(PlayerFlagsRecord(kPlayer) + kPlayerFlagsOffset, &flags, 4);
    r.chestJiggle->amplitude = r.chestInnerJiggle->amplitude = c.startAmplitude;
    sim::State().recordMath = true;
    sim::State().calls.clear();

    Run(task);

    EXPECT_EQ(r.chestInnerJiggle->amplitude, c.raisedAmplitude * 0.92f);
    EXPECT_EQ(r.chestJiggle->amplitude, c.raisedAmplitude * 0.92f);
    // Both phases start at 0 and advance by 1152; unlike the main instance, the chest's excitation
    // leaves the phase alone.
    EXPECT_EQ(r.chestJiggle->phase, 1152);
    EXPECT_EQ(r.chestInnerJiggle->phase, 1152);
    ExpectVector(r.chestPrevious, r.chestAnchor, "chestPrevious");
    const auto lengths = sim::CallsTo(kVectorLength);
    // One chest measurement serves both the outer and the inner instance.
    ASSERT_EQ(lengths.size(), 2u);  // main, then chest
    EXPECT_EQ(lengths[1].FloatArg(0), c.move);

    // The flag excites again every frame, so the deflection stays at the clamp.
    if (c.hostFlag) {
      // The anchors have not moved since, so without the flag a second decay would give 5.0 * 0.92
      // * 0.92 = 4.232 rather than 4.6.
      Run(task);
      EXPECT_EQ(r.chestJiggle->amplitude, 5.0f * 0.92f);
      EXPECT_EQ(r.chestInnerJiggle->amplitude, 5.0f * 0.92f);
    }
  }
}

// One draw of the generator per frame with a main instance, none without.
TEST_F(JiggleTask, RandomDrawsPerFrame) {
  struct Case {
    std::int8_t set;
    int drawsPerFrame;
  };
  // Set 3 has no main instance and so must draw nothing.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 0}}) {
    CharacterSet = c.set;
    ChestJiggleEnabled = true;
    HostTask* task = MakeTask();
    Run(task);
    std::srand(5);
    std::vector<int> sequence;
    // Four values, because three frames of one draw each leave the generator at index 3.
    for (int i = 0; i < 4; ++i) sequence.push_back(std::rand());
    std::srand(5);
    // From the second frame on the anchors stand still and no kick is due, yet a draw is still
    // expected: the hook draws whether or not it uses the number.
    for (int frame = 0; frame < 3; ++frame) Run(task);
    // The next value shows how many draws the frames used up: index 3 after one per frame, index 0
    // after none.
    EXPECT_EQ(std::rand(), sequence[3 * c.drawsPerFrame]) << "set " << int{c.set};
    Delete(task);
  }
}

// Had the set-up not stored the player's position as the previous one, the first displacement
// would be the anchor's own coordinates, (0, 5, 7).
TEST_F(JiggleTask, FirstUpdateMeasuresFromThePlayerPosition) {
  CharacterSet = 0;
  ChestJiggleEnabled = true;
  HostTask* task = MakeTask();
  Run(task);
  JiggleRecord& r = Record(task);
  const float anchor[3] = {0.0f, 5.0f, 7.0f};  // (0, 3, 4) from the player: 5
  std::memcpy(r.mainAnchor, anchor, sizeof anchor);
  std::memcpy(r.chestAnchor, anchor, sizeof anchor);
  sim::State().recordMath = true;
  Run(task);
  const auto lengths = sim::CallsTo(kVectorLength);
  ASSERT_EQ(lengths.size(), 2u);
  // Main and chest share the same anchor here, so both measurements must receive the same
  // components.
  for (const sim::HostCall& call : lengths) {
    EXPECT_EQ(call.FloatArg(0), 0.0f);
    EXPECT_EQ(call.FloatArg(1), 3.0f);
    EXPECT_EQ(call.FloatArg(2), 4.0f);
  }
  EXPECT_EQ(r.chestJiggle->amplitude, 5.0f * 0.92f);
  // Not drawn since: the anchors stand still, nothing is raised and the instances decay freely.
  sim::State().calls.clear();
  Run(task);
  EXPECT_EQ(sim::CallsTo(kVectorLength)[0].FloatArg(1), 0.0f);
  // A distance of 0 cannot exceed 4.6, so only the decay acts: 4.6 * 0.92 = 4.232.
  EXPECT_EQ(r.chestJiggle->amplitude, 5.0f * 0.92f * 0.92f);
}

TEST_F(JiggleTask, DeleteFreesOnlyThatPlayersInstances) {
  CharacterSet = 0;
  ChestJiggleEnabled = true;
  HostTask* first = MakeTask(1);
  HostTask* second = MakeTask(2);
  Run(first);
  Run(second);
  JiggleRecord& a = Record(first);
  JiggleRecord& b = Record(second);
  ASSERT_EQ(JiggleRecordTable[1], &a);
  ASSERT_EQ(JiggleRecordTable[2], &b);
  // Taken before the deletion, to show afterwards that the other player's instances were neither
  // cleared nor replaced.
  JiggleInstance* const kept[3] = {b.mainJiggle, b.chestJiggle, b.chestInnerJiggle};

  sim::State().calls.clear();
  Delete(first);
  EXPECT_TRUE(sim::State().calls.empty());  // no host routine
  EXPECT_EQ(a.mainJiggle, nullptr);
  EXPECT_EQ(a.chestJiggle, nullptr);
  EXPECT_EQ(a.chestInnerJiggle, nullptr);
  EXPECT_EQ(JiggleRecordTable[1], nullptr);
  EXPECT_EQ(JiggleRecordTable[2], &b);
  EXPECT_EQ(b.mainJiggle, kept[0]);
  EXPECT_EQ(b.chestJiggle, kept[1]);
  EXPECT_EQ(b.chestInnerJiggle, kept[2]);
  // Equal pointers alone would not reveal freed memory; an update makes the hook use the
  // instances.
  Run(second);  // still updates
  // One step from 0, so the excitation left the phase alone and the other player's deletion did
  // not disturb it.
  EXPECT_EQ(b.mainJiggle->phase, 1024);
  Delete(second);
  EXPECT_EQ(JiggleRecordTable[2], nullptr);
}

}  // namespace
