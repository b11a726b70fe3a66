// Afterimages through the patched spawner address and the routines the host is handed, and the
// animation table patch entered in the middle of a host routine.
#include "assets/animation_tables.h"
#include "display_fixture.h"

namespace display_test {
namespace {

// Player 0 gets a position and a rotation whose six components all differ, so a comparison also
// notices swapped axes. Animation 12 matters too: the display tests below expect entry 12 of the
// table to be what is drawn.
class Afterimage : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    OutfitId = 1;
    root = AddNode(500);
    c = MakeCharacter(0, root);
    c.player->animation = 12;
    c.entity->position[0] = 4.0f, c.entity->position[1] = 5.0f, c.entity->position[2] = 6.0f;
    c.entity->rotation[0] = 0x10, c.entity->rotation[1] = 0x20, c.entity->rotation[2] = 0x30;
  }
  // Calls the host address rather than AfterimageSpawnHook itself, so the jump patched in at
  // kAfterimageSpawn is exercised along with the hook behind it.
  void Spawn(std::uint8_t* spawner) { ExpectCallKept(sim::CallHost(host_code::kAfterimageSpawn, sim::Word(spawner))); }
  ModelNode* root = nullptr;
  Character c{};
};

TEST_F(Afterimage, SpawnerCountsDownThenDeletesItself) {
  // A count of 3 gives three calls that create one task apiece. The fourth call creates nothing
  // and deletes the spawner, so a count of n takes n + 1 calls to finish.
  std::uint8_t* spawner = sim::MakeSpawnerTask(3);
  for (int call = 1; call <= 3; ++call) {
    Spawn(spawner);
    EXPECT_EQ(sim::State().createdTasks.size(), static_cast<std::size_t>(call));
    EXPECT_TRUE(sim::State().deletedTasks.empty());
  }
  Spawn(spawner);
  EXPECT_EQ(sim::State().createdTasks.size(), 3u);
  EXPECT_EQ(sim::State().deletedTasks, std::vector<std::uint32_t>{sim::Word(spawner)});
  // Every creation must pass 2, 4 and the address of AfterimageMain, the routine that later tests
  // fetch from the new task and call.
  for (const sim::HostCall& create : sim::CallsTo(0x40B860))
    EXPECT_EQ(create.args, (std::vector<std::uint32_t>{2, 4, sim::Word(reinterpret_cast<void*>(&AfterimageMain))}));
}

TEST_F(Afterimage, SpawnerWithCountZeroDeletesItselfAtOnce) {
  std::uint8_t* spawner = sim::MakeSpawnerTask(0);
  Spawn(spawner);
  EXPECT_TRUE(sim::State().createdTasks.empty());
  EXPECT_EQ(sim::State().deletedTasks, std::vector<std::uint32_t>{sim::Word(spawner)});
  // The count is stepped down on the deleting call as well: 0 becomes -1.
  EXPECT_EQ(reinterpret_cast<HostTask*>(spawner)->entity->spawnCount, -1);
}

TEST_F(Afterimage, SpawnerCreatesNothingWhenTheHostCannot) {
  // The two failures are tried one at a time: first the player lookup fails while task creation
  // would work, then the other way round.
  for (bool lookupsFail : {true, false}) {
    SCOPED_TRACE(lookupsFail);
    ASSERT_TRUE(sim::Reset());
    // The jump is written after the reset in both rounds, because Spawn enters at the host address
    // and has to find the hook there.
    sim::WriteJump(host_code::kAfterimageSpawn, reinterpret_cast<const void*>(&AfterimageSpawnHook));
    sim::State().playerLookupsFail = lookupsFail;
    sim::State().createTaskFails = !lookupsFail;
    // Two calls take the count from 2 to 0 without creating anything. A third would be the
    // deleting one, so the list of deleted tasks must still be empty here.
    std::uint8_t* spawner = sim::MakeSpawnerTask(2);
    Spawn(spawner);
    Spawn(spawner);
    EXPECT_TRUE(sim::State().createdTasks.empty());
    EXPECT_TRUE(sim::State().deletedTasks.empty());
    EXPECT_EQ(reinterpret_cast<HostTask*>(spawner)->entity->spawnCount, 0) << "it keeps counting down";
  }
}

TEST_F(Afterimage, NewAfterimageHoldsPlayer0sPlaceAndFadeAndItsRoutines) {
  Spawn(sim::MakeSpawnerTask(1));
  ASSERT_EQ(sim::State().createdTasks.size(), 1u);
  auto* task = sim::At<HostTask>(sim::State().createdTasks[0]);
  // The copies are compared bit for bit. The spawner takes the place from player 0's entity at
  // this moment; a later move of the player must not reach the afterimage.
  EXPECT_EQ(std::memcmp(task->entity->position, c.entity->position, sizeof c.entity->position), 0);
  EXPECT_EQ(std::memcmp(task->entity->rotation, c.entity->rotation, sizeof c.entity->rotation), 0);
  EXPECT_EQ(task->entity->fade, 0.5f);
  EXPECT_EQ(sim::Word(reinterpret_cast<void*>(task->displayRoutine)), sim::Word(reinterpret_cast<void*>(&AfterimageDisplay)));
  EXPECT_EQ(sim::Word(reinterpret_cast<void*>(sim::TaskMainRoutine(reinterpret_cast<std::uint8_t*>(task)))),
            sim::Word(reinterpret_cast<void*>(&AfterimageMain)));
}

TEST_F(Afterimage, DrawnSixTimesFadingThenDeleted) {
  Spawn(sim::MakeSpawnerTask(1));
  auto* task = sim::At<std::uint8_t>(sim::State().createdTasks.at(0));
  // The routine is taken from the task, not named directly, so the fading test runs whatever the
  // spawner really installed.
  const std::uint32_t main = sim::Word(reinterpret_cast<void*>(sim::TaskMainRoutine(task)));
  // Drops the calls made while spawning. The log is not cleared again in the loop, which is why
  // the number of 0x4128A0 calls below grows to call + 1.
  sim::State().calls.clear();
  // Player 0 moves on: the afterimage stays where it was made.
  c.entity->position[0] = 50.0f;
  // These are the fade minus one: the fade starts at 0.5 and drops by 0.1 after a draw, so the
  // first call passes 0.5 - 1 = -0.5, the second 0.4 - 1 = -0.6 and the sixth 0 - 1 = -1.
  const float firstArguments[] = {-0.5f, -0.6f, -0.7f, -0.8f, -0.9f, -1.0f};
  for (int call = 0; call < 6; ++call) {
    SCOPED_TRACE(call);
    // Checked before the call, so the deletion has to happen during the sixth call and no earlier.
    EXPECT_TRUE(sim::State().deletedTasks.empty());
    ExpectCallKept(sim::CallHost(main, sim::Word(task)));
    EXPECT_EQ(sim::MatrixDepth(), 0);
    const std::vector<sim::HostCall> colors = sim::CallsTo(0x4128A0);
    ASSERT_EQ(colors.size(), static_cast<std::size_t>(call + 1));
    // Compared with a tolerance because 0.1 has no exact float form and repeated steps may drift
    // from these literals in the last bits.
    EXPECT_NEAR(colors[call].FloatArg(0), firstArguments[call], 1e-6f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(colors[call].FloatArg(i), 0.0f);
  }
  EXPECT_EQ(sim::State().deletedTasks, std::vector<std::uint32_t>{sim::Word(task)});
  EXPECT_EQ(DrawnActions().size(), 6u);
  // The recorded translation holds the matrix, the source pointer and then x, y and z, so argument
  // 2 is x. It must stay 4, the value copied at spawning, not the 50 player 0 has now.
  for (const sim::HostCall& translate : sim::CallsTo(0x785070)) EXPECT_EQ(translate.FloatArg(2), 4.0f);
}

TEST_F(Afterimage, DisplayDrawsPlayer0sAnimationEntryWithTheMetalTextures) {
  Spawn(sim::MakeSpawnerTask(1));
  auto* task = sim::At<HostTask>(sim::State().createdTasks.at(0));
  c.player->animationMode = 2;  // an explicit action does not change what the afterimage draws
  // In the character display, mode 2 with this action replaces the table entry. Here both are set
  // to show that the afterimage still draws entry 12.
  c.player->modeAction = MakeAction(root);
  // Player 0 has a jiggle model in place for its own draws; the afterimage never shows it.
  ModelNode* source = AddNode(1000, AddNode(21, root));
  auto* copy = reinterpret_cast<ModelNode*>(sim::HostAlloc(sizeof(ModelNode)));
  // The copy node gets a model of its own, so drawing the copy by mistake would show up as a
  // different model address in the check at the end.
  copy->model = sim::HostAlloc(sizeof(ChunkModel));
  JiggleInstance jiggle{};
  jiggle.sourceNode = source;
  jiggle.copyNode = copy;
  JiggleRecord record{};
  record.mainJiggle = &jiggle;
  JiggleRecordTable[0] = &record;
  sim::State().calls.clear();
  // Enters the display routine directly, so the recorded sequence covers one draw without the
  // fading and deletion done by AfterimageMain.
  ExpectCallKept(sim::CallHost(sim::Word(reinterpret_cast<void*>(task->displayRoutine)), sim::Word(task)));

  // The two 0x7850F0 calls are matched by two 0x785140 calls, which brings the matrix depth back
  // to 0. The last five calls undo the blend and render state, so a state call added at the front
  // needs its counterpart there.
  const std::vector<std::uint32_t> expected = {
      0x441B00, 0x403330,
      0x439520, 0x439560, 0x4030D0, 0x4030D0, 0x4395C0, 0x4395E0, 0x4128A0, 0x403070,
      0x7850F0, 0x785070, 0x784FB0, 0x784EE0, 0x784E20,
      0x7850F0, 0x791A50, 0x791AB0, 0x78A010, 0x4053D0, 0x7917F0, 0x7917F0, 0x7917F0, 0x78A0C0, 0x785140,
      0x785140, 0x4395D0, 0x4030D0, 0x4030D0, 0x4128F0, 0x439540};
  EXPECT_EQ(sim::CallSequence(), expected);
  EXPECT_EQ(sim::CallsTo(0x439560)[0].args, (std::vector<std::uint32_t>{0, 0x100000}));
  const std::vector<sim::HostCall> options = sim::CallsTo(0x4030D0);
  // The first two pairs are set before the draw and the last two after it. Option 0 gets 8 both
  // times, while option 1 goes to 10 for the draw and to 6 afterwards.
  const std::vector<std::vector<std::uint32_t>> optionArgs = {{0, 8}, {1, 10}, {0, 8}, {1, 6}};
  for (std::size_t i = 0; i < optionArgs.size(); ++i) EXPECT_EQ(options.at(i).args, optionArgs[i]);
  EXPECT_EQ(sim::CallsTo(0x4395E0)[0].args, std::vector<std::uint32_t>{0x20});
  EXPECT_EQ(sim::CallsTo(0x403070)[0].args[0], host_data::kTextureListMetal);
  EXPECT_EQ(sim::CallsTo(0x785070)[0].args[0], 0u) << "the current matrix";
  // Rotations are applied in the order z, x, y. The y angle is turned round as 0x8000 minus the
  // entity's value, here 0x8000 - 0x20 = 0x7FE0, while z and x pass unchanged.
  EXPECT_EQ(sim::CallsTo(0x784FB0)[0].args, (std::vector<std::uint32_t>{0, 0x30}));
  EXPECT_EQ(sim::CallsTo(0x784EE0)[0].args, (std::vector<std::uint32_t>{0, 0x10}));
  EXPECT_EQ(sim::CallsTo(0x784E20)[0].args, (std::vector<std::uint32_t>{0, 0x8000 - 0x20}));
  EXPECT_EQ(DrawnActions(), std::vector<std::uint32_t>{sim::Word(c.actions[12])});
  // The nodes form a chain, root 500, then 21, then 1000, so three nodes are drawn and the
  // jiggle's source node is the last of them.
  ASSERT_EQ(sim::State().drawnNodes.size(), 3u);
  EXPECT_EQ(sim::State().drawnNodes[2].node, sim::Word(source));
  EXPECT_EQ(sim::State().drawnNodes[2].model, sim::Word(source->model)) << "the stock model";
  EXPECT_EQ(*sim::At<std::uint32_t>(host_data::kNodeCallbackSlot), 0u);
  EXPECT_EQ(sim::MatrixDepth(), 0);
}

TEST_F(Afterimage, DisplaySkipsTheDrawWithoutPlayerDataOrWhenNotVisible) {
  Spawn(sim::MakeSpawnerTask(1));
  auto* task = sim::At<std::uint8_t>(sim::State().createdTasks.at(0));
  const std::uint32_t main = sim::Word(reinterpret_cast<void*>(sim::TaskMainRoutine(task)));
  sim::State().calls.clear();
  // With no player data the routine stops after the first lookup, before any render state is set,
  // so there is nothing to undo. The fade step from 0.5 to 0.4 happens all the same.
  sim::State().playerLookupsFail = true;
  ExpectCallKept(sim::CallHost(main, sim::Word(task)));
  EXPECT_EQ(sim::CallSequence(), std::vector<std::uint32_t>{0x441B00});
  EXPECT_FLOAT_EQ(reinterpret_cast<HostTask*>(task)->entity->fade, 0.4f) << "it still fades";
  sim::State().playerLookupsFail = false;
  // The lookup works again but the visibility query answers 0, so the draw ends one call later,
  // still ahead of the render state.
  sim::State().visibleResult = 0;
  sim::State().calls.clear();
  ExpectCallKept(sim::CallHost(main, sim::Word(task)));
  EXPECT_EQ(sim::CallSequence(), (std::vector<std::uint32_t>{0x441B00, 0x403330}));
}

// The afterimage draws player 0's animation entry: without a table it draws no motion, and it never
// reads the draw-state record, so a null one changes nothing. Either way the blend and render state
// it set are undone and the matrix stack is where it was.
TEST_F(Afterimage, DisplayWithoutAnimationTableOrDrawStateRecord) {
  Spawn(sim::MakeSpawnerTask(1));
  auto* task = sim::At<HostTask>(sim::State().createdTasks.at(0));
  struct Case {
    const char* name;
    bool drawState;
    bool table;
  };
  const Case cases[] = {{"both", true, true}, {"no draw-state record", false, true},
                        {"no animation table", true, false}, {"neither", false, false}};
  // The cases overwrite these pointers with null, so the originals are kept to put back in later
  // rounds.
  void* const stateRecord = c.entity->hostDrawState;
  AnimationTableEntry* const entries = c.player->animationTable;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.entity->hostDrawState = k.drawState ? stateRecord : nullptr;
    // The record is cleared in the afterimage's own entity as well as in player 0's, so reading it
    // through either one would meet the null.
    task->entity->hostDrawState = k.drawState ? stateRecord : nullptr;
    c.player->animationTable = k.table ? entries : nullptr;
    sim::State().calls.clear();
    sim::State().drawnNodes.clear();
    ExpectCallKept(sim::CallHost(sim::Word(reinterpret_cast<void*>(task->displayRoutine)), sim::Word(task)));
    if (k.table)
      EXPECT_EQ(DrawnActions(), std::vector<std::uint32_t>{sim::Word(c.actions[12])});
    else
      EXPECT_TRUE(DrawnActions().empty());
    const std::vector<std::uint32_t> sequence = sim::CallSequence();
    const std::vector<std::uint32_t> tail = {0x785140, 0x4395D0, 0x4030D0, 0x4030D0, 0x4128F0, 0x439540};
    // Needed before the comparison: with a shorter sequence, end() minus the tail length would
    // point before the beginning.
    ASSERT_GE(sequence.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sequence.end() - static_cast<std::ptrdiff_t>(tail.size())));
    EXPECT_EQ(sim::MatrixDepth(), 0);
    EXPECT_EQ(*sim::At<std::uint32_t>(host_data::kNodeCallbackSlot), 0u);
  }
}

TEST_F(DisplayTest, AnimationTablePatchStoresTheTableByTheMetalFlag) {
  for (bool metal : {false, true}) {
    SCOPED_TRACE(metal);
    auto* player = reinterpret_cast<PlayerData*>(sim::State().players[1].playerData);
    auto* words = reinterpret_cast<std::uint32_t*>(player);
    // These words lie directly before and after the table pointer at 0x140. Their marker values
    // reveal a store that is too wide or off by one word.
    words[0x13C / 4] = 0x13C13C13;
    words[0x144 / 4] = 0x14414414;
    // Cleared in each round so that a pointer left from before cannot satisfy the check.
    player->animationTable = nullptr;
    SetMetal(metal);
    // The patch is entered in mid-routine, so the host's live registers must survive it. EBX, ECX,
    // EDX, ESI, EDI, EBP and ESP are all checked; EAX is left out of the comparison. EBP is
    // expected to hold the player record.
    const sim::PatchSiteResult site = sim::RunAnimationTableSite(sim::Word(player));
    ASSERT_TRUE(site.reachedResume);
    EXPECT_TRUE(site.espKept);
    EXPECT_EQ(site.ebx, sim::kSiteEbx);
    EXPECT_EQ(site.ecx, sim::kSiteEcx);
    EXPECT_EQ(site.edx, sim::kSiteEdx);
    EXPECT_EQ(site.esi, sim::kSiteEsi);
    EXPECT_EQ(site.edi, sim::kSiteEdi);
    EXPECT_EQ(site.ebp, sim::Word(player));
    EXPECT_EQ(player->animationTable, metal ? MetalAnimationTable.entries : CharacterAnimationTable.entries);
    EXPECT_EQ(words[0x13C / 4], 0x13C13C13u);
    EXPECT_EQ(words[0x144 / 4], 0x14414414u);
  }
}

// Calls HostDrawMotion with EBX, ESI, EDI and EBP set to known values and notes them after the call,
// with ESP after and before it: the thunk every afterimage and character draw goes through must hand
// them back to its compiled caller as they were.
extern "C" void kel_call_draw_motion_checked(const ActionData* action, std::uint32_t frameBits, std::uint32_t flag,
                                             std::uint32_t zero, host::Callback perModel);
// Slots 0 to 3 receive EBX, ESI, EDI and EBP after the call, slot 4 ESP after the call and slot 5
// ESP before it. The assembly below defines the array and uses byte offsets, so slot 5 is +20.
extern "C" std::uint32_t kel_draw_motion_regs[6];
// After four saved registers and the return address, the arguments start at 20(%esp) and the fifth
// is at 36(%esp). Each push lowers ESP by 4, so the same operand picks the next earlier argument,
// and the five arrive in order. ESP is reloaded from slot 5 before the pops, so a thunk that
// unbalances the stack is reported instead of breaking the return.
asm(R"(
  .data
  .globl kel_draw_motion_regs
kel_draw_motion_regs: .long 0, 0, 0, 0, 0, 0
  .text
  .globl kel_call_draw_motion_checked
kel_call_draw_motion_checked:
  push %ebp
  push %ebx
  push %esi
  push %edi
  mov %esp, kel_draw_motion_regs+20
  mov $0xB0B0B0B0, %ebx
  mov $0x5E5E5E5E, %esi
  mov $0xD1D1D1D1, %edi
  mov $0xEBEBEBEB, %ebp
  push 36(%esp)
  push 36(%esp)
  push 36(%esp)
  push 36(%esp)
  push 36(%esp)
  call HostDrawMotion
  add $20, %esp
  mov %ebx, kel_draw_motion_regs
  mov %esi, kel_draw_motion_regs+4
  mov %edi, kel_draw_motion_regs+8
  mov %ebp, kel_draw_motion_regs+12
  mov %esp, kel_draw_motion_regs+16
  mov kel_draw_motion_regs+20, %esp
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret
)");

TEST(HostDrawMotionThunk, KeepsTheCalleeSavedRegistersAndTheStack) {
  ASSERT_TRUE(sim::Reset());
  sim::State().calls.clear();
  const ActionData action{};
  // The frame travels as its 32 float bits because the assembly pushes plain words. The record at
  // 0x4053D0 must show the same bits again.
  kel_call_draw_motion_checked(&action, sim::Bits(1.5f), 1u, 0u, &SkipNodeModel);
  ASSERT_EQ(sim::CallsTo(0x4053D0).size(), 1u);
  EXPECT_EQ(sim::CallsTo(0x4053D0)[0].args,
            (std::vector<std::uint32_t>{sim::Word(&action), sim::Bits(1.5f), 1u, 0u,
                                        sim::Word(reinterpret_cast<void*>(&SkipNodeModel))}));
  EXPECT_EQ(kel_draw_motion_regs[0], 0xB0B0B0B0u) << "EBX";
  EXPECT_EQ(kel_draw_motion_regs[1], 0x5E5E5E5Eu) << "ESI";
  EXPECT_EQ(kel_draw_motion_regs[2], 0xD1D1D1D1u) << "EDI";
  EXPECT_EQ(kel_draw_motion_regs[3], 0xEBEBEBEBu) << "EBP";
  EXPECT_EQ(kel_draw_motion_regs[4], kel_draw_motion_regs[5]) << "ESP after the call and before it";
}

TEST(HostDrawMotionThunk, HandsTheActionInEaxAndTheFourArgumentsOnTheStack) {
  ASSERT_TRUE(sim::Reset());
  sim::State().calls.clear();
  const ActionData action{};
  // This call goes through the C++ declaration with a real float. It must reach the host as the
  // unchanged pattern of 2.25f, not widened or converted to an integer.
  HostDrawMotion(&action, 2.25f, 1u, 0u, &SkipNodeModel);
  ASSERT_EQ(sim::CallsTo(0x4053D0).size(), 1u);
  EXPECT_EQ(sim::CallsTo(0x4053D0)[0].args,
            (std::vector<std::uint32_t>{sim::Word(&action), sim::Bits(2.25f), 1u, 0u,
                                        sim::Word(reinterpret_cast<void*>(&SkipNodeModel))}));
}

}  // namespace
}  // namespace display_test
