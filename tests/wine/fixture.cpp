/*
 * Builds the files of a small test mod in memory from constant tables and writes them into a
 * temporary folder. WriteModFolder is the way in: it turns the node tables into model files and a
 * label list, and adds motions with their animation lists. The same tables are handed out through
 * the accessors, so a test can compare what was loaded with what was written. A change to a table
 * therefore changes both sides, but the values in AnimationList and Animation10Values are written
 * twice and must be kept in step.
 */
#include "fixture.h"

#include <cstring>
#include <stdexcept>

#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"

namespace wine_test {

namespace {

// Positions are all different, so a node found at an address can be told by its position alone.
const std::vector<FixtureNode> kCharacter = {
    {"root", 0, 0, {0.0f, 0.0f, 0.0f}, ListKind::Plain},
    {"chest_anchor", 1, 1, {0.0f, 1.0f, 0.0f}, ListKind::Plain},
    {"lean_root", 2, 2, {0.0f, 0.5f, 0.0f}, ListKind::Plain},
    {"chest", -1, 3, {0.1f, 0.2f, 0.0f}, ListKind::Chest},
    {"chest_inner", -1, 4, {0.05f, 0.1f, 0.0f}, ListKind::ChestInner},
    {"main_anchor", 3, 2, {0.0f, -0.75f, 0.25f}, ListKind::Plain},
    {"tail_root", 21, 1, {0.0f, -0.5f, -0.3f}, ListKind::Plain},
    {"tail", -1, 2, {-0.2f, 0.0f, 0.0f}, ListKind::Main},
    {"hand_r", 23, 1, {0.6f, 0.2f, 0.0f}, ListKind::Plain},
    {"arm_l", 11, 1, {-0.6f, 0.2f, 0.0f}, ListKind::Plain},
    {"arm_r", 12, 1, {0.6f, -0.2f, 0.0f}, ListKind::Plain},
    {"foot_l", 15, 1, {-0.2f, -1.0f, 0.1f}, ListKind::Plain},
    {"foot_r", 16, 1, {0.2f, -1.0f, 0.1f}, ListKind::Plain},
};

// The third value of a row is the depth: the first node is the root and the two after it are its
// children, siblings of each other.
const std::vector<FixtureNode> kAttachments = {
    {"attach_26", 26, 0, {1.5f, 0.0f, 0.0f}, ListKind::Plain},
    {"attach_14", 14, 1, {1.5f, 0.5f, 0.0f}, ListKind::Plain},
    {"attach_13", 13, 1, {1.5f, -0.5f, 0.0f}, ListKind::Plain},
};

// The main part bends along -x (vertices beyond x = -0.1, one in the outer region), the chest
// vertices sit in each of the chest boxes, and the inner chest has two chunks of different layouts.
const std::vector<FixtureChunk> kPlain = {{41, {{0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}}}};
// The third vertex, at x = -0.05, does not reach -0.1 and so is the one that stays out of the
// bend.
const std::vector<FixtureChunk> kMain = {
    {41, {{-3.0f, 0.2f, 0.0f}, {-2.0f, 0.1f, 0.5f}, {-0.05f, 0.0f, 0.0f}, {-1.5f, 0.0f, -2.0f}, {-4.0f, 0.3f, 0.2f}}}};
const std::vector<FixtureChunk> kChest = {
    {41, {{0.5f, 2.0f, 0.0f}, {0.9f, 0.65f, 0.0f}, {0.9f, 0.5f, 0.0f}, {0.2f, 1.5f, 0.3f}}}};
const std::vector<FixtureChunk> kChestInner = {
    {41, {{0.0f, 0.5f, 0.0f}, {2.0f, 2.0f, 2.0f}}},
    {42, {{0.1f, 1.0f, 0.2f}, {0.3f, 0.8f, -0.4f}}},
};
// A lasting empty list, so that ListChunks can return a reference for a node without a model.
const std::vector<FixtureChunk> kNone = {};

// Converts the table's chunks to the writer's type; fields the table does not have keep the
// writer's defaults.
writers::Bytes ListBytes(ListKind kind) {
  std::vector<writers::VertexChunk> chunks;
  for (const FixtureChunk& c : ListChunks(kind)) {
    writers::VertexChunk chunk;
    chunk.type = c.type;
    chunk.positions = c.positions;
    chunks.push_back(chunk);
  }
  return writers::VertexChunkList(chunks);
}

// One model file holding a hierarchy given in drawing order; every node is labelled.
writers::Bytes ModelFile(const std::vector<FixtureNode>& nodes) {
  writers::ModelFileWriter w(writers::ModelFormat::Chunk);
  // One polygon list is stored once and shared by every model in the file.
  const writers::Ref polygons = w.AddBlob(writers::PolygonList(6));
  std::vector<writers::Ref> refs;
  for (const FixtureNode& n : nodes) {
    writers::NodeSpec fields;
    fields.position = n.position;
    if (n.list != ListKind::None) {
      writers::ChunkModelSpec model;
      model.vertexChunks = w.AddBlob(ListBytes(n.list));
      model.polygonChunks = polygons;
      fields.model = w.AddChunkModel(model);
    }
    // Nodes are added without links first, because a node can only point to a child or sibling
    // that already has a reference. The second loop sets the links.
    refs.push_back(w.AddNode(fields));
  }
  // The list must not be empty, and its first node must be the root of all the others.
  w.SetRoot(refs.front());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // In drawing order a first child follows its parent directly, one level deeper.
    if (i + 1 < nodes.size() && nodes[i + 1].depth == nodes[i].depth + 1) w.Node(refs[i]).child = refs[i + 1];
    // Looks for the next node of equal depth, passes over deeper ones and gives up at a shallower
    // one. From chest_anchor at depth 1 it skips lean_root, chest, chest_inner and main_anchor and
    // stops at tail_root. For chest_inner at depth 4 the next node has depth 2, so it gets no
    // sibling.
    for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth >= nodes[i].depth; ++j) {
      if (nodes[j].depth == nodes[i].depth) {
        w.Node(refs[i]).sibling = refs[j];
        break;
      }
    }
    w.AddLabel(refs[i], nodes[i].label);
  }
  w.AddStringChunk("AUTH", "wine test fixture");
  return w.Build();
}

// A motion with one channel per node and no keys: the simulated host walks the nodes, not the keys.
writers::Bytes MotionFile(const char* name) {
  // The channel table has kFixtureMotionNodes equal entries, each with one default slot.
  writers::MotionFileWriter w;
  std::vector<writers::NodeEntry> entries(kFixtureMotionNodes, writers::NodeEntry{writers::ChannelSlot{}});
  w.Motion().channelTable = w.AddChannelTable(entries);
  w.Motion().channelFlags = 0x0001;
  w.Motion().channelLayout = 1;
  w.Header().name = name;
  return w.Build();
}

// Nodes with a negative index, such as chest and tail, get no line here and can be found only
// through the hierarchy.
std::string PelorMdlIni() {
  writers::IniWriter ini("\r\n");
  ini.Line("; node index = label");
  for (const auto* list : {&kCharacter, &kAttachments})
    for (const FixtureNode& n : *list)
      if (n.index >= 0) ini.Entry(std::to_string(n.index), n.label);
  return ini.Text();
}

// The two variants differ in the animation names and in every number of the drawn entry, so the
// values read back tell which list was loaded.
std::string AnimationList(bool metal) {
  writers::IniWriter ini("\r\n");
  ini.Section("0").Entry("Animation", metal ? "metal_stand" : "stand").Entry("Model", "0");
  ini.Entry("TransitionSpeed", "0.125").Entry("AnimationSpeed", "1");
  ini.Section(std::to_string(kAnimationDrawn)).Entry("Animation", metal ? "metal_stand" : "run").Entry("Model", "0");
  if (metal) {
    ini.Entry("Property", "3").Entry("NextAnimation", "10").Entry("TransitionSpeed", "0.5").Entry("AnimationSpeed", "2");
  } else {
    // Both numbers are picked to be changed on reading: Animation10Values expects 5 for this 6,
    // and 70000 - 65536 = 4464 for the next animation.
    ini.Entry("Property", "6").Entry("NextAnimation", "70000").Entry("TransitionSpeed", "0.25").Entry("AnimationSpeed", "1.5");
  }
  return ini.Text();
}

}  // namespace

const std::vector<FixtureNode>& CharacterNodes() { return kCharacter; }
const std::vector<FixtureNode>& AttachmentNodes() { return kAttachments; }

// Searches the character before the attachments. An unknown label throws, so a misspelt name in a
// test cannot pass as a missing node.
const FixtureNode& NodeByLabel(const char* label) {
  for (const auto* list : {&kCharacter, &kAttachments})
    for (const FixtureNode& n : *list)
      if (std::strcmp(n.label, label) == 0) return n;
  throw std::out_of_range(std::string("no fixture node ") + label);
}

// The references point to constants of this file and stay valid for the whole run.
const std::vector<FixtureChunk>& ListChunks(ListKind kind) {
  switch (kind) {
    case ListKind::Plain: return kPlain;
    case ListKind::Main: return kMain;
    case ListKind::Chest: return kChest;
    case ListKind::ChestInner: return kChestInner;
    case ListKind::None: break;
  }
  return kNone;
}

// Adds up the positions from the root down to the node. The fixture sets no rotation or scale, so
// the sum is the whole offset.
Vec3 OffsetFromRoot(const char* label) {
  // Walk the drawing order keeping the path of open ancestors.
  std::vector<const FixtureNode*> path;
  for (const FixtureNode& n : kCharacter) {
    // Cutting the path to the node's depth drops the branch just finished. At main_anchor, depth
    // 2, only root and chest_anchor remain, and the sum is (0, 1 - 0.75, 0.25) = (0, 0.25, 0.25).
    // Depth may grow by one at most from row to row, or the path would hold null pointers.
    path.resize(static_cast<std::size_t>(n.depth));
    path.push_back(&n);
    if (std::strcmp(n.label, label) == 0) {
      Vec3 sum{};
      for (const FixtureNode* p : path)
        for (int i = 0; i < 3; ++i) sum[i] += p->position[i];
      return sum;
    }
  }
  throw std::out_of_range(std::string("no character node ") + label);
}

// Gives the expected values as stored after loading, not as written in the file.
AnimationEntryValues Animation10Values(bool metal) {
  // Property 6 is stored as 5; NextAnimation 70000 keeps its low 16 bits.
  return metal ? AnimationEntryValues{3, 10, 0.5f, 2.0f} : AnimationEntryValues{5, 70000 & 0xFFFF, 0.25f, 1.5f};
}

void WriteModFolder(const writers::TempFolder& mod, const ModOptions& options) {
  // An empty config text means that no config.ini is written at all, which is a different case
  // from an empty file.
  if (!options.config.empty()) mod.WriteText("config.ini", options.config);
  // With a null base folder the mod has motions only, without models or a label list.
  if (options.baseFolder) {
    const std::string base = options.baseFolder;
    mod.Write(base + "/body.kelmdl", ModelFile(kCharacter));
    mod.Write(base + "/extras.kelmdl", ModelFile(kAttachments));
    mod.WriteText(base + "/pelormdl.ini", PelorMdlIni());
  }
  const std::string motions = options.motionFolder;
  mod.Write(motions + "/stand.zoanim", MotionFile("stand"));
  mod.Write(motions + "/run.zoanim", MotionFile("run"));
  mod.WriteText(motions + "/Animation List.ini", AnimationList(false));
  // The metal files go to a fixed folder and are written whatever the options say.
  mod.Write("system/metalpelormtn/metal_stand.zoanim", MotionFile("metal_stand"));
  mod.WriteText("system/metalpelormtn/Animation List.ini", AnimationList(true));
}

}  // namespace wine_test
