// The readers' limits, each tried exactly on the bound (the file loads) and one unit past it (the file
// loads nothing, for that reason): an off-by-one in a check shows here and nowhere else.
#include <gtest/gtest.h>

#include <functional>

#include "asset_test_support.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"

using namespace writers;
using assets_test::ExpectEmpty;
using assets_test::LoadModel;
using assets_test::LoadMotion;

namespace {

// A lone root whose model has a vertex list of one chunk: `type`, two vertices, the chunk's stored
// size `words` words after its header (the count word and the vertices need 1 + 2 * per-vertex).
Bytes ModelWithVertexChunk(std::uint8_t type, std::uint16_t words) {
  ModelFileWriter w(ModelFormat::Chunk);
  const Ref list = w.AddBlob(VertexChunkList({{.type = type, .positions = {{1, 2, 3}, {4, 5, 6}}, .sizeOverride = words}}));
  const Ref root = w.AddNode({.model = w.AddChunkModel({.vertexChunks = list})});
  w.AddLabel(root, "root");
  return w.Build();
}

// The root labelled "root", then a second label chunk of one pair and the end pair, `cut` bytes
// short of the end pair's end. Its pair names the root with the empty string: name position 1 is
// the zero second byte of the pair's own address word, so the chunk holds nothing after the pairs.
Bytes ModelWithLabelChunk(std::uint32_t cut) {
  ModelFileWriter w(ModelFormat::Chunk);
  const Ref root = w.AddNode();
  w.AddLabel(root, "root");
  const std::uint32_t rootOffset = w.OffsetOf(root);
  Bytes pairs;
  for (std::uint32_t word : {rootOffset, 1u, 0xFFFFFFFFu, 0xFFFFFFFFu})
    for (int i = 0; i < 4; ++i) pairs.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  pairs.resize(pairs.size() - cut);
  w.AddRawChunk("LABL", pairs);
  return w.Build();
}

// A data block that ends `odd` bytes past a 4-byte boundary: the metadata chunks start unaligned.
// The writer ends the block on a word, so the filler after the last blob is cut out of the file.
Bytes ModelWithBlockEndingAt(std::uint32_t odd) {
  ModelFileWriter w(ModelFormat::Chunk);
  const Ref root = w.AddNode();
  w.AddBlob(Bytes(4 + odd, 0xAB));
  w.AddLabel(root, "root");
  w.AddStringChunk("AUTH", "someone");
  ModelLayout layout;
  Bytes built = w.Build(&layout);
  const std::uint32_t filler = (4 - odd) % 4;
  const std::uint32_t end = layout.metadataOffset - filler;
  built.erase(built.begin() + end, built.begin() + layout.metadataOffset);
  std::memcpy(built.data() + kMetadataOffsetField, &end, 4);
  EXPECT_EQ(end % 4, odd);
  return built;
}

}  // namespace

TEST(ReaderBounds, ModelFileLimits) {
  struct Case {
    const char* name;
    std::function<Bytes()> file;
    const char* reason;  // null: the file loads, with its root labelled "root"
  };
  const Case cases[] = {
      // Two vertices of 6, 4 and 7 words, after the count word.
      {"vertex chunk 41 exactly full", [] { return ModelWithVertexChunk(41, 13); }, nullptr},
      {"vertex chunk 41 one word short", [] { return ModelWithVertexChunk(41, 12); }, "too short for its 2 vertices"},
      {"vertex chunk 42 exactly full", [] { return ModelWithVertexChunk(42, 9); }, nullptr},
      {"vertex chunk 42 one word short", [] { return ModelWithVertexChunk(42, 8); }, "too short for its 2 vertices"},
      {"vertex chunk 44 exactly full", [] { return ModelWithVertexChunk(44, 15); }, nullptr},
      {"vertex chunk 44 one word short", [] { return ModelWithVertexChunk(44, 14); }, "too short for its 2 vertices"},
      {"label chunk ending with its end pair", [] { return ModelWithLabelChunk(0); }, nullptr},
      {"label chunk ending in half the end pair", [] { return ModelWithLabelChunk(4); }, "no end pair"},
      {"label chunk ending one byte short", [] { return ModelWithLabelChunk(1); }, "no end pair"},
      {"metadata offset 1 byte past a word", [] { return ModelWithBlockEndingAt(1); }, nullptr},
      {"metadata offset 2 bytes past a word", [] { return ModelWithBlockEndingAt(2); }, nullptr},
      {"metadata offset 3 bytes past a word", [] { return ModelWithBlockEndingAt(3); }, nullptr},
      {"metadata offset one byte short of the root's end",
       [] {
         ModelFileWriter w(ModelFormat::Chunk);
         w.AddLabel(w.AddNode(), "root");
         ModelLayout layout;
         w.Build(&layout);
         w.Header().metadataOffset = layout.metadataOffset - 1;
         return w.Build();
       },
       "root offset"},
      {"magic head wrong in its first byte, tail and version right",
       [] {
         ModelFileWriter w(ModelFormat::Chunk);
         w.AddLabel(w.AddNode(), "root");
         w.Header().magic = "XELMDL";
         return w.Build();
       },
       "bad header"},
      {"magic head wrong in its last byte, tail and version right",
       [] {
         ModelFileWriter w(ModelFormat::Basic);
         w.AddLabel(w.AddNode(), "root");
         w.Header().magic = "ZO1XDL";
         return w.Build();
       },
       "bad header"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = LoadModel(folder, c.file());
    if (!c.reason) {
      EXPECT_EQ(file->failure(), "");
      ASSERT_EQ(file->addressesByLabel().count("root"), 1u);
      EXPECT_EQ(file->addressesByLabel().at("root"), file->root());
    } else {
      ExpectEmpty(*file);
      EXPECT_NE(file->failure().find(c.reason), std::string::npos) << file->failure();
    }
  }
}

namespace {

// A vertex channel over `nodes` entries, the channel table last in the data block so that a node
// count one past it leaves the block; its keys before it.
Bytes MotionWithNodeCount(int nodes, std::int32_t nodeCount) {
  MotionFileWriter w;
  const Ref data = w.AddBlob(Bytes(12, 0));
  std::vector<NodeEntry> entries;
  for (int i = 0; i < nodes; ++i) entries.push_back({{.keys = w.AddPointerKeys({{.hostData = 0, .data = data}}), .keyCount = 1}});
  w.Motion().channelTable = w.AddChannelTable(entries);
  w.Motion().channelFlags = 0x0010;
  w.Motion().channelLayout = 1;
  w.Header().nodeCount = nodeCount;
  w.Header().name = "walk";
  return w.Build();
}

// One node entry whose vertex channel has `keys` keys, the key array last in the data block;
// `keyCount` is what the entry claims.
Bytes MotionWithKeyCount(int keys, std::int32_t keyCount) {
  MotionFileWriter w;
  const Ref data = w.AddBlob(Bytes(12, 0));
  const Ref table = w.AddChannelTable({{{.keys = Ref::Null(), .keyCount = 0}}});
  std::vector<PointerKeySpec> keyRecords(static_cast<std::size_t>(keys), PointerKeySpec{.hostData = 0, .data = data});
  const Ref array = w.AddPointerKeys(keyRecords);
  w.ChannelTable(table)[0][0] = {.keys = array, .keyCount = keyCount};
  w.Motion().channelTable = table;
  w.Motion().channelFlags = 0x0010;
  w.Motion().channelLayout = 1;
  w.Header().name = "walk";
  return w.Build();
}

// A data block ending `odd` bytes past a 4-byte boundary: the name starts unaligned.
Bytes MotionWithBlockEndingAt(std::uint32_t odd) {
  MotionFileWriter w;
  w.AddBlob(Bytes(4 + odd, 0xCD));
  w.Header().name = "walk";
  MotionLayout layout;
  Bytes built = w.Build(&layout);
  EXPECT_EQ(layout.nameOffset % 4, odd) << "the writer kept the block's end where the blob ends";
  return built;
}

}  // namespace

TEST(ReaderBounds, MotionFileLimits) {
  struct Case {
    const char* name;
    std::function<Bytes()> file;
    const char* reason;  // null: the file loads, named "walk"
  };
  const Case cases[] = {
      {"node count of the table", [] { return MotionWithNodeCount(3, 3); }, nullptr},
      {"node count one past the table", [] { return MotionWithNodeCount(3, 4); }, "runs past the data block"},
      {"key count of the array", [] { return MotionWithKeyCount(3, 3); }, nullptr},
      {"key count one past the array", [] { return MotionWithKeyCount(3, 4); }, "key array"},
      {"name offset 1 byte past a word", [] { return MotionWithBlockEndingAt(1); }, nullptr},
      {"name offset 2 bytes past a word", [] { return MotionWithBlockEndingAt(2); }, nullptr},
      {"name offset 3 bytes past a word", [] { return MotionWithBlockEndingAt(3); }, nullptr},
      {"magic head wrong in its first byte, tail and version right",
       [] {
         MotionFileWriter w;
         w.Header().magic = "XOANIM";
         w.Header().name = "walk";
         return w.Build();
       },
       "bad header"},
      {"magic head wrong in its last byte, tail and version right",
       [] {
         MotionFileWriter w;
         w.Header().magic = "ZOAXIM";
         w.Header().name = "walk";
         return w.Build();
       },
       "bad header"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = LoadMotion(folder, c.file());
    if (!c.reason) {
      EXPECT_EQ(file->failure(), "");
      EXPECT_NE(file->motion(), nullptr);
      EXPECT_EQ(file->name(), "walk");
    } else {
      ExpectEmpty(*file);
      EXPECT_NE(file->failure().find(c.reason), std::string::npos) << file->failure();
    }
  }
}
