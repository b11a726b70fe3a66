// Model container reader: offset fix-up, basic-format conversion, sharing through the visited set and
// the conversion map, and every metadata chunk kind.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <vector>

#include "asset_test_support.h"
#include "writers/model_writer.h"

using namespace writers;
using assets_test::Bits;
using assets_test::LoadModel;

namespace {

// Start of the file image in memory, from the root the reader hands out.
std::uintptr_t ImageOf(const ModelFile& file, std::uint32_t rootOffset) {
  // Every expected pointer in these tests is this start plus the writer's offset of the object.
  // The caller has to pass the offset of the file's root and call this after the load has
  // succeeded, because a null root would wrap the subtraction to a meaningless address.
  return reinterpret_cast<std::uintptr_t>(file.root()) - rootOffset;
}

}  // namespace

TEST(ModelFile, ChunkFormatHierarchyIsFixedUp) {
  ModelFileWriter w(ModelFormat::Chunk);
  // Several chunks of different types and lengths stand behind one pointer. The reader has to step
  // over the whole list while the model keeps a single address, that of the first chunk.
  Ref list = w.AddBlob(VertexChunkList({{.type = 41, .positions = {{1, 2, 3}, {4, 5, 6}}},
                                        {.type = 42, .positions = {{7, 8, 9}}},
                                        {.type = 44, .positions = {{0, 0, 1}}}}));
  Ref polygons = w.AddBlob(PolygonList(3));
  Ref model = w.AddChunkModel({.vertexChunks = list, .polygonChunks = polygons, .hostData = {1, 2, 3, 4}});
  Ref root = w.AddNode({.flags = 0x11, .model = model, .position = {1.5f, 0, 0}});
  Ref child = w.AddNode();
  Ref sibling = w.AddNode();
  // Links are set through Node() once the nodes exist, since a Ref is only known after its object
  // has been added. Nothing is written until Build(), so later edits still reach the file.
  w.Node(root).child = child;
  w.Node(child).sibling = sibling;
  TempFolder folder;
  auto file = LoadModel(folder, w.Build());

  ASSERT_EQ(file->failure(), "");
  EXPECT_EQ(file->formatKind(), 2u);
  const std::uintptr_t image = ImageOf(*file, w.OffsetOf(root));
  ModelNode* node = file->root();
  EXPECT_EQ(node->flags, 0x11u);
  EXPECT_EQ(node->position[0], 1.5f);
  // A link is stored as a file offset and becomes image start plus offset. Comparing with the
  // writer's own offset proves both that the addition happened and that it happened once.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(node->child), image + w.OffsetOf(child));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(node->child->sibling), image + w.OffsetOf(sibling));
  // Absent links must stay null. Adding the image start to them as well would give a non-null
  // pointer, and a walk over the hierarchy would never stop there.
  EXPECT_EQ(node->sibling, nullptr);
  EXPECT_EQ(node->child->child, nullptr);
  auto* chunk = static_cast<ChunkModel*>(node->model);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk), image + w.OffsetOf(model));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk->vertexChunks), image + w.OffsetOf(list));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk->polygonChunks), image + w.OffsetOf(polygons));
  EXPECT_EQ(chunk->hostData[3], 4u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk->vertexChunks) % 4, 0u);
  // The list's first chunk was written as type 41, so this also shows that the pointer lands on
  // the chunk's header word and not on the count behind it.
  EXPECT_EQ(ChunkType(chunk->vertexChunks[0]), kChunkTypeVertexNormal);
  EXPECT_EQ(file->nodeCount(), 3u);
  EXPECT_TRUE(file->IsNode(node->child));
  EXPECT_FALSE(file->IsNode(chunk));
  // Chunk models are fixed in place, so the file image is the only block. The basic format
  // differs: its models and meshsets are copied, and each copy adds to this count.
  EXPECT_EQ(file->ownedBlockCount(), 1u);
}

TEST(ModelFile, SharedBasicModelIsConvertedOnce) {
  ModelFileWriter w(ModelFormat::Basic);
  // Sixteen bytes leave room for the offsets 4 and 8 used below, so those pointers still lie
  // inside the blob.
  Ref data = w.AddBlob(Bytes(16, 0xAB));
  // Null slots stand between filled ones, so a conversion that stops at the first null, or that
  // adds the image start to a null, fails the checks on slots 1 and 2.
  Ref meshsets = w.AddMeshsets({{.hostData0 = 9, .pointers = {data, Ref::Null(), data.Plus(4), Ref::Null(), data}}});
  BasicModelSpec fields{.pointer0 = data, .hostData8 = 0x1234, .meshsets = meshsets, .pointer2 = data.Plus(8)};
  fields.hostData22[17] = 0x5A;
  Ref model = w.AddBasicModel(fields);
  Ref root = w.AddNode({.model = model});
  // Both nodes store the same model offset. The second visit has to find the copy made by the
  // first; converting again would give the nodes different models and raise the block count to
  // four.
  Ref child = w.AddNode({.model = model});
  w.Node(root).child = child;
  TempFolder folder;
  auto file = LoadModel(folder, w.Build());

  ASSERT_EQ(file->failure(), "");
  EXPECT_EQ(file->formatKind(), 1u);
  const std::uintptr_t image = ImageOf(*file, w.OffsetOf(root));
  auto* copy = static_cast<BasicModel*>(file->root()->model);
  EXPECT_EQ(file->root()->child->model, copy);
  EXPECT_NE(reinterpret_cast<std::uintptr_t>(copy), image + w.OffsetOf(model)) << "must be the 44-byte copy";
  // Pointers inside the copy still lead into the image. Only the model record and the meshset
  // array move, so the image has to live as long as the copies do.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy->pointer0), image + w.OffsetOf(data));
  EXPECT_EQ(copy->pointer1, nullptr);
  EXPECT_EQ(copy->hostData8, 0x1234u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy->pointer2), image + w.OffsetOf(data) + 8);
  // The spec sets no count. The writer takes it from the meshset array, which has one element
  // here.
  EXPECT_EQ(copy->meshsetCount, 1);
  EXPECT_EQ(copy->hostData22[17], 0x5A);
  // Nothing in the spec sets this field, so the conversion itself has to make it zero and not
  // leave whatever the new block held.
  EXPECT_EQ(copy->extension, 0u);
  BasicMeshset& element = copy->meshsets[0];
  EXPECT_EQ(element.hostData0, 9u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(element.pointers[0]), image + w.OffsetOf(data));
  EXPECT_EQ(element.pointers[1], nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(element.pointers[2]), image + w.OffsetOf(data) + 4);
  EXPECT_EQ(element.extension, 0u);
  EXPECT_EQ(file->ownedBlockCount(), 3u);  // image, one model copy, one meshset array
}

TEST(ModelFile, SharedMeshsetArrayIsConvertedOnce) {
  ModelFileWriter w(ModelFormat::Basic);
  Ref data = w.AddBlob(Bytes(8, 1));
  // Two elements with different pointers are needed to test the step between elements; with one
  // element a wrong element size would go unnoticed.
  Ref meshsets = w.AddMeshsets({{.hostData0 = 1, .pointers = {data}}, {.hostData0 = 2, .pointers = {data.Plus(4)}}});
  Ref first = w.AddBasicModel({.meshsets = meshsets});
  Ref second = w.AddBasicModel({.meshsets = meshsets});
  Ref root = w.AddNode({.model = first});
  // The right side of an assignment is evaluated first, so the new node is already added when
  // Node(root) returns its reference. Written as two statements, AddNode must likewise come before
  // a reference to a node is taken and held.
  w.Node(root).sibling = w.AddNode({.model = second});
  TempFolder folder;
  auto file = LoadModel(folder, w.Build());

  ASSERT_EQ(file->failure(), "");
  auto* a = static_cast<BasicModel*>(file->root()->model);
  auto* b = static_cast<BasicModel*>(file->root()->sibling->model);
  // Sharing is tracked per object: the two models lie at different offsets and get a copy each,
  // while the array they both name is converted once and the copies point to the same result.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->meshsets, b->meshsets);
  const std::uintptr_t image = ImageOf(*file, w.OffsetOf(root));
  // 28-byte elements: the second element's fixed pointer sits 28 bytes after the first's.
  EXPECT_EQ(a->meshsets[1].hostData0, 2u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->meshsets[1].pointers[0]), image + w.OffsetOf(data) + 4);
  EXPECT_EQ(file->ownedBlockCount(), 4u);  // image, two model copies, one meshset array
}

TEST(ModelFile, SharedChunkModelAndSubtreeAreFixedOnce) {
  ModelFileWriter w(ModelFormat::Chunk);
  Ref list = w.AddBlob(VertexChunkList({{.type = 41, .positions = {{1, 1, 1}}}}));
  Ref polygons = w.AddBlob(PolygonList(1));
  Ref model = w.AddChunkModel({.vertexChunks = list, .polygonChunks = polygons});
  // root -> child a (model) ; a.child = shared ; a.sibling = b ; b.sibling = shared
  Ref root = w.AddNode();
  Ref a = w.AddNode({.model = model});
  Ref b = w.AddNode({.model = model});
  Ref shared = w.AddNode({.model = model});
  Ref leaf = w.AddNode();
  w.Node(root).child = a;
  // The node is reachable as a's child and as b's sibling. Without the visited set the second path
  // would fix its child and model pointers again, adding the image start twice and sending them
  // outside the image.
  w.Node(a).child = shared;
  w.Node(a).sibling = b;
  w.Node(b).sibling = shared;
  w.Node(shared).child = leaf;
  TempFolder folder;
  auto file = LoadModel(folder, w.Build());

  ASSERT_EQ(file->failure(), "");
  const std::uintptr_t image = ImageOf(*file, w.OffsetOf(root));
  ModelNode* nodeA = file->root()->child;
  ModelNode* nodeB = nodeA->sibling;
  EXPECT_EQ(nodeA->child, nodeB->sibling);
  ModelNode* sharedNode = nodeA->child;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sharedNode->child), image + w.OffsetOf(leaf));
  auto* chunk = static_cast<ChunkModel*>(sharedNode->model);
  EXPECT_EQ(nodeA->model, chunk);
  EXPECT_EQ(nodeB->model, chunk);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk->vertexChunks), image + w.OffsetOf(list));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk->polygonChunks), image + w.OffsetOf(polygons));
  // Distinct nodes are counted, not visits: root, a, b, shared and leaf make 5. Counting by path
  // would meet shared and leaf twice and give 7.
  EXPECT_EQ(file->nodeCount(), 5u);
}

TEST(ModelFile, LabelsResolveToConvertedCopiesAndKeepTheLastReading) {
  ModelFileWriter w(ModelFormat::Basic);
  Ref meshsets = w.AddMeshsets({{}});
  Ref model = w.AddBasicModel({.meshsets = meshsets});
  Ref root = w.AddNode({.model = model});
  Ref other = w.AddNode();
  w.Node(root).child = other;
  // The label chunk stores the model's file offset, but the converted copy is what the nodes use.
  // Labels therefore have to go through the conversion map, or they would name the unconverted
  // record in the image.
  w.AddLabel(model, "model");
  w.AddLabel(meshsets, "meshsets");
  w.AddLabel(root, "first");
  w.AddLabel(root, "second");      // two labels, one address: the address keeps the later label
  w.AddLabel(root, "moved");
  w.AddLabelChunk({{other, "moved"}});  // one label, two addresses: the later address wins
  TempFolder folder;
  auto file = LoadModel(folder, w.Build());

  ASSERT_EQ(file->failure(), "");
  // After repeated labels the two maps are not inverses of each other. "first" still leads to the
  // root by label, while the root's address gives back only the last label read for it.
  const auto& byLabel = file->addressesByLabel();
  const auto& byAddress = file->labelsByAddress();
  ModelNode* rootNode = file->root();
  auto* copy = static_cast<BasicModel*>(rootNode->model);
  EXPECT_EQ(byLabel.at("model"), copy);
  EXPECT_EQ(byLabel.at("meshsets"), copy->meshsets);
  EXPECT_EQ(byLabel.at("first"), rootNode);
  EXPECT_EQ(byLabel.at("second"), rootNode);
  EXPECT_EQ(byLabel.at("moved"), rootNode->child);
  EXPECT_EQ(byAddress.at(rootNode), "moved");  // "first", "second", then "moved" on the root
  EXPECT_EQ(byAddress.at(rootNode->child), "moved");
  EXPECT_EQ(byAddress.at(copy), "model");
  EXPECT_EQ(byLabel.size(), 5u);
  std::vector<std::string_view> listed;  // the author tool lists them in this order
  for (const auto& [label, address] : byLabel) listed.push_back(label);
  // Iteration follows the text of the labels, not the order of the file: "meshsets" precedes
  // "model" because e sorts before o, and "model" precedes "moved" because d sorts before v. An
  // unordered container would break this.
  EXPECT_EQ(listed, (std::vector<std::string_view>{"first", "meshsets", "model", "moved", "second"}));
  EXPECT_EQ(byLabel.count("absent"), 0u);
  EXPECT_THROW(byLabel.at("absent"), std::out_of_range);
  EXPECT_TRUE(file->IsNode(byLabel.at("first")));
  EXPECT_FALSE(file->IsNode(byLabel.at("model")));
}

TEST(ModelFile, MetadataChunksOfEveryKind) {
  ModelFileWriter w(ModelFormat::Chunk);
  w.AddNode();
  // Single strings and lists treat repeats differently. The second DESC replaces the first, while
  // the second ANIM list is appended to the first, keeping file order.
  w.AddStringChunk("DESC", "old description");
  w.AddStringChunk("AUTH", "someone");
  w.AddStringChunk("TOOL", "exporter 2");
  w.AddStringChunk("DESC", "new description");
  w.AddStringListChunk("ANIM", {"walk.zoanim", "run.zoanim"});
  w.AddStringListChunk("MORF", {"smile"});
  w.AddStringListChunk("ANIM", {"jump.zoanim"});
  w.AddLabelChunk({});  // only the end pair: no label
  w.AddRawChunk("XTRA", {1, 2, 3});
  w.AddRawChunk("XTRA", {4, 5, 6, 7, 8});  // replaces the earlier one; both copies stay owned
  // An empty chunk still gets an entry with size 0, so callers can tell it from a tag that never
  // occurred.
  w.AddRawChunk("ZERO", {});
  TempFolder folder;
  auto file = LoadModel(folder, w.Build());

  ASSERT_EQ(file->failure(), "");
  EXPECT_EQ(file->description(), "new description");
  EXPECT_EQ(file->author(), "someone");
  EXPECT_EQ(file->tool(), "exporter 2");
  EXPECT_EQ(file->animationFiles(), (std::vector<std::string_view>{"walk.zoanim", "run.zoanim", "jump.zoanim"}));
  EXPECT_EQ(file->morphFiles(), (std::vector<std::string_view>{"smile"}));
  EXPECT_TRUE(file->addressesByLabel().empty());
  ASSERT_EQ(file->extraChunks().size(), 2u);
  const ExtraChunk& extra = file->extraChunks().at(TagValue("XTRA"));
  ASSERT_EQ(extra.size, 5u);
  EXPECT_EQ(Bytes(extra.bytes, extra.bytes + 5), (Bytes{4, 5, 6, 7, 8}));
  EXPECT_EQ(file->extraChunks().at(TagValue("ZERO")).size, 0u);
  // XTRA twice and ZERO once make the three copies. The strings and lists add no blocks to this
  // count.
  EXPECT_EQ(file->ownedBlockCount(), 4u);  // image and three extra chunk copies
}

TEST(ModelFile, ImmediateEndMarkerLoadsTheHierarchyWithoutLabels) {
  ModelFileWriter w(ModelFormat::Chunk);
  Ref root = w.AddNode();
  w.Node(root).child = w.AddNode();
  TempFolder folder;
  auto file = LoadModel(folder, w.Build());
  ASSERT_EQ(file->failure(), "");
  EXPECT_NE(file->root(), nullptr);
  EXPECT_NE(file->root()->child, nullptr);
  EXPECT_TRUE(file->addressesByLabel().empty());
}

TEST(ModelFile, HeaderChecks) {
  struct Case {
    const char* name;
    std::string magic;
    std::uint8_t byte6;
    std::uint8_t version;
    std::uint32_t kind;  // 0: not loaded
  };
  const Case cases[] = {
      {"chunk", "KELMDL", 0, 3, 2},
      {"basic", "ZO1MDL", 0, 3, 1},
      {"byte 6 is not examined", "KELMDL", 0xEE, 3, 2},
      {"version 2", "KELMDL", 0, 2, 0},
      {"version 4", "ZO1MDL", 0, 4, 0},
      {"lower-case magic", "kelmdl", 0, 3, 0},
      {"wrong tail", "KELMDX", 0, 3, 0},
      {"motion magic", "ZOANIM", 0, 3, 0},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is always written as chunk format and only the magic changes. That works for the
    // basic case too, because the single node has no model whose layout would depend on the
    // format.
    ModelFileWriter w(ModelFormat::Chunk);
    w.AddNode();
    w.AddLabel(Ref::Object(0), "root");
    w.Header().magic = c.magic;
    w.Header().byte6 = c.byte6;
    w.Header().version = c.version;
    auto file = LoadModel(folder, w.Build());
    EXPECT_EQ(file->formatKind(), c.kind);
    // A refused header must leave no partial result behind. Magic and version failures give the
    // same reason text.
    if (c.kind == 0) {
      assets_test::ExpectEmpty(*file);
      EXPECT_EQ(file->failure(), "bad header");
    } else {
      EXPECT_EQ(file->addressesByLabel().count("root"), 1u);
    }
  }
}

TEST(ModelFile, MissingFileLoadsNothing) {
  // Opening failure is reported through failure() and an empty object, not by an exception, so
  // callers have to check it before using root().
  ModelFile file("/nonexistent-folder-for-kel-tests/model.kelmdl");
  assets_test::ExpectEmpty(file);
  EXPECT_EQ(file.failure(), "cannot open the file");
}
