// Hostile mod folders through the whole start-up in the simulated host. Mods come from anywhere, so
// each case must end with Init returning, nothing read out of bounds (the sanitizer build runs the
// same table), and the host either fully patched or, where start-up had to stop, left byte for byte
// as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../fuzz/startup_check.h"
#include "assets/animation_tables.h"
#include "assets/model_registry.h"
#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"
#include "writers/temp_folder.h"

namespace {

using namespace writers;

// Defaults of a mod folder without config.ini.
constexpr char kBase[] = "system/pelormdl/";
constexpr char kMotions[] = "system/pelormtn/";

// Patched and Unchanged both demand that no failure line was written; StoppedWithReason demands an
// unchanged host together with a failure line. A quiet stop and a reported stop are therefore
// different results, and a case that ends in the wrong one fails.
enum class Expect { Patched, Unchanged, StoppedWithReason };

// A small hierarchy that loads: a labelled root node with a chunk model and a child.
Bytes GoodModel(const std::string& rootLabel = "body") {
  ModelFileWriter w(ModelFormat::Chunk);
  const Ref list = w.AddBlob(VertexChunkList({{.type = 41, .positions = {{0, 1, 2}}}}));
  const Ref model = w.AddChunkModel({.vertexChunks = list});
  const Ref root = w.AddNode({.model = model});
  // The right side of an assignment is evaluated first, so the child is already added when
  // Node(root) is looked up.
  w.Node(root).child = w.AddNode();
  w.AddLabel(root, rootLabel);
  return w.Build();
}

// One channel with a single key over twelve zero bytes: the smallest motion these cases need.
// Cases that damage a motion start from these bytes or repeat the same flags and layout, so that
// only the damaged part differs.
Bytes GoodMotion() {
  MotionFileWriter w;
  const Ref data = w.AddBlob(Bytes(12, 0));
  const Ref keys = w.AddPointerKeys({{.hostData = 0, .data = data}});
  w.Motion().channelTable = w.AddChannelTable({{{.keys = keys, .keyCount = 1}}});
  w.Motion().channelFlags = 0x0010;
  w.Motion().channelLayout = 1;
  w.Header().name = "walk";
  return w.Build();
}

// A sibling chain (or child chain) of n nodes, the last one labelled "tail".
Bytes NodeChain(std::size_t n, bool throughChildren) {
  // The loop starts at 1 because the first node already exists. For n = 3 the chain is body, an
  // unlabelled node, tail; for n = 1 both labels land on the same node. Labelling both ends lets a
  // case check that the far end is reachable by index too.
  ModelFileWriter w(ModelFormat::Chunk);
  Ref previous = w.AddNode();
  w.AddLabel(previous, "body");
  for (std::size_t i = 1; i < n; ++i) {
    const Ref next = w.AddNode();
    if (throughChildren) {
      w.Node(previous).child = next;
    } else {
      w.Node(previous).sibling = next;
    }
    previous = next;
  }
  w.AddLabel(previous, "tail");
  return w.Build();
}

// The write callback runs only inside the test, against that test's own folder. Building the list
// therefore touches no files, which matters because the list is also built to count and to name
// the tests.
struct Case {
  const char* name;
  std::function<void(const TempFolder&)> write;
  Expect expect;
  // Indices of pelormdl.ini that must stay without a node, and indices that must have one.
  std::vector<std::int32_t> absentIndices = {};
  std::vector<std::int32_t> presentIndices = {};
};

// Leaves out the model file, so each case supplies its own. Cases call this first and then replace
// single files, which keeps everything but the damaged file usable. Index 1 asks for "tail", a
// label GoodModel does not define.
void WriteUsualFiles(const TempFolder& mod) {
  mod.WriteText(std::string(kBase) + "pelormdl.ini", "0=body\n1=tail\n");
  mod.WriteText(std::string(kMotions) + "Animation List.ini", "[0]\nAnimation=m0\nModel=0\n");
  mod.Write(std::string(kMotions) + "m0.zoanim", GoodMotion());
}

// Tests find their case by position, and the list is rebuilt on every call, so each call must give
// the same cases in the same order. The callbacks capture by value because base and motions are
// gone once this returns.
std::vector<Case> Cases() {
  const std::string base = kBase;
  const std::string motions = kMotions;
  std::vector<Case> cases;
  // Index 1 is in neither list although pelormdl.ini maps it to "tail": a label that no model
  // defines does not stop start-up.
  cases.push_back({"a good folder for comparison",
                   [=](const TempFolder& mod) {
                     WriteUsualFiles(mod);
                     mod.Write(base + "a.kelmdl", GoodModel());
                   },
                   Expect::Patched, {}, {0}});
  // The model file exists but has no bytes, and the host is still expected to be patched. That
  // differs from the folder without a model file further down, which must leave the host
  // unchanged.
  cases.push_back({"zero-length model, INI, list and motion files",
                   [=](const TempFolder& mod) {
                     mod.Write(base + "a.kelmdl", {});
                     mod.Write(base + "pelormdl.ini", {});
                     mod.Write(motions + "Animation List.ini", {});
                     mod.Write(motions + "m0.zoanim", {});
                     mod.Write("config.ini", {});
                   },
                   Expect::Patched});
  // A model file that is cut short takes its "body" label with it, so index 0 must stay without a
  // node, yet start-up goes on and patches the host.
  for (std::size_t cut : {1u, 7u, 8u, 15u, 16u, 40u, 100u}) {
    cases.push_back({"model file cut short",
                     [=](const TempFolder& mod) {
                       WriteUsualFiles(mod);
                       mod.Write(base + "a.kelmdl", Truncated(GoodModel(), cut));
                     },
                     Expect::Patched, {0}});
  }
  // Damage to the motion must not reach the models: index 0 still has to find its node from the
  // intact model file.
  for (std::size_t cut : {1u, 8u, 19u, 20u, 30u}) {
    cases.push_back({"motion file cut short",
                     [=](const TempFolder& mod) {
                       WriteUsualFiles(mod);
                       mod.Write(base + "a.kelmdl", GoodModel());
                       mod.Write(motions + "m0.zoanim", Truncated(GoodMotion(), cut));
                     },
                     Expect::Patched, {}, {0}});
  }
  cases.push_back({"folders named like every file the module reads",
                   [=](const TempFolder& mod) {
                     mod.MakeFolder(base + "a.kelmdl");
                     mod.MakeFolder(base + "pelormdl.ini");
                     mod.MakeFolder(motions + "Animation List.ini");
                     mod.MakeFolder("system/metalpelormtn/Animation List.ini");
                     mod.MakeFolder("config.ini");
                   },
                   Expect::Patched});
  // Listed by the folder search but impossible to open, whoever runs the tests (root included).
  cases.push_back({"dangling links named like every file the module reads",
                   [=](const TempFolder& mod) {
                     // The explicit std::string around config.ini gives all elements of the braced
                     // list one type, which the loop needs to deduce it.
                     for (const std::string file : {base + "a.kelmdl", base + "pelormdl.ini", motions + "m0.zoanim",
                                                    motions + "Animation List.ini", std::string("config.ini")}) {
                       // Creating a link does not create its parent folders, so they come first.
                       // The target "nowhere" is never written, which leaves each link visible in
                       // its folder but without a file behind it.
                       std::filesystem::create_directories((mod.Path() / file).parent_path());
                       std::filesystem::create_symlink(mod.Path() / "nowhere", mod.Path() / file);
                     }
                   },
                   Expect::Patched, {0}});
  cases.push_back({"a folder named like a motion file",
                   [=](const TempFolder& mod) {
                     WriteUsualFiles(mod);
                     mod.Write(base + "a.kelmdl", GoodModel());
                     // WriteUsualFiles has already written m0.zoanim as a file, so it has to go
                     // before a folder can take the name.
                     std::filesystem::remove(mod.Path() / (motions + "m0.zoanim"));
                     mod.MakeFolder(motions + "m0.zoanim");
                   },
                   Expect::Patched, {}, {0}});
  cases.push_back({"huge counts over small blocks",
                   [=](const TempFolder& mod) {
                     WriteUsualFiles(mod);
                     // A basic model claiming 65535 meshsets over an array of one.
                     ModelFileWriter basic(ModelFormat::Basic);
                     const Ref meshsets = basic.AddMeshsets({{}});
                     // The array holds one meshset while the count says 65535, so a reader that
                     // trusts the count walks far past the array.
                     const Ref model = basic.AddBasicModel({.meshsets = meshsets, .meshsetCount = 0xFFFF});
                     basic.AddLabel(basic.AddNode({.model = model}), "body");
                     mod.Write(base + "a.kelmdl", basic.Build());
                     // A vertex chunk claiming 65535 vertices and words in a list of one vertex.
                     ModelFileWriter chunk(ModelFormat::Chunk);
                     const Ref list = chunk.AddBlob(VertexChunkList(
                         {{.type = 41, .positions = {{0, 0, 0}}, .sizeOverride = 0xFFFF, .countOverride = 0xFFFF}}));
                     chunk.AddLabel(chunk.AddNode({.model = chunk.AddChunkModel({.vertexChunks = list})}), "tail");
                     mod.Write(base + "b.kelmdl", chunk.Build());
                     // A motion claiming 2^31-1 node entries and a key count of 2^31-1 over one entry.
                     MotionFileWriter motion;
                     const Ref keys = motion.AddPointerKeys({{.hostData = 0, .data = Ref::Null()}});
                     motion.Motion().channelTable = motion.AddChannelTable({{{.keys = keys, .keyCount = 0x7FFFFFFF}}});
                     motion.Motion().channelFlags = 0x0010;
                     motion.Motion().channelLayout = 1;
                     // The same writer is built twice, and the order matters: m0 has only the
                     // oversized key count, while m1, built after the next line, has the oversized
                     // node count as well. Setting nodeCount earlier would lose the case with a
                     // believable node count.
                     mod.Write(motions + "m0.zoanim", motion.Build());
                     motion.Header().nodeCount = 0x7FFFFFFF;
                     mod.Write(motions + "m1.zoanim", motion.Build());
                     // Replaces the usual list, which names only m0, so that m1 is asked for as
                     // well.
                     mod.WriteText(motions + "Animation List.ini", "[0]\nAnimation=m0\n[1]\nAnimation=m1\n");
                   },
                   Expect::Patched, {0, 1}});
  // A walk that recursed once per sibling would need a hundred thousand stack frames here. Index 1
  // is the label on the last node, so both ends of the chain must be found.
  cases.push_back({"a sibling chain of a hundred thousand nodes",
                   [=](const TempFolder& mod) {
                     WriteUsualFiles(mod);
                     mod.Write(base + "a.kelmdl", NodeChain(100000, false));
                   },
                   Expect::Patched, {}, {0, 1}});
  // Kept apart from the sibling case because a tree walk often loops over siblings but recurses
  // into children, and only this shape makes such a walk deep.
  cases.push_back({"a child chain of a hundred thousand nodes",
                   [=](const TempFolder& mod) {
                     WriteUsualFiles(mod);
                     mod.Write(base + "a.kelmdl", NodeChain(100000, true));
                   },
                   Expect::Patched, {}, {0, 1}});
  // A hierarchy with a cycle would keep the host's draw walking forever: it must not reach the map.
  for (const char* link : {"child to root", "sibling to itself", "grandchild sibling to child"}) {
    // The link text serves as the test name and also selects which cycle to build. Capturing the
    // pointer is enough, since it points at a string literal that outlives the loop.
    cases.push_back({link,
                     [=](const TempFolder& mod) {
                       WriteUsualFiles(mod);
                       ModelFileWriter w(ModelFormat::Chunk);
                       const Ref root = w.AddNode();
                       const Ref child = w.AddNode();
                       const Ref grandchild = w.AddNode();
                       w.Node(root).child = child;
                       w.Node(child).child = grandchild;
                       // Compared as std::string so that == looks at the characters and not at the
                       // pointers.
                       const std::string which = link;
                       // Each choice adds one link to root > child > grandchild. With "grandchild
                       // sibling to child", child leads down to grandchild and grandchild leads
                       // across to child again, so the walk never ends. Labels sit on the root and
                       // on the deepest node, and neither may get an index.
                       if (which == "child to root") w.Node(child).sibling = root;
                       if (which == "sibling to itself") w.Node(grandchild).sibling = grandchild;
                       if (which == "grandchild sibling to child") w.Node(grandchild).sibling = child;
                       w.AddLabel(root, "body");
                       w.AddLabel(grandchild, "tail");
                       mod.Write(base + "a.kelmdl", w.Build());
                     },
                     Expect::Patched, {0, 1}});
  }
  cases.push_back({"labels on a model, a meshset array and a string instead of a node",
                   [=](const TempFolder& mod) {
                     WriteUsualFiles(mod);
                     ModelFileWriter basic(ModelFormat::Basic);
                     const Ref meshsets = basic.AddMeshsets({{}, {}});
                     const Ref model = basic.AddBasicModel({.meshsets = meshsets});
                     const Ref text = basic.AddBlob(Bytes{'b', 'o', 'd', 'y', 0});
                     const Ref node = basic.AddNode({.model = model});
                     // Only the labels on nodes may resolve. The wrong ones must be passed over
                     // one by one without rejecting the file, because "node" in this file and
                     // "other node" in the second one are still expected to be found.
                     basic.AddLabel(model, "model");
                     basic.AddLabel(meshsets, "meshsets");
                     basic.AddLabel(text, "string");
                     basic.AddLabel(node, "node");
                     mod.Write(base + "a.kelmdl", basic.Build());
                     ModelFileWriter chunk(ModelFormat::Chunk);
                     const Ref chunkModel = chunk.AddChunkModel();
                     chunk.AddLabel(chunk.AddNode({.model = chunkModel}), "other node");
                     chunk.AddLabel(chunkModel, "chunk model");
                     mod.Write(base + "b.kelmdl", chunk.Build());
                     // Index 4 names a label that neither file defines, so the case also separates
                     // an unknown label from one that exists but points at something other than a
                     // node.
                     mod.WriteText(base + "pelormdl.ini",
                                   "0=model\n1=meshsets\n2=string\n3=chunk model\n4=nothing defines this\n5=node\n6=other node\n");
                   },
                   Expect::Patched, {0, 1, 2, 3, 4}, {5, 6}});
  // Each key of an animation section malformed on its own, then all of them at once.
  const char* malformed[] = {"Model=x",          "Property=",          "NextAnimation=-",
                             "TransitionSpeed=.", "AnimationSpeed=1e99", "Model=99999999999999999999",
                             "Model=x\nProperty=y\nNextAnimation=z\nTransitionSpeed=w\nAnimationSpeed=v"};
  // The bad value sits in section 3 behind a good section 0, so start-up has to stop on a late
  // error too and still leave the host unchanged. The values include numbers without digits and
  // numbers out of range, such as 1e99, which no float can hold. The captured pointers refer to
  // string literals, so they stay valid after the array is gone.
  for (const char* entry : malformed) {
    cases.push_back({"a malformed animation list value",
                     [=](const TempFolder& mod) {
                       WriteUsualFiles(mod);
                       mod.Write(base + "a.kelmdl", GoodModel());
                       mod.WriteText(motions + "Animation List.ini", std::string("[0]\nAnimation=m0\n[3]\n") + entry + "\n");
                     },
                     Expect::StoppedWithReason});
  }
  // The key itself is at fault here, not the label. 2147483648 is one more than the largest 32-bit
  // signed value, 2147483647. Unlike an unknown label, which merely leaves its index without a
  // node, a malformed key stops start-up with a reason.
  for (const char* entry : {"abc=body", "2147483648=body", "-=body", "=body"}) {
    cases.push_back({"a malformed pelormdl.ini key",
                     [=](const TempFolder& mod) {
                       WriteUsualFiles(mod);
                       mod.Write(base + "a.kelmdl", GoodModel());
                       mod.WriteText(base + "pelormdl.ini", std::string(entry) + "\n");
                     },
                     Expect::StoppedWithReason});
  }
  // A missing motion file is no reason to stop, however many sections name it. What the table then
  // holds is checked by MissingMotionFileGivesActionsWithoutMotion.
  cases.push_back({"147 sections naming one missing motion file",
                   [=](const TempFolder& mod) {
                     WriteUsualFiles(mod);
                     mod.Write(base + "a.kelmdl", GoodModel());
                     IniWriter list;
                     for (int i = 0; i < kAnimationCount; ++i) list.Section(std::to_string(i)).Entry("Animation", "missing");
                     mod.WriteText(motions + "Animation List.ini", list.Text());
                   },
                   Expect::Patched, {}, {0}});
  // With no model file to load, start-up leaves the host alone and reports no failure, although
  // the list and the motion are in place.
  cases.push_back({"a base folder with nothing but pelormdl.ini",
                   [=](const TempFolder& mod) { WriteUsualFiles(mod); },
                   Expect::Unchanged});
  cases.push_back({"model files of random bytes",
                   [=](const TempFolder& mod) {
                     WriteUsualFiles(mod);
                     Bytes noise(4096);
                     std::uint32_t state = 12345;
                     // The fixed seed makes the bytes the same in every run, so a failure can be
                     // repeated. The sum wraps modulo 2^32, and the top byte is taken because the
                     // low bits of such a generator repeat after short periods. The first state is
                     // 3554416254, which gives 0xD3.
                     for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
                     mod.Write(base + "a.kelmdl", noise);
                     Bytes headed = GoodModel();
                     // Keeps the first 16 bytes of a good file and puts the 4096 random bytes
                     // after them, so the second file starts out well formed and goes wrong only
                     // later.
                     headed.resize(16);
                     headed.insert(headed.end(), noise.begin(), noise.end());
                     mod.Write(base + "b.kelmdl", headed);
                   },
                   Expect::Patched, {0, 1}});
  return cases;
}

class HostileFolder : public testing::TestWithParam<std::size_t> {};

TEST_P(HostileFolder, InitReturnsAndLeavesTheHostWhole) {
  const Case c = Cases().at(GetParam());
  SCOPED_TRACE(c.name);
  TempFolder mod("kel-hostile-");
  c.write(mod);

  bool mapped = false;
  const startup_check::Outcome outcome = startup_check::RunInit(mod.ModFolder(), 6, &mapped);
  // Without the simulated host range the outcome says nothing about start-up, so the test ends
  // here.
  ASSERT_TRUE(mapped) << "the simulated host range could not be mapped";
  switch (c.expect) {
    case Expect::Patched:
      EXPECT_TRUE(outcome.patched) << outcome.Describe();
      EXPECT_FALSE(outcome.failureLine) << outcome.Describe();
      break;
    case Expect::Unchanged:
      EXPECT_TRUE(outcome.unchanged) << outcome.Describe();
      EXPECT_FALSE(outcome.failureLine) << outcome.Describe();
      break;
    case Expect::StoppedWithReason:
      EXPECT_TRUE(outcome.unchanged) << outcome.Describe();
      EXPECT_TRUE(outcome.failureLine) << outcome.Describe();
      break;
  }
  // A null result alone does not rule out an entry that holds a null node; the count check below
  // does.
  for (std::int32_t index : c.absentIndices) EXPECT_EQ(FindNode(index), nullptr) << "index " << index;
  for (std::int32_t index : c.presentIndices) EXPECT_NE(FindNode(index), nullptr) << "index " << index;
  // FindNode never adds entries, so what the map holds is what start-up put there.
  for (std::int32_t index : c.absentIndices) EXPECT_EQ(NodeIndexMap.count(index), 0u) << "index " << index;
}

// Googletest accepts only letters, digits and underscores here and needs unique names. Several
// cases share a name, so the index is appended: the first one becomes
// a_good_folder_for_comparison_0. The cast is needed because isalnum is undefined for negative
// char values.
std::string CaseName(const testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  for (const char c : std::string(Cases().at(info.param).name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + std::to_string(info.param);
}

// The end of the range is exclusive and comes from the list itself, so a case added to Cases() is
// run without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, HostileFolder, testing::Range<std::size_t>(0, Cases().size()), CaseName);

// Every section names the same missing file: each animation still gets an action of its own, with no
// motion, and the host is patched.
TEST(HostileFolderTables, MissingMotionFileGivesActionsWithoutMotion) {
  TempFolder mod("kel-hostile-");
  mod.Write(std::string(kBase) + "a.kelmdl", GoodModel());
  mod.WriteText(std::string(kBase) + "pelormdl.ini", "0=body\n");
  IniWriter list;
  for (int i = 0; i < kAnimationCount; ++i) list.Section(std::to_string(i)).Entry("Animation", "missing");
  mod.WriteText(std::string(kMotions) + "Animation List.ini", list.Text());

  bool mapped = false;
  const startup_check::Outcome outcome = startup_check::RunInit(mod.ModFolder(), 6, &mapped);
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(outcome.patched) << outcome.Describe();
  for (int i = 0; i < kAnimationCount; ++i) {
    const AnimationTableEntry& entry = CharacterAnimationTable.entries[i];
    // Stops at a null action because the next lines read through it.
    ASSERT_NE(entry.action, nullptr) << "entry " << i;
    EXPECT_EQ(entry.action->motion, nullptr) << "entry " << i;
    EXPECT_EQ(entry.nodeCount, 0) << "entry " << i;
    // The sections have no Model key, and the action is still expected to draw the node of index
    // 0.
    EXPECT_EQ(entry.action->node, FindNode(0)) << "entry " << i;
    // Comparing neighbours is enough to catch one action shared by all sections that name the same
    // file.
    if (i > 0) EXPECT_NE(entry.action, CharacterAnimationTable.entries[i - 1].action) << "entry " << i;
  }
}

// The hooks then run over such a hierarchy every frame: one jiggle set-up, display frames and the
// deletion over a chain of 100,000 nodes, with the host's calling convention and matrix stack kept.
TEST(HostileFolderTables, HooksRunOverHundredThousandNodeChains) {
  for (const bool throughChildren : {false, true}) {
    SCOPED_TRACE(throughChildren ? "child chain" : "sibling chain");
    TempFolder mod("kel-hostile-");
    mod.Write(std::string(kBase) + "a.kelmdl", NodeChain(100000, throughChildren));
    // All three indices lead to the head of the chain. In the child chain that node has a child
    // and a grandchild; in the sibling chain it has no child at all, so the jiggle set-up meets
    // both shapes.
    mod.WriteText(std::string(kBase) + "pelormdl.ini", "0=body\n2=body\n21=body\n");
    mod.WriteText(std::string(kMotions) + "Animation List.ini", "[0]\nAnimation=m0\nModel=0\n");
    mod.Write(std::string(kMotions) + "m0.zoanim", GoodMotion());
    mod.WriteText("config.ini", "EnableChestJiggle=true\n");

    bool mapped = false;
    const startup_check::Outcome outcome = startup_check::RunInit(mod.ModFolder(), 6, &mapped);
    ASSERT_TRUE(mapped);
    ASSERT_TRUE(outcome.patched) << outcome.Describe();
    ASSERT_NE(FindNode(0), nullptr);

    // Recording is switched off so that the log of host calls does not grow while the hooks walk
    // the long chains.
    sim::State().recordCalls = false;
    const sim::FakePlayer& player = sim::State().players[0];
    // The simulated player has to point at the module's table before the display call, or the
    // frames would not play the actions built from this folder.
    reinterpret_cast<PlayerData*>(player.playerData)->animationTable = CharacterAnimationTable.entries;
    auto* task = reinterpret_cast<HostTask*>(sim::MakeJiggleTask(0));
    const int depth = sim::MatrixDepth();
    // The first call on the fresh task is the set-up; the later ones are frame updates. With two
    // frames of display and update and the deletion at the end, six calls are checked. The matrix
    // depth was read before the first and is compared after the last, so an unbalanced push or pop
    // in between shows up.
    std::vector<sim::CallCheck> checks = {sim::CallHost(host_code::kJiggleTask, sim::Word(task))};
    for (int frame = 0; frame < 2; ++frame) {
      checks.push_back(sim::CallHost(host_code::kCharacterDisplay, sim::Word(player.characterTask)));
      checks.push_back(sim::CallHost(host_code::kJiggleTask, sim::Word(task)));
    }
    // The routine is called through its address below, so a task without one must end the test
    // first.
    ASSERT_NE(task->deleteRoutine, nullptr);
    checks.push_back(sim::CallHost(sim::Word(reinterpret_cast<const void*>(task->deleteRoutine)), sim::Word(task)));
    for (const sim::CallCheck& check : checks) EXPECT_TRUE(check.espKept && check.calleeSavedKept) << check.Describe();
    EXPECT_EQ(sim::MatrixDepth(), depth);
  }
}

// Found by the start-up fuzz target: pelormdl.ini may give a jiggle index to a node of a basic-format
// file, whose model is a BasicModel. The set-up must not read it as a chunk model (its first pointer
// as a vertex list, here bytes without an end word at the end of the data block).
TEST(HostileFolderTables, JiggleIndicesOnBasicFormatNodesMakeNoInstances) {
  TempFolder mod("kel-hostile-");
  ModelFileWriter w(ModelFormat::Basic);
  const Ref noise = w.AddBlob(Bytes(4, 0x41));
  const Ref model = w.AddBasicModel({.pointer0 = noise});
  const Ref root = w.AddNode({.model = model});
  // Root, child and grandchild all carry the same basic model, so the set-up meets one at
  // whichever of these levels it looks.
  const Ref child = w.AddNode({.model = model});
  w.Node(root).child = child;
  w.Node(child).child = w.AddNode({.model = model});
  w.AddLabel(root, "body");
  mod.Write(std::string(kBase) + "a.kelmdl", w.Build());
  mod.WriteText(std::string(kBase) + "pelormdl.ini", "0=body\n2=body\n21=body\n");
  mod.WriteText(std::string(kMotions) + "Animation List.ini", "[0]\nAnimation=m0\nModel=0\n");
  mod.Write(std::string(kMotions) + "m0.zoanim", GoodMotion());
  mod.WriteText("config.ini", "EnableChestJiggle=true\n");

  bool mapped = false;
  const startup_check::Outcome outcome = startup_check::RunInit(mod.ModFolder(), 6, &mapped);
  ASSERT_TRUE(mapped);
  ASSERT_TRUE(outcome.patched) << outcome.Describe();
  ASSERT_NE(FindNode(21), nullptr);
  // Confirms the premise: without a child that counts as basic format, the null instances expected
  // below could have another cause.
  ASSERT_TRUE(IsBasicFormatNode(FindNode(21)->child));

  const sim::FakePlayer& player = sim::State().players[0];
  reinterpret_cast<PlayerData*>(player.playerData)->animationTable = CharacterAnimationTable.entries;
  auto* task = reinterpret_cast<HostTask*>(sim::MakeJiggleTask(0));
  const sim::CallCheck setUp = sim::CallHost(host_code::kJiggleTask, sim::Word(task));
  EXPECT_TRUE(setUp.espKept && setUp.calleeSavedKept) << setUp.Describe();
  const JiggleRecord& record = *static_cast<const JiggleRecord*>(task->extra);
  EXPECT_EQ(record.mainJiggle, nullptr);
  EXPECT_EQ(record.chestJiggle, nullptr);
  EXPECT_EQ(record.chestInnerJiggle, nullptr);
  // Display and update must also cope with a record whose instances are all null, so both run once
  // after the set-up.
  const sim::CallCheck frame = sim::CallHost(host_code::kCharacterDisplay, sim::Word(player.characterTask));
  EXPECT_TRUE(frame.espKept && frame.calleeSavedKept) << frame.Describe();
  const sim::CallCheck update = sim::CallHost(host_code::kJiggleTask, sim::Word(task));
  EXPECT_TRUE(update.espKept && update.calleeSavedKept) << update.Describe();
}

// A file that cannot be read counts for the folder search but loads nothing. Permission bits make
// the open fail; they do not stop root, so there each file becomes a link to /proc/self/mem, which
// opens but whose every read at offset 0 fails (EIO), for root too.
TEST(HostileFolderTables, UnreadableFilesLoadNothing) {
  TempFolder mod("kel-hostile-");
  const std::string base = kBase;
  const std::string motions = kMotions;
  const std::vector<std::string> locked = {base + "a.kelmdl", base + "pelormdl.ini", motions + "m0.zoanim",
                                           motions + "Animation List.ini", "config.ini"};
  WriteUsualFiles(mod);
  mod.Write(base + "a.kelmdl", GoodModel());
  mod.WriteText("config.ini", "Outfit=Normal\n");
  for (const std::string& file : locked) ASSERT_EQ(chmod((mod.Path() / file).c_str(), 0), 0) << file;
  bool linked = false;
  // Opening a file of mode 0 succeeds only where permission bits do not apply, so a successful
  // probe selects the links. The first file stands for all of them.
  if (std::FILE* probe = std::fopen((mod.Path() / locked[0]).c_str(), "rb")) {
    std::fclose(probe);
    linked = true;
    for (const std::string& file : locked) {
      const std::filesystem::path path = mod.Path() / file;
      // The link cannot be created while the name is taken, so the file is removed first.
      std::filesystem::remove(path);
      std::filesystem::create_symlink("/proc/self/mem", path);
    }
    char byte;
    std::FILE* link = std::fopen((mod.Path() / locked[0]).c_str(), "rb");
    ASSERT_NE(link, nullptr) << "the link to /proc/self/mem opens";
    // Checks the premise of the link: if the read delivered a byte, the rest of the test would not
    // be about unreadable files.
    EXPECT_EQ(std::fread(&byte, 1, 1, link), 0u) << "and reads nothing";
    std::fclose(link);
  }

  bool mapped = false;
  const startup_check::Outcome outcome = startup_check::RunInit(mod.ModFolder(), 6, &mapped);
  // Runs before the next ASSERT, because a failing one returns from the test at once. It is
  // skipped for links, since chmod follows them and would act on /proc/self/mem instead.
  if (!linked)
    for (const std::string& file : locked) chmod((mod.Path() / file).c_str(), 0644);  // so the folder can go
  ASSERT_TRUE(mapped);
  ASSERT_TRUE(outcome.debugLines.empty()) << outcome.Describe();
  EXPECT_TRUE(outcome.patched) << outcome.Describe();
  EXPECT_TRUE(NodeIndexMap.empty());
  // The model file is still counted although no node came out of it, which is why the host is
  // patched here and not left unchanged.
  EXPECT_EQ(LoadedModelFiles().size(), 1u);
  // The list was unreadable, so it has no sections: every entry stays as zero as entry 0.
  for (int i = 0; i < kAnimationCount; ++i) EXPECT_EQ(CharacterAnimationTable.entries[i].action, nullptr) << i;
}

}  // namespace
