// Model folders into the registry, and pelormdl.ini into the NodeIndexMap.
#include <gtest/gtest.h>

#include "assets/asset_state.h"
#include "assets/model_registry.h"
#include "ini/startup_error.h"
#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/temp_folder.h"

using namespace writers;

namespace {

// A chunk-format file with a node for each name, and "model:<name>" labels on their shared model.
Bytes FileWithNodes(const std::vector<std::string>& names, std::uint32_t flags = 0) {
  // The nodes form one sibling chain that starts at the first name. A single label, "model", goes
  // on the model they share, so a file adds one label more than it has names.
  ModelFileWriter w(ModelFormat::Chunk);
  Ref model = w.AddChunkModel();
  Ref previous;
  for (const std::string& name : names) {
    Ref node = w.AddNode({.flags = flags, .model = model});
    if (!previous.IsNull()) w.Node(previous).sibling = node;
    previous = node;
    w.AddLabel(node, name);
  }
  w.AddLabel(model, "model");
  return w.Build();
}

// Loaded files and the node index are process-wide, so they are reset on both sides of each test.
// A registry holds addresses that belong to the loaded files; the registries are locals of the
// test bodies and are gone before TearDown runs.
class ModelRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAssetStateForTests(); }
  void TearDown() override { ResetAssetStateForTests(); }

  // The cast is only right for a node, because the registry stores an untyped address. A label on
  // a model fails the expectation first, but the test goes on, so pass only labels that sit on
  // nodes.
  ModelNode* Node(const ModelRegistry& registry, const std::string& label) {
    const LabelTarget& target = registry.at(label);
    EXPECT_TRUE(target.isNode);
    return static_cast<ModelNode*>(target.address);
  }

  TempFolder mod;
};

}  // namespace

TEST_F(ModelRegistryTest, FoldersWithoutModelFilesReportFalse) {
  ModelRegistry registry;
  // Three ways to have nothing to load: a folder that was only named and never created, one that
  // is empty, and one that holds only another kind of file.
  EXPECT_FALSE(LoadModelFolder(mod.Folder("system/missing"), registry));
  EXPECT_FALSE(LoadModelFolder(mod.MakeFolder("system/empty"), registry));
  mod.WriteText("system/other/readme.txt", "not a model");
  EXPECT_FALSE(LoadModelFolder(mod.Folder("system/other"), registry));
  EXPECT_TRUE(registry.empty());
  EXPECT_TRUE(LoadedModelFiles().empty());
}

TEST_F(ModelRegistryTest, BadFilesAreKeptButContributeNoLabels) {
  Bytes bad = FileWithNodes({"lost"});
  // The root offset is patched in the finished bytes. 0xFFFF is odd and far past the end of such a
  // small file, so the header is accepted but the hierarchy cannot be.
  SetU32(bad, kRootOffsetField, 0xFFFF);
  mod.Write("system/base/bad.kelmdl", bad);
  mod.Write("system/base/good.KELMDL", FileWithNodes({"kept"}));  // the search ignores letter case
  ModelRegistry registry;
  // True means that model files were found, not that each of them loaded. A caller that cares has
  // to look at failure() of the loaded files.
  EXPECT_TRUE(LoadModelFolder(mod.Folder("system/base"), registry));
  EXPECT_EQ(registry.size(), 2u);  // "kept" and "model"
  EXPECT_EQ(registry.count("lost"), 0u);
  ASSERT_EQ(LoadedModelFiles().size(), 2u);
  for (const LoadedModelFile& loaded : LoadedModelFiles()) {
    // Files are told apart by path, since the order of the directory listing is not fixed.
    const bool isBad = loaded.path.find("bad.kelmdl") != std::string::npos;
    EXPECT_EQ(loaded.file->failure().empty(), !isBad) << loaded.path << ": " << loaded.file->failure();
  }
  EXPECT_FALSE(registry.at("model").isNode);
}

TEST_F(ModelRegistryTest, LaterFilesAndTheOutfitFolderOverrideLabels) {
  // The flags value marks the origin of a node: 1 for a, 2 for b and later 3 for the outfit.
  // Reading it back through "shared" shows which file won.
  mod.Write("system/base/a.kelmdl", FileWithNodes({"shared", "a_only"}, 1));
  mod.Write("system/base/b.kelmdl", FileWithNodes({"shared", "b_only"}, 2));
  ModelRegistry registry;
  ASSERT_TRUE(LoadModelFolder(mod.Folder("system/base"), registry));
  // Directory order is the file system's: the file read last decides.
  ASSERT_EQ(LoadedModelFiles().size(), 2u);
  const std::uint32_t lastFlags = LoadedModelFiles().back().path.find("b.kelmdl") != std::string::npos ? 2 : 1;
  EXPECT_EQ(Node(registry, "shared")->flags, lastFlags);
  EXPECT_EQ(Node(registry, "a_only")->flags, 1u);

  // An outfit folder without models reports false and leaves the registry as it was, so the base
  // labels stay in force.
  EXPECT_FALSE(LoadModelFolder(mod.MakeFolder("system/empty_outfit"), registry));
  EXPECT_EQ(Node(registry, "shared")->flags, lastFlags);

  mod.Write("system/outfit/o.kelmdl", FileWithNodes({"shared"}, 3));
  ASSERT_TRUE(LoadModelFolder(mod.Folder("system/outfit"), registry));
  EXPECT_EQ(Node(registry, "shared")->flags, 3u);
  // Overriding works label by label. The outfit has no "b_only", so the base node remains
  // reachable beside the replaced one.
  EXPECT_EQ(Node(registry, "b_only")->flags, 2u);
}

TEST_F(ModelRegistryTest, NodeIndexKeysAreDecimalPrefixes) {
  struct Case {
    const char* key;
    std::int32_t index;
  };
  // Leading blanks and a sign are accepted, and reading stops at the first character that is no
  // digit, so "12abc" gives 12. The last case is the lowest value that fits.
  const Case cases[] = {{"7", 7}, {"07", 7}, {"+7", 7}, {" 5", 5}, {"-3", -3}, {"12abc", 12}, {"-2147483648", INT32_MIN}};
  mod.Write("system/base/m.kelmdl", FileWithNodes({"body"}));
  ModelRegistry registry;
  ASSERT_TRUE(LoadModelFolder(mod.Folder("system/base"), registry));
  ModelNode* body = Node(registry, "body");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The map is global and the first three keys all mean index 7. Without clearing, an entry left
    // by one case could make the next one pass.
    NodeIndexMap.clear();
    const std::string ini = mod.WriteText("system/base/pelormdl.ini", IniWriter().Entry(c.key, "body").Text());
    BuildNodeIndexMap(ini, registry);
    EXPECT_EQ(NodeIndexMap.size(), 1u);
    EXPECT_EQ(FindNode(c.index), body);
  }
}

TEST_F(ModelRegistryTest, MalformedKeysEndTheBuildNamingFileAndKey) {
  struct Case {
    const char* key;
    const char* error;
  };
  // A key without digits and a key one above the largest 32-bit value fail with different
  // messages. The second depends on a platform where long has 32 bits.
  const Case cases[] = {{"abc", "invalid stol argument"}, {"", "invalid stol argument"},
                        {"2147483648", "stol argument out of range"}};
  // The registry is empty, so "body" could not be found either. The error still has to come, which
  // means a bad key is reported whether or not its label exists.
  ModelRegistry registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string ini = mod.WriteText("pelormdl.ini", IniWriter().Entry(c.key, "body").Text());
    try {
      BuildNodeIndexMap(ini, registry);
      ADD_FAILURE() << "no error";
    } catch (const StartupError& error) {
      const std::string text = error.what();
      // The message must hold the cause, the file and the quoted key. For the empty key the last
      // check looks for two quotes side by side.
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      EXPECT_NE(text.find(ini), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("\"") + c.key + "\""), std::string::npos) << text;
    }
  }
}

TEST_F(ModelRegistryTest, OnlyLabelsOfNodesGetAnIndex) {
  mod.Write("system/base/m.kelmdl", FileWithNodes({"body", "arm"}));
  ModelRegistry registry;
  ASSERT_TRUE(LoadModelFolder(mod.Folder("system/base"), registry));
  // Unlike a malformed key, an entry whose label cannot be used is skipped without an error, and
  // the entries after it are still read.
  const std::string ini = mod.WriteText("system/base/pelormdl.ini", IniWriter()
                                                                        .Entry("1", "body")
                                                                        .Entry("2", "model")     // a chunk model
                                                                        .Entry("3", "missing")   // no file has it
                                                                        .Entry("4", "Body")      // case matters
                                                                        .Section("other")
                                                                        .Entry("5", "arm")       // not the unnamed section
                                                                        .Text());
  BuildNodeIndexMap(ini, registry);
  EXPECT_EQ(FindNode(1), Node(registry, "body"));
  // 0 and -1 occur nowhere in the ini. Together with the size check below, this shows that
  // FindNode searches without inserting, which indexing a map with [] would not do.
  for (std::int32_t absent : {2, 3, 4, 5, 0, -1}) EXPECT_EQ(FindNode(absent), nullptr) << absent;
  EXPECT_EQ(NodeIndexMap.size(), 1u) << "lookups add nothing";
}

TEST_F(ModelRegistryTest, AnOutfitLabelOnANonNodeHidesTheBaseNode) {
  // The outfit's "body" names a model: the index gets nothing rather than a model read as a node.
  mod.Write("system/base/m.kelmdl", FileWithNodes({"body"}));
  // FileWithNodes would put "body" on a node, so this file is built by hand with the label on the
  // model.
  ModelFileWriter w(ModelFormat::Chunk);
  Ref model = w.AddChunkModel();
  w.AddNode({.model = model});
  w.AddLabel(model, "body");
  mod.Write("system/outfit/o.kelmdl", w.Build());
  ModelRegistry registry;
  ASSERT_TRUE(LoadModelFolder(mod.Folder("system/base"), registry));
  ASSERT_TRUE(LoadModelFolder(mod.Folder("system/outfit"), registry));
  EXPECT_FALSE(registry.at("body").isNode);
  // The index is built after both folders are loaded and sees only the final registry. Building it
  // between the two loads would have found the base node.
  BuildNodeIndexMap(mod.WriteText("system/base/pelormdl.ini", "9=body\n"), registry);
  EXPECT_EQ(FindNode(9), nullptr);
}

TEST_F(ModelRegistryTest, MissingIniLeavesTheMapEmpty) {
  ModelRegistry registry;
  // Folder() returns the path with a trailing slash, so the file name can be appended directly.
  // The absent ini must not raise a StartupError.
  BuildNodeIndexMap(mod.Folder("system/base") + "pelormdl.ini", registry);
  EXPECT_TRUE(NodeIndexMap.empty());
}
