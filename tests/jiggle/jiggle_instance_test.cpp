// Creation and release of jiggle instances: the deep copy, the creation walk and its bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jiggle/jiggle_instance.h"
#include "jiggle_fixture.h"

namespace {

using jiggle_test::ChunkSpec;
using jiggle_test::MakePart;
using jiggle_test::Vec3;

std::vector<Vec3> Ramp(int count, float start) {
  std::vector<Vec3> v;
  for (int i = 0; i < count; ++i) v.push_back({start + i, -0.5f * i, 0.25f * i});
  return v;
}

const std::uint32_t* CopyList(const JiggleInstance* j) {
  return static_cast<const ChunkModel*>(j->copyNode->model)->vertexChunks;
}

TEST(JiggleInstance, CopiesNodeModelAndWholeVertexList) {
  auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, Ramp(10, 0.0f)}, ChunkSpec{kChunkTypeVertexNormal, Ramp(5, 20.0f)}});
  ASSERT_EQ(part->vertices[0], 0x29u | (61u << 16));
  ASSERT_EQ(part->vertices[62], 0x29u | (31u << 16));
  ASSERT_EQ(part->vertices.size() * 4, 4u + 248u + 128u);

  JiggleInstance* j = CreateJiggleInstance(&part->node);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->type, 0);
  EXPECT_EQ(j->vertexCount, 15);
  EXPECT_EQ(j->amplitude, 0.9f);
  EXPECT_EQ(j->parameter, 4096);
  EXPECT_EQ(j->phase, 0);
  EXPECT_EQ(j->sourceNode, &part->node);
  ASSERT_NE(j->copyNode, nullptr);
  ASSERT_NE(j->copyNode, &part->node);

  // The node copy: every byte the source's but the model pointer; the subtree is shared, not copied.
  ModelNode expectedNode = part->node;
  expectedNode.model = j->copyNode->model;
  EXPECT_EQ(std::memcmp(j->copyNode, &expectedNode, sizeof(ModelNode)), 0);
  ASSERT_NE(j->copyNode->model, &part->model);

  const auto* modelCopy = static_cast<const ChunkModel*>(j->copyNode->model);
  EXPECT_EQ(modelCopy->polygonChunks, part->model.polygonChunks);
  EXPECT_EQ(modelCopy->hostData[0], part->model.hostData[0]);
  ASSERT_NE(modelCopy->vertexChunks, part->model.vertexChunks);
  EXPECT_EQ(std::memcmp(modelCopy->vertexChunks, part->vertices.data(), part->vertices.size() * 4), 0);

  // The copy is private: writing it leaves the rest pose alone.
  const std::vector<std::uint32_t> before = part->vertices;
  jiggle_test::SetPositionAt(modelCopy->vertexChunks, 2, {9, 9, 9});
  EXPECT_EQ(part->vertices, before);

  ReleaseJiggleInstance(j);
  EXPECT_EQ(part->vertices, before);
  EXPECT_EQ(part->node.model, &part->model);
}

TEST(JiggleInstance, CreationWalkCounts) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> list;
    std::int16_t vertexCount;
  };
  const Case cases[] = {
      {"only the end word", {kChunkListEnd}, 0},
      {"mixed chunk types",
       jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexNormal, Ramp(2, 0)}, ChunkSpec{kChunkTypeVertexWord, Ramp(3, 0)},
                                ChunkSpec{kChunkTypeVertexWide, Ramp(1, 0)}}),
       6},
      // Type byte 0xFF with other bits set is an ordinary chunk: the walk goes on past it.
      {"0xFF type with a size", {0x000100FFu, 7u << 16, 0x29u | (13u << 16), 2u << 16, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                 10, 11, 12, kChunkListEnd},
       9},
      // The sum is 16-bit: 40000 reads back as a negative count.
      {"16-bit sum", {0x0029u | (1u << 16), 40000u << 16, kChunkListEnd}, -25536},
  };
  for (const Case& c : cases) {
    jiggle_test::NodePart part(c.list);
    JiggleInstance* j = CreateJiggleInstance(&part.node);
    ASSERT_NE(j, nullptr) << c.name;
    EXPECT_EQ(j->vertexCount, c.vertexCount) << c.name;
    EXPECT_EQ(std::memcmp(CopyList(j), c.list.data(), c.list.size() * 4), 0) << c.name;
    ReleaseJiggleInstance(j);
  }
}

TEST(JiggleInstance, NodesWithoutAVertexListGiveNoInstance) {
  jiggle_test::NodePart part(jiggle_test::VertexList({}));
  EXPECT_EQ(CreateJiggleInstance(nullptr), nullptr);
  ReleaseJiggleInstance(nullptr);  // does nothing, and must not fault
  part.model.vertexChunks = nullptr;
  EXPECT_EQ(CreateJiggleInstance(&part.node), nullptr);
  part.node.model = nullptr;
  EXPECT_EQ(CreateJiggleInstance(&part.node), nullptr);
}

}  // namespace
