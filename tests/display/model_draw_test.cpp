// The character model draw through the display hook: jiggle models in place only during the draw,
// node matrices recorded into slots, attachments by set, outfit and animation, the depth offset.
#include "display_fixture.h"

namespace display_test {
namespace {

// One attachment the host drew: the node, the slot marker of the current matrix, and whether it went
// through 0x404840 with the attachment routine.
struct Drawn {
  // Observed entries hold the node's host address. The case tables put a node index here instead,
  // which the test swaps for the address before it compares.
  std::uint32_t node;
  int slot;
  bool via;
  // Comparing all three fields lets EXPECT_EQ compare whole vectors, so the order of the draws is
  // checked too.
  bool operator==(const Drawn&) const = default;
};
// Lives in the namespace of Drawn so that gtest finds it by argument-dependent lookup and prints
// readable failures.
std::ostream& operator<<(std::ostream& out, const Drawn& d) {
  return out << "{" << d.node << " slot " << d.slot << (d.via ? " via" : "") << "}";
}

// Stand-in of 0x789830: records the node, what the current matrix and the base transform held then.
void __attribute__((cdecl)) RecordDrawNode(void* node) {
  // Pushed into the same list as the host's other calls, so its place after a 0x404840 call is
  // kept. The argument order matters to the readers: args[1] is the first element of the current
  // matrix, args[2] that of the base transform, both as raw float bits.
  sim::State().calls.push_back(sim::HostCall{
      0x789830, {sim::Word(node), sim::Bits(sim::CurrentMatrix()[0]), sim::Bits(*sim::At<float>(host_data::kBaseTransform))}});
}

// Slot 3 is marked 103. Such small whole numbers are exact in a float, so subtracting 100 gives
// the slot back without rounding.
constexpr float SlotMarker(int slot) { return 100.0f + static_cast<float>(slot); }

// Rebuilds the attachment draws from the call list. A 0x404840 call leaves its node pending, and
// the next 0x789830 call counts as "via" only if it draws that same node.
std::vector<Drawn> DrawnAttachments() {
  std::vector<Drawn> result;
  // 0 means nothing is pending; a direct draw then compares its node address with 0 and gets
  // false.
  std::uint32_t pendingVia = 0;
  for (const sim::HostCall& call : sim::State().calls) {
    if (call.address == 0x404840) {
      EXPECT_EQ(call.args[0], sim::Word(reinterpret_cast<void*>(&DrawAttachmentModel)));
      EXPECT_EQ(call.args[2], 0u);
      EXPECT_EQ(call.args[3], 1u);
      pendingVia = call.args[1];
    } else if (call.address == 0x789830) {
      // The call list keeps arguments as 32-bit words, so the bits are copied back into a float
      // rather than converted as a number.
      float marker;
      std::memcpy(&marker, &call.args[1], 4);
      result.push_back(Drawn{call.args[0], static_cast<int>(marker - 100.0f), pendingVia == call.args[0]});
      // Cleared after each draw, or a later direct draw of the same node would also be counted as
      // "via".
      pendingVia = 0;
    }
  }
  return result;
}

class ModelDraw : public DisplayTest {
 protected:
  void SetUp() override {
    // The base set-up resets the simulated host, so it has to run before the jump is written and
    // the node and character are made.
    DisplayTest::SetUp();
    sim::WriteJump(0x789830, reinterpret_cast<const void*>(&RecordDrawNode));
    // 500 is none of the indices whose matrices are recorded into slots, so drawing the root alone
    // leaves the slot markers as they are.
    root = AddNode(500);
    c = MakeCharacter(0, root);
    c.player->animation = 10;
  }
  // Only m[0] is overwritten; RecordDrawNode reads that same element from the current matrix,
  // which tells which slot an attachment was drawn under.
  void MarkSlots() {
    for (int s = 0; s < kNodeMatrixSlotCount; ++s) NodeMatrixSlots[s].m[0] = SlotMarker(s);
  }
  ModelNode* root = nullptr;
  Character c{};
};

// Each row sets the inputs, runs one display and compares the exact list of draws. In "set 0
// outfit 0 bits 3", bit 0 brings node 26 under slot 5 and bit 1 brings 14 under slot 3, then 13
// under slot 4, all drawn directly.
TEST_F(ModelDraw, AttachmentsBySetOutfitAnimationAndBits) {
  struct Case {
    const char* name;
    std::int8_t set;
    std::int8_t outfit;
    std::uint16_t animation;
    std::uint16_t bits;
    bool metal;
    // Bit 0 set picks the nodes 92, 96, 94, 98; clear picks 93, 97, 95, 99. The value 2 therefore
    // acts like 0.
    std::uint8_t pairSelect;
    // Indices left out of the node index map for this row.
    std::vector<std::int32_t> absent;
    std::vector<Drawn> drawn;
  };
  // The absent rows pin which node decides for its group. Without 14, node 13 is not drawn either,
  // while a missing 13 drops only itself. Without 92 none of the pairs is drawn, even when the
  // selection is 93, 97, 95, 99; a missing 97 drops only itself.
  const std::vector<Case> cases = {
      {"set 0 outfit 3", 0, 3, 10, 0, false, 0, {}, {{394, 0, false}}},
      {"set 0 outfit 3 in range", 0, 3, 140, 3, false, 0, {}, {{394, 0, false}}},
      {"set 0 outfit 3 without 394", 0, 3, 10, 0, false, 0, {394}, {}},
      {"animation 32", 0, 3, 32, 3, false, 0, {}, {}},
      {"metal", 0, 3, 10, 3, true, 0, {}, {}},
      {"set 0 outfit 0 in range", 0, 0, 140, 3, false, 0, {}, {}},
      {"set 0 outfit 0 bits 3", 0, 0, 10, 3, false, 0, {}, {{26, 5, false}, {14, 3, false}, {13, 4, false}}},
      {"set 0 outfit 7 bit 0", 0, 7, 133, 1, false, 0, {}, {{26, 5, false}}},
      {"set 0 outfit 8 bit 1", 0, 8, 146, 2, false, 0, {}, {{14, 3, false}, {13, 4, false}}},
      {"set 0 outfit 1", 0, 1, 10, 3, false, 0, {}, {}},
      {"set 0 outfit 4", 0, 4, 10, 3, false, 0, {}, {}},
      {"set 0 without 13", 0, 2, 10, 2, false, 0, {13}, {{14, 3, false}}},
      {"set 0 without 14", 0, 2, 10, 2, false, 0, {14}, {}},
      {"set 0 without 26", 0, 6, 10, 3, false, 0, {26}, {{14, 3, false}, {13, 4, false}}},
      {"set 1 outfit 6 bit 1", 1, 6, 10, 2, false, 0, {}, {{79, 3, false}, {78, 4, false}}},
      {"set 1 bit 0 only", 1, 6, 10, 1, false, 0, {}, {}},
      {"set 1 without 78", 1, 0, 10, 2, false, 0, {78}, {{79, 3, false}}},
      {"set 1 outfit 5", 1, 5, 10, 2, false, 0, {}, {}},
      {"set 1 pairs, first", 1, 4, 12, 0, false, 1, {}, {{92, 2, true}, {96, 1, true}, {94, 3, true}, {98, 4, true}}},
      {"set 1 outfit row then pairs", 1, 0, 11, 2, false, 0, {},
       {{79, 3, false}, {78, 4, false}, {93, 2, true}, {97, 1, true}, {95, 3, true}, {99, 4, true}}},
      {"set 1 pairs need 92", 1, 0, 13, 0, false, 0, {92}, {}},
      {"set 1 pair without 97", 1, 0, 13, 0, false, 0, {97}, {{93, 2, true}, {95, 3, true}, {99, 4, true}}},
      {"set 1 pair select reads bit 0 only", 1, 0, 12, 0, false, 2, {},
       {{93, 2, true}, {97, 1, true}, {95, 3, true}, {99, 4, true}}},
      {"set 1 animation 14", 1, 1, 14, 0, false, 0, {}, {}},
      {"set 1 pairs but metal", 1, 0, 12, 0, true, 0, {}, {}},
      {"set 2", 2, 0, 10, 3, false, 0, {}, {}},
  };
  // Has to name every node index used in the rows, because only these are removed and registered
  // again for each row.
  const std::int32_t attachments[] = {394, 26, 14, 13, 79, 78, 92, 93, 94, 95, 96, 97, 98, 99};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The fixture is set up once for all rows, and DrawnAttachments reads the whole list, so draws
    // of the row before must go.
    sim::State().calls.clear();
    std::map<std::int32_t, std::uint32_t> nodes;  // expected node numbers to addresses
    for (std::int32_t index : attachments) {
      // Erased first so that a node registered by an earlier row cannot stand in for one this row
      // wants absent. The new nodes get no parent, so the motion draw over root does not reach
      // them.
      NodeIndexMap.erase(index);
      if (std::find(k.absent.begin(), k.absent.end(), index) == k.absent.end())
        nodes[index] = sim::Word(AddNode(index));
    }
    CharacterSet = k.set;
    OutfitId = k.outfit;
    c.player->animation = k.animation;
    c.player->attachmentBits = k.bits;
    SetMetal(k.metal);
    *sim::At<std::uint8_t>(host_data::kAttachmentPairSelect) = k.pairSelect;
    // Must come before the display, since the attachments are drawn inside it.
    MarkSlots();
    Display(c);
    std::vector<Drawn> expected = k.drawn;
    // at() throws if a row expects a node that it also lists as absent, so a contradictory row
    // fails instead of comparing against address 0.
    for (Drawn& d : expected) d.node = nodes.at(static_cast<std::int32_t>(d.node));
    EXPECT_EQ(DrawnAttachments(), expected);
  }
}

TEST_F(ModelDraw, AttachmentRoutineDrawsUnderTheSavedBaseTransformAndPutsTheHostOneBack) {
  *sim::At<float>(host_data::kBaseTransform) = 7.0f;
  // 3 differs from the 7 in the host's transform, so the value seen during the draw tells which of
  // the two was in place.
  SavedBaseTransform.m[0] = 3.0f;
  ModelNode* node = AddNode(600);
  // Calls the attachment routine by its own address, without the display hook, and checks that it
  // keeps the stack pointer and the callee-saved registers.
  ExpectCallKept(sim::CallHost(sim::Word(reinterpret_cast<void*>(&DrawAttachmentModel)), sim::Word(node)));
  // The whole sequence is compared, so an additional host call would fail the test as well.
  EXPECT_EQ(sim::CallSequence(), (std::vector<std::uint32_t>{0x791AB0, 0x789830}));
  const sim::HostCall draw = sim::CallsTo(0x789830)[0];
  EXPECT_EQ(draw.args[0], sim::Word(node));
  EXPECT_EQ(draw.args[2], sim::Bits(3.0f)) << "the saved base transform is in place during the draw";
  EXPECT_EQ(*sim::At<float>(host_data::kBaseTransform), 7.0f);
}

TEST_F(ModelDraw, RecordsNodeMatricesIntoTheirSlots) {
  struct Recorded {
    std::int32_t index;
    int slot;
  };
  // Several indices share a slot, for example 23 and 88 both go to slot 5. All rows run with
  // CharacterSet 0, so the slot follows from the index and not from the set in force.
  const Recorded recorded[] = {{23, 5}, {88, 5}, {11, 4}, {76, 4}, {12, 3}, {77, 3}, {74, 1}, {75, 2}, {21, 0}, {349, 0}};
  for (const Recorded& r : recorded) {
    SCOPED_TRACE(r.index);
    // Empties the slots; otherwise the matrix recorded for 23 would still be in slot 5 when 88 is
    // tested.
    ResetDisplayStateForTests();
    // The index doubles as the node's height. Node 23 sits at y = 23, which must turn up as the y
    // translation in m[13].
    AddNode(r.index, root, static_cast<float>(r.index));
    Display(c);
    // The slot holds the node's drawing matrix: the entity matrix moved by the node's offset.
    EXPECT_FLOAT_EQ(NodeMatrixSlots[r.slot].m[13], static_cast<float>(r.index));
    // A recorded transform has 1 in m[15], so a 0 there shows that nothing was written since the
    // reset.
    for (int s = 0; s < kNodeMatrixSlotCount; ++s)
      if (s != r.slot) EXPECT_EQ(NodeMatrixSlots[s].m[15], 0.0f) << "slot " << s << " untouched";
    // AddNode appends to the end of the child list, so without this the nodes of earlier rows
    // would be drawn and recorded again.
    root->child = nullptr;
    NodeIndexMap.erase(r.index);
  }
}

TEST_F(ModelDraw, SlotsKeepTheirMatricesWhenTheNodeIsNotDrawn) {
  AddNode(23, root, 4.0f);
  Display(c);
  ASSERT_FLOAT_EQ(NodeMatrixSlots[5].m[13], 4.0f);
  // Unlinks node 23 from the hierarchy but leaves it in the node index map. Being registered is
  // not enough to touch the slot; the last matrix recorded stays there.
  root->child = nullptr;
  Display(c);
  EXPECT_FLOAT_EQ(NodeMatrixSlots[5].m[13], 4.0f);
}

TEST_F(ModelDraw, PerModelRoutineHandsBothFieldsToTheHost) {
  Display(c);
  const std::vector<sim::HostCall> models = sim::CallsTo(0x7917F0);
  // One call for one node although the hierarchy is drawn twice: the second motion draw is handed
  // SkipNodeModel, which does not pass the model on.
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].args, (std::vector<std::uint32_t>{sim::Word(root->model), sim::Word(root)}));
  // args[4] of the motion draw is the routine it runs for each model.
  const sim::HostCall pass1 = sim::CallsTo(0x4053D0)[0];
  EXPECT_EQ(pass1.args[4], sim::Word(reinterpret_cast<void*>(&DrawNodeModel)));
  EXPECT_EQ(sim::CallsTo(0x4053D0)[1].args[4], sim::Word(reinterpret_cast<void*>(&SkipNodeModel)));
}

TEST_F(ModelDraw, DepthOffsetIsSetOnlyAroundTheMotionDraw) {
  // The stand-in of the motion draw notes the depth offset it finds.
  static std::vector<float> seen;
  // The vector is static and so outlives the test; it is emptied in case the test runs more than
  // once in a process.
  seen.clear();
  struct Motion {
    // Run can leave out the parameters it is passed because under cdecl the caller removes them
    // from the stack. A function of a local struct can use seen only because that is static.
    static void __attribute__((cdecl)) Run() { seen.push_back(*sim::At<float>(host_data::kDepthOffset)); }
  };
  for (std::uint32_t enabled : {0u, 1u}) {
    SCOPED_TRACE(enabled);
    // Each round starts from a fresh host, so the display hook, the node and the character, which
    // live in host memory, are made again.
    ASSERT_TRUE(sim::Reset());
    sim::WriteJump(host_code::kCharacterDisplay, reinterpret_cast<const void*>(&CharacterDisplayHook));
    root = AddNode(500);
    c = MakeCharacter(0, root);
    // Takes the place of the simulated motion draw, so no nodes are visited here and only the
    // offset at the moment of each call is noted.
    sim::WriteJump(0x4053D0, reinterpret_cast<const void*>(&Motion::Run));
    seen.clear();
    *sim::At<std::uint32_t>(host_data::kDepthOffsetEnabled) = enabled;
    *sim::At<float>(host_data::kDepthOffset) = 1.5f;
    Display(c);
    ASSERT_EQ(seen.size(), 2u);
    // When enabled, the first draw sees -5952 and the second sees 0. The 1.5 set before is not
    // restored: 0 remains afterwards. When disabled, 1.5 stays untouched throughout.
    EXPECT_EQ(seen[0], enabled ? -5952.0f : 1.5f);
    EXPECT_EQ(seen[1], enabled ? 0.0f : 1.5f) << "pass 2 draws without it";
    EXPECT_EQ(*sim::At<float>(host_data::kDepthOffset), enabled ? 0.0f : 1.5f);
  }
}

TEST_F(ModelDraw, PassesTheFlagByteOfTheDepthOffset) {
  *sim::At<std::uint32_t>(host_data::kDepthOffsetEnabled) = 0x100;
  // 0x100 is nonzero as a word while its lowest byte is 0, so the arguments checked below tell a
  // byte read from a test of the whole word.
  Display(c);
  const std::vector<sim::HostCall> draws = sim::CallsTo(0x4053D0);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].args[2], 1u);
  EXPECT_EQ(draws[0].args[3], 0u);
  EXPECT_EQ(draws[1].args[2], 0u);
  EXPECT_EQ(draws[1].args[3], 0u);
}

// A jiggle instance whose copy node carries its own model block.
JiggleInstance* MakeJiggle(ModelNode* source) {
  // The copy is neither registered nor linked into a hierarchy, so its model can appear in a draw
  // only if it was swapped into the source node.
  auto* copy = reinterpret_cast<ModelNode*>(sim::HostAlloc(sizeof(ModelNode)));
  copy->model = sim::HostAlloc(sizeof(ChunkModel));
  auto* jiggle = reinterpret_cast<JiggleInstance*>(sim::HostAlloc(sizeof(JiggleInstance)));
  jiggle->sourceNode = source;
  jiggle->copyNode = copy;
  return jiggle;
}

// The model each node showed in the first motion draw (pass 1) and in the second (pass 2).
struct Shown {
  // Both map a node's address to the address of the model it had when it was visited.
  std::map<std::uint32_t, std::uint32_t> pass1, pass2;
};
// The host keeps one flat list for both passes. With 6 nodes per pass, entries 0 to 5 are pass 1
// and 6 to 11 are pass 2, so the caller must clear the list before the display and give the exact
// node count.
Shown ShownModels(std::size_t nodesPerPass) {
  Shown shown;
  const std::vector<sim::DrawnNode>& nodes = sim::State().drawnNodes;
  EXPECT_EQ(nodes.size(), 2 * nodesPerPass);
  for (std::size_t i = 0; i < nodes.size(); ++i) (i < nodesPerPass ? shown.pass1 : shown.pass2)[nodes[i].node] = nodes[i].model;
  return shown;
}

// Builds root, below it the main parent with node 1000, and the chest parent with 1001, which in
// turn holds 1002. The three jiggle copies must show in pass 1 only.
TEST_F(ModelDraw, JiggleModelsAreInPlaceOnlyDuringTheDraw) {
  struct Case {
    const char* name;
    std::int8_t set;
    bool metal;
    // Which fields of the jiggle record are filled; one that is left null must leave its node's
    // stock model in place.
    bool main, chest, inner;
    // The parents are found by index, which depends on the set, and for the chest also on the
    // metal flag: 2 in set 0 becomes 420 with metal.
    std::int32_t mainParent, chestParent;
  };
  const Case cases[] = {
      {"set 0, all three", 0, false, true, true, true, 21, 2},
      {"set 1, all three", 1, false, true, true, true, 86, 67},
      {"set 2, all three", 2, false, true, true, true, 414, 397},
      {"metal chest", 0, true, false, true, true, 21, 420},
      {"main only", 0, false, true, false, false, 21, 2},
      {"inner only", 1, false, false, false, true, 86, 67},
      {"all fields null", 0, false, false, false, false, 21, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sim::State().calls.clear();
    sim::State().drawnNodes.clear();
    // Parents differ from row to row; a parent left registered from an earlier row could be found
    // in place of the right one.
    NodeIndexMap.clear();
    root = AddNode(500);
    ModelNode* mainParent = AddNode(k.mainParent, root);
    ModelNode* mainSource = AddNode(1000, mainParent);
    ModelNode* chestParent = AddNode(k.chestParent, root);
    ModelNode* chestSource = AddNode(1001, chestParent);
    ModelNode* innerSource = AddNode(1002, chestSource);
    c = MakeCharacter(0, root);
    c.player->animation = 10;
    CharacterSet = k.set;
    SetMetal(k.metal);
    auto* record = reinterpret_cast<JiggleRecord*>(sim::HostAlloc(sizeof(JiggleRecord)));
    if (k.main) record->mainJiggle = MakeJiggle(mainSource);
    if (k.chest) record->chestJiggle = MakeJiggle(chestSource);
    if (k.inner) record->chestInnerJiggle = MakeJiggle(innerSource);
    // Entry 0 belongs to player 0, the one made by MakeCharacter above.
    JiggleRecordTable[0] = record;
    // Read before the display, as the reference for the models being put back.
    const std::uint32_t stock[3] = {sim::Word(mainSource->model), sim::Word(chestSource->model),
                                    sim::Word(innerSource->model)};

    Display(c);
    const Shown shown = ShownModels(6);
    const std::pair<ModelNode*, JiggleInstance*> swaps[3] = {{mainSource, record->mainJiggle},
                                                             {chestSource, record->chestJiggle},
                                                             {innerSource, record->chestInnerJiggle}};
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t node = sim::Word(swaps[i].first);
      const std::uint32_t during = swaps[i].second ? sim::Word(swaps[i].second->copyNode->model) : stock[i];
      EXPECT_EQ(shown.pass1.at(node), during) << "node " << i << " in the model draw";
      // The stock models must be back before the second motion draw, not just when the display
      // ends.
      EXPECT_EQ(shown.pass2.at(node), stock[i]) << "node " << i << " in pass 2";
      EXPECT_EQ(sim::Word(swaps[i].first->model), stock[i]) << "node " << i << " afterwards";
    }
    EXPECT_EQ(shown.pass1.at(sim::Word(root)), sim::Word(root->model));
  }
}

TEST_F(ModelDraw, JiggleSwapWithoutItsNodeDrawsTheRestUnchanged) {
  // A metal flag that changed after the jiggle set-up: the nodes the swaps walk are absent or short.
  struct Case {
    const char* name;
    bool metal;
    bool withChild;
  };
  const Case cases[] = {
      {"metal chest parent 420 absent", true, true},
      {"chest parent without children", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // ShownModels splits the list by position, so entries left from the row before would shift the
    // passes.
    sim::State().drawnNodes.clear();
    NodeIndexMap.clear();
    root = AddNode(500);
    ModelNode* chestParent = AddNode(2, root);
    ModelNode* chestSource = k.withChild ? AddNode(1001, chestParent) : nullptr;
    c = MakeCharacter(0, root);
    SetMetal(k.metal);
    auto* record = reinterpret_cast<JiggleRecord*>(sim::HostAlloc(sizeof(JiggleRecord)));
    record->mainJiggle = MakeJiggle(nullptr);  // node 21 is absent in both cases
    // The copies are real even where the source is missing, so a swap into the wrong node would
    // show up as a changed model.
    record->chestJiggle = MakeJiggle(chestSource);
    record->chestInnerJiggle = MakeJiggle(nullptr);
    JiggleRecordTable[0] = record;
    // 0 is only a placeholder for the row without a child; the comparison below is skipped there.
    const std::uint32_t stock = chestSource ? sim::Word(chestSource->model) : 0;

    Display(c);
    // Root, node 2 and node 1001 make 3; without the child it is 2.
    const std::size_t nodes = k.withChild ? 3 : 2;
    const Shown shown = ShownModels(nodes);
    if (chestSource) EXPECT_EQ(shown.pass1.at(sim::Word(chestSource)), stock);
    EXPECT_EQ(shown.pass1.at(sim::Word(chestParent)), sim::Word(chestParent->model));
  }
}

}  // namespace
}  // namespace display_test
