// Motion reader: which channels carry pointers in their keys, what gets fixed, and hostile files.
#include <gtest/gtest.h>

#include <functional>

#include "asset_test_support.h"
#include "writers/motion_writer.h"

using namespace writers;
using assets_test::ExpectEmpty;
using assets_test::LoadMotion;
using assets_test::Word;

namespace {

// A motion with `nodes` entries of `channels` channels; every channel has two keys whose data
// pointers name a blob, so it shows which keys were fixed and which were left alone.
struct MotionFixture {
  MotionFileWriter w;
  Ref data;
  std::vector<std::vector<Ref>> keys;  // [node][channel]
  Ref table;

  MotionFixture(std::uint16_t flags, std::uint32_t channels, int nodes) {
    // The keys point at bytes 0 and 16 of this blob, so both targets lie inside its 32 bytes.
    data = w.AddBlob(Bytes(32, 0x5C));
    std::vector<NodeEntry> entries;
    for (int node = 0; node < nodes; ++node) {
      keys.emplace_back();
      NodeEntry entry;
      for (std::uint32_t i = 0; i < channels; ++i) {
        // The host value encodes the key and the channel, 100 + i for the first key and 200 + i
        // for the second, so a mixed-up channel shows in the checks.
        Ref k = w.AddPointerKeys({{.hostData = 100 + i, .data = data}, {.hostData = 200 + i, .data = data.Plus(16)}});
        keys.back().push_back(k);
        entry.push_back({.keys = k, .keyCount = 2});
      }
      entries.push_back(entry);
    }
    table = w.AddChannelTable(entries);
    // The low bits of channelLayout hold the channel count. 0x70 sets bits outside the count, so
    // four channels give 0x74, which must still be read as 4.
    w.Motion() = {.channelTable = table, .hostData4 = 0xABCD, .channelFlags = flags,
                  .channelLayout = static_cast<std::uint16_t>(0x70 | channels)};
    w.Header().name = "motion name";
  }
};

// Holds only where the motion record directly follows the header, as the writer places it by
// default. The motion must have loaded, or the subtraction starts from null.
std::uintptr_t ImageOf(const MotionFile& file) { return reinterpret_cast<std::uintptr_t>(file.motion()) - kMotionHeaderSize; }

}  // namespace

TEST(MotionFile, PointerChannelsAndWhatGetsFixed) {
  struct Case {
    std::uint16_t flags;
    std::uint32_t channels;
    int vertex;
    int normal;
  };
  // The two results are the channel's position among those present, or -1 when it has none. For
  // 0x0033 the bits 0x0001 and 0x0002 take channels 0 and 1, so the vertex channel is 2 and the
  // normal channel 3. For 0x0013 there is no normal channel, and for 0x0020 it moves down to 0.
  const Case cases[] = {
      {0x0003, 2, -1, -1}, {0x0010, 1, 0, -1}, {0x0033, 4, 2, 3}, {0x0013, 3, 2, -1}, {0x0020, 1, -1, 0},
      {0x2070, 5, 2, 3},  // 0x2000 counts for both, 0x0040 for both
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(VertexChannelIndex(c.flags), c.vertex);
    EXPECT_EQ(NormalChannelIndex(c.flags), c.normal);
    // Two nodes are used so that the step from one table entry to the next is tested too.
    MotionFixture f(c.flags, c.channels, 2);
    auto file = LoadMotion(folder, f.w.Build());
    ASSERT_EQ(file->failure(), "");
    EXPECT_EQ(file->nodeCount(), 2);
    EXPECT_EQ(file->name(), "motion name");
    const std::uintptr_t image = ImageOf(*file);
    MotionData* motion = file->motion();
    EXPECT_EQ(motion->hostData4, 0xABCDu);
    EXPECT_EQ(motion->channelFlags, c.flags);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(motion->channelTable), image + f.w.OffsetOf(f.table));
    // The table is read as 32-bit words because it mixes addresses and counts. An address has to
    // fit in one word, so this layout works only in a 32-bit process.
    auto* table = static_cast<std::uint32_t*>(motion->channelTable);
    for (int node = 0; node < 2; ++node) {
      for (std::uint32_t i = 0; i < c.channels; ++i) {
        // An entry holds the key pointers of all its channels and then their key counts, 2 *
        // channels words together. With 4 channels, node 1 starts at word 8 and its counts at word
        // 12.
        std::uint32_t* entry = table + node * 2 * c.channels;
        // The pointer to the key array is fixed for every channel. What differs by channel is
        // whether the data pointers inside the keys are fixed as well.
        EXPECT_EQ(entry[i], image + f.w.OffsetOf(f.keys[node][i]));
        EXPECT_EQ(entry[c.channels + i], 2u);  // key counts stay
        auto* keys = reinterpret_cast<PointerKey*>(entry[i]);
        const bool pointers = static_cast<int>(i) == c.vertex || static_cast<int>(i) == c.normal;
        const std::uint32_t dataOffset = f.w.OffsetOf(f.data);
        EXPECT_EQ(keys[0].hostData, 100 + i);
        // The second word of the key is read raw, because in the other channels it is host data
        // and must still equal the value in the file. Treating it as a pointer would corrupt such
        // keys.
        EXPECT_EQ(Word(&keys[0], 4), pointers ? image + dataOffset : dataOffset);
        EXPECT_EQ(Word(&keys[1], 4), pointers ? image + dataOffset + 16 : dataOffset + 16);
      }
    }
  }
}

TEST(MotionFile, NoChannelTableOrNoNodesLeavesTheTableAlone) {
  struct Case {
    const char* name;
    bool nullTable;
    std::int32_t nodeCount;
  };
  TempFolder folder;
  for (const Case c : {Case{"null table", true, 1}, Case{"node count 0", false, 0}, Case{"node count -1", false, -1}}) {
    SCOPED_TRACE(c.name);
    MotionFixture f(0x0010, 1, 1);
    if (c.nullTable) f.w.Motion().channelTable = Ref::Null();
    // For the null table the count stays 1, so the table pointer itself has to be tested; in the
    // other cases the table exists and the count must stop the walk. A negative count is accepted
    // and handed out unchanged.
    f.w.Header().nodeCount = c.nodeCount;
    auto file = LoadMotion(folder, f.w.Build());
    ASSERT_EQ(file->failure(), "");
    EXPECT_EQ(file->nodeCount(), c.nodeCount);
    EXPECT_EQ(file->name(), "motion name");
    // 0x71 is the 0x70 | 1 from the fixture, so the field is kept whole and not reduced to the
    // count.
    EXPECT_EQ(file->motion()->channelLayout, 0x71);
    if (c.nullTable) {
      EXPECT_EQ(file->motion()->channelTable, nullptr);
    } else {
      const std::uintptr_t image = ImageOf(*file);
      // The pointer to the table is fixed even when no entry is visited. Its entries then remain
      // file offsets, so nodeCount() must be checked before following them.
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(file->motion()->channelTable), image + f.w.OffsetOf(f.table));
      EXPECT_EQ(Word(file->motion()->channelTable, 0), f.w.OffsetOf(f.keys[0][0])) << "stays a file offset";
    }
  }
}

TEST(MotionFile, HeaderChecks) {
  struct Case {
    const char* name;
    std::string magic;
    std::uint8_t byte6;
    std::uint8_t version;
    bool loads;
  };
  // Motion files need version 1, whereas model files need 3, so the two version checks cannot
  // share a constant.
  const Case cases[] = {
      {"plain", "ZOANIM", 0, 1, true},
      {"byte 6 is not examined", "ZOANIM", 0x99, 1, true},
      {"version 0", "ZOANIM", 0, 0, false},
      {"version 2", "ZOANIM", 0, 2, false},
      {"wrong head", "ZOANIX", 0, 1, false},
      {"model magic", "KELMDL", 0, 1, false},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionFixture f(0x0010, 1, 1);
    f.w.Header().magic = c.magic;
    f.w.Header().byte6 = c.byte6;
    f.w.Header().version = c.version;
    auto file = LoadMotion(folder, f.w.Build());
    if (c.loads) {
      EXPECT_EQ(file->failure(), "");
      EXPECT_NE(file->motion(), nullptr);
    } else {
      ExpectEmpty(*file);
      EXPECT_EQ(file->failure(), "bad header");
    }
  }
}

TEST(MotionFileHostile, ViolationsLoadNothing) {
  struct Case {
    const char* name;
    std::function<void(MotionFixture&)> corrupt;
    const char* reason;
  };
  // A trial build finds where the name starts. The name follows the data block, so its offset is
  // the first one outside the block, yet still inside the file. This tests the block's limit and
  // not the file's size.
  auto end = [](MotionFixture& f) {
    MotionLayout layout;
    f.w.Build(&layout);
    return layout.nameOffset;
  };
  // Each change is applied to a motion with flags 0x0033, four channels and two nodes, so channels
  // 2 and 3 carry pointers. An entry takes 8 words or 32 bytes: 1000 nodes would need 32000 bytes,
  // and for 0x7FFFFFFF nodes the size no longer fits in 32 bits. The last two cases overlap valid
  // data, where a second fix would add the image start to an address.
  const Case cases[] = {
      {"motion one past the block", [&](MotionFixture& f) { f.w.Header().motionOffset = end(f); }, "motion offset"},
      {"motion misaligned", [](MotionFixture& f) { f.w.Header().motionOffset = 22; }, "motion offset"},
      {"motion inside the header", [](MotionFixture& f) { f.w.Header().motionOffset = 8; }, "motion offset"},
      {"name offset below 20", [](MotionFixture& f) { f.w.Header().nameOffset = 16; }, "below 20"},
      {"name offset beyond the file", [](MotionFixture& f) { f.w.Header().nameOffset = 0x10000; }, "beyond the end"},
      {"name without NUL", [](MotionFixture& f) { f.w.Header().nameTerminator = false; }, "no terminating NUL"},
      {"channel table outside", [&](MotionFixture& f) { f.w.Motion().channelTable = Ref::Raw(end(f)); }, "channel table"},
      {"channel table misaligned", [](MotionFixture& f) { f.w.Motion().channelTable = f.table.Plus(2); }, "not 4-byte aligned"},
      {"channel count 0", [](MotionFixture& f) { f.w.Motion().channelLayout = 0x70; }, "channel count 0"},
      {"channel count 6", [](MotionFixture& f) { f.w.Motion().channelLayout = 6; }, "channel count 6"},
      {"node count overruns the table", [](MotionFixture& f) { f.w.Header().nodeCount = 1000; }, "runs past the data block"},
      {"huge node count", [](MotionFixture& f) { f.w.Header().nodeCount = 0x7FFFFFFF; }, "runs past the data block"},
      {"channel pointer outside", [&](MotionFixture& f) { f.w.ChannelTable(f.table)[0][0].keys = Ref::Raw(end(f)); }, "channel pointer"},
      {"key count overruns", [](MotionFixture& f) { f.w.ChannelTable(f.table)[1][2].keyCount = 1000; }, "key array"},
      {"key array misaligned", [](MotionFixture& f) { f.w.ChannelTable(f.table)[0][3].keys = f.keys[0][3].Plus(2); }, "key array"},
      {"null key array with keys", [](MotionFixture& f) { f.w.ChannelTable(f.table)[1][3].keys = Ref::Null(); }, "null key array"},
      {"key data pointer outside", [&](MotionFixture& f) { f.w.PointerKeys(f.keys[1][2])[1].data = Ref::Raw(end(f)); }, "key data pointer"},
      {"key array shared by two channels",
       [](MotionFixture& f) { f.w.ChannelTable(f.table)[0][2].keys = f.keys[0][3]; }, "fixed twice"},
      {"channel table over the motion record", [](MotionFixture& f) {
         // The table's first word is then the record's own channelTable field, which has already
         // been fixed when the entries are walked.
         f.w.Motion().channelTable = f.w.MotionRef();
         f.w.Header().nodeCount = 1;
       }, "fixed twice"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for every case keeps one corruption from hiding another.
    MotionFixture f(0x0033, 4, 2);
    c.corrupt(f);
    auto file = LoadMotion(folder, f.w.Build());
    // Some violations are found after other pointers have been fixed. The result must be empty all
    // the same, with no half-fixed motion to reach.
    ExpectEmpty(*file);
    // Only a part of the text is compared, which also ensures that the file was refused for the
    // intended reason and not by an earlier check.
    EXPECT_NE(file->failure().find(c.reason), std::string::npos) << file->failure();
  }
}

TEST(MotionFileHostile, NonPointerChannelsMayHoldAnyCount) {
  // Keys of other channels are host data: their counts are not checked against anything.
  MotionFixture f(0x0003, 2, 1);
  // The flags 0x0003 give neither a vertex nor a normal channel, so the reader has no reason to
  // walk these keys and the huge count does no harm.
  f.w.ChannelTable(f.table)[0][1].keyCount = 0x7FFFFFFF;
  TempFolder folder;
  EXPECT_EQ(LoadMotion(folder, f.w.Build())->failure(), "");
}

TEST(MotionFileHostile, EveryTruncationLoadsNothing) {
  MotionFixture f(0x0033, 4, 2);
  const Bytes full = f.w.Build();
  TempFolder folder;
  // Every shorter length has to fail, even the one that lacks a single byte: the file ends with
  // the NUL of the name, so that cut leaves the name unterminated.
  for (std::size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    ExpectEmpty(*LoadMotion(folder, Truncated(full, length)));
  }
  // The full file must load, or the loop above would prove nothing.
  EXPECT_EQ(LoadMotion(folder, full)->failure(), "");
}
