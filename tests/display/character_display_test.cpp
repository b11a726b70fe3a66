// The character display hook, called through its patched host address: render state, texture lists,
// the entity matrix, the animation choice, the host-drawn state, the refresh and the second pass.
#include <cmath>

#include "display_fixture.h"

namespace display_test {
namespace {

constexpr std::uint32_t kRefreshValueAddress = 0x3C600B0;  // the end of the simulated refresh chain

class CharacterDisplay : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    OutfitId = 1;  // no attachments, so the sequences below show only the display's own calls
    // Index 500 is neither an anchor nor a lean root, as the last test of this file shows, so the
    // model draw adds no extra matrix calls.
    root = AddNode(500);
    c = MakeCharacter(0, root);
    c.player->animation = 10;
  }
  ModelNode* root = nullptr;
  Character c{};
};

TEST_F(CharacterDisplay, CallsTheHostInItsOrder) {
  Display(c);
  // The three 0x7850F0 calls are matched by three 0x785140 calls: pass 1 stays open around the
  // model draw and pass 2. No rotation appears because the entity faces 0x8000, which gives a y
  // turn of 0x8000 - 0x8000 = 0, and its x and z angles are 0.
  const std::vector<std::uint32_t> expected = {
      0x414D70, 0x403330,                                            // pause query, visibility
      0x77ED00, 0x439520, 0x439560, 0x412420,                        // render state
      0x403070,                                                      // texture list
      0x785070,                                                      // entity matrix
      0x7850F0, 0x788AD0,                                            // pass 1
      0x7850F0, 0x791A50, 0x791AB0, 0x78A010, 0x4053D0, 0x7917F0,    // model draw
      0x78A0C0, 0x785140,                                            //
      0x7850F0, 0x4053D0, 0x785140, 0x785140,                        // pass 2, then pass 1 closed
      0x412420, 0x4128F0, 0x439540, 0x401420,                        // render state undone
      0x414D70};                                                     // closing query
  EXPECT_EQ(sim::CallSequence(), expected);
  EXPECT_EQ(sim::CallsTo(0x77ED00)[0].args, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(sim::CallsTo(0x439560)[0].args, (std::vector<std::uint32_t>{0, 0x80000}));
  // The draw mode is set to 2 before drawing and to 0 afterwards. The next test shows that a host
  // byte of 1 turns the first value into 4.
  ASSERT_EQ(sim::CallsTo(0x412420).size(), 2u);
  EXPECT_EQ(sim::CallsTo(0x412420)[0].args, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(sim::CallsTo(0x412420)[1].args, (std::vector<std::uint32_t>{0}));
  const sim::HostCall visible = sim::CallsTo(0x403330)[0];
  EXPECT_EQ(visible.args[0], sim::Word(c.entity->position));
  EXPECT_FLOAT_EQ(visible.FloatArg(1), 15.0f);
  // The closing query answered 0, so the closing call is left out.
  EXPECT_TRUE(sim::CallsTo(0x49F0B0).empty());
}

TEST_F(CharacterDisplay, DrawModeFollowsTheHostByte) {
  *sim::At<std::uint8_t>(host_data::kDrawModeSelect) = 1;
  Display(c);
  EXPECT_EQ(sim::CallsTo(0x412420)[0].args, (std::vector<std::uint32_t>{4}));
}

TEST_F(CharacterDisplay, ClosingCallRunsWhileThePauseQueryIsNonzero) {
  // The same answer serves both pause queries. The first keeps the lean from being updated, the
  // last leads to the closing call with the entity and its closing record.
  sim::State().pausedResult = 1;
  c.entity->rotation[1] = 0x1234;
  Display(c);
  ASSERT_EQ(sim::CallsTo(0x49F0B0).size(), 1u);
  EXPECT_EQ(sim::CallsTo(0x49F0B0)[0].args,
            (std::vector<std::uint32_t>{sim::Word(c.entity), sim::Word(c.player->closingRecord)}));
  EXPECT_EQ(HeadingWrite[0], 0) << "no heading is recorded while paused";
  EXPECT_EQ(DrawnActions().size(), 2u) << "the drawing goes on as usual";
}

TEST_F(CharacterDisplay, InvisibleCharacterOnlyUpdatesTheLean) {
  sim::State().visibleResult = 0;
  // Player 3 replaces player 0, so that CurrentDrawPlayer being 3 cannot be a leftover zero. The
  // lean is updated before the visibility check, and the return after it skips the render state
  // and the closing query.
  c = MakeCharacter(3, root);
  Display(c);
  EXPECT_EQ(sim::CallSequence(), (std::vector<std::uint32_t>{0x414D70, 0x403330}));
  EXPECT_EQ(HeadingWrite[3], 1);
  EXPECT_EQ(HeadingHistory[3][0], static_cast<std::int16_t>(0x8000));
  EXPECT_EQ(CurrentDrawPlayer, 3);
}

TEST_F(CharacterDisplay, HiddenCharacterSetsAndUndoesTheRenderStateOnly) {
  for (std::uint8_t paused : {0, 1}) {
    SCOPED_TRACE(paused);
    sim::State().calls.clear();
    sim::State().pausedResult = paused;
    // This flag suppresses the matrices, the texture list and both passes but not the refresh. The
    // refresh value written next differs between the rounds, 5 and then 6; an unchanged value
    // would drop the two 0x43FA90 calls from the second round.
    c.entity->displayFlags = 0x02;
    *sim::At<std::uint32_t>(kRefreshValueAddress) = 5u + paused;
    Display(c);
    std::vector<std::uint32_t> expected = {0x414D70, 0x403330, 0x77ED00, 0x439520, 0x439560, 0x412420,
                                           0x43FA90, 0x43FA90, 0x412420, 0x4128F0, 0x439540, 0x401420,
                                           0x414D70};
    // The closing call comes last, after the closing pause query that decides on it.
    if (paused) expected.push_back(0x49F0B0);
    EXPECT_EQ(sim::CallSequence(), expected);
  }
}

TEST_F(CharacterDisplay, TextureListByVariantSetAndAnimation) {
  struct Case {
    bool metal;
    std::int8_t set;
    std::uint16_t animation;
    std::uint32_t list;
  };
  // Metal wins over everything else. Otherwise animations 134 to 145, both ends included, take the
  // special list in sets 0 and 1; 133 and 146 test the values just outside. Set 2 keeps the normal
  // list even at 134 and 145.
  const Case cases[] = {
      {true, 0, 10, host_data::kTextureListMetal},    {true, 1, 140, host_data::kTextureListMetal},
      {false, 0, 134, host_data::kTextureListSpecial}, {false, 0, 145, host_data::kTextureListSpecial},
      {false, 1, 140, host_data::kTextureListSpecial}, {false, 0, 133, host_data::kTextureListNormal},
      {false, 1, 146, host_data::kTextureListNormal},  {false, 2, 134, host_data::kTextureListNormal},
      {false, 2, 145, host_data::kTextureListNormal},  {false, 2, 10, host_data::kTextureListNormal},
  };
  for (const Case& k : cases) {
    // The set is an int8_t, which a stream would print as a character; the conversion to int
    // prints the number.
    SCOPED_TRACE(::testing::Message() << "metal " << k.metal << " set " << int{k.set} << " n " << k.animation);
    sim::State().calls.clear();
    SetMetal(k.metal);
    CharacterSet = k.set;
    c.player->animation = k.animation;
    Display(c);
    ASSERT_EQ(sim::CallsTo(0x403070).size(), 1u);
    EXPECT_EQ(sim::CallsTo(0x403070)[0].args[0], k.list);
  }
}

TEST_F(CharacterDisplay, ExplicitActionPicksTheTextureByItsAnimation) {
  c.player->animationMode = 2;
  // With mode 2 this number decides instead of player->animation. That one is still 10 and would
  // give the normal list, so the special list proves which was read.
  c.player->modeAnimation = 140;
  c.player->modeAction = MakeAction(root);
  Display(c);
  EXPECT_EQ(sim::CallsTo(0x403070)[0].args[0], host_data::kTextureListSpecial);
}

// The entity matrix calls between the start copy and pass 1, as (address, arguments after the matrix).
std::vector<sim::HostCall> EntityMatrixCalls(std::uint32_t matrix) {
  std::vector<sim::HostCall> result;
  for (const sim::HostCall& call : sim::State().calls) {
    // The first 0x7850F0 opens pass 1; from there on the calls no longer build the entity matrix.
    if (call.address == 0x7850F0) break;
    // Keeps the calls whose first argument is the given matrix and drops that argument from the
    // copy. The visibility query is excluded by address, since its first argument is the position.
    if (!call.args.empty() && call.args[0] == matrix && call.address != 0x403330) {
      result.push_back(sim::HostCall{call.address, std::vector<std::uint32_t>(call.args.begin() + 1, call.args.end())});
    }
  }
  return result;
}

TEST_F(CharacterDisplay, RotatesByLowAnglesInZXYOrderAndSquashesAnimation14) {
  struct Case {
    std::int32_t x, y, z;
    std::uint16_t animation;
    std::uint16_t status;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rotations;  // after the translation
    bool squash;
  };
  // The y turn is 0x8000 minus the heading, and all angles are cut to 16 bits: 0x9000 gives
  // -0x1000, passed as 0xF000, and z -0x200 becomes 0xFE00. The y call is skipped at exactly
  // 0x8000, before the cut, so 0x18000 still makes a call with angle 0. The squash needs animation
  // 14 and one of the low two status bits; status 0x100 does not count.
  const Case cases[] = {
      {0, 0x8000, 0, 10, 0, {}, false},
      {0x100, 0x8000, 0, 10, 0, {{0x784EE0, 0x100}}, false},
      {0, 0x7000, 0, 10, 0, {{0x784E20, 0x1000}}, false},
      {0, 0, 0, 10, 0, {{0x784E20, 0x8000}}, false},
      {0x10100, 0x18000, -0x200, 10, 0, {{0x784FB0, 0xFE00}, {0x784EE0, 0x100}, {0x784E20, 0}}, false},
      {0, 0x8000, 0x40, 14, 0, {{0x784FB0, 0x40}}, false},
      {0, 0x8000, 0x40, 14, 1, {{0x784FB0, 0x40}}, true},
      {0x20, 0x9000, 0, 14, 2, {{0x784EE0, 0x20}, {0x784E20, 0xF000}}, true},
      {0, 0x8000, 0, 14, 0x100, {}, false},
      {0, 0x8000, 0, 15, 3, {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "x " << k.x << " y " << k.y << " z " << k.z << " n "
                                      << k.animation << " status " << k.status);
    sim::State().calls.clear();
    c.entity->rotation[0] = k.x;
    c.entity->rotation[1] = k.y;
    c.entity->rotation[2] = k.z;
    c.entity->status = k.status;
    c.player->animation = k.animation;
    c.entity->position[0] = 1.0f, c.entity->position[1] = 2.0f, c.entity->position[2] = 3.0f;
    Display(c);
    const sim::HostCall translate = sim::CallsTo(0x785070).at(0);
    // The matrix's address is learned from the first translation, and the later checks follow it:
    // pass 1 multiplies it in and pass 2 starts from it.
    const std::uint32_t matrix = translate.args[0];
    EXPECT_EQ(sim::CallsTo(0x788AD0).at(0).args, (std::vector<std::uint32_t>{0, matrix}));
    // Index 2 is the third 0x7850F0 call; the first two belong to pass 1 and the model draw.
    EXPECT_EQ(sim::CallsTo(0x7850F0).at(2).args[0], matrix) << "pass 2 starts from the same matrix";
    const std::vector<sim::HostCall> calls = EntityMatrixCalls(matrix);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].address, 0x785070u);
    EXPECT_EQ(calls[0].args[0], sim::Word(c.entity->position));
    std::size_t i = 1;
    for (const auto& [address, angle] : k.rotations) {
      ASSERT_LT(i, calls.size());
      EXPECT_EQ(calls[i].address, address);
      EXPECT_EQ(calls[i].args, std::vector<std::uint32_t>{angle});
      ++i;
    }
    if (k.squash) {
      // The squash adds exactly five calls after the rotations: a translation by -1 in y, 0x784BE0
      // with 5, a z turn of 0x2000 (45 degrees, as 0x10000 is a full turn), 0x784BE0 with -5, and
      // 0x788A50 with three factors. Their order matters because matrix operations do not commute.
      ASSERT_EQ(calls.size(), i + 5);
      EXPECT_EQ(calls[i].address, 0x785070u);
      // The first remaining argument is the source pointer, which may be null or not, so only the
      // three values after it are compared.
      EXPECT_EQ(std::vector<std::uint32_t>(calls[i].args.begin() + 1, calls[i].args.end()),
                (std::vector<std::uint32_t>{sim::Bits(0.0f), sim::Bits(-1.0f), sim::Bits(0.0f)}));
      EXPECT_EQ(calls[i + 1].address, 0x784BE0u);
      EXPECT_EQ(calls[i + 1].args, (std::vector<std::uint32_t>{sim::Bits(0.0f), sim::Bits(5.0f), sim::Bits(0.0f)}));
      EXPECT_EQ(calls[i + 2].address, 0x784FB0u);
      EXPECT_EQ(calls[i + 2].args, std::vector<std::uint32_t>{0x2000});
      EXPECT_EQ(calls[i + 3].address, 0x784BE0u);
      EXPECT_EQ(calls[i + 3].args, (std::vector<std::uint32_t>{sim::Bits(0.0f), sim::Bits(-5.0f), sim::Bits(0.0f)}));
      EXPECT_EQ(calls[i + 4].address, 0x788A50u);
      EXPECT_EQ(std::vector<std::uint32_t>(calls[i + 4].args.begin() + 1, calls[i + 4].args.end()),
                (std::vector<std::uint32_t>{sim::Bits(0.7f), sim::Bits(1.1f), sim::Bits(0.8f)}));
    } else {
      EXPECT_EQ(calls.size(), i);
    }
  }
}

TEST_F(CharacterDisplay, ChoosesTheActionWithAnimation32Substitution) {
  struct Case {
    const char* name;
    std::int16_t mode;
    std::uint16_t status;
    std::uint8_t bits;
    std::uint16_t animation;
    bool metal;
    int entry;  // -1: the explicit action
  };
  // Entry 32 replaces the animation when status has 0x100 and the bits contain 0x01 or 0x10.
  // Animation 145, the metal variant and an explicit action are exempt; each exception is tried
  // with both conditions met, so it alone stops the substitution.
  const Case cases[] = {
      {"bit 0x01", 0, 0x100, 0x01, 10, false, 32},
      {"bit 0x10", 0, 0x100, 0x10, 10, false, 32},
      {"other bits", 0, 0x100, 0x02, 10, false, 10},
      {"status clear", 0, 0x000, 0x11, 10, false, 10},
      {"animation 145 kept", 0, 0x100, 0x11, 145, false, 145},
      {"metal never substitutes", 0, 0x100, 0x11, 10, true, 10},
      {"explicit action", 2, 0x100, 0x11, 10, false, -1},
  };
  ActionData* explicitAction = MakeAction(root);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sim::State().calls.clear();
    SetMetal(k.metal);
    c.player->animationMode = k.mode;
    c.entity->status = k.status;
    c.player->substitutionBits = k.bits;
    c.player->animation = k.animation;
    // 11 is none of the expected entries, so choosing a table entry by this field by mistake would
    // be noticed.
    c.player->modeAnimation = 11;
    c.player->modeAction = explicitAction;
    Display(c);
    const std::uint32_t expected = sim::Word(k.entry < 0 ? explicitAction : c.actions[k.entry]);
    EXPECT_EQ(DrawnActions(), (std::vector<std::uint32_t>{expected, expected})) << "both passes";
    const sim::HostCall draw = sim::CallsTo(0x4053D0)[0];
    // The frame stays 3.5 in every case, so replacing the action must not change the playing
    // position.
    EXPECT_FLOAT_EQ(draw.FloatArg(1), 3.5f);
  }
}

TEST_F(CharacterDisplay, HostDrawnStateLetsTheHostDrawAtTheOtherPosition) {
  // The stand-in of 0x4187D0 notes where the current matrix puts the origin when the host draws.
  static float seenOrigin[3];
  // The host jumps to a plain address, so the replacement must be a static function without
  // captures. That is also why it leaves its result in a static array.
  struct HostCharacterDraw {
    static void __attribute__((cdecl)) Run(void*) { std::memcpy(seenOrigin, sim::CurrentMatrix() + 12, sizeof seenOrigin); }
  };
  sim::WriteJump(0x4187D0, reinterpret_cast<const void*>(&HostCharacterDraw::Run));
  auto* state = static_cast<std::uint8_t*>(c.entity->hostDrawState);
  *reinterpret_cast<std::uint32_t*>(state + kHostDrawStateFlagOffset) = 1;
  auto* link = static_cast<std::uint8_t*>(c.entity->drawPositionSource);
  std::uint8_t* record;
  // The other position is reached in two steps: the link holds a pointer to a record, and the
  // position lies at a fixed offset inside that record.
  std::memcpy(&record, link + kDrawPositionLinkOffset, sizeof record);
  const float other[3] = {7.0f, 8.0f, 9.0f};
  std::memcpy(record + kDrawPositionOffset, other, sizeof other);
  // Differs from the 7 in the other record, so drawing at the entity's own position would fail the
  // origin check.
  c.entity->position[0] = 1.0f;
  auto* jiggle = reinterpret_cast<JiggleRecord*>(sim::HostAlloc(sizeof(JiggleRecord)));
  // The value 42 marks the anchor, so that a write by pass 2 would show.
  jiggle->mainAnchor[0] = 42.0f;
  JiggleRecordTable[0] = jiggle;

  Display(c);
  EXPECT_EQ(sim::CallsTo(0x785070).at(0).args[1], sim::Word(record + kDrawPositionOffset));
  EXPECT_EQ(seenOrigin[0], 7.0f);
  EXPECT_EQ(seenOrigin[1], 8.0f);
  EXPECT_EQ(seenOrigin[2], 9.0f);
  EXPECT_TRUE(DrawnActions().empty());
  EXPECT_EQ(jiggle->mainAnchor[0], 42.0f) << "the anchors keep their values";
  // Run records no call, so the host's draw leaves no entry between 0x788AD0 and 0x785140. The
  // undoing of the render state follows at once, which shows that neither our model draw nor pass
  // 2 ran.
  const std::vector<std::uint32_t> tail = {0x7850F0, 0x788AD0, 0x785140, 0x412420};
  std::vector<std::uint32_t> sequence = sim::CallSequence();
  EXPECT_NE(std::search(sequence.begin(), sequence.end(), tail.begin(), tail.end()), sequence.end());
}

// The host may hand a character without a draw-state record or without an animation table: the
// display then draws the character itself, or draws no motion at all, and leaves the host as it was.
TEST_F(CharacterDisplay, NullDrawStateRecordAndNullAnimationTable) {
  struct Case {
    const char* name;
    bool drawState;  // the record behind EntityData +0x3C exists (its flag stays 0)
    bool table;      // PlayerData +0x140 holds the table
  };
  const Case cases[] = {{"both", true, true}, {"no draw-state record", false, true},
                        {"no animation table", true, false}, {"neither", false, false}};
  // Later cases need the real pointers again after an earlier one has put null in their place.
  void* const stateRecord = c.entity->hostDrawState;
  AnimationTableEntry* const entries = c.player->animationTable;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.entity->hostDrawState = k.drawState ? stateRecord : nullptr;
    c.player->animationTable = k.table ? entries : nullptr;
    sim::State().calls.clear();
    // The drawn nodes pile up across rounds unless cleared, and the cases without a table expect
    // none.
    sim::State().drawnNodes.clear();
    Display(c);
    EXPECT_TRUE(sim::CallsTo(0x4187D0).empty()) << "the host never draws the character itself here";
    if (k.table) {
      // Pass 1 and pass 2 each draw entry 10's action.
      EXPECT_EQ(DrawnActions(), (std::vector<std::uint32_t>{sim::Word(c.actions[10]), sim::Word(c.actions[10])}));
    } else {
      EXPECT_TRUE(DrawnActions().empty());
      EXPECT_TRUE(sim::State().drawnNodes.empty());
    }
    // The render state is undone and the closing query made either way.
    const std::vector<std::uint32_t> sequence = sim::CallSequence();
    const std::vector<std::uint32_t> tail = {0x412420, 0x4128F0, 0x439540, 0x401420, 0x414D70};
    // Guards the iterator arithmetic below, which would leave the vector if the sequence were
    // shorter than the tail.
    ASSERT_GE(sequence.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sequence.end() - static_cast<std::ptrdiff_t>(tail.size())));
  }
}

TEST_F(CharacterDisplay, RefreshRunsOnceForEachChangeOfTheValue) {
  // The stand-in of 0x43FA90 notes the phase the player record holds at each call.
  static std::vector<std::int16_t> phases;
  // The vector is static and would keep its entries if the test were repeated in one process.
  phases.clear();
  struct Refresh {
    static void __attribute__((cdecl)) Run(void*, void*, void* player) {
      phases.push_back(static_cast<PlayerData*>(player)->refreshPhase);
    }
  };
  sim::WriteJump(0x43FA90, reinterpret_cast<const void*>(&Refresh::Run));
  *sim::At<std::uint32_t>(kRefreshValueAddress) = 7;
  auto* target = static_cast<std::uint8_t*>(c.player->refreshTarget);

  Display(c);
  // One refresh makes two host calls, the first with the phase at 2 and the second at 0. The phase
  // stays at 0, and the new value is stored both in the target and in the host's last-seen word.
  EXPECT_EQ(phases, (std::vector<std::int16_t>{2, 0}));
  EXPECT_EQ(c.player->refreshPhase, 0);
  EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(target + kRefreshTargetValueOffset), 7u);
  EXPECT_EQ(*sim::At<std::uint32_t>(host_data::kRefreshValueSeen), 7u);

  Display(c);
  EXPECT_EQ(phases.size(), 2u) << "the value is unchanged in the next frame";

  *sim::At<std::uint32_t>(kRefreshValueAddress) = 8;
  // The metal draw must also leave the value 8 unmarked as seen; otherwise the non-metal draw
  // after it would find no change and the count would stay at 2.
  SetMetal(true);
  Display(c);
  EXPECT_EQ(phases.size(), 2u) << "no refresh for the metal variant";
  SetMetal(false);
  Display(c);
  EXPECT_EQ(phases.size(), 4u);
  EXPECT_EQ(*sim::At<std::uint32_t>(host_data::kRefreshValueSeen), 8u);
}

// Pass 2 computes the anchors and the four vectors from the entity matrix and the node offsets alone.
class SecondPass : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    OutfitId = 1;
    ModelNode* body = AddNode(500);
    // The y offsets 1, 2, 4, 8 and 16 are powers of two, so each sum tells which nodes it passed
    // through: the main anchor is 1 + 2 = 3 and the chest anchor 1 + 4 = 5.
    ModelNode* leanRoot = AddNode(2, body, 1.0f);
    AddNode(3, leanRoot, 2.0f);   // main anchor
    AddNode(1, leanRoot, 4.0f);   // chest anchor
    AddNode(15, body, 8.0f);      // left side
    AddNode(16, body, 16.0f);     // right side
    c = MakeCharacter(2, body);
    c.entity->position[0] = 100.0f;
    // The matrix turns by 0x8000 minus this value, so 0 gives the half turn.
    c.entity->rotation[1] = 0;  // a half turn about y: z points backwards
    record = reinterpret_cast<JiggleRecord*>(sim::HostAlloc(sizeof(JiggleRecord)));
    capture = sim::State().players[2].captureRecord;
    // A camera matrix the hook was called under; pass 2 must not see it.
    sim::CurrentMatrix()[13] = 1000.0f;
  }
  // The offset counts bytes from the start of player 2's capture record. The pointer looks into
  // that record, so it shows what the latest Display wrote.
  const float* Vector(std::size_t offset) const { return reinterpret_cast<const float*>(capture + offset); }
  Character c{};
  JiggleRecord* record = nullptr;
  std::uint8_t* capture = nullptr;
};

void ExpectVector(const float* v, float x, float y, float z) {
  EXPECT_NEAR(v[0], x, 1e-4f);
  EXPECT_NEAR(v[1], y, 1e-4f);
  EXPECT_NEAR(v[2], z, 1e-4f);
}

TEST_F(SecondPass, WritesAnchorsAndTheFourVectors) {
  JiggleInstance main{}, chest{};
  // Both jiggle pointers are set because the anchors are written just for jiggles that exist; the
  // next test covers the null ones.
  record->mainJiggle = &main;
  record->chestJiggle = &chest;
  JiggleRecordTable[2] = record;
  Display(c);
  // x is the entity's 100, and y is the sum of the node offsets. Had the camera matrix been mixed
  // in, its 1000 would show in y as 1003.
  ExpectVector(record->mainAnchor, 100.0f, 3.0f, 0.0f);
  ExpectVector(record->chestAnchor, 100.0f, 5.0f, 0.0f);
  ExpectVector(Vector(kCaptureLeftPosition), 100.0f, 8.0f, 0.0f);
  ExpectVector(Vector(kCaptureRightPosition), 100.0f, 16.0f, 0.0f);
  // A direction takes the rotation without the translation, so x is 0 and not 100. The half turn
  // puts the left one at -z, and the right one is its opposite.
  ExpectVector(Vector(kCaptureLeftDirection), 0.0f, 0.0f, -1.0f);
  ExpectVector(Vector(kCaptureRightDirection), 0.0f, 0.0f, 1.0f);
}

TEST_F(SecondPass, WithoutJiggleTheAnchorsStayButTheVectorsAreWritten) {
  for (bool withRecord : {false, true}) {
    SCOPED_TRACE(withRecord);
    // Restored in both rounds, so a write in the first cannot hide one in the second.
    record->mainAnchor[0] = record->chestAnchor[0] = 42.0f;
    JiggleRecordTable[2] = withRecord ? record : nullptr;  // a record with null fields, or none
    // Clears the three floats of the left position, so the second round cannot pass on what the
    // first one wrote.
    std::memset(capture + kCaptureLeftPosition, 0, 12);
    Display(c);
    EXPECT_EQ(record->mainAnchor[0], 42.0f);
    EXPECT_EQ(record->chestAnchor[0], 42.0f);
    ExpectVector(Vector(kCaptureLeftPosition), 100.0f, 8.0f, 0.0f);
  }
}

TEST_F(SecondPass, LeanRootsRollInBothPassesWhileThePlayerStateIs2) {
  JiggleInstance main{};
  record->mainJiggle = &main;
  JiggleRecordTable[2] = record;
  // A running game would move the lean toward its target before drawing. The pause skips that
  // update, and the exact angle set below reaches both passes.
  sim::State().pausedResult = 1;  // keep the lean as set
  for (std::uint8_t state : {0, 2}) {
    SCOPED_TRACE(int{state});
    sim::State().calls.clear();
    LeanAngle[2] = -0x300;
    PlayerEntity(2)->state = state;
    Display(c);
    // The entity's x rotation uses this address too, but that angle is 0 here and makes no call,
    // so what is counted are the rolls.
    const std::vector<sim::HostCall> rolls = sim::CallsTo(0x784EE0);
    if (state != 2) {
      EXPECT_TRUE(rolls.empty());
      ExpectVector(record->mainAnchor, 100.0f, 3.0f, 0.0f);
      continue;
    }
    ASSERT_EQ(rolls.size(), 2u) << "once in the model draw, once in pass 2";
    // The roll is passed with its sign extended, -0x300 as 0xFFFFFD00, unlike the entity angles,
    // which are cut to 16 bits.
    for (const sim::HostCall& roll : rolls) EXPECT_EQ(roll.args[1], static_cast<std::uint32_t>(-0x300));
    // The roll is applied at the lean root, so the anchor two units below it swings with it.
    const double angle = -0x300 * 2.0 * 3.14159265358979 / 65536.0;
    // -0x300 is about -4.2 degrees, so the anchor's y becomes 1 + 2 * 0.9973 = 2.9946 and its z is
    // about 0.147 in size. The 1 is the lean root's own offset, which the roll does not move.
    EXPECT_NEAR(record->mainAnchor[1], 1.0 + 2.0 * std::cos(angle), 1e-4);
    // The size alone is compared, which leaves open the side to which the anchor swings.
    EXPECT_NEAR(std::fabs(record->mainAnchor[2]), 2.0 * std::fabs(std::sin(angle)), 1e-4);
    ExpectVector(Vector(kCaptureLeftPosition), 100.0f, 8.0f, 0.0f);  // a sibling of the lean root stays
  }
}

TEST_F(DisplayTest, EachAnchorAndLeanNodeOfEverySet) {
  struct Case {
    std::int32_t index;
    int rolls;  // both passes roll at a lean root
    bool main, chest;
  };
  // Nodes 2, 67 and 397 are lean roots, 3, 68 and 398 main anchors, and 1, 66 and 396 chest
  // anchors. Node 419 is both lean root and chest anchor; 500 is neither and serves as the
  // control.
  const Case cases[] = {
      {2, 2, false, false},  {67, 2, false, false},  {397, 2, false, false}, {419, 2, false, true},
      {3, 0, true, false},   {68, 0, true, false},   {398, 0, true, false},
      {1, 0, false, true},   {66, 0, false, true},   {396, 0, false, true},  {500, 0, false, false},
  };
  JiggleInstance main{}, chest{};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.index);
    sim::State().calls.clear();
    // Forgets the nodes of the previous case, so that one index has a meaning at a time.
    NodeIndexMap.clear();
    ModelNode* body = AddNode(600);
    AddNode(k.index, body, 6.0f);
    Character c = MakeCharacter(1, body);
    PlayerEntity(1)->state = 2;
    LeanAngle[1] = 0x40;
    // Keeps the lean at 0x40; otherwise the display would update it before the draw.
    sim::State().pausedResult = 1;
    // A new zeroed record for each case, so an anchor that is not written reads 0 in the checks
    // below.
    JiggleRecord record{};
    record.mainJiggle = &main;
    record.chestJiggle = &chest;
    JiggleRecordTable[1] = &record;
    Display(c);
    EXPECT_EQ(sim::CallsTo(0x784EE0).size(), static_cast<std::size_t>(k.rolls));
    EXPECT_FLOAT_EQ(record.mainAnchor[1], k.main ? 6.0f : 0.0f);
    // For node 419 the chest anchor is still 6, because the roll turns about the node's own origin
    // and leaves that point in place.
    EXPECT_FLOAT_EQ(record.chestAnchor[1], k.chest ? 6.0f : 0.0f);
  }
}

}  // namespace
}  // namespace display_test
