#include "jiggle/jiggle_update.h"

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "assets/scene_records.h"
#include "entry/host.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/single_precision.h"

namespace {

// Phase arithmetic wraps modulo 2^32 like the host's 32-bit adds.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::uint16_t HalfWordAt(const std::uint32_t* word, std::size_t byteOffset) {
  std::uint16_t value;
  std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(word) + byteOffset, sizeof value);
  return value;
}

std::uint32_t VertexWords(std::uint8_t chunkType) {
  switch (chunkType) {
    case kChunkTypeVertexNormal: return 6;
    case kChunkTypeVertexWord: return 4;
    case kChunkTypeVertexWide: return 7;
    default: return 0;
  }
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

// Walks the (rest, output) lists chunk by chunk and hands each chunk's vertices to the kernel as one
// run, with the chunk's vertex size as a template argument (a fixed stride in the vertex loop), and at
// most `limit` vertices in all. A chunk's count is trusted only as far as its vertices fit inside the
// chunk, a type byte of 0xFF (the end word included) ends the walk, and so does a chunk header the
// output list does not share: nothing outside either list is read or written, whatever the headers
// claim.
template <typename Kernel>
void ForEachVertexRun(const std::uint32_t* rest, std::uint32_t* out, std::int32_t limit, Kernel&& kernel) {
  std::uint32_t vertexWords = 0;  // another chunk type reuses the previous size; none before the first
  std::size_t chunk = 0;          // word index of the current chunk header, the same in both lists
  std::int32_t remaining = limit;
  while (remaining > 0) {
    const std::uint32_t header = rest[chunk];
    if (ChunkType(header) == kChunkTypeEnd || out[chunk] != header) return;
    const std::uint32_t words = ChunkWords(header);
    if (const std::uint32_t own = VertexWords(ChunkType(header))) vertexWords = own;
    if (vertexWords != 0 && words >= 1) {
      const std::uint32_t fits = (words - 1) / vertexWords;  // the words after the count word
      std::uint32_t count = std::min<std::uint32_t>(HalfWordAt(rest + chunk, kChunkVertexCountOffset), fits);
      count = std::min(count, static_cast<std::uint32_t>(remaining));
      const std::size_t vertex = chunk + kChunkVertexDataOffset / 4;
      switch (vertexWords) {
        case 4: kernel.template operator()<4>(rest + vertex, out + vertex, count); break;
        case 6: kernel.template operator()<6>(rest + vertex, out + vertex, count); break;
        default: kernel.template operator()<7>(rest + vertex, out + vertex, count); break;
      }
      remaining -= static_cast<std::int32_t>(count);
    }
    chunk += 1 + words;
  }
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

// ---- four vertices at a time ---------------------------------------------------------------------
//
// With SSE the vertex loops take four vertices per step, branch-free: every box and region test is made
// for all four (comparisons give lane masks), the moved position is computed for all four, and the
// masks select, lane by lane, between it and what the rules give otherwise, bit for bit (where the
// rules leave a coordinate alone the moved value is dropped, so a NaN or infinite rest coordinate comes
// out as it went in). The vertices spread over the boxes in no order, so branches on them were mostly
// mispredicted, and branch-free x87 code cost more than the branches. Scalar x87 code stays for
// processors without SSE; both work in single precision or wider, which the formulas allow. Only the
// first three words of a vertex are written; z is read as a pair with the vertex's own fourth word
// (every vertex has at least 4 words).

bool vectorLoopsAllowed = true;

bool HaveSse() {
  static const bool have = __builtin_cpu_supports("sse");
  return have && vectorLoopsAllowed;
}

// The float on the right side of a strict bound, so that a float comparison decides exactly what the
// comparison with the exact decimal decides: bound < v exactly when FloatAtOrBelow(bound) < v, and
// v < bound exactly when v < FloatAtOrAbove(bound).
constexpr float StepFloat(float f, bool up) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const bool negative = (bits & 0x80000000u) != 0;
  if (f == 0) return up ? std::bit_cast<float>(1u) : -std::bit_cast<float>(1u);
  return std::bit_cast<float>(up != negative ? bits + 1 : bits - 1);
}
constexpr float FloatAtOrBelow(double bound) {
  const float f = static_cast<float>(bound);
  return static_cast<double>(f) > bound ? StepFloat(f, false) : f;
}
constexpr float FloatAtOrAbove(double bound) {
  const float f = static_cast<float>(bound);
  return static_cast<double>(f) < bound ? StepFloat(f, true) : f;
}
static_assert(FloatAtOrAbove(0.60000002) > 0.60000002 && StepFloat(FloatAtOrAbove(0.60000002), false) < 0.60000002);
static_assert(FloatAtOrBelow(-0.60000002) < -0.60000002 && StepFloat(FloatAtOrBelow(-0.60000002), true) > -0.60000002);
static_assert(FloatAtOrBelow(0.4f) == 0.4f && FloatAtOrAbove(5) == 5.0f && FloatAtOrBelow(0) == 0.0f);

#define KEL_SSE [[gnu::always_inline, gnu::target("sse")]] inline

KEL_SSE __m128 Select(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}
struct Quad {
  __m128 x, y, z;  // one coordinate of four vertices each
};
// Four vertices by address: four in a row of a chunk, or the last one to three of a chunk with the
// last of them repeated (the repeated lanes compute and write the same values again). The last
// vertices thus take the same single-precision arithmetic as the others: a vertex's result never
// depends on where in its chunk it lies.
struct Four {
  std::uint32_t* v[4];
};
template <std::uint32_t Words>
Four InRow(const std::uint32_t* first) {
  auto* v = const_cast<std::uint32_t*>(first);
  return {{v, v + Words, v + 2 * Words, v + 3 * Words}};
}
template <std::uint32_t Words>
Four LastOnes(const std::uint32_t* first, std::uint32_t count) {
  auto* v = const_cast<std::uint32_t*>(first);
  auto at = [&](std::uint32_t i) { return v + std::min(i, count - 1) * Words; };
  return {{at(0), at(1), at(2), at(3)}};
}

// x and y of four vertices, in two 8-byte loads and one shuffle per coordinate pair (a transpose of
// whole vertices took twice the shuffles).
KEL_SSE void LoadPlanar(const Four& f, __m128& x, __m128& y) {
  const __m128 low = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(f.v[0])),
                                  reinterpret_cast<const __m64*>(f.v[1]));  // x0 y0 x1 y1
  const __m128 high = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(f.v[2])),
                                   reinterpret_cast<const __m64*>(f.v[3]));  // x2 y2 x3 y3
  x = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
  y = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}
// z of four vertices, from the pairs of z and the word after it (the vertex's own fourth word).
KEL_SSE __m128 LoadDepth(const Four& f) {
  const __m128 low = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(f.v[0] + 2)),
                                  reinterpret_cast<const __m64*>(f.v[1] + 2));
  const __m128 high = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(f.v[2] + 2)),
                                   reinterpret_cast<const __m64*>(f.v[3] + 2));
  return _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
}
KEL_SSE Quad LoadQuad(const Four& f) {
  Quad q;
  LoadPlanar(f, q.x, q.y);
  q.z = LoadDepth(f);
  return q;
}
// Writes x and y of each of the four vertices and nothing else.
KEL_SSE void StorePlanar(const Four& f, __m128 x, __m128 y) {
  const __m128 low = _mm_unpacklo_ps(x, y), high = _mm_unpackhi_ps(x, y);
  _mm_storel_pi(reinterpret_cast<__m64*>(f.v[0]), low);
  _mm_storeh_pi(reinterpret_cast<__m64*>(f.v[1]), low);
  _mm_storel_pi(reinterpret_cast<__m64*>(f.v[2]), high);
  _mm_storeh_pi(reinterpret_cast<__m64*>(f.v[3]), high);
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

// ---- chest (13, 14) -----------------------------------------------------------------------------

struct Bulge {
  float forward, shrink, side;
};
constexpr Bulge kMiddleBulge{0.25f, 0.05f, 0.1f};
constexpr Bulge kOuterBulge{0.5f, 0.1f, 0.2f};

Position Swell(const Position& p, const Bulge& k, float w) {
  return {p.x + std::fabs(k.forward * w * p.y), p.y - k.shrink * std::fabs(w * p.y),
          p.z + std::fabs(k.side * w) * p.z};
}

// Bounds without f are exact decimals, not their float neighbours: 0.6f itself is not below 0.60000002.
Position ChestTarget(const Position& p, float w) {
  const float x = p.x, y = p.y, z = p.z;
  // The tip and middle boxes lie inside the outer one: testing it first settles most vertices with
  // one box test instead of three (the order the rules are written in gives the same result).
  if (!(0 < y && y < 5 && -0.60000002 < x && x < 1 && -1 < z && z < 1)) return p;
  if (0.4f < y && y < 0.60000002 && 0.8f < x && x < 1 && -0.2f < z && z < 0.2f) return p;
  if (0.30000001 < y && y < 0.69999999 && 0.69999999 < x && x < 1 && -0.60000002 < z && z < 0.60000002)
    return Swell(p, kMiddleBulge, w);
  return Swell(p, kOuterBulge, w);
}

Position ChestInnerTarget(const Position& p, float w) {
  if (0.24f < p.y && p.y < 5 && -0.5 < p.x && p.x < 0.60000002 && -1.5 < p.z && p.z < 1.5)
    return Swell(p, kOuterBulge, w);
  return p;
}

// The same boxes and bulges for four vertices at a time, with every constant as a lane vector made
// once per frame (made inside the loop they cost a load and a shuffle each, every time). The boxes are
// symmetric in z, so their z test is one on |z|: |z| < b is -b < z < b, false for a NaN as well. x < 1
// bounds all three boxes of type 13, and the tip and middle tests only matter inside the outer box, so
// they leave it out.
struct ChestQuadFrame {
  __m128 magnitude;
  __m128 outerYLow, outerYHigh, outerXLow, one, outerZ;
  __m128 tipYLow, tipYHigh, tipXLow, tipZ;
  __m128 middleYLow, middleYHigh, middleXLow, middleZ;
  __m128 innerYLow, innerYHigh, innerXLow, innerXHigh, innerZ;
  __m128 w, forward, shrink, side;        // the outer bulge
  __m128 forwardFlip, shrinkFlip, sideFlip;  // bits where the middle bulge differs from it
};

[[gnu::target("sse")]] ChestQuadFrame ChestForQuads(float w) {
  auto flip = [](float a, float b) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) ^ std::bit_cast<std::uint32_t>(b)); };
  const float outerForward = kOuterBulge.forward * w, middleForward = kMiddleBulge.forward * w;
  const float outerSide = std::fabs(kOuterBulge.side * w), middleSide = std::fabs(kMiddleBulge.side * w);
  return {_mm_set1_ps(std::bit_cast<float>(0x7FFFFFFFu)),
          _mm_set1_ps(0.0f), _mm_set1_ps(5.0f), _mm_set1_ps(FloatAtOrBelow(-0.60000002)), _mm_set1_ps(1.0f),
          _mm_set1_ps(1.0f),
          _mm_set1_ps(0.4f), _mm_set1_ps(FloatAtOrAbove(0.60000002)), _mm_set1_ps(0.8f), _mm_set1_ps(0.2f),
          _mm_set1_ps(FloatAtOrBelow(0.30000001)), _mm_set1_ps(FloatAtOrAbove(0.69999999)),
          _mm_set1_ps(FloatAtOrBelow(0.69999999)), _mm_set1_ps(FloatAtOrAbove(0.60000002)),
          _mm_set1_ps(0.24f), _mm_set1_ps(5.0f), _mm_set1_ps(-0.5f), _mm_set1_ps(FloatAtOrAbove(0.60000002)),
          _mm_set1_ps(1.5f),
          _mm_set1_ps(w), _mm_set1_ps(outerForward), _mm_set1_ps(kOuterBulge.shrink), _mm_set1_ps(outerSide),
          _mm_set1_ps(flip(outerForward, middleForward)), _mm_set1_ps(flip(kOuterBulge.shrink, kMiddleBulge.shrink)),
          _mm_set1_ps(flip(outerSide, middleSide))};
}

KEL_SSE __m128 Within(__m128 low, __m128 v, __m128 high) {
  return _mm_and_ps(_mm_cmplt_ps(low, v), _mm_cmplt_ps(v, high));
}
// Where the mask is set, the bits of a with those of `flip` toggled (a value whose bits differ from a's
// by `flip`); elsewhere a.
KEL_SSE __m128 Toggled(__m128 mask, __m128 a, __m128 flip) { return _mm_xor_ps(a, _mm_and_ps(mask, flip)); }

template <bool Inner>
KEL_SSE void ChestFour(const Four& r, const Four& o, const ChestQuadFrame& f) {
  const Quad p = LoadQuad(r);
  const __m128 z = _mm_and_ps(p.z, f.magnitude);
  __m128 swells, forward = f.forward, shrink = f.shrink, side = f.side;
  if constexpr (Inner) {
    swells = _mm_and_ps(_mm_and_ps(Within(f.innerYLow, p.y, f.innerYHigh), Within(f.innerXLow, p.x, f.innerXHigh)),
                        _mm_cmplt_ps(z, f.innerZ));
  } else {
    const __m128 outer =
        _mm_and_ps(_mm_and_ps(Within(f.outerYLow, p.y, f.outerYHigh), Within(f.outerXLow, p.x, f.one)),
                   _mm_cmplt_ps(z, f.outerZ));
    const __m128 tip = _mm_and_ps(_mm_and_ps(Within(f.tipYLow, p.y, f.tipYHigh), _mm_cmplt_ps(f.tipXLow, p.x)),
                                  _mm_cmplt_ps(z, f.tipZ));
    const __m128 middle =
        _mm_and_ps(_mm_and_ps(Within(f.middleYLow, p.y, f.middleYHigh), _mm_cmplt_ps(f.middleXLow, p.x)),
                   _mm_cmplt_ps(z, f.middleZ));
    swells = _mm_andnot_ps(tip, outer);
    forward = Toggled(middle, f.forward, f.forwardFlip);
    shrink = Toggled(middle, f.shrink, f.shrinkFlip);
    side = Toggled(middle, f.side, f.sideFlip);
  }
  const __m128 x = _mm_add_ps(p.x, _mm_and_ps(_mm_mul_ps(forward, p.y), f.magnitude));
  const __m128 y = _mm_sub_ps(p.y, _mm_mul_ps(shrink, _mm_and_ps(_mm_mul_ps(f.w, p.y), f.magnitude)));
  const __m128 zMoved = _mm_add_ps(p.z, _mm_mul_ps(side, p.z));
  StoreQuad(o, Select(swells, x, p.x), Select(swells, y, p.y), Select(swells, zMoved, p.z));
}

template <std::uint32_t Words, bool Inner>
[[gnu::target("sse")]] void ChestQuads(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n,
                                       const ChestQuadFrame& f) {
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4, r += 4 * Words, o += 4 * Words) ChestFour<Inner>(InRow<Words>(r), InRow<Words>(o), f);
  if (i < n) ChestFour<Inner>(LastOnes<Words>(r, n - i), LastOnes<Words>(o, n - i), f);
}

void UpdateChest(JiggleInstance& j) {
  const float a = j.amplitude;
  const float factor = std::fabs(a) > 0.0099999998 ? 0.92f : 0.9f;
  float decayed = RoundToSingle(a * factor);
  if (std::fabs(decayed) < 0.0001f) decayed = 0.0f;
  j.amplitude = decayed;
  const float clamped = std::clamp(a, -0.9f, 0.9f);

  const std::int32_t phase = j.phase;
  j.phase = WrappingAdd(phase, 0x480);
  const float w = RoundToSingle(HostSin(WrappingAdd(j.parameter, phase)) * clamped);

  const std::uint32_t* rest;
  std::uint32_t* out;
  if (!VertexLists(j, rest, out)) return;
  const bool inner = j.type == kJiggleTypeChestInner;
  const std::int32_t all = std::numeric_limits<std::int32_t>::max();
  if (HaveSse()) {
    const ChestQuadFrame quads = ChestForQuads(w);
    ForEachVertexRun(rest, out, all, [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n) {
      if (inner) ChestQuads<Words, true>(r, o, n, quads);
      else ChestQuads<Words, false>(r, o, n, quads);
    });
    return;
  }
  ForEachVertexRun(rest, out, all, [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i, r += Words, o += Words) {
      const Position p = Load(r);
      Store(o, inner ? ChestInnerTarget(p, w) : ChestTarget(p, w));
    }
  });
}

// ---- chain bend (18, 19) ------------------------------------------------------------------------

// Joint distances along the chain axis; the segment lengths are their single-precision differences.
struct Chain {
  float d1, d2, d3;
};
constexpr Chain kOuterChain{1.6f, 2.2f, 2.8f};     // type 18, |z| > 1 beyond x < -1
constexpr Chain kCentreChain{1.5f, 2.5f, 3.5f};    // type 18
constexpr Chain kSideChain{1.6f, 2.3f, 3.0f};      // type 19, along +-z
constexpr Chain kBackChain{1.8f, 2.5f, 6.0f};      // type 19, along -x

struct SegmentAngles {
  float s[4];
  float c[4];  // absolute: a segment never folds back
};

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

ChainFrame ForFrame(const Chain& chain, const SegmentAngles& a) {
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

struct Smoothing {
  float keep, take;
};

// Type 18 for one vertex.
void ChainVertex(const std::uint32_t* r, std::uint32_t* o, const ChainFrame& outerChain, const ChainFrame& centreChain,
                 const SegmentAngles& angles, Smoothing s) {
  const Position p = Load(r);
  const Position previous = Load(o);
  float tx = p.x, ty = p.y;
  if (p.x < -1 && (p.z < -1 || p.z > 1)) {
    const Bent b = BendChain(outerChain, angles, -p.x);
    tx = -b.along;
    ty = p.y + b.bend;
  } else if (p.x < -0.1f) {
    const Bent b = BendChain(centreChain, angles, -p.x);
    tx = -b.along;
    ty = p.y + b.bend;
  }
  Store(o, {s.keep * previous.x + s.take * tx, s.keep * previous.y + s.take * ty, p.z});
}

// What the four-vertex loop of type 18 needs of the frame, as lane vectors: each region chain's joints
// and the two middle segment lengths (as the centre chain's values and the bits where the outer chain's
// differ), the segment cosines and sines, and the smoothing.
struct ChainQuadFrame {
  __m128 joint[3], jointFlip[3], length[2], lengthFlip[2], c[4], s[4], keep, take;
  __m128 minusOne, one, centreEdge, sign, magnitude;  // region bounds and bit masks, made once per frame
};

[[gnu::target("sse")]] ChainQuadFrame ForQuads(const SegmentAngles& angles, Smoothing smoothing) {
  auto flip = [](float a, float b) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) ^ std::bit_cast<std::uint32_t>(b)); };
  const float centreJoint[3] = {kCentreChain.d1, kCentreChain.d2, kCentreChain.d3};
  const float outerJoint[3] = {kOuterChain.d1, kOuterChain.d2, kOuterChain.d3};
  const float centreLength[2] = {kCentreChain.d2 - kCentreChain.d1, kCentreChain.d3 - kCentreChain.d2};
  const float outerLength[2] = {kOuterChain.d2 - kOuterChain.d1, kOuterChain.d3 - kOuterChain.d2};
  ChainQuadFrame f;
  for (int k = 0; k < 3; ++k) {
    f.joint[k] = _mm_set1_ps(centreJoint[k]);
    f.jointFlip[k] = _mm_set1_ps(flip(centreJoint[k], outerJoint[k]));
  }
  for (int k = 0; k < 2; ++k) {
    f.length[k] = _mm_set1_ps(centreLength[k]);
    f.lengthFlip[k] = _mm_set1_ps(flip(centreLength[k], outerLength[k]));
  }
  for (int k = 0; k < 4; ++k) {
    f.c[k] = _mm_set1_ps(angles.c[k]);
    f.s[k] = _mm_set1_ps(angles.s[k]);
  }
  f.keep = _mm_set1_ps(smoothing.keep);
  f.take = _mm_set1_ps(smoothing.take);
  f.minusOne = _mm_set1_ps(-1.0f);
  f.one = _mm_set1_ps(1.0f);
  f.centreEdge = _mm_set1_ps(-0.1f);
  f.sign = _mm_set1_ps(-0.0f);
  f.magnitude = _mm_set1_ps(std::bit_cast<float>(0x7FFFFFFFu));
  return f;
}

// The centre chain's value where the lane is not outer, the outer chain's where it is.
KEL_SSE __m128 ForLane(__m128 outer, __m128 centre, __m128 flip) { return _mm_xor_ps(centre, _mm_and_ps(outer, flip)); }

// Type 18 for four vertices at a time. A lane takes of each segment the part of its distance that lies
// in it: the whole length of the segments below its own, t in its own and 0 in those beyond, so the sums
// come out in the order of the scalar code, with nothing but exact zeros added after them.
KEL_SSE void ChainFour(const Four& r, const Four& o, const ChainQuadFrame& f) {
  const Quad p = LoadQuad(r);
  __m128 previousX, previousY;
  LoadPlanar(o, previousX, previousY);
  // z < -1 or z > 1 is |z| > 1, false for a NaN as well.
  const __m128 outer = _mm_and_ps(_mm_cmplt_ps(p.x, f.minusOne), _mm_cmplt_ps(f.one, _mm_and_ps(p.z, f.magnitude)));
  const __m128 bends = _mm_or_ps(outer, _mm_cmplt_ps(p.x, f.centreEdge));
  __m128 tx = p.x, ty = p.y;
  // Where no lane bends the targets are the rest positions; where no lane is outer, every lane takes
  // the centre chain (the vertices of the list lie near their neighbours, so these branches follow them).
  const int bending = _mm_movemask_ps(bends);
  if (bending != 0) {
    const __m128 d = _mm_xor_ps(p.x, f.sign);
    const __m128 zero = _mm_setzero_ps();
    __m128 joint1 = f.joint[0], joint2 = f.joint[1], joint3 = f.joint[2], length2 = f.length[0], length3 = f.length[1];
    if (_mm_movemask_ps(outer) != 0) {
      joint1 = ForLane(outer, joint1, f.jointFlip[0]);
      joint2 = ForLane(outer, joint2, f.jointFlip[1]);
      joint3 = ForLane(outer, joint3, f.jointFlip[2]);
      length2 = ForLane(outer, length2, f.lengthFlip[0]);
      length3 = ForLane(outer, length3, f.lengthFlip[1]);
    }
    const __m128 t1 = _mm_min_ps(d, joint1);
    const __m128 t2 = _mm_min_ps(_mm_max_ps(_mm_sub_ps(d, joint1), zero), length2);
    const __m128 t3 = _mm_min_ps(_mm_max_ps(_mm_sub_ps(d, joint2), zero), length3);
    const __m128 t4 = _mm_max_ps(_mm_sub_ps(d, joint3), zero);
    const __m128 along = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t1, f.c[0]), _mm_mul_ps(t2, f.c[1])), _mm_mul_ps(t3, f.c[2])),
        _mm_mul_ps(t4, f.c[3]));
    const __m128 bend = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t1, f.s[0]), _mm_mul_ps(t2, f.s[1])), _mm_mul_ps(t3, f.s[2])),
        _mm_mul_ps(t4, f.s[3]));
    tx = Select(bends, _mm_xor_ps(along, f.sign), p.x);
    ty = Select(bends, _mm_add_ps(p.y, bend), p.y);
  }
  StorePlanar(o, _mm_add_ps(_mm_mul_ps(f.keep, previousX), _mm_mul_ps(f.take, tx)),
              _mm_add_ps(_mm_mul_ps(f.keep, previousY), _mm_mul_ps(f.take, ty)));
  for (int i = 0; i < 4; ++i) o.v[i][2] = r.v[i][2];  // z is the rest value, word for word
}

template <std::uint32_t Words>
[[gnu::target("sse")]] void ChainQuads(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n,
                                       const ChainQuadFrame& f) {
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4, r += 4 * Words, o += 4 * Words) ChainFour(InRow<Words>(r), InRow<Words>(o), f);
  if (i < n) ChainFour(LastOnes<Words>(r, n - i), LastOnes<Words>(o, n - i), f);
}

constexpr double kRadiansToAngle = 10430.38043493439;  // 32768 / single-precision pi

std::int32_t BendAngle(std::int8_t type, float sine, float clamped) {
  if (type == kJiggleTypeChain) {
    const float bent = RoundToSingle(std::atan(static_cast<double>(RoundToSingle(sine * clamped)) / 2.5));
    return static_cast<std::int32_t>(static_cast<double>(bent) * kRadiansToAngle);
  }
  const float bent = RoundToSingle(std::atan(0.5 * static_cast<double>(sine) * static_cast<double>(clamped)));
  return static_cast<std::int32_t>(RoundToSingle(static_cast<double>(bent) * kRadiansToAngle));
}

void UpdateChain(JiggleInstance& j) {
  const bool sideways = j.type == kJiggleTypeChainSideways;
  const float a = j.amplitude;
  float decayed = RoundToSingle(a * (sideways ? 0.97f : 0.99f));
  if (std::fabs(decayed) < 0.001) decayed = 0.0f;
  j.amplitude = decayed;
  const float clamped = std::clamp(a, -1.0f, 1.0f);

  const std::int32_t phase = j.phase;
  j.phase = WrappingAdd(phase, sideways ? 1536 : 1024);
  const std::int32_t theta = BendAngle(j.type, HostSin(phase), clamped);

  // Arithmetic shifts: a negative angle moves toward minus infinity.
  const std::int32_t segment[4] = {theta >> 2, theta >> 1, theta, theta};
  SegmentAngles angles;
  for (int k = 0; k < 4; ++k) {
    angles.s[k] = HostSin(segment[k]);
    angles.c[k] = std::fabs(HostCos(segment[k]));
  }

  // While the countdown runs the output creeps toward the target; afterwards it follows closely.
  constexpr float kSlow = 0.9f, kSlowRest = 1.0f - kSlow;
  constexpr float kFast = 0.1f, kFastRest = 1.0f - kFast;
  const bool slow = j.parameter > 0;
  const Smoothing smoothing = slow ? Smoothing{kSlow, kSlowRest} : Smoothing{kFast, kFastRest};
  j.parameter = slow ? j.parameter - 1 : 0;

  const std::uint32_t* rest;
  std::uint32_t* out;
  if (!VertexLists(j, rest, out)) return;
  // One loop per type: the type test stays out of the vertex loop.
  if (!sideways) {
    const ChainFrame outerChain = ForFrame(kOuterChain, angles);
    const ChainFrame centreChain = ForFrame(kCentreChain, angles);
    if (HaveSse()) {
      const ChainQuadFrame quads = ForQuads(angles, smoothing);
      ForEachVertexRun(rest, out, j.vertexCount,
                       [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n) {
                         ChainQuads<Words>(r, o, n, quads);
                       });
      return;
    }
    ForEachVertexRun(rest, out, j.vertexCount,
                     [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n) {
                       for (std::uint32_t i = 0; i < n; ++i, r += Words, o += Words)
                         ChainVertex(r, o, outerChain, centreChain, angles, smoothing);
                     });
    return;
  }
  const ChainFrame sideChain = ForFrame(kSideChain, angles);
  const ChainFrame backChain = ForFrame(kBackChain, angles);
  auto blend = [&](float previous, float target) { return smoothing.keep * previous + smoothing.take * target; };
  ForEachVertexRun(rest, out, j.vertexCount,
                   [&]<std::uint32_t Words>(const std::uint32_t* r, std::uint32_t* o, std::uint32_t n) {
                     for (std::uint32_t i = 0; i < n; ++i, r += Words, o += Words) {
                       const Position p = Load(r);
                       const Position previous = Load(o);
                       Position next{p.x, p.y, p.z};
                       if (p.z < -1.5 || p.z > 1.5) {
                         const Bent b = BendChain(sideChain, angles, std::fabs(p.z));
                         next.x = blend(previous.x, p.x - b.bend);
                         next.z = blend(previous.z, p.z > 0 ? b.along : -b.along);
                       } else {
                         float tx = p.x, ty = p.y;
                         if (p.x < -1) {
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
