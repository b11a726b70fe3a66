// kelmod inspect on model files of both formats and on motion files.
#include <gtest/gtest.h>

#include "tool_runner.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"

namespace {

using tooltest::Kelmod;

// Runs kelmod inspect on model and motion files and looks for pieces of its output. Some files
// come from the sample mod; others are put together by the writers, whose Add calls return
// references that are linked or placed in tables before Build() yields the bytes and TempFolder
// stores them. The run is expected to exit with 0 for a file that loads and with 1 for one that is
// refused. Has() is a plain substring search, so blanks at the front of a piece must be present in
// the output too.
bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(KelmodInspect, ChunkModelShowsTreeLabelsVerticesAndMetadata) {
  tooltest::SampleMod mod;
  const auto run = Kelmod({"inspect", (mod / "system/pelormdl/pelor_body.kelmdl").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  // The leading blanks check the indentation of the tree, and the totals can be checked by hand:
  // the 208 vertices of pelor_chest are 96 + 64 + 48 from its three chunks.
  const char* const pieces[] = {
      "Format: chunk (KELMDL)",
      "Description: Sample character pelor",
      "Author: sample generator",
      "Tool: kelmod generate-sample",
      "node \"pelor_root\": chunk model, 8 vertices in 1 chunk (type 41 x8), polygon list",
      "    node \"pelor_chest\": chunk model, 208 vertices in 3 chunks (type 41 x96 type 42 x64 type 44 x48)",
      "      node \"pelor_chest_inner\": chunk model, 120 vertices in 2 chunks",
      "    node \"pelor_tail\": chunk model, 360 vertices in 1 chunk (type 41 x360)",
      "  node \"pelor_chest_anchor\": no model",
      "Nodes: 13",
      "  pelor_tail -> node",
      "Animation files (12):",
      "  pelor_motion_011.zoanim",
  };
  for (const char* piece : pieces) EXPECT_TRUE(Has(run.out, piece)) << piece << "\n" << run.out;
}

TEST(KelmodInspect, BasicModelShowsMeshsetsSharedNodesAndOtherChunks) {
  writers::TempFolder folder;
  writers::ModelFileWriter w(writers::ModelFormat::Basic);
  // Three meshsets with default contents are enough, since their number is what the output shows.
  const auto meshsets = w.AddMeshsets({{}, {}, {}});
  const auto model = w.AddBasicModel({.meshsets = meshsets});
  const auto root = w.AddNode({.model = model});
  const auto first = w.AddNode();
  const auto second = w.AddNode();
  const auto shared = w.AddNode();
  // Links are set through w.Node() with the references from AddNode. The root leads to first,
  // whose sibling is second, and both have the same child.
  w.Node(root).child = first;
  w.Node(first).sibling = second;
  w.Node(first).child = shared;  // reached twice: shown once, then named as shared
  w.Node(second).child = shared;
  w.AddLabel(root, "base_root");
  // This label belongs to a model and not to a node, which the output must say: "base_model -> not
  // a node".
  w.AddLabel(model, "base_model");
  w.AddStringListChunk("MORF", {"morph_a.bin", "morph_b.bin"});
  // Twelve bytes of value 7 under an unfamiliar tag. The tag is also shown as a little-endian
  // number: X, T, R, A are 58, 54, 52, 41 in hex, which read as 0x41525458.
  w.AddRawChunk("XTRA", writers::Bytes(12, 7));
  const std::string path = folder.Write("basic.kelmdl", w.Build());

  const auto run = Kelmod({"inspect", path});
  ASSERT_EQ(run.status, 0) << run.out;
  for (const char* piece : {"Format: basic (ZO1MDL)", "node \"base_root\": basic model, 3 meshsets", "(shared, shown above)",
                            "base_model -> not a node", "Morph files (2):", "  morph_b.bin", "XTRA (0x41525458): 12 bytes"})
    EXPECT_TRUE(Has(run.out, piece)) << piece << "\n" << run.out;
}

TEST(KelmodInspect, MotionShowsChannelsAndKeyCounts) {
  writers::TempFolder folder;
  writers::MotionFileWriter w;
  const auto data = w.AddBlob(writers::Bytes(16, 0));
  // Two keys, at 0 and 8, share one data blob. They form the third channel of node 0 below.
  const auto keys = w.AddPointerKeys({{0, data}, {8, data}});
  const auto plain = w.AddBlob(writers::Bytes(48, 0));
  // One inner list per node, each channel with its key count. Node 0 has 3, 1 and 2 keys, node 1
  // has 5 and two empty channels shown as "-", which gives the total of 11.
  w.Motion().channelTable = w.AddChannelTable({{{plain, 3}, {plain, 1}, {keys, 2}}, {{plain, 5}, {}, {}}});
  // 0x0013 has three bits set, in line with the layout of 3 channels per node. Channels count from
  // 0, so "Vertex channel: 2" is the third one.
  w.Motion().channelFlags = 0x0013;
  w.Motion().channelLayout = 3;
  w.Header().name = "wave_hello";
  const std::string path = folder.Write("wave.zoanim", w.Build());

  const auto run = Kelmod({"inspect", path});
  ASSERT_EQ(run.status, 0) << run.out;
  for (const char* piece : {"Name: wave_hello", "Nodes: 2", "Channel flags: 0x0013, 3 channels per node",
                            "Vertex channel: 2, normal channel: none", "  node 0: 3 1 2", "  node 1: 5 - -", "Keys: 11"})
    EXPECT_TRUE(Has(run.out, piece)) << piece << "\n" << run.out;
}

TEST(KelmodInspect, FilesTheModuleRefusesAreNamedWithTheReason) {
  writers::TempFolder folder;
  writers::ModelFileWriter model(writers::ModelFormat::Chunk);
  model.AddNode();
  writers::Bytes tooFar = model.Build();
  // The offset is overwritten after Build(), so the file is well formed but for this field, which
  // points far past the end of a file with a single node.
  writers::SetU32(tooFar, writers::kMetadataOffsetField, 0x10000);
  writers::MotionFileWriter motion;
  motion.Header().version = 2;
  struct Case {
    const char* name;
    writers::Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"far.kelmdl", tooFar, "NOT LOADED: metadata offset 0x10000 beyond the end of the file"},
      {"v2.zoanim", motion.Build(), "NOT LOADED: bad header"},
      {"text.kelmdl", writers::Bytes{'h', 'e', 'l', 'l', 'o'}, "NOT LOADED: bad header"},
  };
  for (const Case& c : cases) {
    const auto run = Kelmod({"inspect", folder.Write(c.name, c.bytes)});
    // Status 1 says that the file was refused, as opposed to the 2 of a wrong command line.
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, c.reason)) << c.name << "\n" << run.out;
  }
}

}  // namespace

namespace {

// Builds a chain in which each node is the child of the one before. A depth of n gives n nodes,
// with the bottom one at depth n - 1; a depth of 1 gives a single node that carries both labels.
writers::Bytes DeepChain(int depth) {
  writers::ModelFileWriter w(writers::ModelFormat::Chunk);
  writers::Ref previous = w.AddNode();
  w.AddLabel(previous, "chain_top");
  // Starts at 1 because the top node already exists.
  for (int i = 1; i < depth; ++i) {
    const writers::Ref node = w.AddNode();
    w.Node(previous).child = node;
    previous = node;
  }
  w.AddLabel(previous, "chain_bottom");
  return w.Build();
}

TEST(KelmodInspect, AChainTwoHundredThousandDeepPrintsWithItsDepthAsANumber) {
  writers::TempFolder folder;
  // With this many levels, a tree walk that called itself once per level could run out of stack.
  const std::string path = folder.Write("deep.kelmdl", DeepChain(200000));
  const auto run = Kelmod({"inspect", path});
  // The output has a line for each node, so a failure shows just its first 2000 characters.
  ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
  EXPECT_TRUE(Has(run.out, "Nodes: 200000"));
  EXPECT_TRUE(Has(run.out, "[depth 199999] node \"chain_bottom\": no model"));
  // The indentation stops growing: no line is wider than the cap and the depth number.
  std::size_t widest = 0;
  // end is set in the body before the step reads it. A last line without a line end stops at the
  // size of the text: "ab\ncde" gives widths 2 and 3, then start is 7 and the loop ends.
  for (std::size_t start = 0, end; start < run.out.size(); start = end + 1) {
    end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    widest = std::max(widest, end - start);
  }
  EXPECT_LT(widest, 160u);
  const auto json = Kelmod({"inspect", path, "--json"});
  ASSERT_EQ(json.status, 0);
  const tooltest::Json doc = tooltest::ParseJson(json.out);
  ASSERT_EQ(doc["nodes"].items.size(), 200000u);
  EXPECT_EQ(doc["nodes"][199999]["depth"].number, 199999);
  // In a chain the position in the node list equals the depth, so the parent of the last node is
  // the entry just before it.
  EXPECT_EQ(doc["nodes"][199999]["parent"].number, 199998);
}

TEST(KelmodInspect, JsonAndDotOfTheSampleBody) {
  tooltest::SampleMod mod;
  const std::string body = (mod / "system/pelormdl/pelor_body.kelmdl").string();
  const auto json = Kelmod({"inspect", body, "--json"});
  ASSERT_EQ(json.status, 0) << json.out;
  const tooltest::Json doc = tooltest::ParseJson(json.out);
  EXPECT_EQ(doc["kind"].text, "model");
  EXPECT_EQ(doc["format"].text, "chunk");
  EXPECT_EQ(doc["nodes"].items.size(), 13u);
  EXPECT_EQ(doc["nodes"][0]["label"].text, "pelor_root");
  EXPECT_EQ(doc["animationFiles"].items.size(), 12u);

  // Drop index 3 from pelormdl.ini: the graph shows the index the hooks use as missing, in red.
  tooltest::Replace(mod / "system/pelormdl/pelormdl.ini", "3=pelor_pelvis\n", "3=pelor_pelvs\n");
  // The model file itself is unchanged. The graph takes the indices from pelormdl.ini in the same
  // folder, where index 3 now names a label that no model defines.
  const auto dot = Kelmod({"inspect", body, "--dot"});
  ASSERT_EQ(dot.status, 0) << dot.out;
  EXPECT_EQ(dot.out.rfind("digraph model {", 0), 0u);
  // The doubled backslash looks for the two characters \n, which Graphviz turns into a line break
  // inside a label.
  EXPECT_TRUE(Has(dot.out, "[label=\"pelor_tail_base\\nindex 21")) << dot.out;
  EXPECT_TRUE(Has(dot.out, "style=bold, color=blue")) << "the nodes the hooks use are marked";
  EXPECT_TRUE(Has(dot.out, "missing3 [label=\"index 3: pelor_pelvs\\nno model file of the folder defines it\", color=red"))
      << dot.out;
  EXPECT_TRUE(Has(dot.out, " -> ")) << "edges from parents to children";

  const auto motion = Kelmod({"inspect", (mod / "system/pelormtn/pelor_motion_001.zoanim").string(), "--json"});
  ASSERT_EQ(motion.status, 0);
  const tooltest::Json m = tooltest::ParseJson(motion.out);
  EXPECT_EQ(m["kind"].text, "motion");
  // The motion has as many nodes as the body has in its tree, 13, and one set of key counts for
  // each.
  EXPECT_EQ(m["nodeCount"].number, 13);
  EXPECT_EQ(m["keyCounts"].items.size(), 13u);
}

TEST(KelmodInspect, AFileThatIsNeitherIsRefusedWithWhatItLooksLike) {
  writers::TempFolder folder;
  struct Case {
    const char* name;
    writers::Bytes bytes;
    const char* says;
  };
  // The last case holds the same bytes as pack.zip, but its extension promises a model. So the
  // message names the expected signature and the bytes found instead of guessing at the file type.
  const Case cases[] = {
      {"photo.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "neither a model file (KELMDL, ZO1MDL) nor a motion file (ZOANIM): it looks like a PNG image"},
      {"pack.zip", {'P', 'K', 3, 4, 20, 0, 0, 0}, "it looks like a zip archive"},
      {"config.ini", {'O', 'u', 't', 'f', 'i', 't', '=', 'T'}, "it looks like INI text"},
      {"renamed.kelmdl", {'P', 'K', 3, 4, 20, 0, 0, 0}, "expected \"KELMDL\" or \"ZO1MDL\" and version byte 3, found \"PK\\x03\\x04"},
  };
  for (const Case& c : cases) {
    const auto run = Kelmod({"inspect", folder.Write(c.name, c.bytes)});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, c.says)) << c.name << "\n" << run.out;
  }
}

}  // namespace
