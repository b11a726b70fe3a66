// The file writers lay out the bytes the readers expect; these checks pin the layout so a reader test
// that fails points at the reader.
#include <gtest/gtest.h>

#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"
#include "writers/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace writers;

TEST(ModelWriter, HeaderNodeLinksAndLabelChunk) {
  ModelFileWriter w(ModelFormat::Chunk);
  Ref list = w.AddBlob(VertexChunkList({{.type = 42, .positions = {{1, 2, 3}}}}));
  Ref model = w.AddChunkModel({.vertexChunks = list});
  Ref root = w.AddNode({.model = model});
  Ref child = w.AddNode();
  w.Node(root).child = child;
  w.AddLabel(child, "kid");
  // Build fills in positions that are known only once everything is laid out, such as the metadata
  // start and the chunk offsets.
  ModelLayout layout;
  Bytes file = w.Build(&layout);

  // Words are little-endian, so these are the bytes K, E, L, M. The next word is D, L, then byte 6
  // with 0 and the version 3 in the top byte.
  EXPECT_EQ(GetU32(file, 0), 0x4D4C454Bu);
  EXPECT_EQ(GetU32(file, 4), 0x03004C44u);
  EXPECT_EQ(GetU32(file, kRootOffsetField), w.OffsetOf(root));
  EXPECT_EQ(GetU32(file, kMetadataOffsetField), layout.metadataOffset);
  EXPECT_EQ(w.OffsetOf(list), 16u);
  // One type-42 chunk of one vertex: header, count word, 4 words, then the end word.
  EXPECT_EQ(GetU32(file, 16), 42u | (5u << 16));
  EXPECT_EQ(GetU32(file, 20), 1u << 16);
  EXPECT_EQ(GetU32(file, 40), 0xFFu);
  EXPECT_EQ(GetU32(file, w.OffsetOf(model) + kChunkVerticesField), 16u);
  EXPECT_EQ(GetU32(file, w.OffsetOf(root) + kNodeModelField), w.OffsetOf(model));
  EXPECT_EQ(GetU32(file, w.OffsetOf(root) + kNodeChildField), w.OffsetOf(child));

  const std::uint32_t chunk = layout.chunkOffsets.at(0);
  EXPECT_EQ(GetU32(file, chunk), TagValue("LABL"));
  EXPECT_EQ(GetU32(file, chunk + 4), 16u + 4u);  // one pair, the end pair, "kid\0"
  EXPECT_EQ(GetU32(file, chunk + 8), w.OffsetOf(child));
  // Text offsets count from the first pair, not from the chunk header. Two pairs of 8 bytes come
  // first, so the text starts at 16.
  EXPECT_EQ(GetU32(file, chunk + 12), 16u);
  EXPECT_EQ(GetU32(file, chunk + 16), 0xFFFFFFFFu);
  EXPECT_EQ(file[chunk + 8 + 16], 'k');
  // The length is given because a plain string_view of the literal would stop before the NUL and
  // yield three characters.
  EXPECT_EQ(GetU32(file, file.size() - 4), TagValue(std::string_view("END\0", 4)));
}

TEST(ModelWriter, BasicModelTakesItsMeshsetCount) {
  ModelFileWriter w(ModelFormat::Basic);
  // The model spec names the array but no count, so the 3 in the file must come from the writer.
  Ref meshsets = w.AddMeshsets({{}, {}, {}});
  Ref model = w.AddBasicModel({.meshsets = meshsets});
  w.AddNode({.model = model});
  Bytes file = w.Build();
  EXPECT_EQ(GetU32(file, 0), 0x4D314F5Au);
  EXPECT_EQ(GetU32(file, w.OffsetOf(model) + kBasicMeshsetsField), w.OffsetOf(meshsets));
  EXPECT_EQ(file[w.OffsetOf(model) + kBasicMeshsetCountField], 3);
}

TEST(MotionWriter, ChannelTableEntriesHoldPointersThenCounts) {
  MotionFileWriter w;
  // A raw Ref is written as the given number, without being looked up, so tests can store offsets
  // that belong to no object.
  Ref keys = w.AddPointerKeys({{.hostData = 7, .data = Ref::Raw(0x40)}});
  Ref table = w.AddChannelTable({{{.keys = keys, .keyCount = 1}, {.keys = Ref::Null(), .keyCount = 0}}});
  w.Motion().channelTable = table;
  w.Motion().channelLayout = 2;
  w.Header().name = "walk";
  MotionLayout layout;
  Bytes file = w.Build(&layout);
  EXPECT_EQ(GetU32(file, 0), 0x4E414F5Au);
  EXPECT_EQ(GetU32(file, kMotionOffsetField), 20u);
  // The header's node count was left unset; the writer derives it from the single table entry.
  EXPECT_EQ(GetU32(file, kNodeCountField), 1u);
  EXPECT_EQ(GetU32(file, 20), w.OffsetOf(table));
  EXPECT_EQ(GetU32(file, w.OffsetOf(table)), w.OffsetOf(keys));
  // With two channels the pointers take 8 bytes, and the first key count follows them.
  EXPECT_EQ(GetU32(file, w.OffsetOf(table) + 8), 1u);
  EXPECT_EQ(GetU32(file, w.OffsetOf(keys) + 4), 0x40u);
  EXPECT_EQ(std::string(file.begin() + layout.nameOffset, file.end()), std::string("walk\0", 5));
}

TEST(IniWriter, EscapesEveryByteTheReaderTreatsSpecially) {
  // Line breaks turn into a backslash and a letter, since a raw one would end the entry.
  EXPECT_EQ(EscapeIni("a=b;c[d]e\\f\ng\rh"), "a\\=b\\;c\\[d\\]e\\\\f\\ng\\rh");
  EXPECT_EQ(IniWriter().Entry("k", "v").Section("0").Line("x").Text(), "k=v\n[0]\nx\n");
}

TEST(TempFolder, WritesBelowItselfAndIsRemoved) {
  std::filesystem::path kept;
  {
    // The inner scope makes the destructor run before the final check. The stream is declared
    // later and so closes first, which matters where an open file cannot be deleted.
    TempFolder folder;
    kept = folder.Path();
    std::string file = folder.Write("system/pelormdl/a.kelmdl", Bytes{1, 2, 3});
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, (Bytes{1, 2, 3}));
    EXPECT_EQ(folder.Folder("system/pelormdl"), (kept / "system" / "pelormdl").string() + "/");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}
