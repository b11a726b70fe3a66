// Model files from downloaded mods: every offset, count and length is checked against the bytes read,
// any violation leaves the reader empty with a reason, and no input makes the reader leave its buffer
// (run these under the sanitizer preset too).
#include <gtest/gtest.h>

#include <functional>

#include "asset_test_support.h"
#include "writers/model_writer.h"

using namespace writers;
using assets_test::ExpectEmpty;
using assets_test::LoadModel;

namespace {

// A chunk-format file that uses every feature, with handles to patch it.
struct ChunkFile {
  ModelFileWriter w{ModelFormat::Chunk};
  Ref list, polygons, model, root, child, sibling;
  std::size_t labels = 0;

  // The first node added is the file's root. From it the reader goes down to child and across to
  // sibling, so each kind of link is used once. Root and child share one model, so the reader
  // meets the same model offset twice in a sound file.
  ChunkFile() {
    // The two chunks differ in vertex size, 6 words for type 41 and 7 for type 44. With its count
    // word the first holds 1 + 2 * 6 = 13 words and the second 1 + 7 = 8.
    list = w.AddBlob(VertexChunkList({{.type = 41, .positions = {{1, 2, 3}, {4, 5, 6}}},
                                      {.type = 44, .positions = {{7, 8, 9}}}}));
    polygons = w.AddBlob(PolygonList(2));
    model = w.AddChunkModel({.vertexChunks = list, .polygonChunks = polygons});
    root = w.AddNode({.model = model});
    child = w.AddNode({.model = model});
    // This node stays a bare leaf with no model, child or sibling, so a case can hang a bad link
    // on it without cutting off a good one.
    sibling = w.AddNode();
    w.Node(root).child = child;
    w.Node(child).sibling = sibling;
    w.AddStringChunk("DESC", "a model");
    labels = w.AddLabel(child, "child");
    w.AddLabel(model, "model");
    w.AddStringListChunk("ANIM", {"walk.zoanim"});
    w.AddRawChunk("XTRA", {1, 2, 3, 4, 5});
  }
  // The first file offset past the data block, which is also where the metadata starts. It comes
  // from a trial build, so it holds for the blobs and records added so far: overwriting a field
  // keeps it true, adding another blob moves it.
  std::uint32_t End() const {
    ModelLayout layout;
    w.Build(&layout);
    return layout.metadataOffset;
  }
};

// The same idea for the basic format: two nodes share one model, whose meshset array and pointer 0
// lead to a common blob.
struct BasicFile {
  ModelFileWriter w{ModelFormat::Basic};
  Ref data, meshsets, model, root, child;

  BasicFile() {
    data = w.AddBlob(Bytes(16, 7));
    // Two meshsets, so the array has a second record to corrupt and a count of 2 to disagree with.
    // The null pointer in the second one shows that null is accepted here.
    meshsets = w.AddMeshsets({{.pointers = {data}}, {.pointers = {Ref::Null(), data}}});
    model = w.AddBasicModel({.pointer0 = data, .meshsets = meshsets});
    root = w.AddNode({.model = model});
    child = w.AddNode({.model = model});
    w.Node(root).child = child;
    w.AddLabel(model, "model");
    w.AddStringChunk("AUTH", "someone");
  }
  std::uint32_t End() const {
    ModelLayout layout;
    w.Build(&layout);
    return layout.metadataOffset;
  }
};

}  // namespace

// The control for the tables below: a corrupted file failing to load proves something only if the
// same file loads when left alone.
TEST(ModelFileHostile, TheBaseFilesLoad) {
  TempFolder folder;
  ChunkFile chunk;
  BasicFile basic;
  EXPECT_EQ(LoadModel(folder, chunk.w.Build())->failure(), "");
  EXPECT_EQ(LoadModel(folder, basic.w.Build())->failure(), "");
}

TEST(ModelFileHostile, ChunkFormatViolationsLoadNothing) {
  struct Case {
    const char* name;
    // Runs before the file is built, so it may overwrite fields or add blobs and chunks of its
    // own.
    std::function<void(ChunkFile&)> corrupt;
    const char* reason;  // a part of failure()
  };
  // Offsets such as End() - 4 are aligned and start inside the block, so only the record's length
  // takes them out of it. 0xFFFFFFF0 plus the size of a node wraps past zero in 32 bits, which a
  // check done by plain 32-bit addition would let through. The type 42 chunk stores 1 + 4 = 5
  // words while its claimed 2 vertices need 1 + 2 * 4 = 9. The name without NUL has its chunk cut
  // to one pair, the end pair and the three letters "abc", which leaves the NUL just outside.
  const Case cases[] = {
      {"root one past the block", [](ChunkFile& f) { f.w.Header().rootOffset = f.End(); }, "root offset"},
      {"root zero", [](ChunkFile& f) { f.w.Header().rootOffset = 0; }, "outside the data block"},
      {"root straddles the block end", [](ChunkFile& f) { f.w.Header().rootOffset = f.End() - 4; }, "root offset"},
      {"root misaligned", [](ChunkFile& f) { f.w.Header().rootOffset = f.w.OffsetOf(f.root) + 2; }, "not 4-byte aligned"},
      {"child one past the block", [](ChunkFile& f) { f.w.Node(f.root).child = Ref::Raw(f.End()); }, "node offset"},
      {"child far outside", [](ChunkFile& f) { f.w.Node(f.root).child = Ref::Raw(0xFFFFFFF0u); }, "node offset"},
      {"child inside the header", [](ChunkFile& f) { f.w.Node(f.root).child = Ref::Raw(4); }, "node offset"},
      {"sibling misaligned", [](ChunkFile& f) { f.w.Node(f.child).sibling = f.root.Plus(2); }, "not 4-byte aligned"},
      {"misaligned node record", [](ChunkFile& f) { f.w.SetPadding(f.sibling, 2); }, "not 4-byte aligned"},
      {"model one past the block", [](ChunkFile& f) { f.w.Node(f.child).model = Ref::Raw(f.End()); }, "chunk model offset"},
      {"model straddles the block end", [](ChunkFile& f) { f.w.Node(f.child).model = Ref::Raw(f.End() - 8); }, "chunk model offset"},
      {"vertex list outside", [](ChunkFile& f) { f.w.ChunkModel(f.model).vertexChunks = Ref::Raw(f.End()); }, "vertex chunk list"},
      {"vertex list misaligned", [](ChunkFile& f) { f.w.ChunkModel(f.model).vertexChunks = f.list.Plus(2); }, "vertex chunk list"},
      {"vertex chunk runs past the block",
       [](ChunkFile& f) { f.w.ChunkModel(f.model).vertexChunks = f.w.AddBlob(VertexChunkList({{.type = 41, .positions = {{1, 2, 3}}, .sizeOverride = 0x4000}})); },
       "runs past the data block"},
      {"vertex count larger than the chunk",
       [](ChunkFile& f) { f.w.ChunkModel(f.model).vertexChunks = f.w.AddBlob(VertexChunkList({{.type = 42, .positions = {{1, 2, 3}}, .countOverride = 2}})); },
       "too short for its 2 vertices"},
      {"vertex chunk without a count word",
       [](ChunkFile& f) { f.w.ChunkModel(f.model).vertexChunks = f.w.AddBlob(VertexChunkList({{.type = 44, .positions = {}, .sizeOverride = 0}})); },
       "too short"},
      {"vertex list without end word",
       [](ChunkFile& f) { f.w.ChunkModel(f.model).vertexChunks = f.w.AddBlob(VertexChunkList({{.type = 41, .positions = {{1, 2, 3}}}}, false)); },
       "has no end word"},
      {"polygon list outside", [](ChunkFile& f) { f.w.ChunkModel(f.model).polygonChunks = Ref::Raw(f.End()); }, "polygon chunk list"},
      {"metadata offset below 16", [](ChunkFile& f) { f.w.Header().metadataOffset = 12; }, "below 16"},
      {"metadata offset beyond the file", [](ChunkFile& f) { f.w.Header().metadataOffset = 0x100000; }, "beyond the end of the file"},
      {"chunk size overruns the file", [](ChunkFile& f) { f.w.SetChunkSize(0, 0x10000); }, "runs past the end of the file"},
      {"no end marker", [](ChunkFile& f) { f.w.Header().endMarker = false; }, "no end marker"},
      {"label address one past the block", [](ChunkFile& f) { f.w.AddLabel(Ref::Raw(f.End()), "x"); }, "label address"},
      {"label pair with only its address 0xFFFFFFFF", [](ChunkFile& f) { f.w.AddLabel(Ref::Raw(0xFFFFFFFFu), "x"); }, "label address 0xFFFFFFFF"},
      {"label pair with only its name 0xFFFFFFFF",
       [](ChunkFile& f) { f.w.AddLabelChunk({{f.root, "x", 0xFFFFFFFFu}}); }, "label name position 0xFFFFFFFF"},
      {"label name without NUL in its chunk",
       [](ChunkFile& f) { f.w.SetChunkSize(f.w.AddLabelChunk({{f.root, "abc"}}), 8 + 8 + 3); }, "no NUL inside its chunk"},
      {"label chunk without end pair", [](ChunkFile& f) { f.w.AddLabelChunk({}, false); }, "no end pair"},
      {"string list without end marker", [](ChunkFile& f) { f.w.AddStringListChunk("MORF", {}, false); }, "no end marker"},
      {"description without NUL", [](ChunkFile& f) { f.w.AddRawChunk("DESC", {'a', 'b'}); }, "no NUL"},
      {"empty author chunk", [](ChunkFile& f) { f.w.AddRawChunk("AUTH", {}); }, "outside its chunk"},
      {"link back to the root", [](ChunkFile& f) { f.w.Node(f.sibling).child = f.root; }, "cycle"},
      {"node its own sibling", [](ChunkFile& f) { f.w.Node(f.sibling).sibling = f.sibling; }, "cycle"},
      {"overlapping nodes", [](ChunkFile& f) { f.w.Node(f.sibling).child = f.child.Plus(4); }, "overlaps"},
      {"model that is a node", [](ChunkFile& f) { f.w.Node(f.sibling).model = f.root; }, "is also a node"},
      {"node that is a model", [](ChunkFile& f) { f.w.Node(f.sibling).sibling = f.model; }, "is also a chunk model"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh file for each case, so that one corruption can't carry over and hide the next.
    ChunkFile f;
    c.corrupt(f);
    auto file = LoadModel(folder, f.w.Build());
    // Nothing read before the violation may stay behind, even when the nodes were sound and only a
    // later metadata chunk was bad.
    ExpectEmpty(*file);
    // Matching the reason keeps a case from passing because some other check stopped the file
    // first.
    EXPECT_NE(file->failure().find(c.reason), std::string::npos) << file->failure();
  }
}

TEST(ModelFileHostile, BasicFormatViolationsLoadNothing) {
  struct Case {
    const char* name;
    std::function<void(BasicFile&)> corrupt;
    const char* reason;
  };
  // Offset 8 is aligned but lies in the header, below the data block. In the shared array case the
  // root's model claims 2 meshsets and the child's claims 1 at the same offset. The last two cases
  // point at records that are inside the block, and fail because one offset would serve as two
  // kinds of record.
  const Case cases[] = {
      {"model straddles the block end", [](BasicFile& f) { f.w.Node(f.child).model = Ref::Raw(f.End() - 20); }, "basic model offset"},
      {"meshset count overruns the block", [](BasicFile& f) { f.w.BasicModel(f.model).meshsetCount = 0x7FFF; }, "meshset array offset"},
      {"meshsets outside", [](BasicFile& f) { f.w.BasicModel(f.model).meshsets = Ref::Raw(f.End()); }, "meshset array offset"},
      {"meshset array shared with another count",
       [](BasicFile& f) { f.w.Node(f.child).model = f.w.AddBasicModel({.meshsets = f.meshsets, .meshsetCount = 1}); },
       "shared with counts 2 and 1"},
      {"pointer 0 outside", [](BasicFile& f) { f.w.BasicModel(f.model).pointer0 = Ref::Raw(f.End()); }, "pointer 0 of the basic model"},
      {"pointer 2 outside", [](BasicFile& f) { f.w.BasicModel(f.model).pointer2 = Ref::Raw(8); }, "pointer 2 of the basic model"},
      {"meshset pointer outside", [](BasicFile& f) { f.w.Meshsets(f.meshsets)[1].pointers[4] = Ref::Raw(f.End()); }, "pointer 4 of meshset 1"},
      {"model that is a node", [](BasicFile& f) { f.w.Node(f.child).model = f.root; }, "is also a node"},
      {"meshsets that are the model", [](BasicFile& f) { f.w.BasicModel(f.model).meshsets = f.model; }, "is also a basic model"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BasicFile f;
    c.corrupt(f);
    auto file = LoadModel(folder, f.w.Build());
    ExpectEmpty(*file);
    EXPECT_NE(file->failure().find(c.reason), std::string::npos) << file->failure();
  }
}

TEST(ModelFileHostile, OneStringNamedByManyPairsIsBounded) {
  // 4000 labels on distinct bytes, all naming one 8000-byte string: 32 MB of copies from a 50 KB file.
  ModelFileWriter w(ModelFormat::Chunk);
  Ref root = w.AddNode();
  // One byte per label gives each its own address inside the block, so repeated addresses can't be
  // what stops the load.
  Ref bytes = w.AddBlob(Bytes(4000, 0));
  std::vector<Label> labels;
  // The position counts from the start of the pairs: 4000 labels, the root's label and the end
  // pair make 4002 pairs of 8 bytes, or 32016, and the 4000 empty names take one NUL each, so the
  // long string starts at 36016.
  for (std::int32_t i = 0; i < 4000; ++i) labels.push_back({bytes.Plus(i), "", 4002 * 8 + 4000});  // after the pairs and the empty names
  // This label must come last, because its name has to follow the empty ones for that position to
  // hit its first letter.
  labels.push_back({root, std::string(8000, 'x')});
  w.AddLabelChunk(labels);
  TempFolder folder;
  auto file = LoadModel(folder, w.Build());
  ExpectEmpty(*file);
  EXPECT_NE(file->failure().find("strings named more often"), std::string::npos) << file->failure();
}

// Writes and loads one file per byte of length, so the time grows quickly with the size of the two
// base files.
TEST(ModelFileHostile, EveryTruncationLoadsNothing) {
  ChunkFile chunk;
  BasicFile basic;
  TempFolder folder;
  for (const Bytes& full : {chunk.w.Build(), basic.w.Build()}) {
    for (std::size_t length = 0; length < full.size(); ++length) {
      SCOPED_TRACE(length);
      auto file = LoadModel(folder, Truncated(full, length));
      ExpectEmpty(*file);
    }
    // The uncut bytes load, so the missing tail is what failed each shorter file.
    EXPECT_EQ(LoadModel(folder, full)->failure(), "");
  }
}

// A reader that called itself once per link would need 100000 stack frames here, in one direction
// or the other.
TEST(ModelFileHostile, LongChainsLoadWithoutDeepRecursion) {
  constexpr std::uint32_t kNodes = 100000;
  struct Case {
    const char* name;
    bool viaChild;
  };
  for (const Case c : {Case{"siblings", false}, Case{"children", true}}) {
    SCOPED_TRACE(c.name);
    ModelFileWriter w(ModelFormat::Chunk);
    Ref model = w.AddChunkModel({.vertexChunks = w.AddBlob(VertexChunkList({}))});
    Ref previous = w.AddNode({.model = model});
    for (std::uint32_t i = 1; i < kNodes; ++i) {
      // The rotation carries the node's index, which lets the walk below prove the order of the
      // chain as well as its length.
      Ref next = w.AddNode({.model = model, .rotation = {static_cast<std::int32_t>(i), 0, 0}});
      (c.viaChild ? w.Node(previous).child : w.Node(previous).sibling) = next;
      previous = next;
    }
    w.AddLabel(previous, "last");
    TempFolder folder;
    auto file = LoadModel(folder, w.Build());
    ASSERT_EQ(file->failure(), "");
    EXPECT_EQ(file->nodeCount(), kNodes);
    // Starts at 1 for the root, so it equals the index stored in the next node: the first linked
    // node has rotation 1.
    std::uint32_t count = 1;
    ModelNode* node = file->root();
    // Ends on the null link with node still at the last record, which the label check after the
    // loop relies on.
    while (ModelNode* next = c.viaChild ? node->child : node->sibling) {
      ASSERT_EQ(next->rotation[0], static_cast<std::int32_t>(count));
      // The shared model must come out as one address for all nodes, not as a copy for each.
      ASSERT_EQ(next->model, file->root()->model);
      node = next;
      ++count;
    }
    EXPECT_EQ(count, kNodes);
    EXPECT_EQ(file->addressesByLabel().at("last"), node);
  }
}

TEST(ModelFileHostile, LongCycleEndsTheLoad) {
  ModelFileWriter w(ModelFormat::Chunk);
  Ref first = w.AddNode();
  Ref previous = first;
  for (int i = 1; i < 50000; ++i) {
    Ref next = w.AddNode();
    w.Node(previous).sibling = next;
    previous = next;
  }
  // The loop closes only after 49999 sibling links, and through a child link, so a check limited
  // to near neighbours or to one kind of link would miss it.
  w.Node(previous).child = first;
  TempFolder folder;
  auto file = LoadModel(folder, w.Build());
  ExpectEmpty(*file);
  EXPECT_NE(file->failure().find("cycle"), std::string::npos);
}
