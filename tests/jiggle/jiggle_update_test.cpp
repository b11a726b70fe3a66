// The per-frame update of each jiggle type, in the simulated host with the host's sine and cosine at
// their addresses (by table where exact values matter).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "jiggle/jiggle_instance.h"
#include "jiggle/jiggle_update.h"
#include "jiggle_fixture.h"
#include "simhost/sim_host.h"

namespace {

using jiggle_test::ChunkSpec;
using jiggle_test::MakePart;
using jiggle_test::NodePart;
using jiggle_test::PositionAt;
using jiggle_test::SetPositionAt;
using jiggle_test::Vec3;

constexpr std::uint32_t kSin = 0x788290;
constexpr std::uint32_t kCos = 0x7883C0;
constexpr float kTolerance = 1e-5f;

std::uint32_t* CopyList(JiggleInstance* j) { return static_cast<ChunkModel*>(j->copyNode->model)->vertexChunks; }

// Word index of vertex i of a single-chunk list with the given vertex size.
std::size_t VertexWord(std::size_t i, std::size_t words = 6) { return 2 + i * words; }

std::vector<std::int32_t> Angles(std::uint32_t address) {
  std::vector<std::int32_t> angles;
  for (const sim::HostCall& call : sim::CallsTo(address)) angles.push_back(static_cast<std::int32_t>(call.args.at(0)));
  return angles;
}

void ExpectPosition(const Vec3& actual, const Vec3& expected, const std::string& what, float tolerance = kTolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class JiggleUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim::Reset());
    sim::State().recordMath = true;
    jiggle_test::SinTable().clear();
    jiggle_test::CosTable().clear();
  }
  void TearDown() override {
    for (JiggleInstance* j : made_) ReleaseJiggleInstance(j);
  }
  void UseTables() {
    sim::State().sinOverride = &jiggle_test::TableSin;
    sim::State().cosOverride = &jiggle_test::TableCos;
  }
  JiggleInstance* Make(NodePart& part, std::int8_t type, float amplitude, std::int32_t parameter, std::int32_t phase) {
    JiggleInstance* j = CreateJiggleInstance(&part.node);
    if (j == nullptr) return nullptr;
    made_.push_back(j);
    j->type = type;
    j->amplitude = amplitude;
    j->parameter = parameter;
    j->phase = phase;
    return j;
  }

 private:
  std::vector<JiggleInstance*> made_;
};

// ---- chain bend (18, 19) ------------------------------------------------------------------------

struct ChainCase {
  const char* name;
  Vec3 rest;
  Vec3 target;
  bool alongZ;  // x and z are smoothed, y is the rest value
};

struct ChainType {
  std::int8_t type;
  std::int32_t theta;               // for S = 1 and amplitude 1
  float sines[3], cosines[3];       // table values at theta >> 2, theta >> 1, theta
  std::vector<ChainCase> cases;
};

// Table values, not real trigonometry, so each segment's own sine and cosine shows in the result; one
// negative cosine checks that its magnitude is used.
const ChainType kChainTypes[] = {
    {18, 3968, {0.1f, 0.2f, 0.3f}, {0.9f, -0.8f, 0.7f},
     {
         // d = 3 lies in segment 3 (2.5 to 3.5), t = 0.5.
         {"worked example", {-3, 0.2f, 0}, {-(1.5f * 0.9f + 1.0f * 0.8f + 0.5f * 0.7f), 0.2f + 1.5f * 0.1f + 1.0f * 0.2f + 0.5f * 0.3f, 0}, false},
         {"centre segment 1", {-1.2f, 0, 0.5f}, {-1.2f * 0.9f, 1.2f * 0.1f, 0.5f}, false},
         {"centre segment 4", {-4, 0.1f, -0.5f}, {-(1.35f + 0.8f + 0.7f + 0.5f * 0.7f), 0.1f + 0.15f + 0.2f + 0.3f + 0.5f * 0.3f, -0.5f}, false},
         {"centre just inside", {-0.2f, 0, 0}, {-0.2f * 0.9f, 0.2f * 0.1f, 0}, false},
         {"wide z, x above -1, is centre", {-0.5f, 0.3f, 2}, {-0.5f * 0.9f, 0.3f + 0.5f * 0.1f, 2}, false},
         // Joints 1.6, 2.2, 2.8: d = 2 in segment 2, t = 0.4.
         {"outer +z segment 2", {-2, 0.1f, 1.5f}, {-(1.6f * 0.9f + 0.4f * 0.8f), 0.1f + 1.6f * 0.1f + 0.4f * 0.2f, 1.5f}, false},
         {"outer -z segment 4", {-3, 0, -2}, {-(1.6f * 0.9f + 0.6f * 0.8f + 0.6f * 0.7f + 0.2f * 0.7f), 1.6f * 0.1f + 0.6f * 0.2f + 0.6f * 0.3f + 0.2f * 0.3f, -2}, false},
         {"outside", {-0.05f, 0.3f, 0.2f}, {-0.05f, 0.3f, 0.2f}, false},
         {"outside, front", {0.5f, 1, -3}, {0.5f, 1, -3}, false},
     }},
    {19, 4836, {0.15f, 0.25f, 0.35f}, {-0.95f, 0.85f, 0.75f},
     {
         // Joints 1.6, 2.3, 3.0 along |z|: d = 2 in segment 2, t = 0.4.
         {"side +z segment 2", {0.3f, 0.4f, 2}, {0.3f - (1.6f * 0.15f + 0.4f * 0.25f), 0.4f, 1.6f * 0.95f + 0.4f * 0.85f}, true},
         {"side -z segment 4", {-2, 0.4f, -3.2f}, {-2 - (0.24f + 0.7f * 0.25f + 0.7f * 0.35f + 0.2f * 0.35f), 0.4f, -(1.52f + 0.7f * 0.85f + 0.7f * 0.75f + 0.2f * 0.75f)}, true},
         {"side -z on the first joint", {0, 0, -1.6f}, {-1.6f * 0.15f, 0, -1.6f * 0.95f}, true},
         // Joints 1.8, 2.5, 6.0 along -x.
         {"back segment 2", {-2, 0.1f, 0.5f}, {-(1.8f * 0.95f + 0.2f * 0.85f), 0.1f + 1.8f * 0.15f + 0.2f * 0.25f, 0.5f}, false},
         {"back segment 4", {-7, 0, 1}, {-(1.71f + 0.7f * 0.85f + 3.5f * 0.75f + 1.0f * 0.75f), 0.27f + 0.7f * 0.25f + 3.5f * 0.35f + 1.0f * 0.35f, 1}, false},
         {"outside, |z| = 1.5", {-0.5f, 0.5f, 1.5f}, {-0.5f, 0.5f, 1.5f}, false},
     }},
};

// Where the output already stands, so the smoothing's use of it shows.
Vec3 Previous(const Vec3& rest) { return {rest.x + 0.5f, rest.y - 0.25f, rest.z + 3.0f}; }

TEST_F(JiggleUpdate, ChainRegionsAndSmoothing) {
  UseTables();
  for (const ChainType& t : kChainTypes) {
    SCOPED_TRACE(static_cast<int>(t.type));
    sim::State().calls.clear();
    jiggle_test::SinTable() = {{0x4000, 1.0f}};
    jiggle_test::CosTable().clear();
    const std::int32_t segment[3] = {t.theta >> 2, t.theta >> 1, t.theta};
    for (int k = 0; k < 3; ++k) {
      jiggle_test::SinTable()[segment[k]] = t.sines[k];
      jiggle_test::CosTable()[segment[k]] = t.cosines[k];
    }
    std::vector<Vec3> rest;
    for (const ChainCase& c : t.cases) rest.push_back(c.rest);
    auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, rest}});
    JiggleInstance* j = Make(*part, t.type, 1.0f, 0, 0x4000);
    ASSERT_NE(j, nullptr);
    for (std::size_t i = 0; i < rest.size(); ++i) SetPositionAt(CopyList(j), VertexWord(i), Previous(rest[i]));

    UpdateJiggleInstance(j);

    EXPECT_EQ(Angles(kSin), (std::vector<std::int32_t>{0x4000, segment[0], segment[1], segment[2], segment[2]}));
    EXPECT_EQ(Angles(kCos), (std::vector<std::int32_t>{segment[0], segment[1], segment[2], segment[2]}));
    for (std::size_t i = 0; i < t.cases.size(); ++i) {
      const ChainCase& c = t.cases[i];
      const Vec3 p = Previous(c.rest);
      // parameter 0: the output keeps 0.1 of where it was and takes 1 - 0.1f of the target.
      auto blend = [](float previous, float target) { return 0.1f * previous + 0.9f * target; };
      const Vec3 expected = c.alongZ ? Vec3{blend(p.x, c.target.x), c.rest.y, blend(p.z, c.target.z)}
                                     : Vec3{blend(p.x, c.target.x), blend(p.y, c.target.y), c.rest.z};
      ExpectPosition(PositionAt(CopyList(j), VertexWord(i)), expected, c.name);
      ExpectPosition(PositionAt(part->vertices.data(), VertexWord(i)), c.rest, std::string("rest of ") + c.name, 0);
      EXPECT_EQ(CopyList(j)[VertexWord(i) + 3], jiggle_test::Filler(VertexWord(i) + 3)) << c.name;  // normal untouched
    }
  }
}

TEST_F(JiggleUpdate, DecayAndPhaseAdvance) {
  struct Case {
    std::int8_t type;
    float amplitude;
    std::int32_t phase;
    float amplitudeAfter;
    std::int32_t phaseAfter;
  };
  const Case cases[] = {
      {13, 5.0f, 0, 5.0f * 0.92f, 1152},
      {13, 0.02f, 100, 0.02f * 0.92f, 1252},
      {13, 0.01f, 0, 0.01f * 0.9f, 1152},  // 0.01f is not above 0.0099999998: the slower decay
      {13, 0.0001f, 0, 0.0f, 1152},        // 0.00009 is below 0.0001f
      {14, -0.5f, -2000, -0.5f * 0.92f, -848},
      {18, 0.0009f, 0, 0.0f, 1024},        // 0.000891 is below 0.001
      {18, 0.5f, 0x7FFFFF00, 0.5f * 0.99f, static_cast<std::int32_t>(0x80000300u)},  // the phase wraps
      {19, -2.0f, 10, -2.0f * 0.97f, 1546},
      {19, 0.001f, 0, 0.0f, 1536},
  };
  for (const Case& c : cases) {
    // A list whose first chunk is the end: nothing is written, the state still moves on.
    NodePart part({kChunkListEnd});
    JiggleInstance* j = Make(part, c.type, c.amplitude, 12288, c.phase);
    ASSERT_NE(j, nullptr);
    UpdateJiggleInstance(j);
    EXPECT_EQ(j->amplitude, c.amplitudeAfter) << int{c.type} << " " << c.amplitude;
    EXPECT_EQ(j->phase, c.phaseAfter) << int{c.type} << " " << c.amplitude;
    EXPECT_EQ(CopyList(j)[0], kChunkListEnd);
  }
}

// The bend angle follows the clamped amplitude from before the decay, and a negative amplitude turns it
// the other way (the shifts round toward minus infinity). Real host sine: S = sin(quarter turn) = 1.
TEST_F(JiggleUpdate, BendAngleFromClampedAmplitude) {
  struct Case {
    std::int8_t type;
    float amplitude;
    std::vector<std::int32_t> segments;
  };
  const Case cases[] = {
      {18, 0.0009f, {0, 1, 3, 3}},  // this frame still bends with 0.0009, though it decays to 0
      {18, 1.0f, {992, 1984, 3968, 3968}},
      {18, 3.0f, {992, 1984, 3968, 3968}},  // clamped to 1
      {18, -1.0f, {-992, -1984, -3968, -3968}},
      {18, 0.5f, {514, 1029, 2058, 2058}},
      {18, -0.5f, {-515, -1029, -2058, -2058}},
      {19, 1.0f, {1209, 2418, 4836, 4836}},
      {19, -2.0f, {-1209, -2418, -4836, -4836}},
  };
  for (const Case& c : cases) {
    sim::State().calls.clear();
    auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, {{-3, 0.2f, 0}}}});
    JiggleInstance* j = Make(*part, c.type, c.amplitude, 0, 0x4000);
    ASSERT_NE(j, nullptr);
    UpdateJiggleInstance(j);
    std::vector<std::int32_t> expectedSines{0x4000};
    expectedSines.insert(expectedSines.end(), c.segments.begin(), c.segments.end());
    EXPECT_EQ(Angles(kSin), expectedSines) << int{c.type} << " " << c.amplitude;
    EXPECT_EQ(Angles(kCos), c.segments) << int{c.type} << " " << c.amplitude;
  }
}

TEST_F(JiggleUpdate, NegativeAmplitudeMirrorsTheBend) {
  auto run = [&](float amplitude) {
    auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, {{-3, 0.2f, 0}, {-2, 0.5f, 1.5f}}}});
    JiggleInstance* j = Make(*part, 18, amplitude, 0, 0x4000);
    UpdateJiggleInstance(j);
    return std::vector<Vec3>{PositionAt(CopyList(j), VertexWord(0)), PositionAt(CopyList(j), VertexWord(1))};
  };
  const std::vector<Vec3> up = run(0.5f), down = run(-0.5f);
  const float restY[2] = {0.2f, 0.5f};
  for (int i = 0; i < 2; ++i) {
    // One angle unit of difference from the shifts is allowed.
    EXPECT_NEAR(up[i].x, down[i].x, 1e-3f) << i;
    EXPECT_GT(up[i].y - restY[i], 0.05f) << i;
    EXPECT_NEAR(up[i].y - restY[i], -(down[i].y - restY[i]), 1e-3f) << i;
  }
}

// parameter > 0 keeps 0.9 of the output (counting down); from 0 on, 0.1.
TEST_F(JiggleUpdate, SmoothingCountdown) {
  struct Case {
    std::int32_t parameter;
    std::vector<std::int32_t> parameters;  // after each update
    std::vector<bool> slow;                // b = 0.9 in that update
  };
  const Case cases[] = {
      {3, {2, 1, 0, 0, 0}, {true, true, true, false, false}},
      {-5, {0, 0}, {false, false}},
  };
  for (std::int8_t type : {std::int8_t{18}, std::int8_t{19}}) {
    for (const Case& c : cases) {
      const Vec3 rest{0.5f, 0, 0};  // outside every region: pulled toward the rest pose
      auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, {rest}}});
      JiggleInstance* j = Make(*part, type, 0.0f, c.parameter, 0);
      float x = 1.5f, y = -1.0f;
      SetPositionAt(CopyList(j), VertexWord(0), {x, y, 4});
      for (std::size_t frame = 0; frame < c.parameters.size(); ++frame) {
        UpdateJiggleInstance(j);
        const float keep = c.slow[frame] ? 0.9f : 0.1f;
        x = keep * x + (1.0f - keep) * rest.x;
        y = keep * y + (1.0f - keep) * rest.y;
        EXPECT_EQ(j->parameter, c.parameters[frame]) << int{type} << " frame " << frame;
        ExpectPosition(PositionAt(CopyList(j), VertexWord(0)), {x, y, 0},
                       "type " + std::to_string(type) + " frame " + std::to_string(frame));
      }
    }
  }
}

// ---- chest (13, 14) -----------------------------------------------------------------------------

struct ChestCase {
  const char* name;
  Vec3 rest;
  Vec3 expected;
};

// w = sin(12288) x 0.4 = 0.5 x 0.4 = 0.2.
const ChestCase kChestCases[] = {
    {"tip box", {0.9f, 0.5f, 0}, {0.9f, 0.5f, 0}},
    {"middle box", {0.9f, 0.65f, 0.1f}, {0.9325f, 0.6435f, 0.102f}},
    {"middle: y = 0.6f is past the tip", {0.9f, 0.6f, 0}, {0.93f, 0.594f, 0}},
    {"middle: 0.7f is below 0.69999999", {0.9f, 0.7f, 0}, {0.935f, 0.693f, 0}},
    {"middle: 0.3f is above 0.30000001", {0.9f, 0.3f, 0}, {0.915f, 0.297f, 0}},
    {"middle: x = 0.8f is not above 0.8f", {0.8f, 0.5f, 0}, {0.825f, 0.495f, 0}},
    {"outer box", {0.5f, 2, 0.5f}, {0.7f, 1.96f, 0.52f}},
    {"outer box, negative x and z", {-0.5f, 1, -0.8f}, {-0.4f, 0.98f, -0.832f}},
    {"in front", {1.5f, 2, 0}, {1.5f, 2, 0}},
    {"below", {0.5f, -1, 0}, {0.5f, -1, 0}},
    {"above", {0.5f, 6, 0}, {0.5f, 6, 0}},
};
const ChestCase kChestInnerCases[] = {
    {"inner box", {0.2f, 1, 1}, {0.3f, 0.98f, 1.04f}},
    {"inner box, far corner", {-0.4f, 4, -1.4f}, {0.0f, 3.92f, -1.456f}},
    {"on the lower bound 0.24f", {0.2f, 0.24f, 0}, {0.2f, 0.24f, 0}},
    {"in front", {0.7f, 1, 0}, {0.7f, 1, 0}},
    {"x = 0.6f is not below 0.60000002", {0.6f, 1, 0}, {0.6f, 1, 0}},
};

TEST_F(JiggleUpdate, ChestBoxes) {
  UseTables();
  jiggle_test::SinTable() = {{12288, 0.5f}};
  struct Set {
    std::int8_t type;
    const ChestCase* cases;
    std::size_t count;
  };
  const Set sets[] = {{13, kChestCases, std::size(kChestCases)}, {14, kChestInnerCases, std::size(kChestInnerCases)}};
  for (const Set& s : sets) {
    sim::State().calls.clear();
    std::vector<Vec3> rest;
    for (std::size_t i = 0; i < s.count; ++i) rest.push_back(s.cases[i].rest);
    auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, rest}});
    JiggleInstance* j = Make(*part, s.type, 0.4f, 12288, 0);
    for (std::size_t i = 0; i < s.count; ++i) SetPositionAt(CopyList(j), VertexWord(i), {7, 7, 7});  // overwritten
    UpdateJiggleInstance(j);
    EXPECT_EQ(Angles(kSin), std::vector<std::int32_t>{12288});  // parameter + phase, once per instance
    EXPECT_TRUE(Angles(kCos).empty());
    for (std::size_t i = 0; i < s.count; ++i)
      ExpectPosition(PositionAt(CopyList(j), VertexWord(i)), s.cases[i].expected, s.cases[i].name);
  }
}

TEST_F(JiggleUpdate, ChestAmplitudeClampsAtNineTenths) {
  UseTables();
  jiggle_test::SinTable() = {{12288, 1.0f}};
  auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, {{0.5f, 2, 0.5f}}}});
  JiggleInstance* j = Make(*part, 13, 5.0f, 12288, 0);
  UpdateJiggleInstance(j);
  EXPECT_EQ(j->amplitude, 5.0f * 0.92f);
  // w = 0.9f: x + |0.5 w y|, y - 0.1 |w y|, z + |0.2 w| z.
  ExpectPosition(PositionAt(CopyList(j), VertexWord(0)), {1.4f, 1.82f, 0.59f}, "outer box at the clamp");
}

// Chunks of 6, 4 and 7 words per vertex, and one of another type that reuses the previous size.
TEST_F(JiggleUpdate, ChestWalksMixedChunks) {
  UseTables();
  jiggle_test::SinTable() = {{12288, 0.5f}};
  const Vec3 a{0.5f, 2, 0.5f}, b{-0.5f, 1, -0.8f};
  auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, {a, b}}, ChunkSpec{kChunkTypeVertexWord, {b, a}},
                        ChunkSpec{kChunkTypeVertexWide, {a}}, ChunkSpec{43, {b, a}, -1, -1, 7},
                        ChunkSpec{kChunkTypeVertexNormal, {b}}});
  JiggleInstance* j = Make(*part, 13, 0.4f, 12288, 0);
  const std::vector<std::uint32_t> before(CopyList(j), CopyList(j) + part->vertices.size());
  UpdateJiggleInstance(j);

  const Vec3 bulgedA{0.7f, 1.96f, 0.52f}, bulgedB{-0.4f, 0.98f, -0.832f};
  struct Expected {
    std::size_t word;
    Vec3 position;
  };
  // Header and count words, then the vertices at each chunk's own stride.
  const Expected vertices[] = {{2, bulgedA}, {8, bulgedB}, {16, bulgedB}, {20, bulgedA},
                               {26, bulgedA}, {35, bulgedB}, {42, bulgedA}, {51, bulgedB}};
  for (const Expected& e : vertices)
    ExpectPosition(PositionAt(CopyList(j), e.word), e.position, "word " + std::to_string(e.word));
  // Everything but those positions is as it was: headers, counts, the other vertex words, the end.
  for (std::size_t w = 0; w < before.size(); ++w) {
    bool isPosition = false;
    for (const Expected& e : vertices) isPosition = isPosition || (w >= e.word && w < e.word + 3);
    if (!isPosition) EXPECT_EQ(CopyList(j)[w], before[w]) << "word " << w;
  }
  EXPECT_EQ(part->vertices.size(), 58u);
}

// ---- counts and sizes that do not fit ------------------------------------------------------------

TEST_F(JiggleUpdate, CountsBeyondAChunkStayInsideIt) {
  UseTables();
  jiggle_test::SinTable() = {{12288, 0.5f}, {0x4000, 1.0f}, {992, 0.1f}, {1984, 0.2f}, {3968, 0.3f}};
  jiggle_test::CosTable() = {{992, 0.9f}, {1984, 0.8f}, {3968, 0.7f}};
  const Vec3 a{0.5f, 2, 0.5f};
  struct Case {
    const char* name;
    std::int8_t type;
    std::vector<std::uint32_t> list;
    std::vector<std::size_t> written;  // words of the positions that change
  };
  const Case cases[] = {
      // 50 claimed, 2 held: the chunk after it is still found and walked.
      {"chest, count beyond the chunk", 13,
       jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexNormal, {a, a}, 50}, ChunkSpec{kChunkTypeVertexWord, {a}}}),
       {2, 8, 16}},
      // A size of one word leaves no room for a vertex, whatever the count says.
      {"chest, no room for vertices", 14,
       jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexNormal, {}, 3}, ChunkSpec{kChunkTypeVertexNormal, {{0.2f, 1, 1}}}}),
       {4}},
      // vertexCount 5 from the creation walk, but the single chunk holds 2.
      {"chain, count beyond the chunk", 18,
       jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexNormal, {{-3, 0.2f, 0}, {-1.2f, 0, 0.5f}}, 5}}), {2, 8}},
      // Two chunks of 4-word vertices: a 24-byte stride would run past the list's end.
      {"chain, 4-word chunks", 18,
       jiggle_test::VertexList({ChunkSpec{kChunkTypeVertexWord, {{-3, 0.2f, 0}, {-1.2f, 0, 0.5f}}},
                                ChunkSpec{kChunkTypeVertexWord, {{-4, 0.1f, -0.5f}, {-0.2f, 0, 0}}}}),
       {2, 6, 12, 16}},
  };
  for (const Case& c : cases) {
    NodePart part(c.list);
    const bool chain = c.type == 18;
    JiggleInstance* j = Make(part, c.type, chain ? 1.0f : 0.4f, chain ? 0 : 12288, chain ? 0x4000 : 0);
    ASSERT_NE(j, nullptr) << c.name;
    const std::vector<std::uint32_t> before(CopyList(j), CopyList(j) + c.list.size());
    UpdateJiggleInstance(j);
    std::vector<bool> inPosition(c.list.size(), false);
    for (std::size_t p : c.written) {
      ASSERT_LT(p + 2, c.list.size()) << c.name;
      inPosition[p] = inPosition[p + 1] = inPosition[p + 2] = true;
      EXPECT_NE(CopyList(j)[p], before[p]) << c.name << ": x of the vertex at word " << p << " not written";
    }
    for (std::size_t w = 0; w < c.list.size(); ++w)
      if (!inPosition[w]) EXPECT_EQ(CopyList(j)[w], before[w]) << c.name << " word " << w;
  }
}

// The chain's vertices in 4-word chunks get the same targets as the same vertices in a 6-word chunk.
TEST_F(JiggleUpdate, ChainOverFourWordChunksMatchesTheSixWordLayout) {
  const std::vector<Vec3> rest{{-3, 0.2f, 0}, {-1.2f, 0, 0.5f}, {-4, 0.1f, -0.5f}, {-2, 0.1f, 1.5f}};
  auto six = MakePart({ChunkSpec{kChunkTypeVertexNormal, rest}});
  auto four = MakePart({ChunkSpec{kChunkTypeVertexWord, {rest[0], rest[1]}}, ChunkSpec{kChunkTypeVertexWord, {rest[2], rest[3]}}});
  JiggleInstance* a = Make(*six, 18, 0.7f, 0, 0x4000);
  JiggleInstance* b = Make(*four, 18, 0.7f, 0, 0x4000);
  ASSERT_EQ(b->vertexCount, 4);
  UpdateJiggleInstance(a);
  UpdateJiggleInstance(b);
  const std::size_t fourWords[] = {2, 6, 12, 16};
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const Vec3 expected = PositionAt(CopyList(a), VertexWord(i));
    EXPECT_GT(std::fabs(expected.x - rest[i].x) + std::fabs(expected.y - rest[i].y), 1e-3f) << i;  // it did bend
    ExpectPosition(PositionAt(CopyList(b), fourWords[i]), expected, "vertex " + std::to_string(i), 0);
  }
}

// An instance keeps what it worked out of its rest pose from one update to the next. When its type or
// vertex count changes, the next update must give what a fresh instance of that type and count gives
// from the same output positions.
TEST_F(JiggleUpdate, ChangedTypeOrCountIsUpdatedAfresh) {
  const std::vector<Vec3> rest{{0.9f, 0.5f, 0},  {0.9f, 0.65f, 0.1f}, {0.5f, 2, 0.5f}, {0.2f, 1, 2},     {-3, 0.2f, 0},
                               {-2, 0.1f, 1.5f}, {-1.2f, 0, 0.5f},    {0.5f, 1, -3},   {-0.4f, 4, -1.4f}};
  auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, {rest[0], rest[1], rest[2], rest[3], rest[4]}},
                        ChunkSpec{kChunkTypeVertexWord, {rest[5], rest[6], rest[7], rest[8]}}});
  struct Step {
    std::int8_t type;
    std::int16_t vertexCount;
  };
  const Step steps[] = {{13, 9}, {14, 9}, {18, 9}, {18, 6}, {19, 9}, {13, 9}, {13, 9}};
  JiggleInstance* j = Make(*part, 13, 0.6f, 12288, 0x1000);
  for (const Step& step : steps) {
    SCOPED_TRACE("type " + std::to_string(step.type) + ", count " + std::to_string(step.vertexCount));
    const std::int32_t parameter = step.type < 18 ? 12288 : 0;
    JiggleInstance* fresh = Make(*part, step.type, 0.6f, parameter, 0x1000);
    fresh->vertexCount = step.vertexCount;
    std::memcpy(CopyList(fresh), CopyList(j), part->vertices.size() * 4);
    j->type = step.type;
    j->vertexCount = step.vertexCount;
    j->amplitude = 0.6f;
    j->parameter = parameter;
    j->phase = 0x1000;
    UpdateJiggleInstance(j);
    UpdateJiggleInstance(fresh);
    EXPECT_EQ(std::vector<std::uint32_t>(CopyList(j), CopyList(j) + part->vertices.size()),
              std::vector<std::uint32_t>(CopyList(fresh), CopyList(fresh) + part->vertices.size()));
  }
}

// ---- amplitude 0 --------------------------------------------------------------------------------

TEST_F(JiggleUpdate, ZeroAmplitudeGivesTheRestPose) {
  const std::vector<Vec3> rest{{0.9f, 0.65f, 0.1f}, {0.5f, 2, 0.5f}, {0.2f, 1, 1},   {-3, 0.2f, 0},
                               {-2, 0.1f, 1.5f},    {0.3f, 0.4f, 2}, {-2, 0.4f, -3.2f}, {-7, 0, 1}};
  for (std::int8_t type : {std::int8_t{13}, std::int8_t{14}, std::int8_t{18}, std::int8_t{19}}) {
    auto part = MakePart({ChunkSpec{kChunkTypeVertexNormal, rest}});
    JiggleInstance* j = Make(*part, type, 0.0f, type < 18 ? 12288 : 0, 0x1234);
    for (std::size_t i = 0; i < rest.size(); ++i) SetPositionAt(CopyList(j), VertexWord(i), Previous(rest[i]));
    UpdateJiggleInstance(j);
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const Vec3 p = Previous(rest[i]);
      const Vec3& r = rest[i];
      // Chest types write the rest pose itself; the chain types move 90 % of the way to it, with the
      // unsmoothed coordinate (y on the +-z chain of type 19, else z) at rest.
      const bool sideChain = type == 19 && std::fabs(r.z) > 1.5f;
      const Vec3 expected = type < 18 ? r
                            : sideChain ? Vec3{0.1f * p.x + 0.9f * r.x, r.y, 0.1f * p.z + 0.9f * r.z}
                                        : Vec3{0.1f * p.x + 0.9f * r.x, 0.1f * p.y + 0.9f * r.y, r.z};
      ExpectPosition(PositionAt(CopyList(j), VertexWord(i)), expected,
                     "type " + std::to_string(type) + " vertex " + std::to_string(i), type < 18 ? 0.0f : 1e-5f);
    }
  }
}

}  // namespace
