// Init on the complete fixture, then frames of the host's calls through the patched addresses: the
// jiggle task and the character display for two players, afterimage spawners and their afterimages,
// with the calling convention checked around every call, and the jiggle tasks deleted at the end with
// the heap back where it was.
//
// Per-frame records live in static storage: the heap measure around the jiggle tasks must see the
// module's allocations only.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/scene_records.h"
#include "checks.h"
#include "fixture.h"
#include "host/host.h"
#include "host/jiggle_record.h"
#include "host/player_records.h"
#include "host/task_records.h"
#include "jiggle/jiggle_instance.h"
#include "module.h"
#include "stages.h"

namespace wine_test {

namespace {

constexpr int kPlayers = 2;         // players 0 and 1 run for the whole stage
constexpr int kWarmUpPlayer = 2;    // runs first, so one-time allocations happen before the measure
constexpr int kFrames = 330;
// Frames 0 to 119 move, 120 to 279 stand still and 280 to 329 move again. CheckJiggleHistory
// slices its arrays with these two bounds, so the still stretch must stay long enough for the
// chest amplitudes to reach exactly zero by frame 279.
constexpr int kStillFrom = 120;     // the characters stand still from here ...
constexpr int kMoveAgainFrom = 280;  // ... until here
constexpr float kSteps[] = {0.5f, 2.0f, 4.0f};  // distance per frame, cycling: slow, medium, fast

// The order of these values indexes the parallel tables below as well as the per-part arrays of
// NodeMap and PlayerRun. A new part goes before kParts and needs an entry in each table and a
// branch in PartOf.
enum Part { kMain, kChest, kChestInner, kParts };
const char* const kPartNames[kParts] = {"main", "chest", "inner chest"};
const char* const kSourceLabels[kParts] = {"tail", "chest", "chest_inner"};
const ListKind kPartLists[kParts] = {ListKind::Main, ListKind::Chest, ListKind::ChestInner};
const std::int8_t kPartTypes[kParts] = {18, 13, 14};
const std::int32_t kPartParameters[kParts] = {0, 0x3000, 0x3000};

// Positions stops copying at this many vertices, so a jiggle part with a longer fixture list would
// fail the vertex comparison in CheckSetUp. Raise it together with the fixture.
constexpr int kMaxVertices = 16;
constexpr std::size_t kMaxListBytes = 512;
// Has to equal the size of CharacterNodes(), which LearnNodes indexes up to this count. One
// display is expected to walk twice this many nodes, an afterimage exactly this many.
constexpr int kCharacterNodeCount = 13;

// Filled by LearnNodes after the first display and then treated as the reference for every later
// frame. Index i means the same node here, in CharacterNodes() and in the walk order, which is why
// visit i of a display can be looked up as i % 13.
struct NodeMap {
  std::uint32_t address[kCharacterNodeCount];
  std::uint32_t stockModel[kCharacterNodeCount];
  int sourceOf[kParts];  // index into the character nodes
};

// One player's history, indexed by part and then by frame. The source bytes and copy model
// addresses are taken at set-up in frame 0 and compared after the last frame. The record pointer
// is also read after the delete routine has run, so the record itself must outlive its instances.
struct PlayerRun {
  std::uint8_t* jiggleTask;
  JiggleRecord* record;
  float deformation[kParts][kFrames];  // largest distance of a copied vertex from its rest position
  float amplitude[kParts][kFrames];
  std::uint8_t sourceBytes[kParts][kMaxListBytes];
  std::size_t sourceLength[kParts];
  std::uint32_t copyModel[kParts];
};

struct Afterimage {
  std::uint8_t* task;
  int mainCalls;
  bool deleted;
};

struct Spawner {
  int frame;
  std::int32_t count;
  std::uint8_t* task;
  int calls;
  bool deleted;
};

// Static storage starts as zeros, and CallDisplay takes a zero in address[0] as the sign that the
// nodes have not been learned yet.
NodeMap nodes;
PlayerRun runs[kPlayers];
Afterimage afterimages[16];
int afterimageCount = 0;
// The frames place one spawner in each phase: moving, still and moving again. Count 3 from frame
// 30 makes an afterimage in frames 30, 31 and 32 and deletes itself in 33; count 0 makes none and
// ends on its first call. Together they give the 5 afterimages that RunFrames expects at the end.
Spawner spawners[] = {{30, 3, nullptr, 0, false}, {200, 2, nullptr, 0, false}, {285, 0, nullptr, 0, false}};

// Properties checked on every call or frame.
Repeated jiggleCalls("jiggle task calls through 0x4937B0 keep ESP, EBX, ESI, EDI and EBP");
Repeated displayCalls("character display calls through 0x4948C0 keep ESP, EBX, ESI, EDI and EBP");
Repeated spawnerCalls("afterimage spawner calls through 0x495A50 keep ESP, EBX, ESI, EDI and EBP");
Repeated afterimageCalls("afterimage main calls keep ESP, EBX, ESI, EDI and EBP");
Repeated bothPasses("each display walks the hierarchy twice, in drawing order");
Repeated swappedIn("the first pass draws the player's jiggle copies in the source nodes, the second the stock models");
Repeated drawnModels("the first pass hands every node's model to the model draw, jiggle copies included");
Repeated swappedBack("after each display the source nodes hold their stock models, the node callback is cleared and the matrix stack is back at level 0");
Repeated anchors("the display writes the anchors at the anchor nodes' world positions");
Repeated capture("the display writes the two foot positions and directions into the host record");
Repeated attachments("the display draws attachments 26, 14 and 13 in this order");
Repeated spawnerLife("a spawner of count k makes k afterimages and deletes itself on call k + 1");
Repeated afterimageStart("a new afterimage starts at player 0's position and rotation with fade 0.5");
Repeated afterimageDraws("an afterimage draws the character once, with stock models only");
Repeated afterimageLife("an afterimage is deleted on its sixth main call");
Repeated afterimageFade("an afterimage draws with the colour fade - 1, then its fade drops by 0.1");

// ---- reading the module's records ------------------------------------------------------------------

const ModelNode* Node(std::uint32_t address) { return reinterpret_cast<const ModelNode*>(address); }
const ChunkModel* ModelOf(const ModelNode* node) { return static_cast<const ChunkModel*>(node->model); }

// Gives null for a part the record has no instance of, so callers test the result before following
// it.
JiggleInstance* PartOf(const JiggleRecord* r, int part) {
  return part == kMain ? r->mainJiggle : part == kChest ? r->chestJiggle : r->chestInnerJiggle;
}

// Collects the vertex positions of a chunk list into out, which must have room for kMaxVertices
// entries, and returns how many were written. The walk ends at type 0xFF, at a type it has no
// vertex size for, or after 32 chunks, so a list without an end marker cannot keep it running.
int Positions(const std::uint32_t* list, Vec3* out) {
  const auto* chunk = reinterpret_cast<const std::uint8_t*>(list);
  int n = 0;
  for (int guard = 0; guard < 32; ++guard) {
    std::uint32_t header;
    std::memcpy(&header, chunk, 4);
    const std::uint8_t type = header & 0xFF;
    if (type == 0xFF) break;
    // Words per vertex for the chunk types handled here, with the position in the first three. For
    // type 41 vertex 2 therefore starts 4 * 6 * 2 = 48 bytes into the vertex data, and the
    // remaining 12 bytes of each vertex are skipped.
    const int words = type == 41 ? 6 : type == 42 ? 4 : type == 44 ? 7 : 0;
    if (words == 0) break;
    std::uint16_t count;
    std::memcpy(&count, chunk + kChunkVertexCountOffset, 2);
    for (int i = 0; i < count && n < kMaxVertices; ++i)
      std::memcpy(out[n++].data(), chunk + kChunkVertexDataOffset + 4u * words * i, 12);
    chunk += ChunkBytes(header);
  }
  return n;
}

// Length in bytes including the four-byte end marker, so a memcmp over it covers the whole list.
// Returns 0 when no marker turns up within 32 chunks, which CheckSetUp treats as a failure. Unlike
// Positions it compares the full header word with the marker and does not look at the chunk type.
std::size_t ListLength(const std::uint32_t* list) {
  const auto* chunk = reinterpret_cast<const std::uint8_t*>(list);
  std::size_t length = 0;
  for (int guard = 0; guard < 32; ++guard) {
    std::uint32_t header;
    std::memcpy(&header, chunk + length, 4);
    if (header == kChunkListEnd) return length + 4;
    length += ChunkBytes(header);
  }
  return 0;
}

// Compares the copy with its source vertex by vertex and returns the largest difference along a
// single axis, not a Euclidean distance: an offset of (0.3, -0.4, 0) gives 0.4. Different vertex
// counts give 1e9, a value that cannot pass for a part at rest.
float Deformation(const JiggleInstance* instance) {
  Vec3 rest[kMaxVertices], now[kMaxVertices];
  const int n = Positions(ModelOf(instance->sourceNode)->vertexChunks, rest);
  const int m = Positions(ModelOf(instance->copyNode)->vertexChunks, now);
  if (n != m) return 1e9f;
  float largest = 0;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) largest = std::fmax(largest, std::fabs(now[i][k] - rest[i][k]));
  return largest;
}

// The tolerance grows with the expected value: 0.001 around zero, but 0.001 + 0.01 = 0.011 around
// 1000, because the characters travel far enough for float rounding to grow. The comparison is
// written negated so that a NaN counts as a mismatch.
bool Near(const float* found, const Vec3& expected) {
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(found[k] - expected[k]) <= 1e-3f + 1e-5f * std::fabs(expected[k]))) return false;
  return true;
}

Vec3 Plus(const float* a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Compares the node's local position bit for bit with the fixture, which works because the file's
// floats should arrive unchanged. Nodes are told apart by this alone, so fixture nodes that need
// distinguishing must have different positions. A zero address never matches.
bool SamePosition(std::uint32_t nodeAddress, const FixtureNode& n) {
  return nodeAddress && std::memcmp(Node(nodeAddress)->position, n.position.data(), 12) == 0;
}

// ---- the simulated host's side ---------------------------------------------------------------------

// The logs grow with every host call; emptied with their storage so the heap measure compares like
// with like.
void ReleaseSimLogs() {
  sim::HostState& s = sim::State();
  // Swapping with an empty temporary releases the capacity too; clear() would keep the buffer and
  // the heap measure would count it. Dropping deletedTasks also makes Deleted forget earlier
  // tasks, so no task's fate may be looked up across this call.
  std::vector<sim::HostCall>().swap(s.calls);
  std::vector<std::string>().swap(s.debugLines);
  std::vector<sim::Redirection>().swap(s.redirections);
  std::vector<sim::DrawnNode>().swap(s.drawnNodes);
  std::vector<std::uint32_t>().swap(s.drawnModels);
  std::vector<std::uint32_t>().swap(s.createdTasks);
  std::vector<std::uint32_t>().swap(s.deletedTasks);
}

// Leaves createdTasks and deletedTasks alone: RunAfterimages measures how far the first grows
// during a call, and Deleted needs the second to reach back over earlier frames.
void ClearCallLogs() {
  sim::State().calls.clear();
  sim::State().drawnNodes.clear();
  sim::State().drawnModels.clear();
}

bool Deleted(const std::uint8_t* task) {
  for (std::uint32_t t : sim::State().deletedTasks)
    if (t == sim::Word(task)) return true;
  return false;
}

EntityData* EntityOf(int player) { return reinterpret_cast<EntityData*>(sim::State().players[player].entity); }
PlayerData* PlayerOf(int player) { return reinterpret_cast<PlayerData*>(sim::State().players[player].playerData); }
std::uint8_t* CharacterTask(int player) { return sim::State().players[player].characterTask; }

// Player 0 walks towards +x and player 1 towards -x, while z swings by a quarter unit on odd and
// even frames. In frame 1 player 0 gets x + 2.0 and z + 0.25, in frame 2 x + 4.0 and z - 0.25.
// Frame 0 takes no step, so the set-up call sees the starting position.
void Move(int player, int frame) {
  if (frame == 0 || (frame >= kStillFrom && frame < kMoveAgainFrom)) return;
  EntityData* e = EntityOf(player);
  const float direction = player == 0 ? 1.0f : -1.0f;
  e->position[0] += direction * kSteps[frame % 3];
  e->position[2] += (frame % 2 ? 0.25f : -0.25f);
}

// ---- the calls ---------------------------------------------------------------------------------------

void CallJiggle(const std::uint8_t* task, int player, int frame) {
  ClearCallLogs();
  const sim::CallCheck c = sim::CallHost(host_code::kJiggleTask, sim::Word(task));
  jiggleCalls.Add(c.espKept && c.calleeSavedKept, "player %d frame %d: %s", player, frame, c.Describe().c_str());
}

// Identifies the character's nodes from the first display: the first pass visits them in drawing
// order, and each node is known by its position.
void LearnNodes() {
  const auto& drawn = sim::State().drawnNodes;
  const auto& fixture = CharacterNodes();
  // At least 13 is enough here, since a full display walks 26 nodes and the first pass alone
  // identifies them. CheckDisplay tests the exact number right afterwards.
  bool ok = drawn.size() >= static_cast<std::size_t>(kCharacterNodeCount);
  for (int i = 0; ok && i < kCharacterNodeCount; ++i) {
    ok = SamePosition(drawn[i].node, fixture[i]);
    nodes.address[i] = drawn[i].node;
    // Read from the node now that the display has returned and put the stock models back. The
    // model logged in drawn[i] would be wrong for this, because during the first pass the three
    // source nodes held the player's jiggle copies.
    nodes.stockModel[i] = sim::Word(Node(drawn[i].node)->model);
  }
  Check(ok, "the first display walks the fixture's %d nodes in drawing order, each where the file put it "
            "(%zu nodes walked)", kCharacterNodeCount, drawn.size());
  for (int part = 0; part < kParts; ++part)
    for (int i = 0; i < kCharacterNodeCount; ++i)
      if (std::strcmp(fixture[i].label, kSourceLabels[part]) == 0) nodes.sourceOf[part] = i;
}

// Judges the logs of the display call that has just returned, so nothing may clear them or move
// the player in between. A null record means the player has no jiggle: stock models are then
// expected in both passes and the anchor check is left out.
void CheckDisplay(int player, int frame, const JiggleRecord* record) {
  const auto& drawn = sim::State().drawnNodes;
  const int n = kCharacterNodeCount;
  bool order = drawn.size() == static_cast<std::size_t>(2 * n);
  for (int i = 0; order && i < 2 * n; ++i) order = drawn[i].node == nodes.address[i % n];
  bothPasses.Add(order, "player %d frame %d: %zu nodes walked", player, frame, drawn.size());
  // The checks below index the walk up to visit 25, so they cannot run on a walk of another length
  // or order.
  if (!order) return;

  // Pass 1 with the player's copies in the three source nodes, pass 2 and the rest stock.
  bool swaps = true;
  char detail[160] = "";
  for (int i = 0; i < 2 * n; ++i) {
    std::uint32_t expected = nodes.stockModel[i % n];
    // The bound i < n limits the copies to the first pass. A source node at index 5, for example,
    // must show the copy at visit 5 and its stock model again at visit 18. The detail text keeps
    // the first mismatch, which says more than the ones that follow from it.
    for (int part = 0; part < kParts && i < n; ++part)
      if (i == nodes.sourceOf[part] && record && PartOf(record, part))
        expected = sim::Word(PartOf(record, part)->copyNode->model);
    if (drawn[i].model != expected && swaps) {
      swaps = false;
      std::snprintf(detail, sizeof detail, "visit %d (%s) had model %#x, expected %#x", i,
                    CharacterNodes()[i % n].label, drawn[i].model, expected);
    }
  }
  swappedIn.Add(swaps, "player %d frame %d: %s", player, frame, detail);

  const auto& models = sim::State().drawnModels;
  // 26 nodes are walked but 13 models must be drawn, so the second pass may walk the hierarchy
  // without drawing any. The drawn models are compared with what the nodes held during the first
  // pass, which swappedIn has already judged.
  bool allDrawn = models.size() == static_cast<std::size_t>(n);
  for (int i = 0; allDrawn && i < n; ++i) allDrawn = models[i] == drawn[i].model;
  drawnModels.Add(allDrawn, "player %d frame %d: %zu models drawn", player, frame, models.size());

  bool back = *sim::At<std::uint32_t>(host_data::kNodeCallbackSlot) == 0 && sim::MatrixDepth() == 0;
  // Goes over the whole hierarchy and not just the three source nodes, so a stock model put back
  // into the wrong node is noticed as well.
  for (int i = 0; i < n; ++i) back = back && sim::Word(Node(nodes.address[i])->model) == nodes.stockModel[i];
  swappedBack.Add(back, "player %d frame %d: matrix level %d", player, frame, sim::MatrixDepth());

  const float* position = EntityOf(player)->position;
  if (record) {
    // The fixture places nodes by translation alone, so a world position is the entity's position
    // plus the offsets down from the root. A player at (10, 0, 0) and an anchor offset of (0, 5,
    // 1) would give (10, 5, 1).
    const Vec3 main = Plus(position, OffsetFromRoot("main_anchor"));
    const Vec3 chest = Plus(position, OffsetFromRoot("chest_anchor"));
    anchors.Add(Near(record->mainAnchor, main) && Near(record->chestAnchor, chest),
                "player %d frame %d: main (%g %g %g) expected (%g %g %g), chest (%g %g %g) expected (%g %g %g)",
                player, frame, record->mainAnchor[0], record->mainAnchor[1], record->mainAnchor[2], main[0], main[1],
                main[2], record->chestAnchor[0], record->chestAnchor[1], record->chestAnchor[2], chest[0], chest[1],
                chest[2]);
  }
  const std::uint8_t* h = sim::State().players[player].captureRecord;
  auto at = [&](std::size_t offset) { return reinterpret_cast<const float*>(h + offset); };
  capture.Add(Near(at(kCaptureLeftPosition), Plus(position, OffsetFromRoot("foot_l"))) &&
                  Near(at(kCaptureRightPosition), Plus(position, OffsetFromRoot("foot_r"))) &&
                  Near(at(kCaptureLeftDirection), {0, 0, 1}) && Near(at(kCaptureRightDirection), {0, 0, -1}),
              "player %d frame %d: left (%g %g %g), right (%g %g %g)", player, frame, at(kCaptureLeftPosition)[0],
              at(kCaptureLeftPosition)[1], at(kCaptureLeftPosition)[2], at(kCaptureRightPosition)[0],
              at(kCaptureRightPosition)[1], at(kCaptureRightPosition)[2]);

  // CallsTo reads the call log in call order, so comparing entry by entry with the labels tests
  // the order as well as the nodes. The first argument of a node draw is the node's address.
  const std::vector<sim::HostCall> nodeDraws = sim::CallsTo(0x789830);
  const char* const labels[] = {"attach_26", "attach_14", "attach_13"};
  bool attached = nodeDraws.size() == 3;
  for (std::size_t i = 0; attached && i < 3; ++i) attached = SamePosition(nodeDraws[i].args.at(0), NodeByLabel(labels[i]));
  attachments.Add(attached, "player %d frame %d: %zu node draws", player, frame, nodeDraws.size());
}

// Clears the logs, makes the call and checks it in one step, so the logs belong to exactly one
// display. The first use, during the warm-up, also learns the nodes, which has to happen before
// CheckDisplay can compare anything with them.
void CallDisplay(int player, int frame, const JiggleRecord* record) {
  ClearCallLogs();
  const sim::CallCheck c = sim::CallHost(host_code::kCharacterDisplay, sim::Word(CharacterTask(player)));
  displayCalls.Add(c.espKept && c.calleeSavedKept, "player %d frame %d: %s", player, frame, c.Describe().c_str());
  if (nodes.address[0] == 0) LearnNodes();
  CheckDisplay(player, frame, record);
}

// Runs the spawners first and then the living afterimages, so a new afterimage gets its first main
// call in the frame that made it. One made in frame 30 therefore runs in frames 30 to 35 and is
// gone in frame 36.
void RunAfterimages(const LoadedModule& module, int frame) {
  for (Spawner& s : spawners) {
    if (frame == s.frame) s.task = sim::MakeSpawnerTask(s.count);
    if (!s.task || s.deleted) continue;
    ClearCallLogs();
    // Taken after MakeSpawnerTask, so the growth of the list counts tasks made by this call and
    // not the spawner itself.
    const std::size_t before = sim::State().createdTasks.size();
    const sim::CallCheck c = sim::CallHost(host_code::kAfterimageSpawn, sim::Word(s.task));
    spawnerCalls.Add(c.espKept && c.calleeSavedKept, "frame %d: %s", frame, c.Describe().c_str());
    ++s.calls;
    s.deleted = Deleted(s.task);
    const std::size_t made = sim::State().createdTasks.size() - before;
    // With count 3, calls 1 to 3 must each make one task and keep the spawner, and call 4 must
    // make none and delete it. With count 0 the first call is already the last.
    const bool last = s.calls == s.count + 1;
    spawnerLife.Add(s.deleted == last && made == (last ? 0u : 1u), "spawner of count %d, call %d: %s, %zu made",
                    s.count, s.calls, s.deleted ? "deleted" : "kept", made);
    for (std::size_t i = before; i < sim::State().createdTasks.size() && afterimageCount < 16; ++i) {
      auto* task = sim::At<std::uint8_t>(sim::State().createdTasks[i]);
      afterimages[afterimageCount++] = Afterimage{task, 0, false};
      const auto* t = reinterpret_cast<const HostTask*>(task);
      const EntityData* player0 = EntityOf(0);
      // Has to be checked before the second loop below makes the first main call, which lowers the
      // fade. Player 0 has already taken this frame's step, so the exact comparison also shows
      // that the position is read at spawn time.
      afterimageStart.Add(std::memcmp(t->entity->position, player0->position, 12) == 0 &&
                              std::memcmp(t->entity->rotation, player0->rotation, 12) == 0 && t->entity->fade == 0.5f &&
                              module.Contains(sim::Word(reinterpret_cast<void*>(t->displayRoutine))) &&
                              module.Contains(sim::Word(reinterpret_cast<void*>(sim::TaskMainRoutine(task)))),
                          "frame %d: position (%g %g %g), fade %g", frame, t->entity->position[0],
                          t->entity->position[1], t->entity->position[2], t->entity->fade);
    }
  }
  for (int i = 0; i < afterimageCount; ++i) {
    Afterimage& a = afterimages[i];
    if (a.deleted) continue;
    ClearCallLogs();
    EntityData* entity = reinterpret_cast<HostTask*>(a.task)->entity;
    // Saved before the call because the call lowers it. The entity is read once more afterwards,
    // even on the sixth call, which deletes the task, so the simulated host has to leave a deleted
    // task's memory readable.
    const float fade = entity->fade;
    const sim::CallCheck c =
        sim::CallHost(sim::Word(reinterpret_cast<void*>(sim::TaskMainRoutine(a.task))), sim::Word(a.task));
    const std::vector<sim::HostCall> colours = sim::CallsTo(0x4128A0);
    // The first call starts at fade 0.5, draws with colour -0.5 and leaves 0.4; the sixth starts
    // near 0 and draws with about -1. The small tolerance is needed because 0.1 has no exact float
    // value and the error adds up.
    afterimageFade.Add(colours.size() == 1 && std::fabs(colours[0].FloatArg(0) - (fade - 1.0f)) <= 1e-6f &&
                           std::fabs(entity->fade - (fade - 0.1f)) <= 1e-6f,
                       "afterimage %d, main call %d: fade %g, colour %g, fade after %g", i, a.mainCalls + 1, fade,
                       colours.empty() ? 0.0f : colours[0].FloatArg(0), entity->fade);
    afterimageCalls.Add(c.espKept && c.calleeSavedKept, "frame %d: %s", frame, c.Describe().c_str());
    ++a.mainCalls;
    a.deleted = Deleted(a.task);
    afterimageLife.Add(a.deleted == (a.mainCalls == 6), "afterimage %d, main call %d: %s", i, a.mainCalls,
                       a.deleted ? "deleted" : "kept");
    const auto& drawn = sim::State().drawnNodes;
    bool stock = drawn.size() == static_cast<std::size_t>(kCharacterNodeCount);
    for (std::size_t k = 0; stock && k < drawn.size(); ++k) stock = drawn[k].model == nodes.stockModel[k];
    afterimageDraws.Add(stock, "afterimage %d, main call %d: %zu nodes walked", i, a.mainCalls, drawn.size());
  }
}

// ---- set-up checks -------------------------------------------------------------------------------

void CheckAnimationTables(const LoadedModule& module, std::uint32_t& characterTable) {
  for (int p = 0; p <= kWarmUpPlayer; ++p) {
    PlayerData* player = PlayerOf(p);
    player->animation = kAnimationDrawn;
    player->attachmentBits = 3;
    const sim::PatchSiteResult r = sim::RunAnimationTableSite(sim::Word(player));
    // The registers go in with known marker values, and EBP carries the player pointer. EAX is
    // left out because the patched code is free to use it.
    const bool kept = r.ebx == sim::kSiteEbx && r.ecx == sim::kSiteEcx && r.edx == sim::kSiteEdx &&
                      r.esi == sim::kSiteEsi && r.edi == sim::kSiteEdi && r.ebp == sim::Word(player) && r.espKept;
    Check(r.reachedResume && kept && module.Contains(sim::Word(player->animationTable)),
          "player %d: the host code at 0x49AB47 stores a table inside the DLL (%#x) into +0x140 and resumes at "
          "0x49AB51 with every register but EAX kept", p, sim::Word(player->animationTable));
    if (p == 0) characterTable = sim::Word(player->animationTable);
    else Check(sim::Word(player->animationTable) == characterTable, "player %d gets the same character table as player 0", p);
  }
  // The metal variant reads the other table, at the moment the host passes the patched code.
  auto* scratch = reinterpret_cast<PlayerData*>(sim::HostAlloc(sizeof(PlayerData)));
  *sim::At<std::uint8_t>(host_data::kMetalVariantFlag) = 1;
  // Uses a scratch player, so the real players keep the character table, and the flag is raised
  // for this one call only. If it stayed set, later passes through the patched code would pick the
  // metal table.
  const sim::PatchSiteResult metal = sim::RunAnimationTableSite(sim::Word(scratch));
  *sim::At<std::uint8_t>(host_data::kMetalVariantFlag) = 0;
  const std::uint32_t metalTable = sim::Word(scratch->animationTable);
  Check(metal.reachedResume && module.Contains(metalTable) && metalTable != characterTable,
        "with the metal flag set the patched code stores the other table (%#x)", metalTable);

  for (bool isMetal : {false, true}) {
    const auto* table = sim::At<AnimationTable>(isMetal ? metalTable : characterTable);
    const AnimationTableEntry& first = table->entries[0];
    const AnimationTableEntry& drawn = table->entries[kAnimationDrawn];
    const AnimationEntryValues v = Animation10Values(isMetal);
    const char* name = isMetal ? "metal" : "character";
    Check(first.action && first.action->node && first.action->motion && first.nodeCount == kFixtureMotionNodes,
          "%s table entry 0 has an action with a node and a motion of %d nodes (%d)", name, kFixtureMotionNodes,
          first.nodeCount);
    // The entry needs an action of its own while sharing entry 0's node, since both animations
    // belong to one hierarchy. The speeds are compared exactly because the fixture gives them as
    // the module stores them.
    Check(drawn.action && drawn.action != first.action && drawn.action->node == first.action->node &&
              drawn.property == v.property && drawn.nextAnimation == v.nextAnimation &&
              drawn.transitionSpeed == v.transitionSpeed && drawn.animationSpeed == v.animationSpeed,
          "%s table entry %d: its own action on the same node, property %d, next %d, speeds %g and %g (found %d, "
          "%d, %g, %g)", name, kAnimationDrawn, v.property, v.nextAnimation, v.transitionSpeed, v.animationSpeed,
          drawn.property, drawn.nextAnimation, drawn.transitionSpeed, drawn.animationSpeed);
    // Entries 5 and 146 serve as samples. Comparing the raw bytes includes the action pointer, so
    // they must refer to entry 0's own action and not to an equal one.
    Check(std::memcmp(&table->entries[5], &first, sizeof first) == 0 &&
              std::memcmp(&table->entries[146], &first, sizeof first) == 0,
          "%s table entries without a section are copies of entry 0", name);
  }
}

// Right after the set-up call: the instances as the hook made them.
void CheckSetUp(const LoadedModule& module, int player, const std::uint8_t* task, PlayerRun* run) {
  const auto* t = reinterpret_cast<const HostTask*>(task);
  const auto* record = static_cast<const JiggleRecord*>(t->extra);
  Check(t->entity->state == 1 && module.Contains(sim::Word(reinterpret_cast<void*>(t->deleteRoutine))),
        "player %d: the set-up marks the task set up and installs a delete routine of the DLL", player);
  const float* position = EntityOf(player)->position;
  Check(std::memcmp(record->mainPrevious, position, 12) == 0 && std::memcmp(record->chestPrevious, position, 12) == 0,
        "player %d: both previous anchors start at the player's position", player);
  for (int part = 0; part < kParts; ++part) {
    const JiggleInstance* j = PartOf(record, part);
    if (!Check(j != nullptr, "player %d: the %s jiggle instance exists", player, kPartNames[part])) continue;
    const FixtureNode& source = NodeByLabel(kSourceLabels[part]);
    Check(j->type == kPartTypes[part] && j->amplitude == 0.4f && j->parameter == kPartParameters[part] &&
              j->vertexCount == static_cast<std::int16_t>(Positions(ModelOf(j->sourceNode)->vertexChunks,
                                                                    std::vector<Vec3>(kMaxVertices).data())),
          "player %d: %s instance of type %d, amplitude 0.4, parameter %d (found %d, %g, %d)", player, kPartNames[part],
          kPartTypes[part], kPartParameters[part], j->type, j->amplitude, j->parameter);
    Check(SamePosition(sim::Word(j->sourceNode), source) && j->copyNode && j->copyNode != j->sourceNode &&
              j->copyNode->model != j->sourceNode->model,
          "player %d: the %s instance copies node \"%s\" into a node and model of its own", player, kPartNames[part],
          source.label);
    // The source list holds what the file holds, and the copy starts as its byte-for-byte twin.
    const std::uint32_t* list = ModelOf(j->sourceNode)->vertexChunks;
    Vec3 positions[kMaxVertices];
    const int n = Positions(list, positions);
    std::vector<Vec3> expected;
    // Joins the positions of the file's chunks in list order, the same flat order in which
    // Positions returns them.
    for (const FixtureChunk& c : ListChunks(kPartLists[part])) expected.insert(expected.end(), c.positions.begin(), c.positions.end());
    bool same = n == static_cast<int>(expected.size());
    for (int i = 0; same && i < n; ++i) same = positions[i] == expected[i];
    const std::size_t length = ListLength(list);
    Check(same && length > 0 && length <= kMaxListBytes, "player %d: the %s source list holds the file's %zu vertices",
          player, kPartNames[part], expected.size());
    const std::uint32_t* copy = ModelOf(j->copyNode)->vertexChunks;
    Check(copy != list && length > 0 && std::memcmp(copy, list, length) == 0,
          "player %d: the %s copy's vertex list starts equal to the source's (%zu bytes)", player, kPartNames[part],
          length);
    if (run && length <= kMaxListBytes) {
      std::memcpy(run->sourceBytes[part], list, length);
      run->sourceLength[part] = length;
      run->copyModel[part] = sim::Word(j->copyNode->model);
    }
  }
}

// The delete routine is installed by the set-up, so the task must have had at least one jiggle
// call. The record is read again after the routine returns: the routine frees the instances and
// clears their fields but must leave the record in place.
void DeleteJiggleTask(std::uint8_t* task, int player) {
  const auto* t = reinterpret_cast<const HostTask*>(task);
  const auto* record = static_cast<const JiggleRecord*>(t->extra);
  const sim::CallCheck c = sim::CallHost(sim::Word(reinterpret_cast<void*>(t->deleteRoutine)), sim::Word(task));
  Check(c.espKept && c.calleeSavedKept, "player %d: the delete routine keeps ESP and the callee-saved registers (%s)",
        player, c.Describe().c_str());
  Check(!record->mainJiggle && !record->chestJiggle && !record->chestInnerJiggle,
        "player %d: after the delete the record's instance fields are null", player);
}

// ---- what the jiggle did over the frames ---------------------------------------------------------------

float Largest(const float* values, int from, int to) {
  // Covers the frames from from up to but not including to, and gives 0 for an empty range.
  float m = 0;
  for (int f = from; f < to; ++f) m = std::fmax(m, values[f]);
  return m;
}

void CheckJiggleHistory(int player, const PlayerRun& run) {
  for (int part = 0; part < kParts; ++part) {
    const char* name = kPartNames[part];
    const float* d = run.deformation[part];
    const float* a = run.amplitude[part];
    // A step made in frame f reaches the anchors in that frame's display, which comes after the
    // jiggle call, so the jiggle call first sees it in frame f + 1. The first step is in frame 1,
    // hence the start at frame 2; the + 1 on the later bounds has the same reason.
    Check(Largest(d, 2, kStillFrom) > 1e-3f, "player %d: while moving the %s copy leaves its rest pose (by %g)",
          player, name, Largest(d, 2, kStillFrom));
    bool decays = true;
    // The recorded amplitudes are absolute values, so a change of sign does not look like growth.
    // Equal neighbours are allowed because a settled part stays at 0; the strict comparison of
    // frame 279 with frame 120 then demands a real drop.
    for (int f = kStillFrom + 1; f < kMoveAgainFrom; ++f) decays = decays && a[f] <= a[f - 1];
    Check(decays && a[kMoveAgainFrom - 1] < a[kStillFrom],
          "player %d: standing still, the %s amplitude only decays (%g to %g)", player, name, a[kStillFrom],
          a[kMoveAgainFrom - 1]);
    Check(Largest(a, kMoveAgainFrom + 1, kFrames) > a[kMoveAgainFrom - 1] &&
              Largest(d, kMoveAgainFrom + 1, kFrames) > 1e-3f,
          "player %d: moving again excites the %s part (amplitude up to %g, deformation up to %g)", player, name,
          Largest(a, kMoveAgainFrom + 1, kFrames), Largest(d, kMoveAgainFrom + 1, kFrames));
  }
  // The chest parts settle completely; their copies are then the rest pose exactly.
  for (int part : {kChest, kChestInner})
    Check(run.amplitude[part][kMoveAgainFrom - 1] == 0 && run.deformation[part][kMoveAgainFrom - 1] == 0,
          "player %d: after standing still the %s copy is back at rest (amplitude %g, deformation %g)", player,
          kPartNames[part], run.amplitude[part][kMoveAgainFrom - 1], run.deformation[part][kMoveAgainFrom - 1]);
  for (int part = 0; part < kParts; ++part) {
    const JiggleInstance* j = PartOf(run.record, part);
    Check(j && std::memcmp(ModelOf(j->sourceNode)->vertexChunks, run.sourceBytes[part], run.sourceLength[part]) == 0,
          "player %d: the %s source list is unchanged after %d frames", player, kPartNames[part], kFrames);
  }
  bool distinct = true;
  // 1 - player names the other player only while there are exactly two, so this line has to change
  // if kPlayers does.
  for (int part = 0; part < kParts; ++part) distinct = distinct && run.copyModel[part] != runs[1 - player].copyModel[part];
  Check(distinct, "player %d has jiggle copies of its own", player);
}

// Takes player 2 through set-up, displays, a spawner and its afterimage, then deletes the jiggle
// task. Its first display also fills the node map. The spawner of count 1 ends in frame 1 and its
// afterimage in frame 5, so eight frames see both out.
void WarmUp(const LoadedModule& module) {
  SetStage("warm-up with player 2");
  std::uint8_t* task = sim::MakeJiggleTask(kWarmUpPlayer);
  const auto* record = static_cast<const JiggleRecord*>(reinterpret_cast<HostTask*>(task)->extra);
  CallJiggle(task, kWarmUpPlayer, 0);
  CheckSetUp(module, kWarmUpPlayer, task, nullptr);
  std::uint8_t* spawner = sim::MakeSpawnerTask(1);
  for (int frame = 0; frame < 8; ++frame) {
    if (frame > 0) CallJiggle(task, kWarmUpPlayer, frame);
    EntityOf(kWarmUpPlayer)->position[0] += 1.0f;
    CallDisplay(kWarmUpPlayer, frame, record);
    if (!Deleted(spawner)) sim::CallHost(host_code::kAfterimageSpawn, sim::Word(spawner));
    // Goes by index because a call may add to createdTasks, and growth would invalidate iterators.
    for (std::size_t i = 0; i < sim::State().createdTasks.size(); ++i) {
      auto* created = sim::At<std::uint8_t>(sim::State().createdTasks[i]);
      if (!Deleted(created)) sim::CallHost(sim::Word(reinterpret_cast<void*>(sim::TaskMainRoutine(created))), sim::Word(created));
    }
  }
  Check(nodes.address[0] != 0 && Deleted(spawner), "the warm-up drew the character and ran its spawner to the end");
  DeleteJiggleTask(task, kWarmUpPlayer);
}

// The heap measure must see an allocation of a known size, or its result says nothing.
bool CalibrateHeapMeasure() {
  const std::size_t before = CrtHeapBytesInUse();
  // 24 + 52 + 1000 = 1076 bytes. The volatile pointers keep the compiler from dropping allocations
  // whose contents are never used.
  void* volatile blocks[3] = {std::malloc(24), std::malloc(52), std::malloc(1000)};
  const std::size_t during = CrtHeapBytesInUse();
  for (void* b : blocks) std::free(b);
  const std::size_t after = CrtHeapBytesInUse();
  return Check(during - before == 1076 && after == before,
               "the heap measure sees a test allocation of 1076 bytes exactly (%zd) and its release (%zd)",
               static_cast<std::ptrdiff_t>(during - before), static_cast<std::ptrdiff_t>(after - before));
}

}  // namespace

// The steps build on each other: the patches must be in place before host code is called, the
// tables before a display, and the warm-up before the heap is measured. A failure in the early
// steps ends the stage, since everything after them would call into the module.
void RunFrames(const std::string& dllPath) {
  SetStage("end to end: Init on the complete fixture");
  if (!sim::Reset()) {
    Check(false, "the host range is mapped");
    return;
  }
  writers::TempFolder mod("kel-wine-");
  ModOptions options;
  options.config = "EnableChestJiggle=true\r\n";
  WriteModFolder(mod, options);
  LoadedModule module;
  if (!LoadModule(dllPath, module)) return;
  CallInit(module, mod.ModFolder(), sim::MakeLoader(6));
  Check(sim::State().debugLines.empty() && sim::State().redirections.empty(),
        "the default outfit and character print nothing and redirect nothing (%zu lines, %zu redirections)",
        sim::State().debugLines.size(), sim::State().redirections.size());
  HookAddresses hooks;
  if (!CheckPatches(module, hooks)) {
    Check(false, "the frames need the seven patches; stopping this stage");
    UnloadModule(module);
    return;
  }
  std::uint32_t characterTable = 0;
  CheckAnimationTables(module, characterTable);

  WarmUp(module);
  const auto* table = sim::At<AnimationTable>(characterTable);
  // The first node walked is the root, so its learned address must be the node of the action that
  // the player's animation selects.
  Check(table->entries[kAnimationDrawn].action && nodes.address[0] == sim::Word(table->entries[kAnimationDrawn].action->node),
        "the display draws the hierarchy of the table's action for the player's animation");
  const bool heapMeasured = CalibrateHeapMeasure();

  SetStage("end to end: frames");
  ReleaseSimLogs();
  // The logs are released just before this and before the two later readings, so the three differ
  // by what the module holds and not by how much was logged.
  const std::size_t heapBefore = CrtHeapBytesInUse();
  for (int p = 0; p < kPlayers; ++p) {
    runs[p].jiggleTask = sim::MakeJiggleTask(static_cast<std::int8_t>(p));
    runs[p].record = static_cast<JiggleRecord*>(reinterpret_cast<HostTask*>(runs[p].jiggleTask)->extra);
    EntityOf(p)->position[0] = 10.0f * static_cast<float>(p + 1);
  }
  // Both players run interleaved within a frame, so state leaking from one to the other would show
  // in the swap and anchor checks. The pose is measured between the jiggle call and the display,
  // right after it was computed.
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int p = 0; p < kPlayers; ++p) {
      PlayerRun& run = runs[p];
      Move(p, frame);
      PlayerOf(p)->frame = 0.5f * static_cast<float>(frame);
      CallJiggle(run.jiggleTask, p, frame);
      if (frame == 0) CheckSetUp(module, p, run.jiggleTask, &run);
      for (int part = 0; part < kParts; ++part) {
        const JiggleInstance* j = PartOf(run.record, part);
        run.deformation[part][frame] = j ? Deformation(j) : 0.0f;
        run.amplitude[part][frame] = j ? std::fabs(j->amplitude) : 0.0f;
      }
      CallDisplay(p, frame, run.record);
    }
    RunAfterimages(module, frame);
  }
  // Has to come before the tasks are deleted, because it still follows the instances to their
  // source lists.
  for (int p = 0; p < kPlayers; ++p) CheckJiggleHistory(p, runs[p]);
  // The instances' copies are on the heap while the tasks live: at least the copied nodes, models
  // and vertex lists.
  ReleaseSimLogs();
  const std::size_t heapDuring = CrtHeapBytesInUse();
  // A lower bound: for each of the six copies its vertex list, one node and one model. The
  // instances themselves and other bookkeeping may add to it, so the check asks for at least this
  // much.
  std::size_t copied = 0;
  for (const PlayerRun& run : runs)
    for (std::size_t length : run.sourceLength) copied += length + sizeof(ModelNode) + sizeof(ChunkModel);
  if (heapMeasured)
    Check(heapDuring >= heapBefore + copied, "while the jiggle tasks live the heap holds their copies (%zd more bytes, "
          "at least %zu expected)", static_cast<std::ptrdiff_t>(heapDuring - heapBefore), copied);
  for (int p = 0; p < kPlayers; ++p) DeleteJiggleTask(runs[p].jiggleTask, p);
  ReleaseSimLogs();
  const std::size_t heapAfter = CrtHeapBytesInUse();
  if (heapMeasured)
    Check(heapAfter == heapBefore, "the run-time heap holds as many bytes after the jiggle tasks' deletion as before "
                                   "their set-up (%zu before, %zu after)", heapBefore, heapAfter);

  // Without a jiggle record the display draws the stock models and leaves the anchors alone.
  const float mainAnchor = runs[0].record->mainAnchor[0];
  // Moving the player by 5 makes a stray anchor write visible; without the step it could store the
  // value that is already there.
  EntityOf(0)->position[0] += 5.0f;
  CallDisplay(0, kFrames, nullptr);
  Check(runs[0].record->mainAnchor[0] == mainAnchor, "after the delete the display no longer writes player 0's anchors");

  // Reported after the final display without a jiggle record, so that call counts towards the
  // display properties too.
  for (const Repeated* r : {&jiggleCalls, &displayCalls, &spawnerCalls, &afterimageCalls, &bothPasses, &swappedIn,
                            &drawnModels, &swappedBack, &anchors, &capture, &attachments, &spawnerLife,
                            &afterimageStart, &afterimageDraws, &afterimageLife, &afterimageFade})
    r->Report();
  int afterimagesDone = 0;
  for (int i = 0; i < afterimageCount; ++i) afterimagesDone += afterimages[i].deleted;
  Check(afterimageCount == 5 && afterimagesDone == 5, "the spawners made 5 afterimages, all deleted (%d made, %d deleted)",
        afterimageCount, afterimagesDone);
  UnloadModule(module);
}

}  // namespace wine_test
