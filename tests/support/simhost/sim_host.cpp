#include "simhost/sim_host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "assets/scene_records.h"
#include "host/host.h"
#include "host/jiggle_record.h"
#include "host/player_records.h"
#include "host/task_records.h"

#define SIM_CDECL __attribute__((cdecl))
#define SIM_FASTCALL __attribute__((fastcall))

namespace sim {

const void* DrawMotionStandIn();

namespace {

// Areas of the host range that only the simulated host uses (no host address of the module is there).
constexpr std::uint32_t kAllocBegin = 0x3D20000;
// The arena ends where the matrix stack begins. The stack takes 256 levels of 64 bytes, up to
// 0x3DF4000.
constexpr std::uint32_t kAllocEnd = 0x3DF0000;
constexpr std::uint32_t kMatrixStack = 0x3DF0000;
constexpr int kMatrixLevels = 256;
constexpr std::uint32_t kRefreshRecords = 0x3C60000;
constexpr std::uint32_t kMainRoutineOffset = 0x10;  // where the simulated host keeps a task's main routine

std::uint32_t allocNext = kAllocBegin;
// Index of the current level. Each change must be followed by PointCurrent, or the host's matrix
// pointer would still name the old level.
int matrixDepth = 0;

HostState& TheState() {
  static HostState state;
  return state;
}

// Does nothing while recordCalls is off, so the callers below need no test of their own.
void Record(std::uint32_t address, std::initializer_list<std::uint32_t> args) {
  if (!TheState().recordCalls) return;
  TheState().calls.push_back(HostCall{address, std::vector<std::uint32_t>(args)});
}

// Each level is sixteen floats, so level 1 is at 0x3DF0040.
float* Level(int depth) { return At<float>(kMatrixStack + 64u * static_cast<std::uint32_t>(depth)); }
void PointCurrent() { *At<std::uint32_t>(host_data::kCurrentMatrixPointer) = Word(Level(matrixDepth)); }
// Null stands for the current matrix in the host's matrix operations.
float* OrCurrent(void* matrix) { return matrix ? static_cast<float*>(matrix) : CurrentMatrix(); }

// Row-vector convention: p' = p * M, translation in elements 12 to 14. Local transforms premultiply.
void Premultiply(float* m, const float* t) {
  // The product is built in a temporary, because each row of the result still needs the old values
  // of m.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += t[i * 4 + k] * m[k * 4 + j];
      r[i * 4 + j] = sum;
    }
  std::memcpy(m, r, sizeof r);
}

// The two other axes are taken in cyclic order: axis 2 gives a = 0 and b = 1. There an angle of
// 16384 turns the point (1, 0, 0) into (0, 1, 0), apart from rounding.
void Rotation(float* t, int axis, std::int32_t angle) {
  SetIdentity(t);
  const double radians = static_cast<double>(angle & 0xFFFF) * (2.0 * 3.14159265358979323846 / 65536.0);
  const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  t[a * 4 + a] = c;
  t[a * 4 + b] = s;
  t[b * 4 + a] = -s;
  t[b * 4 + b] = c;
}

void Transform(const float* m, const float* p, float* out, bool withTranslation) {
  // Writing through a temporary lets the input and the output be the same array.
  float r[3];
  for (int j = 0; j < 3; ++j)
    r[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + (withTranslation ? m[12 + j] : 0.0f);
  std::memcpy(out, r, sizeof r);
}

// ---- stand-ins --------------------------------------------------------------------------------

int SIM_CDECL DebugPrint(const char* format, ...) {
  // Longer output is cut to 1023 characters; the finished text is kept, not the format and its
  // arguments.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  TheState().debugLines.emplace_back(text);
  Record(0x401000, {Word(format)});
  return 0;
}

void* SIM_CDECL CreateTask(std::int32_t a, std::int32_t b, host::TaskRoutine main) {
  // Recorded before the failure switch is tested, so a refused creation still shows up in the log.
  Record(0x40B860, {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), Word(reinterpret_cast<void*>(main))});
  if (TheState().createTaskFails) return nullptr;
  std::uint8_t* task = HostAlloc(sizeof(HostTask));
  auto* t = reinterpret_cast<HostTask*>(task);
  t->entity = reinterpret_cast<EntityData*>(HostAlloc(0x40));
  // The routine is stored here for TaskMainRoutine to read back. The simulated host does not run
  // it by itself.
  std::memcpy(task + kMainRoutineOffset, &main, 4);
  TheState().createdTasks.push_back(Word(task));
  return task;
}
// Deletion is just noted. The task's memory stays readable until the next Reset, so a test can
// still inspect it.
void SIM_CDECL DeleteTask(void* task) {
  Record(0x40B6C0, {Word(task)});
  TheState().deletedTasks.push_back(Word(task));
}
void* SIM_CDECL GetCharacterTask(std::int32_t player) {
  Record(0x441AC0, {static_cast<std::uint32_t>(player)});
  // An index outside 0 to 7 gets null, as does any index while the lookup failure switch is on.
  if (TheState().playerLookupsFail || player < 0 || player > 7) return nullptr;
  return TheState().players[player].characterTask;
}
void* SIM_CDECL GetPlayerData(std::int32_t player) {
  Record(0x441B00, {static_cast<std::uint32_t>(player)});
  if (TheState().playerLookupsFail || player < 0 || player > 7) return nullptr;
  return TheState().players[player].playerData;
}

void SIM_CDECL PushMatrix(void* matrix) {
  Record(0x7850F0, {Word(matrix)});
  const float* from = matrix ? static_cast<float*>(matrix) : CurrentMatrix();
  // Level 255 is the last one. A push beyond it is logged but leaves the stack alone.
  if (matrixDepth + 1 >= kMatrixLevels) return;
  // The source may be a matrix that overlaps the next level, hence memmove.
  std::memmove(Level(matrixDepth + 1), from, 64);
  ++matrixDepth;
  PointCurrent();
}
void SIM_CDECL PopMatrix(std::int32_t levels) {
  Record(0x785140, {static_cast<std::uint32_t>(levels)});
  matrixDepth -= levels;
  // Popping more levels than were pushed stops at level 0.
  if (matrixDepth < 0) matrixDepth = 0;
  PointCurrent();
}
void SIM_CDECL TranslateByVector(void* matrix, const float* v) {
  // The values are logged beside the pointer, because the caller's vector may have changed by the
  // time a test looks.
  Record(0x785070, {Word(matrix), Word(v), Bits(v[0]), Bits(v[1]), Bits(v[2])});
  float t[16];
  SetIdentity(t);
  t[12] = v[0], t[13] = v[1], t[14] = v[2];
  Premultiply(OrCurrent(matrix), t);
}
void SIM_CDECL Translate(void* matrix, float x, float y, float z) {
  Record(0x784BE0, {Word(matrix), Bits(x), Bits(y), Bits(z)});
  const float v[3] = {x, y, z};
  float t[16];
  SetIdentity(t);
  t[12] = v[0], t[13] = v[1], t[14] = v[2];
  Premultiply(OrCurrent(matrix), t);
}
// The address parameter just labels the log entry; the axis parameter chooses the rotation.
// InstallStandIns must give the same address in both places.
template <std::uint32_t A, int Axis>
void SIM_CDECL Rotate(void* matrix, std::int32_t angle) {
  Record(A, {Word(matrix), static_cast<std::uint32_t>(angle)});
  float t[16];
  Rotation(t, Axis, angle);
  Premultiply(OrCurrent(matrix), t);
}
void SIM_CDECL Scale(void* matrix, const float* s) {
  Record(0x788A50, {Word(matrix), Word(s), Bits(s[0]), Bits(s[1]), Bits(s[2])});
  float t[16];
  SetIdentity(t);
  t[0] = s[0], t[5] = s[1], t[10] = s[2];
  Premultiply(OrCurrent(matrix), t);
}
// Sets target to matrix times target, so the given matrix acts on a point before the old target
// does.
void SIM_CDECL MultiplyMatrix(void* target, const void* matrix) {
  Record(0x788AD0, {Word(target), Word(matrix)});
  float copy[16];
  std::memcpy(copy, matrix, 64);
  Premultiply(OrCurrent(target), copy);
}
// Null does not mean the current matrix here; callers pass CurrentMatrix() themselves.
void SIM_CDECL TransformPoint(const void* matrix, const float* p, float* out) {
  Record(0x781670, {Word(matrix), Word(p), Word(out), Bits(p[0]), Bits(p[1]), Bits(p[2])});
  Transform(static_cast<const float*>(matrix), p, out, true);
}
void SIM_CDECL TransformVector(const void* matrix, const float* v, float* out) {
  Record(0x784D60, {Word(matrix), Word(v), Word(out), Bits(v[0]), Bits(v[1]), Bits(v[2])});
  Transform(static_cast<const float*>(matrix), v, out, false);
}

// The host's motion draw: walks the action's hierarchy, node callback first, then the node's model.
struct DrawRecord {
  // The callback gets the address of this record on the stack, so it is valid for the duration of
  // the call.
  std::uint32_t model;
  std::uint32_t node;
};

// Walks depth first with an explicit stack, so a deep hierarchy does not use up the call stack.
// For a node A with child B and sibling C the order is A, B, C, and A's matrix is popped before C
// starts.
void WalkNodes(ModelNode* first, host::Callback perModel) {
  struct Pending {
    ModelNode* node;
    bool pop;
  };
  std::vector<Pending> stack{{first, false}};
  std::size_t visited = 0;
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    if (p.pop) {
      matrixDepth = matrixDepth > 0 ? matrixDepth - 1 : 0;
      PointCurrent();
      continue;
    }
    // The visit limit makes a hierarchy that loops back on itself come to an end. Pending pops are
    // still carried out, so the depth unwinds.
    if (!p.node || ++visited > 100000) continue;
    ModelNode* node = p.node;
    if (matrixDepth + 1 < kMatrixLevels) {
      std::memmove(Level(matrixDepth + 1), Level(matrixDepth), 64);
      ++matrixDepth;
      PointCurrent();
    }
    float t[16];
    SetIdentity(t);
    // Just the node's position is applied; rotation, scale and the motion's frame do not affect
    // the walk.
    t[12] = node->position[0], t[13] = node->position[1], t[14] = node->position[2];
    Premultiply(CurrentMatrix(), t);
    // The slot is read again for each node, so a callback installed or removed during the walk
    // takes effect at the next node. It runs after the node's matrix is in place.
    auto callback = *At<host::Callback>(host_data::kNodeCallbackSlot);
    if (callback) callback(node);
    // The model is read after the callback, so a model swapped in by the callback is the one
    // logged and drawn.
    if (TheState().recordCalls) TheState().drawnNodes.push_back(DrawnNode{Word(node), Word(node->model)});
    if (node->model && perModel) {
      DrawRecord record{Word(node->model), Word(node)};
      perModel(&record);
    }
    // Pushed in reverse: the child comes off first, then the pop, then the sibling, which
    // therefore starts from the parent's matrix.
    stack.push_back({node->sibling, false});
    stack.push_back({nullptr, true});
    stack.push_back({node->child, false});
  }
}

}  // namespace
}  // namespace sim

// The separate declaration carries the assembler name, which a function definition cannot have.
// The assembly entry calls this routine by that name.
extern "C" void kel_draw_motion_record(const void* action, float frame, std::uint32_t flag, std::uint32_t zero,
                                       host::Callback perModel) asm("kel_draw_motion_record") __attribute__((cdecl));
extern "C" void kel_draw_motion_record(const void* action, float frame, std::uint32_t flag, std::uint32_t zero,
                                       host::Callback perModel) {
  using namespace sim;
  Record(host::Address{0x4053D0}, {Word(action), Bits(frame), flag, zero, Word(reinterpret_cast<void*>(perModel))});
  const auto* a = static_cast<const ActionData*>(action);
  // A null action or an action without a node is logged but draws nothing.
  if (a && a->node) WalkNodes(a->node, perModel);
}

namespace sim {
namespace {

// Hands the node straight to the callback, without touching the matrix stack or visiting children.
void SIM_CDECL DrawNodeThrough(host::Callback perModel, void* node, std::int32_t a, std::int32_t b) {
  Record(0x404840, {Word(reinterpret_cast<void*>(perModel)), Word(node), static_cast<std::uint32_t>(a),
                    static_cast<std::uint32_t>(b)});
  if (perModel) perModel(node);
}
void SIM_CDECL DrawNode(void* node) { Record(0x789830, {Word(node)}); }
std::uint32_t SIM_CDECL DrawModel(std::uint32_t first, std::uint32_t second) {
  Record(0x7917F0, {first, second});
  // Keeps the first argument in a list of its own, so tests can check which models were drawn
  // without searching the call log.
  if (TheState().recordCalls) TheState().drawnModels.push_back(first);
  return 0;
}
void SIM_CDECL BeginModelDraw(void* m) { Record(0x78A010, {Word(m)}); }
// Putting the address in the template gives each host routine its own function, so one body can
// log many addresses.
template <std::uint32_t A>
void SIM_CDECL NoArgs() {
  Record(A, {});
}
template <std::uint32_t A>
void SIM_CDECL OneArg(std::uint32_t x) {
  Record(A, {x});
}
template <std::uint32_t A>
void SIM_CDECL TwoArgs(std::uint32_t x, std::uint32_t y) {
  Record(A, {x, y});
}
void SIM_CDECL RefreshCharacter(void* e, void* link, void* p) { Record(0x43FA90, {Word(e), Word(link), Word(p)}); }
void SIM_CDECL SetColor(float a, float b, float c, float d) { Record(0x4128A0, {Bits(a), Bits(b), Bits(c), Bits(d)}); }
// The answer comes from the state, not from the position, so a test chooses either outcome
// directly.
std::uint8_t SIM_CDECL IsVisible(const float* position, float radius) {
  Record(0x403330, {Word(position), Bits(radius)});
  return TheState().visibleResult;
}
std::uint8_t SIM_CDECL IsPaused() {
  Record(0x414D70, {});
  return TheState().pausedResult;
}

float SIM_FASTCALL Sin(std::int32_t angle) {
  // These calls need both recordMath and recordCalls, as Record tests the second.
  if (TheState().recordMath) Record(0x788290, {static_cast<std::uint32_t>(angle)});
  if (TheState().sinOverride) return TheState().sinOverride(angle);
  // The mask reduces the angle to one turn: -16384 becomes 49152, three quarters of a turn, with
  // sine -1.
  return static_cast<float>(std::sin((angle & 0xFFFF) * (2.0 * 3.14159265358979323846 / 65536.0)));
}
float SIM_FASTCALL Cos(std::int32_t angle) {
  if (TheState().recordMath) Record(0x7883C0, {static_cast<std::uint32_t>(angle)});
  if (TheState().cosOverride) return TheState().cosOverride(angle);
  return static_cast<float>(std::cos((angle & 0xFFFF) * (2.0 * 3.14159265358979323846 / 65536.0)));
}
float SIM_FASTCALL VectorLength(const float* v) {
  if (TheState().recordMath) Record(0x787CC0, {Bits(v[0]), Bits(v[1]), Bits(v[2])});
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Reached through the loader's service table rather than a host address, and stored even while
// recordCalls is off.
void SIM_CDECL Redirect(const char* source, const char* replacement) {
  TheState().redirections.push_back(Redirection{source, replacement});
}

void InstallStandIns() {
  struct Entry {
    std::uint32_t address;
    const void* target;
  };
  // The routine at 0x4053D0 takes its action in EAX, so its entry is the assembly stub. The others
  // are ordinary functions whose calling convention must match what the module uses for that
  // address.
  const Entry entries[] = {
      {0x401000, reinterpret_cast<const void*>(&DebugPrint)},
      {0x40B860, reinterpret_cast<const void*>(&CreateTask)},
      {0x40B6C0, reinterpret_cast<const void*>(&DeleteTask)},
      {0x441AC0, reinterpret_cast<const void*>(&GetCharacterTask)},
      {0x441B00, reinterpret_cast<const void*>(&GetPlayerData)},
      {0x7850F0, reinterpret_cast<const void*>(&PushMatrix)},
      {0x785140, reinterpret_cast<const void*>(&PopMatrix)},
      {0x785070, reinterpret_cast<const void*>(&TranslateByVector)},
      {0x784BE0, reinterpret_cast<const void*>(&Translate)},
      {0x784E20, reinterpret_cast<const void*>(&Rotate<0x784E20, 1>)},
      {0x784EE0, reinterpret_cast<const void*>(&Rotate<0x784EE0, 0>)},
      {0x784FB0, reinterpret_cast<const void*>(&Rotate<0x784FB0, 2>)},
      {0x788A50, reinterpret_cast<const void*>(&Scale)},
      {0x788AD0, reinterpret_cast<const void*>(&MultiplyMatrix)},
      {0x781670, reinterpret_cast<const void*>(&TransformPoint)},
      {0x784D60, reinterpret_cast<const void*>(&TransformVector)},
      {0x4053D0, DrawMotionStandIn()},
      {0x404840, reinterpret_cast<const void*>(&DrawNodeThrough)},
      {0x789830, reinterpret_cast<const void*>(&DrawNode)},
      {0x7917F0, reinterpret_cast<const void*>(&DrawModel)},
      {0x78A010, reinterpret_cast<const void*>(&BeginModelDraw)},
      {0x78A0C0, reinterpret_cast<const void*>(&NoArgs<0x78A0C0>)},
      {0x791A50, reinterpret_cast<const void*>(&NoArgs<0x791A50>)},
      {0x791AB0, reinterpret_cast<const void*>(&NoArgs<0x791AB0>)},
      {0x4187D0, reinterpret_cast<const void*>(&OneArg<0x4187D0>)},
      {0x401420, reinterpret_cast<const void*>(&NoArgs<0x401420>)},
      {0x403070, reinterpret_cast<const void*>(&OneArg<0x403070>)},
      {0x4030D0, reinterpret_cast<const void*>(&TwoArgs<0x4030D0>)},
      {0x403330, reinterpret_cast<const void*>(&IsVisible)},
      {0x412420, reinterpret_cast<const void*>(&OneArg<0x412420>)},
      {0x4128A0, reinterpret_cast<const void*>(&SetColor)},
      {0x4128F0, reinterpret_cast<const void*>(&NoArgs<0x4128F0>)},
      {0x414D70, reinterpret_cast<const void*>(&IsPaused)},
      {0x439520, reinterpret_cast<const void*>(&NoArgs<0x439520>)},
      {0x439540, reinterpret_cast<const void*>(&NoArgs<0x439540>)},
      {0x439560, reinterpret_cast<const void*>(&TwoArgs<0x439560>)},
      {0x4395C0, reinterpret_cast<const void*>(&NoArgs<0x4395C0>)},
      {0x4395D0, reinterpret_cast<const void*>(&NoArgs<0x4395D0>)},
      {0x4395E0, reinterpret_cast<const void*>(&OneArg<0x4395E0>)},
      {0x43FA90, reinterpret_cast<const void*>(&RefreshCharacter)},
      {0x49F0B0, reinterpret_cast<const void*>(&TwoArgs<0x49F0B0>)},
      {0x77ED00, reinterpret_cast<const void*>(&OneArg<0x77ED00>)},
      {0x788290, reinterpret_cast<const void*>(&Sin)},
      {0x7883C0, reinterpret_cast<const void*>(&Cos)},
      {0x787CC0, reinterpret_cast<const void*>(&VectorLength)},
  };
  for (const Entry& e : entries) WriteJump(e.address, e.target);
}

// Must run after ClearHostData, which would wipe the per-player tables filled at the end of the
// loop, and after the arena is rewound.
void BuildPlayers() {
  HostState& s = TheState();
  for (int p = 0; p < 8; ++p) {
    FakePlayer& f = s.players[p];
    f.characterTask = HostAlloc(sizeof(HostTask));
    f.entity = HostAlloc(0x40);
    f.link = HostAlloc(sizeof(CharacterPlayerLink));
    f.playerData = HostAlloc(sizeof(PlayerData));
    f.captureRecord = HostAlloc(0x1B0);
    f.flagsRecord = HostAlloc(0x10);
    f.refreshTarget = HostAlloc(0x120);
    auto* task = reinterpret_cast<HostTask*>(f.characterTask);
    auto* entity = reinterpret_cast<EntityData*>(f.entity);
    task->entity = entity;
    task->extra = f.link;
    entity->playerIndex = static_cast<std::int8_t>(p);
    // 0x8000 is half a turn, so a test that expects an unturned character must set this itself.
    entity->rotation[1] = 0x8000;
    // The records behind +0x38 and +0x3C exist for every character in the host.
    std::uint8_t* positionLink = HostAlloc(0x10);
    std::uint8_t* positionRecord = HostAlloc(0x20);
    // The draw position is reached through two pointers, so the link record holds the address of a
    // second record.
    std::memcpy(positionLink + kDrawPositionLinkOffset, &positionRecord, 4);
    entity->drawPositionSource = positionLink;
    entity->hostDrawState = HostAlloc(0x44);
    reinterpret_cast<CharacterPlayerLink*>(f.link)->player = reinterpret_cast<PlayerData*>(f.playerData);
    auto* player = reinterpret_cast<PlayerData*>(f.playerData);
    player->refreshTarget = f.refreshTarget;
    At<std::uint32_t>(host_data::kEntityByPlayer)[p] = Word(f.entity);
    At<std::uint32_t>(host_data::kCaptureRecordByPlayer)[p] = Word(f.captureRecord);
    At<std::uint32_t>(host_data::kFlagsRecordByPlayer)[p] = Word(f.flagsRecord);
  }
}

void ClearHostData() {
  // The masks round an address down to its four-byte word, so the write below clears the whole
  // word around the flag.
  const std::uint32_t words[] = {host_data::kMetalVariantFlag & ~3u, host_data::kNodeCallbackSlot,
                                 host_data::kDepthOffsetEnabled, host_data::kDepthOffset,
                                 host_data::kAttachmentPairSelect, host_data::kRefreshChainStart,
                                 host_data::kRefreshValueSeen, host_data::kDrawModeSelect & ~3u};
  for (std::uint32_t w : words) *At<std::uint32_t>(w) = 0;
  // Eight players with a four-byte pointer each make 32 bytes.
  Clear(host_data::kEntityByPlayer, 32);
  Clear(host_data::kCaptureRecordByPlayer, 32);
  Clear(host_data::kFlagsRecordByPlayer, 32);
  const std::uint32_t matrices[] = {host_data::kBaseTransform, host_data::kModelDrawMatrix,
                                    host_data::kEntityMatrixStart};
  // Identity, not zero: a zero matrix would collapse all points into the origin.
  for (std::uint32_t m : matrices) SetIdentity(At<float>(m));
  // The refresh value chain: [0x38F6E80] -> record, its +0x18 -> record, its +0x30 = value (0).
  Clear(kRefreshRecords, 0x100);
  *At<std::uint32_t>(kRefreshRecords + 0x18) = kRefreshRecords + 0x80;
  *At<std::uint32_t>(host_data::kRefreshChainStart) = kRefreshRecords;
}

}  // namespace

HostState& State() { return TheState(); }

std::uint8_t* HostAlloc(std::size_t size) {
  // Rounds up to a multiple of 16, so 0x44 bytes take 0x50. Blocks are zeroed, lie one after
  // another and cannot be freed singly; a full arena gives null.
  const std::uint32_t rounded = static_cast<std::uint32_t>((size + 15) & ~std::size_t{15});
  if (allocNext + rounded > kAllocEnd) return nullptr;
  std::uint8_t* p = At<std::uint8_t>(allocNext);
  std::memset(p, 0, rounded);
  allocNext += rounded;
  return p;
}

void SetIdentity(float* m) {
  // The diagonal elements are 0, 5, 10 and 15, the multiples of five.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Follows the pointer in host memory, the same one the module reads, so it also shows a pointer
// the module has changed.
float* CurrentMatrix() { return reinterpret_cast<float*>(*At<std::uint32_t>(host_data::kCurrentMatrixPointer)); }
int MatrixDepth() { return matrixDepth; }

void FillPatchSitesWithTraps() {
  const std::uint32_t sites[] = {host_code::kAnimationTableStore, host_code::kNopA,  host_code::kCharacterDisplay,
                                 host_code::kAfterimageSpawn,     host_code::kNopB,  host_code::kShortJump,
                                 host_code::kJiggleTask};
  // 0xCC is int3, so running a site before it is patched raises a breakpoint. The animation table
  // site needs ten bytes to reach its resume address.
  for (std::uint32_t a : sites) std::memset(At<void>(a), 0xCC, a == host_code::kAnimationTableStore ? 10 : 8);
}

bool Reset() {
  // Fails before anything in the range is touched, so the caller must stop on false.
  if (!MapHostRange()) return false;
  HostState& s = TheState();
  s = HostState{};
  // Rewinding hands out the same addresses again; pointers kept from before a Reset then name
  // other records.
  allocNext = kAllocBegin;
  Clear(kAllocBegin, kAllocEnd - kAllocBegin);
  matrixDepth = 0;
  SetIdentity(Level(0));
  PointCurrent();
  ClearHostData();
  // The current matrix and host data are ready by now, and the traps and players follow. Tests
  // that write their own jumps must do so after Reset.
  InstallStandIns();
  FillPatchSitesWithTraps();
  BuildPlayers();
  return true;
}

// The table lives in the arena and is also kept in the state, so make it anew after each Reset.
FakeLoaderServices* MakeLoader(std::int32_t version) {
  auto* loader = reinterpret_cast<FakeLoaderServices*>(HostAlloc(sizeof(FakeLoaderServices)));
  loader->version = version;
  loader->redirectFile = &Redirect;
  TheState().loader = loader;
  return loader;
}

std::uint8_t* MakeJiggleTask(std::int8_t playerIndex) {
  std::uint8_t* task = HostAlloc(sizeof(HostTask));
  auto* t = reinterpret_cast<HostTask*>(task);
  t->entity = reinterpret_cast<EntityData*>(HostAlloc(0x40));
  t->entity->playerIndex = playerIndex;
  // The record is all zero, as for a task that has not yet run.
  t->extra = HostAlloc(sizeof(JiggleRecord));
  return task;
}

// Leaves the extra pointer null; the spawn count in the entity is the sole input.
std::uint8_t* MakeSpawnerTask(std::int32_t spawnCount) {
  std::uint8_t* task = HostAlloc(sizeof(HostTask));
  auto* t = reinterpret_cast<HostTask*>(task);
  t->entity = reinterpret_cast<EntityData*>(HostAlloc(0x40));
  t->entity->spawnCount = spawnCount;
  return task;
}

host_routine_t TaskMainRoutine(const std::uint8_t* task) {
  host_routine_t routine;
  // Reads the word CreateTask stored, so the result has meaning for tasks made there.
  std::memcpy(&routine, task + kMainRoutineOffset, 4);
  return routine;
}

// Returns copies in call order, which stay valid when the log is cleared.
std::vector<HostCall> CallsTo(std::uint32_t address) {
  std::vector<HostCall> result;
  for (const HostCall& c : TheState().calls)
    if (c.address == address) result.push_back(c);
  return result;
}

// Keeps just the addresses, for tests that compare the order of calls and not their arguments.
std::vector<std::uint32_t> CallSequence() {
  std::vector<std::uint32_t> result;
  for (const HostCall& c : TheState().calls) result.push_back(c.address);
  return result;
}

}  // namespace sim
