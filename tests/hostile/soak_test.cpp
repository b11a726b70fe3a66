// Soak: after a real start-up, a hundred thousand jiggle set-up and delete cycles for all eight
// players, then ten thousand display frames, with the heap back where it started. A game session
// creates and deletes jiggle tasks at every character change, so a leak per cycle would add up.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../fuzz/startup_check.h"
#include "assets/animation_tables.h"
#include "assets/model_registry.h"
#include "jiggle/jiggle_task.h"
#include "selection/selection.h"
#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"
#include "writers/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#define KEL_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_SOAK_ASAN 1
#endif
#endif
#ifdef KEL_SOAK_ASAN
// From the sanitizer runtime; declared here because g++ ships the runtime without its headers.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace writers;

constexpr int kPlayers = 8;
constexpr int kCycles = 100000;
constexpr int kFrames = 10000;

// Bytes the program holds on the heap now: the sanitizer's count under AddressSanitizer (its
// allocator replaces malloc), glibc's otherwise.
std::size_t HeapInUse() {
#ifdef KEL_SOAK_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The nodes the jiggle set-up of character set 0 copies from: 21's child (main), 2's child and
// grandchild (chest), each with a vertex list; 0 is the root the actions draw.
Bytes JiggleModel() {
  ModelFileWriter w(ModelFormat::Chunk);
  auto withVertices = [&](float x) {
    const Ref list = w.AddBlob(VertexChunkList({{.type = 41, .positions = {{x, 0, 0}, {x, 1, 0}, {x, 2, 1}}},
                                                {.type = 44, .positions = {{x, 3, 0}}}}));
    return w.AddChunkModel({.vertexChunks = list});
  };
  const Ref root = w.AddNode({.model = withVertices(0)});
  const Ref mainParent = w.AddNode();
  const Ref main = w.AddNode({.model = withVertices(1)});
  const Ref chestParent = w.AddNode();
  const Ref chest = w.AddNode({.model = withVertices(2)});
  const Ref inner = w.AddNode({.model = withVertices(3)});
  w.Node(root).child = mainParent;
  w.Node(mainParent).child = main;
  w.Node(mainParent).sibling = chestParent;
  w.Node(chestParent).child = chest;
  w.Node(chest).child = inner;
  w.AddLabel(root, "root");
  w.AddLabel(mainParent, "main");
  w.AddLabel(chestParent, "chest");
  return w.Build();
}

Bytes Motion() {
  MotionFileWriter w;
  const Ref data = w.AddBlob(Bytes(36, 0));
  const Ref keys = w.AddPointerKeys({{.hostData = 0, .data = data}});
  w.Motion().channelTable = w.AddChannelTable({{{.keys = keys, .keyCount = 1}}});
  w.Motion().channelFlags = 0x0010;
  w.Motion().channelLayout = 1;
  return w.Build();
}

JiggleRecord& Record(HostTask* task) { return *static_cast<JiggleRecord*>(task->extra); }

bool CallKept(std::uint32_t address, const void* argument) {
  const sim::CallCheck check = sim::CallHost(address, sim::Word(argument));
  return check.espKept && check.calleeSavedKept;
}

TEST(Soak, JiggleCyclesAndDisplayFramesLeaveTheHeapFlat) {
  TempFolder mod("kel-soak-");
  mod.WriteText("config.ini", "EnableChestJiggle=true\n");
  mod.Write("system/pelormdl/body.kelmdl", JiggleModel());
  mod.WriteText("system/pelormdl/pelormdl.ini", "0=root\n21=main\n2=chest\n");
  mod.WriteText("system/pelormtn/Animation List.ini", "[0]\nAnimation=walk\nModel=0\nAnimationSpeed=0.5\n");
  mod.Write("system/pelormtn/walk.zoanim", Motion());

  bool mapped = false;
  const startup_check::Outcome outcome = startup_check::RunInit(mod.ModFolder(), 6, &mapped);
  ASSERT_TRUE(mapped);
  ASSERT_TRUE(outcome.patched) << outcome.Describe();
  ASSERT_TRUE(ChestJiggleEnabled);
  ASSERT_NE(FindNode(21), nullptr);
  ASSERT_NE(FindNode(2), nullptr);
  ASSERT_NE(CharacterAnimationTable.entries[0].action, nullptr);

  HostTask* tasks[kPlayers];
  for (int p = 0; p < kPlayers; ++p) {
    tasks[p] = reinterpret_cast<HostTask*>(sim::MakeJiggleTask(static_cast<std::int8_t>(p)));
    // The host plays the module's table once the patch is in; the simulated player points at it.
    auto* player = reinterpret_cast<PlayerData*>(sim::State().players[p].playerData);
    player->animationTable = CharacterAnimationTable.entries;
  }
  // A fresh task each cycle, as the host hands one over: state 0 and an empty record.
  auto cycle = [&](int p, int frames) {
    HostTask* task = tasks[p];
    task->entity->state = 0;
    std::memset(task->extra, 0, sizeof(JiggleRecord));
    bool kept = CallKept(host_code::kJiggleTask, task);
    const JiggleRecord& record = Record(task);
    const bool complete = record.mainJiggle && record.chestJiggle && record.chestInnerJiggle;
    for (int f = 0; f < frames; ++f) kept = CallKept(host_code::kJiggleTask, task) && kept;
    kept = CallKept(sim::Word(reinterpret_cast<const void*>(task->deleteRoutine)), task) && kept;
    return kept && complete && JiggleRecordTable[p] == nullptr && !record.mainJiggle && !record.chestJiggle;
  };

  // One warm-up round: the first calls may set up lazily allocated state of their own.
  for (int p = 0; p < kPlayers; ++p) ASSERT_TRUE(cycle(p, 1)) << "player " << p;
  sim::State().recordCalls = false;  // the call log would grow with every host call
  const std::size_t heapBefore = HeapInUse();
  const std::size_t residentBefore = ResidentBytes();

  int good = 0;
  for (int i = 0; i < kCycles; ++i) {
    for (int p = 0; p < kPlayers; ++p) good += cycle(p, 1) ? 1 : 0;
  }
  EXPECT_EQ(good, kCycles * kPlayers) << "cycles that did not set up, update and delete all three instances";
  const std::size_t heapAfterCycles = HeapInUse();

  // Display frames with live instances: the anchors swing so every update deforms something.
  for (int p = 0; p < kPlayers; ++p) {
    tasks[p]->entity->state = 0;
    std::memset(tasks[p]->extra, 0, sizeof(JiggleRecord));
    ASSERT_TRUE(CallKept(host_code::kJiggleTask, tasks[p]));
  }
  sim::State().recordCalls = true;
  ASSERT_TRUE(CallKept(host_code::kCharacterDisplay, sim::State().players[0].characterTask));
  ASSERT_FALSE(sim::CallsTo(kHostDrawMotionAddress).empty()) << "the display hook drew nothing";
  sim::State().recordCalls = false;
  sim::State().calls.clear();
  // Eight players' instances are live from here to the last deletion.
  const std::size_t heapBeforeFrames = HeapInUse();
  int kept = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    const float swing = std::sin(static_cast<float>(frame) * 0.3f);
    for (int p = 0; p < kPlayers; ++p) {
      JiggleRecord& record = Record(tasks[p]);
      record.mainAnchor[0] = swing;
      record.chestAnchor[1] = swing * 2.0f;
      kept += CallKept(host_code::kJiggleTask, tasks[p]) ? 1 : 0;
      kept += CallKept(host_code::kCharacterDisplay, sim::State().players[p].characterTask) ? 1 : 0;
    }
  }
  EXPECT_EQ(kept, 2 * kFrames * kPlayers) << "calls that broke the host's calling convention";
  for (int p = 0; p < kPlayers; ++p)
    ASSERT_TRUE(CallKept(sim::Word(reinterpret_cast<const void*>(tasks[p]->deleteRoutine)), tasks[p]));

  const std::size_t heapAfter = HeapInUse();
  const std::size_t residentAfter = ResidentBytes();
  std::printf("soak: heap in use %zu bytes before the cycles, %zu after them; %zu before the frames, %zu after "
              "them; resident %zu KiB before, %zu KiB after\n",
              heapBefore, heapAfterCycles, heapBeforeFrames, heapAfter, residentBefore / 1024, residentAfter / 1024);
  RecordProperty("heap_before", std::to_string(heapBefore));
  RecordProperty("heap_after", std::to_string(heapAfter));
  RecordProperty("resident_before_kib", std::to_string(residentBefore / 1024));
  RecordProperty("resident_after_kib", std::to_string(residentAfter / 1024));

  // One leaked allocation per cycle or per frame would be far above this: 800,000 cycles and
  // 80,000 display calls against 64 KiB.
  constexpr std::size_t kSlack = 64 * 1024;
  EXPECT_LE(heapAfterCycles, heapBefore + kSlack);
  EXPECT_LE(heapAfter, heapBefore + kSlack);
#ifndef KEL_SOAK_ASAN
  // The sanitizer holds freed blocks back in quarantine, so resident memory only says something
  // with the ordinary allocator.
  EXPECT_LE(residentAfter, residentBefore + 16 * kSlack);
#endif
}

}  // namespace
