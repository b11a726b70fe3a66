#include "jiggle/jiggle_update.h"

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "assets/scene_records.h"
#include "host/host.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/jiggle_tuning.h"
#include "jiggle/single_precision.h"
#include "jiggle/vertex_cache.h"
#include "jiggle/vertex_runs.h"

namespace {

// Phase arithmetic wraps modulo 2^32 like the host's 32-bit adds.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

struct Position {
  float x, y, z;
};
static_assert(sizeof(Position) == 12);

// A list may place its vertices at any byte offset; a float of alignment 1 reads and writes them in
// place. Copying through a record made the x87 code move every position via integer registers.
typedef float LooseFloat __attribute__((aligned(1), may_alias));
Position Load(const std::uint32_t* vertex) {
  const auto* f = reinterpret_cast<const LooseFloat*>(vertex);
  return {f[0], f[1], f[2]};
}
void Store(std::uint32_t* vertex, const Position& p) {
  auto* f = reinterpret_cast<LooseFloat*>(vertex);
  f[0] = p.x;
  f[1] = p.y;
  f[2] = p.z;
}

bool VertexLists(const JiggleInstance& j, const std::uint32_t*& rest, std::uint32_t*& out) {
  if (j.sourceNode == nullptr || j.copyNode == nullptr) return false;
  const auto* sourceModel = static_cast<const ChunkModel*>(j.sourceNode->model);
  const auto* copyModel = static_cast<const ChunkModel*>(j.copyNode->model);
  if (sourceModel == nullptr || copyModel == nullptr) return false;
  rest = sourceModel->vertexChunks;
  out = copyModel->vertexChunks;
  return rest != nullptr && out != nullptr;
}

// ---- regions ------------------------------------------------------------------------------------
//
// Which box or region a rest position lies in, by the tuning in force: the scalar loops ask for every
// vertex and frame, the vector loops once per vertex when they fill their cache.

// What a chest vertex gets; the numbers are its class in the vector loops' cache.
constexpr std::uint32_t kChestUnchanged = 0, kChestOuter = 1, kChestMiddle = 2;

bool InBox(const JiggleBox& b, const Position& p) {
  return b.low[1] < p.y && p.y < b.high[1] && b.low[0] < p.x && p.x < b.high[0] && b.low[2] < p.z && p.z < b.high[2];
}

bool Encloses(const JiggleBox& outer, const JiggleBox& inner) {
  for (int axis = 0; axis < 3; ++axis)
    if (!(outer.low[axis] <= inner.low[axis] && inner.high[axis] <= outer.high[axis])) return false;
  return true;
}

// The chest rules of one instance for one frame (or one filling of its cache).
struct ChestRules {
  const JiggleChestTuning& tuning;
  bool inner;
  // When the tip and middle boxes lie inside the outer one (as the built-in boxes do), testing the
  // outer box first settles most vertices with one box test instead of three, with the same result as
  // the order the rules are written in: tip, middle, outer.
  bool outerFirst;

  ChestRules(const JiggleChestTuning& t, bool innerChest)
      : tuning(t), inner(innerChest), outerFirst(Encloses(t.outerBox, t.tipBox) && Encloses(t.outerBox, t.middleBox)) {}

  std::uint32_t Zone(const Position& p) const {
    if (inner) return InBox(tuning.outerBox, p) ? kChestOuter : kChestUnchanged;
    if (outerFirst && !InBox(tuning.outerBox, p)) return kChestUnchanged;
    if (InBox(tuning.tipBox, p)) return kChestUnchanged;
    if (InBox(tuning.middleBox, p)) return kChestMiddle;
    if (outerFirst || InBox(tuning.outerBox, p)) return kChestOuter;
    return kChestUnchanged;
  }
  const JiggleBulge& BulgeOf(std::uint32_t zone) const { return zone == kChestMiddle ? tuning.middleBulge : tuning.outerBulge; }
};

Position Swell(const Position& p, const JiggleBulge& k, float w) {
  return {p.x + std::fabs(k.forward * w * p.y), p.y - k.shrink * std::fabs(w * p.y),
          p.z + std::fabs(k.side * w) * p.z};
}

// The chain a vertex of type 18 rides on (axis -x): 1 the outer chain, 0 the centre chain, -1 neither.
int MainChain(const JiggleChainTuning& t, const Position& p) {
  if (p.x < t.second.belowX && (p.z < -t.second.beyondZ || p.z > t.second.beyondZ)) return 1;
  if (p.x < t.first.belowX) return 0;
  return -1;
}

// Type 19: whether a vertex rides on the side chain (along +-z), whatever its x and y.
bool OnSideChain(const JiggleChainTuning& t, const Position& p) {
  return p.z < -t.second.beyondZ || p.z > t.second.beyondZ;
}

struct SegmentAngles {
  float s[4];
  float c[4];  // absolute: a segment never folds back
};

struct Smoothing {
  float keep, take;
};

// ---- scalar loops -------------------------------------------------------------------------------
//
// For processors without SSE (and where an instance has no vertex cache), in x87 code: single
// precision or wider, which the formulas allow.

struct Bent {
  float along;
  float bend;
};

// A chain in this frame: where each segment starts along the axis, and the along-axis distance and
// bend offset reached at that start (the sums over the segments before it). They depend only on the
// frame's angles, so a vertex needs one segment and one multiply-add per coordinate. Segment 1 starts
// from -0 on both sums: x + -0 is x for every x, so its vertices get exactly t c1 and t s1.
struct ChainFrame {
  float start[4], along[4], bend[4];
};

ChainFrame ForFrame(const JiggleJoints& chain, const SegmentAngles& a) {
  const float length[3] = {chain.d1, chain.d2 - chain.d1, chain.d3 - chain.d2};
  ChainFrame frame{{0.0f, chain.d1, chain.d2, chain.d3}, {-0.0f}, {-0.0f}};
  for (int k = 0; k < 3; ++k) {
    frame.along[k + 1] = RoundToSingle(frame.along[k] + length[k] * a.c[k]);
    frame.bend[k + 1] = RoundToSingle(frame.bend[k] + length[k] * a.s[k]);
  }
  return frame;
}

// Rigid segments, each turned by its own angle; a vertex at distance d rides on the segment it lies in
// (the largest k whose start is below d: the joints increase, so that is the count of joints below d).
Bent BendChain(const ChainFrame& chain, const SegmentAngles& a, float d) {
  const int k = (d > chain.start[1]) + (d > chain.start[2]) + (d > chain.start[3]);
  const float t = d - chain.start[k];
  return {chain.along[k] + t * a.c[k], chain.bend[k] + t * a.s[k]};
}

void ChestScalar(const ChestRules& rules, const std::uint32_t* rest, std::uint32_t* out, float w) {
  ForEachVertexRun(rest, out, std::numeric_limits<std::int32_t>::max(),
                   [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n) {
                     for (std::uint32_t i = 0; i < n; ++i, r += Words, o += Words) {
                       const Position p = Load(r);
                       const std::uint32_t zone = rules.Zone(p);
                       Store(o, zone != kChestUnchanged ? Swell(p, rules.BulgeOf(zone), w) : p);
                     }
                   });
}

// Type 18.
void MainChainScalar(const JiggleChainTuning& t, const std::uint32_t* rest, std::uint32_t* out, std::int32_t limit,
                     const SegmentAngles& angles, Smoothing s) {
  const ChainFrame chains[2] = {ForFrame(t.first.joints, angles), ForFrame(t.second.joints, angles)};
  ForEachVertexRun(rest, out, limit, [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i, r += Words, o += Words) {
      const Position p = Load(r);
      const Position previous = Load(o);
      float tx = p.x, ty = p.y;
      if (const int chain = MainChain(t, p); chain >= 0) {
        const Bent b = BendChain(chains[chain], angles, -p.x);
        tx = -b.along;
        ty = p.y + b.bend;
      }
      Store(o, {s.keep * previous.x + s.take * tx, s.keep * previous.y + s.take * ty, p.z});
    }
  });
}

// Type 19.
void SideChainScalar(const JiggleChainTuning& t, const std::uint32_t* rest, std::uint32_t* out, std::int32_t limit,
                     const SegmentAngles& angles, Smoothing s) {
  const ChainFrame sideChain = ForFrame(t.second.joints, angles);
  const ChainFrame backChain = ForFrame(t.first.joints, angles);
  auto blend = [&](float previous, float target) { return s.keep * previous + s.take * target; };
  ForEachVertexRun(rest, out, limit, [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i, r += Words, o += Words) {
      const Position p = Load(r);
      const Position previous = Load(o);
      Position next{p.x, p.y, p.z};
      if (OnSideChain(t, p)) {
        const Bent b = BendChain(sideChain, angles, std::fabs(p.z));
        next.x = blend(previous.x, p.x - b.bend);
        next.z = blend(previous.z, p.z > 0 ? b.along : -b.along);
      } else {
        float tx = p.x, ty = p.y;
        if (p.x < t.first.belowX) {
          const Bent b = BendChain(backChain, angles, -p.x);
          tx = -b.along;
          ty = p.y + b.bend;
        }
        next.x = blend(previous.x, tx);
        next.y = blend(previous.y, ty);
      }
      Store(o, next);
    }
  });
}

// ---- vector loops -------------------------------------------------------------------------------
//
// With SSE the chest and main chain loops take four vertices per step from the instance's vertex
// cache, where the vertices are grouped by what the type's boxes and regions make of them: each class
// runs with its own lane constants and no choice per vertex. A NaN or infinite rest coordinate falls
// in the class the scalar rules give it (a comparison with NaN is false), so it comes out as they say.
// The sums are made in the same order, with the same single-precision roundings, as when every vertex
// summed all four segments (taking 0 of the segments beyond its own), and they give the same bits.
// Only the first three words of a vertex are written.

bool vectorLoopsAllowed = true;

bool HaveSse() {
  static const bool have = __builtin_cpu_supports("sse");
  return have && vectorLoopsAllowed;
}

constexpr std::uint32_t RoundUpToFour(std::uint32_t n) { return (n + 3) & ~3u; }

// The classes, and what the first three quantities of their lanes hold:
//   chest (13, 14): written unchanged, the outer bulge, the middle bulge   rest x, y, z
//   chains (18, 19), outside the regions                                  rest x, y, z
//   a segment of a chain along -x (type 18's two, type 19's back chain)   distance into it, rest y, z
//   a segment of type 19's chain along +z or along -z                     distance into it, rest y, x
constexpr std::uint32_t kChainOutside = 0;
// Chain 0 and 1 along -x (type 18: centre and outer; type 19: only 0, the back chain); type 19's chain
// along |z| takes the places of chains 1 (+z) and 2 (-z).
constexpr std::uint32_t ChainClass(std::uint32_t chain, std::uint32_t segment) { return 1 + 4 * chain + segment; }
static_assert(ChainClass(2, 3) < kJiggleMaxClasses);

#define KEL_SSE [[gnu::always_inline, gnu::target("sse")]] inline

// A vertex as the cache holds it: its class and its lane's quantities (as bits, so a NaN's payload
// passes unchanged).
struct CachedVertex {
  std::uint32_t cls;
  std::uint32_t first, y, z;  // first: rest x, or on a chain the distance into its segment
};

KEL_SSE std::uint32_t BitsOf(__m128 v) {
  float f;
  _mm_store_ss(&f, v);
  return std::bit_cast<std::uint32_t>(f);
}

// The tuning of the instance being filled or run, and the rules it makes.
struct PartTuning {
  const ChestRules* chest;         // types 13 and 14
  const JiggleChainTuning* chain;  // types 18 and 19
};

[[gnu::target("sse")]] CachedVertex Classify(std::int8_t type, const PartTuning& tuning, const std::uint32_t* vertex) {
  CachedVertex v{0, vertex[0], vertex[1], vertex[2]};
  const Position p = Load(vertex);
  if (type == kJiggleTypeChest || type == kJiggleTypeChestInner) {
    v.cls = tuning.chest->Zone(p);
    return v;
  }
  // The chain and the distance along its axis (d = -x, or |z| on type 19's side chain), as the
  // scalar loops find them. The segment is the count of joints below d, and the distance into the
  // segment is d itself in the first, d - joint in the others.
  const JiggleChainTuning& t = *tuning.chain;
  const JiggleJoints* chain;
  std::uint32_t chainIndex;
  __m128 distance;
  if (type == kJiggleTypeChainSideways && OnSideChain(t, p)) {
    chain = &t.second.joints;
    chainIndex = p.z > 0 ? 1 : 2;
    distance = _mm_andnot_ps(_mm_set_ss(-0.0f), _mm_load_ss(reinterpret_cast<const float*>(vertex + 2)));
    v.z = vertex[0];  // the bend moves x
  } else {
    const int index = type == kJiggleTypeChainSideways ? (p.x < t.first.belowX ? 0 : -1) : MainChain(t, p);
    if (index < 0) return v;
    chain = index == 0 ? &t.first.joints : &t.second.joints;
    chainIndex = static_cast<std::uint32_t>(index);
    distance = _mm_xor_ps(_mm_load_ss(reinterpret_cast<const float*>(vertex)), _mm_set_ss(-0.0f));
  }
  const float d = _mm_cvtss_f32(distance);
  const std::uint32_t segment = (d > chain->d1) + (d > chain->d2) + (d > chain->d3);
  const float start[4] = {0.0f, chain->d1, chain->d2, chain->d3};
  v.cls = ChainClass(chainIndex, segment);
  v.first = BitsOf(segment == 0 ? distance : _mm_sub_ss(distance, _mm_set_ss(start[segment])));
  return v;
}

void SetLane(const JiggleVertexCache& c, std::uint32_t lane, std::uint32_t quantity, std::uint32_t bits) {
  std::memcpy(CacheBlock(c, lane) + quantity + lane % 4, &bits, sizeof bits);
}
std::uint32_t LaneBits(const JiggleVertexCache& c, std::uint32_t lane, std::uint32_t quantity) {
  std::uint32_t bits;
  std::memcpy(&bits, CacheBlock(c, lane) + quantity + lane % 4, sizeof bits);
  return bits;
}

// Fills the cache for the type from the vertices the update walks (at most `limit`): the classes in
// order, each a whole number of blocks, its lanes past its last vertex repeating that vertex (they
// write the same values to it again). False when the lists hold more than creation made room for.
bool FillCache(JiggleVertexCache& c, std::int8_t type, const PartTuning& tuning, const std::uint32_t* rest,
               std::uint32_t* out, std::int32_t limit) {
  c.type = 0;
  std::uint32_t counts[kJiggleMaxClasses] = {};
  ForEachVertexRun(rest, out, limit, [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t*, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) ++counts[Classify(type, tuning, r + i * Words).cls];
  });
  std::uint32_t next[kJiggleMaxClasses];
  std::uint32_t lanes = 0;
  for (std::uint32_t k = 0; k < kJiggleMaxClasses; ++k) {
    if (RoundUpToFour(counts[k]) > c.laneCapacity - lanes) return false;
    c.classes[k] = {lanes, RoundUpToFour(counts[k])};
    next[k] = lanes;
    lanes += c.classes[k].lanes;
  }
  ForEachVertexRun(rest, out, limit, [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const CachedVertex v = Classify(type, tuning, r + i * Words);
      const std::uint32_t lane = next[v.cls]++;
      if (lane >= c.classes[v.cls].firstLane + c.classes[v.cls].lanes) return;  // the second walk saw more
      SetLane(c, lane, kJiggleBlockFirst, v.first);
      SetLane(c, lane, kJiggleBlockSecond, v.y);
      SetLane(c, lane, kJiggleBlockThird, v.z);
      SetLane(c, lane, kJiggleBlockVertex, static_cast<std::uint32_t>(o + i * Words - out));
    }
  });
  for (std::uint32_t k = 0; k < kJiggleMaxClasses; ++k) {
    const JiggleVertexClass& cls = c.classes[k];
    if (next[k] != cls.firstLane + counts[k]) return false;
    for (std::uint32_t lane = next[k]; lane < cls.firstLane + cls.lanes; ++lane)
      for (std::uint32_t q : {kJiggleBlockFirst, kJiggleBlockSecond, kJiggleBlockThird, kJiggleBlockVertex})
        SetLane(c, lane, q, LaneBits(c, lane - 1, q));
  }
  return true;
}

// The instance's cache filled for its type, count and the tuning in force, or null where the vector
// loops do not serve: no SSE, no cache, or a cache the lists outgrew (then dropped).
JiggleVertexCache* PreparedCache(JiggleInstance& j, const PartTuning& tuning, const std::uint32_t* rest,
                                 std::uint32_t* out, std::int32_t limit) {
  JiggleVertexCache* c = j.vertexCache;
  if (c == nullptr || !HaveSse()) return nullptr;
  const std::uint32_t serial = JiggleTuningSerial();
  if (c->type == j.type && c->vertexCount == j.vertexCount && c->tuningSerial == serial) return c;
  if (!FillCache(*c, j.type, tuning, rest, out, limit)) {
    ReleaseJiggleVertexCache(c);
    j.vertexCache = nullptr;
    return nullptr;
  }
  c->type = j.type;
  c->vertexCount = j.vertexCount;
  c->tuningSerial = serial;
  c->restPending = true;
  return c;
}

struct Four {
  std::uint32_t* v[4];  // the output vertices of a block's four lanes
};

KEL_SSE Four VerticesOf(const float* block, std::uint32_t* out) {
  std::uint32_t word[4];
  std::memcpy(word, block + kJiggleBlockVertex, sizeof word);
  return {{out + word[0], out + word[1], out + word[2], out + word[3]}};
}

KEL_SSE __m128 Quantity(const float* block, std::uint32_t quantity) { return _mm_load_ps(block + quantity); }

// x and y of four vertices, in two 8-byte loads and one shuffle per coordinate pair.
KEL_SSE void LoadPlanar(const Four& f, __m128& x, __m128& y) {
  const __m128 low = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(f.v[0])),
                                  reinterpret_cast<const __m64*>(f.v[1]));  // x0 y0 x1 y1
  const __m128 high = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(f.v[2])),
                                   reinterpret_cast<const __m64*>(f.v[3]));  // x2 y2 x3 y3
  x = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
  y = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}
// Writes x, y, z of each of the four vertices and nothing else.
KEL_SSE void StoreQuad(const Four& f, __m128 x, __m128 y, __m128 z) {
  const __m128 low = _mm_unpacklo_ps(x, y), high = _mm_unpackhi_ps(x, y);
  _mm_storel_pi(reinterpret_cast<__m64*>(f.v[0]), low);
  _mm_store_ss(reinterpret_cast<float*>(f.v[0] + 2), z);
  _mm_storeh_pi(reinterpret_cast<__m64*>(f.v[1]), low);
  _mm_store_ss(reinterpret_cast<float*>(f.v[1] + 2), _mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 2, 1, 1)));
  _mm_storel_pi(reinterpret_cast<__m64*>(f.v[2]), high);
  _mm_store_ss(reinterpret_cast<float*>(f.v[2] + 2), _mm_movehl_ps(z, z));
  _mm_storeh_pi(reinterpret_cast<__m64*>(f.v[3]), high);
  _mm_store_ss(reinterpret_cast<float*>(f.v[3] + 2), _mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Runs Step over the blocks of one class. The loop's pointers are locals, so the compiler need not
// reload them after each store to the output list.
template <typename Step, typename... Frame>
KEL_SSE void ForEachBlock(const JiggleVertexCache& c, std::uint32_t cls, std::uint32_t* out, const Frame&... frame) {
  const float* block = CacheBlock(c, c.classes[cls].firstLane);
  const float* const end = block + static_cast<std::size_t>(c.classes[cls].lanes / 4) * kJiggleBlockFloats;
  for (; block != end; block += kJiggleBlockFloats) Step::Apply(block, VerticesOf(block, out), frame...);
}

// ---- chest in four lanes ----

struct BulgeLanes {
  __m128 forward, shrink, side;  // forward is a w, side |c w|
};
struct ChestQuadFrame {
  __m128 magnitude, w;
  BulgeLanes outer, middle;
};

KEL_SSE BulgeLanes ForQuads(const JiggleBulge& k, float w) {
  return {_mm_set1_ps(k.forward * w), _mm_set1_ps(k.shrink), _mm_set1_ps(std::fabs(k.side * w))};
}

[[gnu::target("sse")]] ChestQuadFrame ChestForQuads(const JiggleChestTuning& t, float w) {
  return {_mm_set1_ps(std::bit_cast<float>(0x7FFFFFFFu)), _mm_set1_ps(w), ForQuads(t.outerBulge, w),
          ForQuads(t.middleBulge, w)};
}

struct WriteRest {
  KEL_SSE static void Apply(const float* block, const Four& o) {
    StoreQuad(o, Quantity(block, kJiggleBlockFirst), Quantity(block, kJiggleBlockSecond), Quantity(block, kJiggleBlockThird));
  }
};

struct SwellFour {
  KEL_SSE static void Apply(const float* block, const Four& o, const ChestQuadFrame& f, const BulgeLanes& k) {
    const __m128 x = Quantity(block, kJiggleBlockFirst), y = Quantity(block, kJiggleBlockSecond), z = Quantity(block, kJiggleBlockThird);
    StoreQuad(o, _mm_add_ps(x, _mm_and_ps(_mm_mul_ps(k.forward, y), f.magnitude)),
              _mm_sub_ps(y, _mm_mul_ps(k.shrink, _mm_and_ps(_mm_mul_ps(f.w, y), f.magnitude))),
              _mm_add_ps(z, _mm_mul_ps(k.side, z)));
  }
};

// The unchanged vertices are written by the first update after the blocks were made only: the output
// list is the instance's own copy, which holds their rest values from then on.
[[gnu::target("sse")]] void ChestFromCache(JiggleVertexCache& c, const JiggleChestTuning& t, std::uint32_t* out,
                                           float w) {
  const ChestQuadFrame f = ChestForQuads(t, w);
  if (c.restPending) ForEachBlock<WriteRest>(c, kChestUnchanged, out);
  c.restPending = false;
  ForEachBlock<SwellFour>(c, kChestOuter, out, f, f.outer);
  ForEachBlock<SwellFour>(c, kChestMiddle, out, f, f.middle);
}

// ---- chains in four lanes ----

// One segment of one chain in this frame: the sums over the segments below it, the segment's cosine
// and sine, and what adding 0 times each later segment's cosine and sine would add (a zero of either
// sign, which decides the sign of a zero sum).
struct SegmentLanes {
  __m128 along, cosine, alongAfter;
  __m128 bend, sine, bendAfter;
};
struct ChainQuadFrame {
  SegmentLanes segment[2][4];  // the type's two chains
  __m128 keep, take, sign;
};

// The low lane in all four.
KEL_SSE __m128 Broadcast(__m128 v) { return _mm_shuffle_ps(v, v, 0); }

[[gnu::target("sse")]] ChainQuadFrame ChainsForQuads(const JiggleJoints& first, const JiggleJoints& second,
                                                      const SegmentAngles& a, Smoothing smoothing) {
  ChainQuadFrame f;
  const JiggleJoints* chains[2] = {&first, &second};
  __m128 c[4], s[4];
  for (int k = 0; k < 4; ++k) {
    c[k] = _mm_set_ss(a.c[k]);
    s[k] = _mm_set_ss(a.s[k]);
  }
  const __m128 zero = _mm_setzero_ps(), negativeZero = _mm_set_ss(-0.0f);
  for (int chain = 0; chain < 2; ++chain) {
    const __m128 joint1 = _mm_set_ss(chains[chain]->d1), joint2 = _mm_set_ss(chains[chain]->d2);
    const __m128 joint3 = _mm_set_ss(chains[chain]->d3);
    const __m128 length[3] = {joint1, _mm_sub_ss(joint2, joint1), _mm_sub_ss(joint3, joint2)};
    __m128 along = negativeZero, bend = negativeZero;  // -0 + v is v for every v
    for (int k = 0; k < 4; ++k) {
      __m128 alongAfter = negativeZero, bendAfter = negativeZero;
      if (k < 3) {
        alongAfter = _mm_mul_ss(zero, c[k + 1]);
        bendAfter = _mm_mul_ss(zero, s[k + 1]);
        for (int later = k + 2; later < 4; ++later) {
          alongAfter = _mm_add_ss(alongAfter, _mm_mul_ss(zero, c[later]));
          bendAfter = _mm_add_ss(bendAfter, _mm_mul_ss(zero, s[later]));
        }
      }
      f.segment[chain][k] = {Broadcast(along), Broadcast(c[k]), Broadcast(alongAfter),
                             Broadcast(bend),  Broadcast(s[k]), Broadcast(bendAfter)};
      if (k < 3) {
        along = _mm_add_ss(along, _mm_mul_ss(length[k], c[k]));
        bend = _mm_add_ss(bend, _mm_mul_ss(length[k], s[k]));
      }
    }
  }
  f.keep = _mm_set1_ps(smoothing.keep);
  f.take = _mm_set1_ps(smoothing.take);
  f.sign = _mm_set1_ps(-0.0f);
  return f;
}

KEL_SSE __m128 Along(const SegmentLanes& k, __m128 t) {
  return _mm_add_ps(_mm_add_ps(k.along, _mm_mul_ps(t, k.cosine)), k.alongAfter);
}
KEL_SSE __m128 Bend(const SegmentLanes& k, __m128 t) {
  return _mm_add_ps(_mm_add_ps(k.bend, _mm_mul_ps(t, k.sine)), k.bendAfter);
}
KEL_SSE __m128 Blend(const ChainQuadFrame& f, __m128 previous, __m128 target) {
  return _mm_add_ps(_mm_mul_ps(f.keep, previous), _mm_mul_ps(f.take, target));
}

// z of four vertices, from the pairs of z and the word after it (every vertex has at least 4 words).
KEL_SSE __m128 LoadDepth(const Four& f) {
  const __m128 low = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(f.v[0] + 2)),
                                  reinterpret_cast<const __m64*>(f.v[1] + 2));
  const __m128 high = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(f.v[2] + 2)),
                                   reinterpret_cast<const __m64*>(f.v[3] + 2));
  return _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
}

// Outside the regions the target is the rest position; x and y follow it, z is the rest value.
struct FollowRest {
  KEL_SSE static void Apply(const float* block, const Four& o, const ChainQuadFrame& f) {
    __m128 previousX, previousY;
    LoadPlanar(o, previousX, previousY);
    StoreQuad(o, Blend(f, previousX, Quantity(block, kJiggleBlockFirst)),
              Blend(f, previousY, Quantity(block, kJiggleBlockSecond)), Quantity(block, kJiggleBlockThird));
  }
};

// A segment of a chain along -x: x and y follow the bent chain, z is the rest value.
struct FollowSegment {
  KEL_SSE static void Apply(const float* block, const Four& o, const ChainQuadFrame& f, const SegmentLanes& k) {
    __m128 previousX, previousY;
    LoadPlanar(o, previousX, previousY);
    const __m128 t = Quantity(block, kJiggleBlockFirst), y = Quantity(block, kJiggleBlockSecond);
    StoreQuad(o, Blend(f, previousX, _mm_xor_ps(Along(k, t), f.sign)), Blend(f, previousY, _mm_add_ps(y, Bend(k, t))),
              Quantity(block, kJiggleBlockThird));
  }
};

// A segment of type 19's chain along +z (or -z): x and z follow the bent chain, y is the rest value.
template <bool AlongPlusZ>
struct FollowSideSegment {
  KEL_SSE static void Apply(const float* block, const Four& o, const ChainQuadFrame& f, const SegmentLanes& k) {
    __m128 previousX, previousY;
    LoadPlanar(o, previousX, previousY);
    const __m128 previousZ = LoadDepth(o);
    const __m128 t = Quantity(block, kJiggleBlockFirst), x = Quantity(block, kJiggleBlockThird);
    const __m128 along = AlongPlusZ ? Along(k, t) : _mm_xor_ps(Along(k, t), f.sign);
    StoreQuad(o, Blend(f, previousX, _mm_sub_ps(x, Bend(k, t))), Quantity(block, kJiggleBlockSecond),
              Blend(f, previousZ, along));
  }
};

// Chain 0 is type 18's centre chain or type 19's back chain, chain 1 type 18's outer chain or type
// 19's side chain.
[[gnu::target("sse")]] void ChainsFromCache(const JiggleVertexCache& c, const JiggleChainTuning& t, std::uint32_t* out,
                                            bool sideways, const SegmentAngles& angles, Smoothing smoothing) {
  const ChainQuadFrame f = ChainsForQuads(t.first.joints, t.second.joints, angles, smoothing);
  ForEachBlock<FollowRest>(c, kChainOutside, out, f);
  for (std::uint32_t k = 0; k < 4; ++k) {
    ForEachBlock<FollowSegment>(c, ChainClass(0, k), out, f, f.segment[0][k]);
    if (sideways) {
      ForEachBlock<FollowSideSegment<true>>(c, ChainClass(1, k), out, f, f.segment[1][k]);
      ForEachBlock<FollowSideSegment<false>>(c, ChainClass(2, k), out, f, f.segment[1][k]);
    } else {
      ForEachBlock<FollowSegment>(c, ChainClass(1, k), out, f, f.segment[1][k]);
    }
  }
}

// ---- the update ---------------------------------------------------------------------------------

void UpdateChest(JiggleInstance& j) {
  const bool inner = j.type == kJiggleTypeChestInner;
  const JiggleChestTuning& t = inner ? JiggleTuningInForce().innerChest : JiggleTuningInForce().chest;
  const float a = j.amplitude;
  const float factor = std::fabs(a) > t.smallAmplitude ? t.keep : t.smallKeep;
  float decayed = RoundToSingle(a * factor);
  if (std::fabs(decayed) < t.stopBelow) decayed = 0.0f;
  j.amplitude = decayed;
  const float clamped = std::clamp(a, -t.maxAmplitude, t.maxAmplitude);

  const std::int32_t phase = j.phase;
  j.phase = WrappingAdd(phase, t.phaseStep);
  const float w = RoundToSingle(HostSin(WrappingAdd(j.parameter, phase)) * clamped);

  const std::uint32_t* rest;
  std::uint32_t* out;
  if (!VertexLists(j, rest, out)) return;
  const ChestRules rules(t, inner);
  const PartTuning tuning{&rules, nullptr};
  if (JiggleVertexCache* cache = PreparedCache(j, tuning, rest, out, std::numeric_limits<std::int32_t>::max())) {
    ChestFromCache(*cache, t, out, w);
    return;
  }
  ChestScalar(rules, rest, out, w);
}

constexpr double kRadiansToAngle = 10430.38043493439;  // 32768 / single-precision pi

// tan of the bend = strength x S x Ac. Type 18 divides by the strength's inverse (2.5 for the built-in
// 0.4), as it always has, so the built-in value gives the same bits.
std::int32_t BendAngle(std::int8_t type, float sine, float clamped, double strength) {
  if (type == kJiggleTypeChain) {
    const double divisor = RoundToDouble(1.0 / strength);
    const float bent = RoundToSingle(std::atan(static_cast<double>(RoundToSingle(sine * clamped)) / divisor));
    return static_cast<std::int32_t>(static_cast<double>(bent) * kRadiansToAngle);
  }
  const float bent = RoundToSingle(std::atan(strength * static_cast<double>(sine) * static_cast<double>(clamped)));
  return static_cast<std::int32_t>(RoundToSingle(static_cast<double>(bent) * kRadiansToAngle));
}

void UpdateChain(JiggleInstance& j) {
  const bool sideways = j.type == kJiggleTypeChainSideways;
  const JiggleChainTuning& t = sideways ? JiggleTuningInForce().mainDravik : JiggleTuningInForce().main;
  const float a = j.amplitude;
  float decayed = RoundToSingle(a * t.keep);
  if (std::fabs(decayed) < t.stopBelow) decayed = 0.0f;
  j.amplitude = decayed;
  const float clamped = std::clamp(a, -t.maxAmplitude, t.maxAmplitude);

  const std::int32_t phase = j.phase;
  j.phase = WrappingAdd(phase, t.phaseStep);
  const std::int32_t theta = BendAngle(j.type, HostSin(phase), clamped, t.bendStrength);

  // Arithmetic shifts: a negative angle moves toward minus infinity.
  const std::int32_t segment[4] = {theta >> 2, theta >> 1, theta, theta};
  SegmentAngles angles;
  for (int k = 0; k < 4; ++k) {
    angles.s[k] = HostSin(segment[k]);
    angles.c[k] = std::fabs(HostCos(segment[k]));
  }

  // While the countdown runs the output creeps toward the target; afterwards it follows closely. The
  // share taken is rounded to float, as a constant's would be.
  const bool slow = j.parameter > 0;
  const float keep = slow ? t.slowSmoothing : t.smoothing;
  const Smoothing smoothing{keep, RoundToSingle(1.0 - static_cast<double>(keep))};
  j.parameter = slow ? j.parameter - 1 : 0;

  const std::uint32_t* rest;
  std::uint32_t* out;
  if (!VertexLists(j, rest, out)) return;
  const PartTuning tuning{nullptr, &t};
  if (const JiggleVertexCache* cache = PreparedCache(j, tuning, rest, out, j.vertexCount)) {
    ChainsFromCache(*cache, t, out, sideways, angles, smoothing);
    return;
  }
  if (sideways) SideChainScalar(t, rest, out, j.vertexCount, angles, smoothing);
  else MainChainScalar(t, rest, out, j.vertexCount, angles, smoothing);
}

}  // namespace

void UpdateJiggleInstance(JiggleInstance* instance) {
  if (instance == nullptr) return;
  switch (instance->type) {
    case kJiggleTypeChest:
    case kJiggleTypeChestInner: UpdateChest(*instance); break;
    case kJiggleTypeChain:
    case kJiggleTypeChainSideways: UpdateChain(*instance); break;
    default: break;
  }
}

void UseJiggleVectorLoopsForTests(bool allowed) { vectorLoopsAllowed = allowed; }
bool JiggleVectorLoopsAllowedForTests() { return vectorLoopsAllowed; }
