// kelmod inspect on model files of both formats and on motion files.
#include <gtest/gtest.h>

#include "tool_runner.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"

namespace {

using tooltest::Kelmod;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(KelmodInspect, ChunkModelShowsTreeLabelsVerticesAndMetadata) {
  tooltest::SampleMod mod;
  const auto run = Kelmod({"inspect", (mod / "system/pelormdl/pelor_body.kelmdl").string()});
  ASSERT_EQ(run.status, 0) << run.out;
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
  const auto meshsets = w.AddMeshsets({{}, {}, {}});
  const auto model = w.AddBasicModel({.meshsets = meshsets});
  const auto root = w.AddNode({.model = model});
  const auto first = w.AddNode();
  const auto second = w.AddNode();
  const auto shared = w.AddNode();
  w.Node(root).child = first;
  w.Node(first).sibling = second;
  w.Node(first).child = shared;  // reached twice: shown once, then named as shared
  w.Node(second).child = shared;
  w.AddLabel(root, "base_root");
  w.AddLabel(model, "base_model");
  w.AddStringListChunk("MORF", {"morph_a.bin", "morph_b.bin"});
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
  const auto keys = w.AddPointerKeys({{0, data}, {8, data}});
  const auto plain = w.AddBlob(writers::Bytes(48, 0));
  w.Motion().channelTable = w.AddChannelTable({{{plain, 3}, {plain, 1}, {keys, 2}}, {{plain, 5}, {}, {}}});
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
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, c.reason)) << c.name << "\n" << run.out;
  }
}

}  // namespace
