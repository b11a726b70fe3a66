#include "jiggle/jiggle_update.h"

#include <algorithm>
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

// Visits (rest vertex, output vertex) pairs chunk by chunk, each chunk with its own vertex size, and at
// most `limit` of them. A chunk's count is trusted only as far as its vertices fit inside the chunk, a
// type byte of 0xFF (the end word included) ends the walk, and so does a chunk header the output list
// does not share: nothing outside either list is read or written, whatever the headers claim.
template <typename Visit>
void ForEachVertex(const std::uint32_t* rest, std::uint32_t* out, std::int32_t limit, Visit&& visit) {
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
      const std::uint32_t count = std::min<std::uint32_t>(HalfWordAt(rest + chunk, kChunkVertexCountOffset), fits);
      std::size_t vertex = chunk + kChunkVertexDataOffset / 4;
      for (std::uint32_t i = 0; i < count && remaining > 0; ++i, --remaining, vertex += vertexWords)
        visit(rest + vertex, out + vertex);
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
  ForEachVertex(rest, out, std::numeric_limits<std::int32_t>::max(),
                [&](const std::uint32_t* r, std::uint32_t* o) {
                  const Position p = Load(r);
                  Store(o, inner ? ChestInnerTarget(p, w) : ChestTarget(p, w));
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

// Rigid segments, each turned by its own angle; a vertex at distance d rides on the segment it lies in.
[[gnu::always_inline]] inline Bent BendChain(const Chain& chain, const SegmentAngles& a, float d) {
  const float length1 = chain.d1;
  const float length2 = chain.d2 - chain.d1;
  const float length3 = chain.d3 - chain.d2;
  if (d > chain.d3) {
    const float t = d - chain.d3;
    return {length1 * a.c[0] + length2 * a.c[1] + length3 * a.c[2] + t * a.c[3],
            length1 * a.s[0] + length2 * a.s[1] + length3 * a.s[2] + t * a.s[3]};
  }
  if (d > chain.d2) {
    const float t = d - chain.d2;
    return {length1 * a.c[0] + length2 * a.c[1] + t * a.c[2], length1 * a.s[0] + length2 * a.s[1] + t * a.s[2]};
  }
  if (d > chain.d1) {
    const float t = d - chain.d1;
    return {length1 * a.c[0] + t * a.c[1], length1 * a.s[0] + t * a.s[1]};
  }
  return {d * a.c[0], d * a.s[0]};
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
  const float keep = slow ? kSlow : kFast;
  const float take = slow ? kSlowRest : kFastRest;
  j.parameter = slow ? j.parameter - 1 : 0;

  const std::uint32_t* rest;
  std::uint32_t* out;
  if (!VertexLists(j, rest, out)) return;
  auto blend = [&](float previous, float target) { return keep * previous + take * target; };
  // One loop per type: the type test stays out of the vertex loop.
  if (!sideways) {
    ForEachVertex(rest, out, j.vertexCount, [&](const std::uint32_t* r, std::uint32_t* o) {
      const Position p = Load(r);
      const Position previous = Load(o);
      float tx = p.x, ty = p.y;
      if (p.x < -1 && (p.z < -1 || p.z > 1)) {
        const Bent b = BendChain(kOuterChain, angles, -p.x);
        tx = -b.along;
        ty = p.y + b.bend;
      } else if (p.x < -0.1f) {
        const Bent b = BendChain(kCentreChain, angles, -p.x);
        tx = -b.along;
        ty = p.y + b.bend;
      }
      Store(o, {blend(previous.x, tx), blend(previous.y, ty), p.z});
    });
    return;
  }
  ForEachVertex(rest, out, j.vertexCount, [&](const std::uint32_t* r, std::uint32_t* o) {
    const Position p = Load(r);
    const Position previous = Load(o);
    Position next{p.x, p.y, p.z};
    if (p.z < -1.5 || p.z > 1.5) {
      const Bent b = BendChain(kSideChain, angles, std::fabs(p.z));
      next.x = blend(previous.x, p.x - b.bend);
      next.z = blend(previous.z, p.z > 0 ? b.along : -b.along);
    } else {
      float tx = p.x, ty = p.y;
      if (p.x < -1) {
        const Bent b = BendChain(kBackChain, angles, -p.x);
        tx = -b.along;
        ty = p.y + b.bend;
      }
      next.x = blend(previous.x, tx);
      next.y = blend(previous.y, ty);
    }
    Store(o, next);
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
