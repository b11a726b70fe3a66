// The body lean: the heading ring, the target from the turn two calls back, the quarter step.
#include <limits>

#include "display_fixture.h"

namespace display_test {
namespace {

class BodyLean : public DisplayTest {
 protected:
  EntityData entity{};
  PlayerData player{};

  // Records the headings start, start + step, ... (count of them) for player 4, with the lean set to
  // `lean` before the last call, and returns the lean after it.
  std::int16_t Run(std::int32_t start, std::int32_t step, int count, std::int16_t lean) {
    for (int i = 0; i < count; ++i) {
      entity.rotation[1] = start + step * i;
      if (i == count - 1) LeanAngle[4] = lean;
      UpdateBodyLean(4, &entity, &player);
    }
    return LeanAngle[4];
  }
};

TEST_F(BodyLean, TargetFromTheTurnOfTwoCalls) {
  struct Case {
    const char* name;
    std::int32_t step;
    std::int16_t lean;      // before the last call
    std::int16_t expected;  // after it: lean + (target - lean) / 4
  };
  const Case cases[] = {
      {"steady heading decays by a quarter", 0, 0x400, 0x300},
      {"steady heading, negative lean", 0, -0x400, -0x300},
      {"growing by 0x100", 0x100, 0, -0x200},
      {"shrinking by 0x100", -0x100, 0, 0x200},
      {"growing by 0x800 clamps", 0x800, 0, -0x740},
      {"growing by 0x1800 wraps, then clamps", 0x1800, 0, 0x740},
      {"shrinking by 0x1800 wraps the other way", -0x1800, 0, -0x740},
      {"gap of 3 is not closed", 0, 3, 3},
      {"gap of -3 is not closed", 0, -3, -3},
      {"gap of 4 closes by one", 0, 4, 3},
      {"gap of -7 closes by one, toward zero", 0, -7, -6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResetDisplayStateForTests();
    EXPECT_EQ(Run(0x4000, k.step, 5, k.lean), k.expected);
  }
}

TEST_F(BodyLean, HeadingIsStoredAsItsLow16Bits) {
  ResetDisplayStateForTests();
  // 0x18000 and 0x8000 are the same heading: no turn between them.
  entity.rotation[1] = 0x8000;
  UpdateBodyLean(4, &entity, &player);
  UpdateBodyLean(4, &entity, &player);
  entity.rotation[1] = 0x18000;
  UpdateBodyLean(4, &entity, &player);
  EXPECT_EQ(HeadingHistory[4][2], static_cast<std::int16_t>(0x8000));
  ResetDisplayStateForTests();
  EXPECT_EQ(Run(0x18000, 0x10000, 4, 0x100), 0xC0);
}

TEST_F(BodyLean, RingStartsZeroed) {
  ResetDisplayStateForTests();
  entity.rotation[1] = 0x100;
  const std::int16_t expected[] = {
      -0x100,                          // two back reads 0: target 4 * -0x100
      -0x100 + (-0x400 + 0x100) / 4,   // still 0 two back
      -0x1C0 + 0x1C0 / 4,              // now the real heading: no turn, decay
  };
  for (int call = 0; call < 3; ++call) {
    UpdateBodyLean(4, &entity, &player);
    EXPECT_EQ(LeanAngle[4], expected[call]) << "call " << call;
    EXPECT_EQ(HeadingWrite[4], call + 1);
  }
  EXPECT_EQ(LeanAngle[3], 0) << "other players keep their lean";
  EXPECT_EQ(HeadingWrite[3], 0);
}

TEST_F(BodyLean, RingWrapsAfter256Headings) {
  ResetDisplayStateForTests();
  for (int i = 0; i < 257; ++i) {
    entity.rotation[1] = i;
    UpdateBodyLean(4, &entity, &player);
  }
  EXPECT_EQ(HeadingWrite[4], 1);
  EXPECT_EQ(HeadingHistory[4][0], 256);
  EXPECT_EQ(HeadingHistory[4][255], 255);
  // Steady turning across the wrap: entry 255, then entry 0, is the heading two back.
  EXPECT_EQ(Run(257, 1, 1, 0), -2);
  EXPECT_EQ(Run(258, 1, 1, 0), -2);
}

TEST_F(BodyLean, FollowsTheTurningOnlyWhileTheValueIsNotAboveTheLimit) {
  struct Case {
    float value, limit;
    std::int16_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {2.0f, 1.0f, 0},        // above: target 0
      {1.0f, 1.0f, -0x200},   // equal: follows
      {0.5f, 1.0f, -0x200},   // below: follows
      {nan, 1.0f, -0x200},    // unordered: follows
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.value << " vs " << k.limit);
    ResetDisplayStateForTests();
    player.leanValue = k.value;
    player.leanLimit = k.limit;
    EXPECT_EQ(Run(0, 0x100, 4, 0), k.expected);
  }
}

TEST_F(BodyLean, DisplayHookUpdatesTheLeanOfItsPlayer) {
  Character c = MakeCharacter(5, AddNode(500));
  for (int call = 0; call < 4; ++call) {
    c.entity->rotation[1] = 0x8000 + 0x100 * call;
    Display(c);
  }
  EXPECT_EQ(HeadingWrite[5], 4);
  EXPECT_EQ(HeadingHistory[5][3], static_cast<std::int16_t>(0x8300));
  EXPECT_EQ(CurrentDrawPlayer, 5);
  EXPECT_NE(LeanAngle[5], 0);
  EXPECT_EQ(LeanAngle[0], 0);
}

}  // namespace
}  // namespace display_test
