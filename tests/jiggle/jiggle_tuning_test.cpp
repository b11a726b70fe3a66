// Tuning from config.ini: each key changed once moves the part as the key says (a moved box takes other
// vertices, a longer joint moves the bend, a higher decay dies faster), and a value that does not read
// is ignored for its key alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ini/ini.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/jiggle_tuning.h"
#include "jiggle/single_precision.h"
#include "jiggle_scene.h"

namespace {

using jiggle_scene::FrameInput;
using jiggle_test::Vec3;

JiggleTuningRead Read(const std::string& text) {
  IniDocument config;
  config.LoadText(text);
  return ReadJiggleTuning(config);
}

// ---- tuned runs ---------------------------------------------------------------------------------

// Frame 0 is the state after the set-up, frame k + 1 the state after the hook's frame k.
constexpr int kFrames = 120;
// The scaled speed in frames 1 to 8 has to come out at 0.45 or more and below 0.7 for both main
// types. The FastSpeed=0.45 and MediumSpeed=0.7 cases move a threshold across it and expect frame
// 1 to change class.
FrameInput Script(int frame) {
  if (frame < 8) return {2.4f, 0.05f, false};    // frames 1 to 8: the medium speed of both sets
  if (frame < 12) return {4.0f, 0.0f, false};    // 9 to 12: sprint, the fast kick
  if (frame < 20) return {0.0f, 0.0f, true};     // 13 to 20: the chest forced
  return {0.0f, 0.0f, false};                    // from 21: free decay
}

// Everything is copied out as values because the instance keeps changing while the run goes on.
// All the outer vectors except rest are indexed by frame. rest[i] and positions[frame][i] are the
// same vertex, so an index found in rest serves every frame.
struct PartRun {
  std::vector<float> amplitude;
  std::vector<std::int32_t> phase, parameter;
  std::vector<Vec3> rest;
  std::vector<std::vector<Vec3>> positions;  // [frame][vertex]

  // The match is exact, so a probe point must be written with the same float values as the scene's
  // vertex. A miss is a non-fatal failure that returns vertex 0, so later failures in the same
  // case may only be consequences of it.
  std::size_t Vertex(const Vec3& p) const {
    for (std::size_t i = 0; i < rest.size(); ++i)
      if (rest[i].x == p.x && rest[i].y == p.y && rest[i].z == p.z) return i;
    ADD_FAILURE() << "no vertex at " << p.x << ", " << p.y << ", " << p.z;
    return 0;
  }
  Vec3 At(int frame, const Vec3& p) const { return positions.at(frame)[Vertex(p)]; }
  // The vertex's largest distance from its rest position in any coordinate over the run.
  float LargestMove(const Vec3& p) const {
    // The result is the largest single-axis offset, not a length: a move of (0.3, 0.4, 0) gives
    // 0.4, not 0.5. Frame 0 counts too.
    const std::size_t v = Vertex(p);
    float largest = 0;
    for (const auto& frame : positions)
      largest = std::max({largest, std::fabs(frame[v].x - rest[v].x), std::fabs(frame[v].y - rest[v].y),
                          std::fabs(frame[v].z - rest[v].z)});
    return largest;
  }
  float LargestMove(const Vec3& p, float Vec3::*axis) const {
    const std::size_t v = Vertex(p);
    float largest = 0;
    for (const auto& frame : positions) largest = std::max(largest, std::fabs(frame[v].*axis - rest[v].*axis));
    return largest;
  }
};

// The values index the parts array in RunPart, so the order here and the order there must change
// together.
enum Part { kMain, kChest, kInner };

// The offset counts 32-bit words, not bytes. The list holds float bit patterns in integer words,
// and memcpy reads them without breaking the aliasing rules. Vec3 must stay exactly three floats
// for this to work.
Vec3 PositionAt(const std::uint32_t* list, std::size_t word) {
  Vec3 v;
  std::memcpy(&v, list + word, sizeof v);
  return v;
}

class TunedRuns : public jiggle_scene::JiggleScene {
 protected:
  PartRun RunPart(std::int8_t set, Part part, const std::string& config) {
    const JiggleTuningRead read = Read(config);
    // A tuning line that was rejected would leave the tuned run equal to its base run, so a
    // diagnostic is reported here, where the cause is still visible.
    for (const JiggleTuningDiagnostic& d : read.diagnostics) ADD_FAILURE() << d.section << " " << d.key << ": " << d.reason;
    // The tuning must be set before Run, because the set-up already uses it: the StartAmplitude
    // and SlowFrames cases look at frame 0. Each call sets a whole tuning, so nothing from the
    // previous case carries over.
    SetJiggleTuning(read.tuning);
    PartRun run;
    // The callback ignores its frame argument. The order of the calls alone gives the index, so it
    // must run once for the set-up state and then once for each frame.
    Run(set, kFrames, Script, [&](int, const JiggleRecord& record) {
      const JiggleInstance* parts[] = {record.mainJiggle, record.chestJiggle, record.chestInnerJiggle};
      const JiggleInstance& j = *parts[part];
      run.amplitude.push_back(j.amplitude);
      run.phase.push_back(j.phase);
      run.parameter.push_back(j.parameter);
      // The word offsets are worked out from the rest list and then used on the output list as
      // well, which relies on both having the same layout.
      const std::vector<std::size_t> words = jiggle_scene::PositionWords(jiggle_scene::RestList(j));
      if (run.rest.empty())
        for (std::size_t w : words) run.rest.push_back(PositionAt(jiggle_scene::RestList(j), w));
      std::vector<Vec3> now;
      for (std::size_t w : words) now.push_back(PositionAt(jiggle_scene::OutputList(j), w));
      run.positions.push_back(std::move(now));
    });
    return run;
  }
};

using Check = std::function<void(const PartRun& base, const PartRun& tuned)>;

struct TunedCase {
  std::string section;
  std::string line;   // key=value
  Check check;
  // Needed when a key has no effect on its own: SlowSmoothing matters only while the SlowFrames
  // countdown runs, so both runs get SlowFrames=5 and differ in the smoothing alone.
  std::string base;   // lines both runs share, in the same section
};

bool Same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The vertex stays exactly where it rests in every frame.
void ExpectStill(const PartRun& run, const Vec3& p, const char* what) {
  // Exact zero is right for the chest types, which write the rest pose itself. The chain types
  // blend toward it and leave rounding errors, so their checks allow 1e-5.
  EXPECT_EQ(run.LargestMove(p), 0.0f) << what;
}

// With smoothing s, output_k = s output_(k-1) + (1 - s) target_k. The base run, kept at `baseKeep`,
// gives the targets; the tuned run must follow them with `keep`.
void ExpectSmoothing(const PartRun& base, const PartRun& tuned, float baseKeep, float keep, int frames) {
  const Vec3 p{-4.0f, 0.2f, 0.0f};
  const std::size_t v = base.Vertex(p);
  for (int k = 1; k <= frames; ++k) {
    for (float Vec3::*axis : {&Vec3::x, &Vec3::y}) {
      // This solves the smoothing formula for the target, which is the same in both runs because
      // amplitude and phase do not depend on smoothing. With baseKeep 0.9, a move from -4 to -3.99
      // means a target of (-3.99 + 3.6) / 0.1 = -3.9. Dividing by 0.1 also makes rounding errors
      // ten times larger, hence the 1e-4 tolerance.
      const float target = (base.positions[k][v].*axis - baseKeep * base.positions[k - 1][v].*axis) / (1 - baseKeep);
      // The previous output comes from the recorded tuned run, not from the last expected value,
      // so errors do not build up over the frames. With keep 0.5, a previous -4 and a target of
      // -3.9 give -3.95.
      const float expected = keep * tuned.positions[k - 1][v].*axis + (1 - keep) * target;
      EXPECT_NEAR(tuned.positions[k][v].*axis, expected, 1e-4f) << "frame " << k;
    }
  }
  // A vertex that never moved would satisfy the formula for any smoothing value. This makes sure
  // the two runs really differ.
  float apart = 0;
  for (int k = 1; k <= frames; ++k) apart = std::max(apart, std::fabs(tuned.positions[k][v].x - base.positions[k][v].x));
  EXPECT_GT(apart, 1e-3f);
}

// The frame at which the base run's amplitude first falls below `level` after the sprint.
int FirstBelow(const PartRun& run, float level, int from) {
  // Callers read the frame before the result, so `from` must be at least 1. It must also lie past
  // the last frame that raises the amplitude: 13 for the chains, 21 or later for the chest parts.
  for (int k = from; k < static_cast<int>(run.amplitude.size()); ++k)
    if (std::fabs(run.amplitude[k]) < level) return k;
  ADD_FAILURE() << "the amplitude never fell below " << level;
  return from;
}

// Keys every chest part has.
std::vector<TunedCase> ChestMotionCases(const std::string& section) {
  // The checks run after this function has returned, so lambdas that use the point capture it by
  // value. The same holds for the other functions that build cases.
  const Vec3 swelling{0.0f, 2.0f, 0.0f};  // in the outer box of both chest parts
  return {
      {section, "StartAmplitude=0.7", [](const PartRun& b, const PartRun& t) {
         EXPECT_EQ(b.amplitude[0], 0.4f);
         EXPECT_EQ(t.amplitude[0], 0.7f);
       }},
      {section, "PhaseOffset=0", [=](const PartRun& b, const PartRun& t) {
         // For the chest types this field is the angle added to the phase; for the chain types it
         // is the smoothing countdown. With a quarter turn at 16384, 12288 is 67.5 degrees. Frame
         // 1 still works with phase 0, so an offset of 0 gives a sine of 0 and no bulge.
         EXPECT_EQ(b.parameter[0], 12288);
         EXPECT_EQ(t.parameter[0], 0);
         EXPECT_FALSE(Same(b.At(1, swelling), t.At(1, swelling)));
       }},
      // After the forced frames the amplitude decays freely from frame 21 on.
      {section, "Decay=0.5", [](const PartRun& b, const PartRun& t) {
         // The comparison is exact, so the product has to be rounded to a float first; a product
         // held in wider precision could differ in the last bits.
         EXPECT_EQ(b.amplitude[22], RoundToSingle(b.amplitude[21] * 0.92f));
         EXPECT_EQ(t.amplitude[22], RoundToSingle(t.amplitude[21] * 0.5f));
         // Nine decays lie between frames 21 and 30. 0.92 to the ninth is about 0.47 and 0.5 to
         // the ninth about 0.002, a ratio near 1/240, so the factor of 100 leaves room for
         // SmallDecay to slow the last few steps.
         EXPECT_LT(t.amplitude[30], b.amplitude[30] / 100);
       }},
      {section, "SmallAmplitude=10", [](const PartRun&, const PartRun& t) {
         // 10 lies above every amplitude the forced speed of 5 leaves behind, so the small decay
         // of 0.9 replaces 0.92 at once.
         EXPECT_EQ(t.amplitude[22], RoundToSingle(t.amplitude[21] * 0.9f));
       }},
      {section, "SmallDecay=0.5", [](const PartRun& b, const PartRun& t) {
         // The factor is chosen from the amplitude before the decay, so the first value below 0.01
         // was still made with 0.92 and only the next one uses SmallDecay. Up to k - 1 both runs
         // must agree exactly.
         const int k = FirstBelow(b, 0.01f, 22) + 1;  // the first decay from at most 0.01
         EXPECT_EQ(t.amplitude[k - 1], b.amplitude[k - 1]);
         EXPECT_EQ(b.amplitude[k], RoundToSingle(b.amplitude[k - 1] * 0.9f));
         EXPECT_EQ(t.amplitude[k], RoundToSingle(t.amplitude[k - 1] * 0.5f));
       }},
      {section, "StopBelow=0.5", [](const PartRun& b, const PartRun& t) {
         const int k = FirstBelow(b, 0.5f, 21);
         EXPECT_EQ(t.amplitude[k - 1], b.amplitude[k - 1]);
         // The base amplitude was at least 0.5 one frame earlier, so it is now at least 0.5 x 0.92
         // = 0.46. That shows the base run is only decaying here, while the tuned run drops to 0
         // in the same frame.
         EXPECT_GT(b.amplitude[k], 0.4f);
         EXPECT_EQ(t.amplitude[k], 0.0f);
       }},
      // x' = x + |0.5 w y| with |w| at most the clamp.
      {section, "MaxAmplitude=0.1", [=](const PartRun& b, const PartRun& t) {
         EXPECT_GT(b.LargestMove(swelling, &Vec3::x), 0.5f);
         // The vertex rests at y = 2, so the shift is 0.5 x 0.1 x 2 = 0.1 at most; the extra
         // factor allows for rounding. The lower limit below proves that the clamp is reached and
         // the part has not simply stopped.
         EXPECT_LE(t.LargestMove(swelling, &Vec3::x), 0.1f * 1.000001f);
         EXPECT_GT(t.LargestMove(swelling, &Vec3::x), 0.09f);
       }},
      {section, "PhaseStep=0", [](const PartRun& b, const PartRun& t) {
         EXPECT_EQ(b.phase[5], 5 * 1152);
         EXPECT_TRUE(std::all_of(t.phase.begin(), t.phase.end(), [](std::int32_t p) { return p == 0; }));
       }},
      {section, "ForcedSpeed=2", [](const PartRun& b, const PartRun& t) {
         // Index 13 is the first forced frame. The amplitude is set to the forced speed and then
         // decays within the same frame: 5 x 0.92 = 4.6 against 2 x 0.92 = 1.84.
         EXPECT_EQ(b.amplitude[13], RoundToSingle(5.0f * 0.92f));
         EXPECT_EQ(t.amplitude[13], RoundToSingle(2.0f * 0.92f));
       }},
  };
}

// Keys both main types have, with the type's built-in decay factor, phase step and kick.
std::vector<TunedCase> ChainMotionCases(const std::string& section, float keep, std::int32_t step, std::int32_t kick,
                                        std::int32_t kickRandom, float speedScale) {
  const Vec3 tip{-4.0f, 0.2f, 0.0f};  // on the chain along -x of both types
  return {
      {section, "StartAmplitude=0.2", [](const PartRun& b, const PartRun& t) {
         EXPECT_EQ(b.amplitude[0], 0.4f);
         EXPECT_EQ(t.amplitude[0], 0.2f);
       }},
      {section, "SlowFrames=5", [](const PartRun& b, const PartRun& t) {
         EXPECT_EQ(b.parameter[0], 0);
         EXPECT_EQ(t.parameter[0], 5);
         // Each update takes one off: 5 at the set-up, 4 after frame 1, 0 after frame 5, and it
         // stays at 0 from there.
         EXPECT_EQ(t.parameter[1], 4);
         EXPECT_EQ(t.parameter[6], 0);
       }},
      {section, "SlowSmoothing=0.5", [](const PartRun& b, const PartRun& t) { ExpectSmoothing(b, t, 0.9f, 0.5f, 5); },
       "SlowFrames=5"},
      {section, "Smoothing=0.5", [](const PartRun& b, const PartRun& t) { ExpectSmoothing(b, t, 0.1f, 0.5f, 20); }},
      // The sprint ends with frame 12; from 13 on nothing raises the amplitude.
      {section, "Decay=0.5", [=](const PartRun& b, const PartRun& t) {
         EXPECT_EQ(b.amplitude[15], RoundToSingle(b.amplitude[14] * keep));
         EXPECT_EQ(t.amplitude[15], RoundToSingle(t.amplitude[14] * 0.5f));
         EXPECT_LT(t.amplitude[20], b.amplitude[20] / 10);
       }},
      {section, "StopBelow=0.5", [](const PartRun& b, const PartRun& t) {
         const int k = FirstBelow(b, 0.5f, 13);
         EXPECT_EQ(t.amplitude[k - 1], b.amplitude[k - 1]);
         EXPECT_GT(b.amplitude[k], 0.4f);
         EXPECT_EQ(t.amplitude[k], 0.0f);
       }},
      {section, "MaxAmplitude=0.2", [=](const PartRun& b, const PartRun& t) {
         EXPECT_GT(t.LargestMove(tip), 0.0f);
         EXPECT_LT(t.LargestMove(tip), b.LargestMove(tip) / 2);
       }},
      {section, "PhaseStep=0", [=](const PartRun& b, const PartRun& t) {
         // The phase difference must be taken in a quiet frame. At medium speed the phase is set
         // outright and in the sprint it is kicked, so earlier differences would not show the bare
         // step.
         EXPECT_EQ(b.phase[15] - b.phase[14], step);
         EXPECT_EQ(t.phase[15], t.phase[14]);
       }},
      {section, "BendStrength=0", [=](const PartRun& b, const PartRun& t) {
         EXPECT_GT(b.LargestMove(tip), 0.01f);
         EXPECT_LT(t.LargestMove(tip), 1e-5f);
       }},
      {section, "SpeedScale=0.5", [=](const PartRun& b, const PartRun& t) {
         // The ratio cancels the input speed, so only the two scales remain: 0.5 / 0.25 = 2 for
         // one type and 0.5 / 0.2 = 2.5 for the other.
         EXPECT_NEAR(t.amplitude[1] / b.amplitude[1], 0.5f / speedScale, 1e-5f);
       }},
      // Frame 1 is at the medium speed of the built-in values: the phase is set to a quarter turn.
      {section, "FastSpeed=0.45", [=](const PartRun& b, const PartRun& t) {
         EXPECT_EQ(b.phase[1], 16384 + step);
         EXPECT_GE(t.phase[1] - step, kick);
         // The upper end is excluded. For MainJiggle it is 8192 + 8192 = 16384, exactly the
         // medium-speed quarter turn, so a result inside the range cannot be mistaken for the
         // built-in behaviour.
         EXPECT_LT(t.phase[1] - step, kick + kickRandom);
       }},
      {section, "FastKick=100", [=](const PartRun& b, const PartRun& t) {
         EXPECT_GE(b.phase[9] - b.phase[8] - step, kick);
         EXPECT_GE(t.phase[9] - t.phase[8] - step, 100);
         EXPECT_LT(t.phase[9] - t.phase[8] - step, 100 + kickRandom);
       }},
      {section, "FastKickRandom=0", [=](const PartRun&, const PartRun& t) {
         for (int k = 9; k <= 12; ++k) EXPECT_EQ(t.phase[k] - t.phase[k - 1], kick + step) << "frame " << k;
       }},
      {section, "MediumSpeed=0.7", [=](const PartRun& b, const PartRun& t) {
         EXPECT_EQ(b.phase[1], 16384 + step);
         EXPECT_EQ(t.phase[1], step);
       }},
      {section, "MediumPhase=0", [=](const PartRun&, const PartRun& t) { EXPECT_EQ(t.phase[1], step); }},
  };
}

// A vertex that changes chains moves exactly like a vertex of the same distance on its new chain.
Check RidesLike(const Vec3& moved, const Vec3& like) {
  // Only x and y are compared, since the two vertices rest at different z. OuterJoints also fits
  // this check without a change of chain: its case gives the outer chain the centre chain's
  // built-in joints 1.5, 2.5, 3.5.
  return [=](const PartRun& b, const PartRun& t) {
    bool apartBefore = false;
    for (int k = 1; k <= kFrames; ++k) {
      EXPECT_EQ(t.At(k, moved).x, t.At(k, like).x) << "frame " << k;
      EXPECT_EQ(t.At(k, moved).y, t.At(k, like).y) << "frame " << k;
      apartBefore = apartBefore || b.At(k, moved).x != b.At(k, like).x;
    }
    // Had the two vertices already moved alike in the base run, the equality above would prove
    // nothing.
    EXPECT_TRUE(apartBefore);
  };
}

// A later first joint: a vertex before both first joints is untouched, one between them bends less.
Check LaterJoint(const Vec3& before, const Vec3& between, float Vec3::*bent) {
  // The segment before the first joint turns by a quarter of the bend angle and the next by half.
  // With the centre joint moved from 1.5 to 2.5, a vertex at distance 2 no longer has its last 0.5
  // in the steeper segment. `bent` is the axis the chain swings along: y for chains along -x, x
  // for the side chain.
  return [=](const PartRun& b, const PartRun& t) {
    for (int k = 1; k <= kFrames; ++k) EXPECT_TRUE(Same(b.At(k, before), t.At(k, before))) << "frame " << k;
    EXPECT_GT(t.LargestMove(between, bent), 0.0f);
    EXPECT_LT(t.LargestMove(between, bent), b.LargestMove(between, bent));
  };
}

// A vertex that leaves every region follows its rest position (and, at rest from the start, stays).
Check Leaves(const Vec3& p) {
  return [=](const PartRun& b, const PartRun& t) {
    EXPECT_GT(b.LargestMove(p), 0.01f);
    EXPECT_LT(t.LargestMove(p), 1e-5f);
  };
}

std::vector<TunedCase> AllCases() {
  std::vector<TunedCase> cases;
  auto add = [&](std::vector<TunedCase> more) { cases.insert(cases.end(), more.begin(), more.end()); };
  add(ChestMotionCases("ChestJiggle"));
  add(ChestMotionCases("InnerChestJiggle"));
  add(ChainMotionCases("MainJiggle", 0.99f, 1024, 8192, 8192, 0.25f));
  add(ChainMotionCases("MainJiggleDravik", 0.97f, 1536, 6144, 4096, 0.2f));

  // Each point isolates one built-in region. `centre` lies in the outer box of both chest parts,
  // `tip` in the tip box, `middle` just above the tip box's upper y of 0.6, and `front` past the
  // outer box. All must be vertices of the scene.
  const Vec3 centre{0.0f, 2.0f, 0.0f}, tip{0.9f, 0.5f, 0.0f}, middle{0.9f, 0.65f, 0.0f}, front{1.1f, 2.0f, 0.0f};
  add({
      // Built in, the tip box holds (0.9, 0.5, 0); moved, it holds (0, 2, 0) and the old tip bulges.
      {"ChestJiggle", "TipBox=(-0.5, 1.5, -0.5) (0.5, 2.5, 0.5)", [=](const PartRun& b, const PartRun& t) {
         ExpectStill(b, tip, "built-in tip");
         EXPECT_GT(b.LargestMove(centre), 0.1f);
         // The tip box is tested first and holds its vertices still, so it silences the centre
         // although the outer box still contains it. The old tip now falls to the middle box.
         ExpectStill(t, centre, "moved tip");
         EXPECT_GT(t.LargestMove(tip), 0.01f);
       }},
      // The middle bulge's forward coefficient is half the outer one's.
      {"ChestJiggle", "MiddleBox=(-0.5, 1.5, -0.5) (0.5, 2.5, 0.5)", [=](const PartRun& b, const PartRun& t) {
         // `centre` rests at x = 0, so its x is the shift itself, and halving a float is exact
         // here. That allows EXPECT_EQ.
         for (int k = 1; k <= kFrames; ++k) EXPECT_EQ(t.At(k, centre).x, b.At(k, centre).x / 2) << "frame " << k;
         EXPECT_GT(b.LargestMove(centre), 0.1f);
       }},
      {"ChestJiggle", "MiddleBulge=1, 0, 0", [=](const PartRun& b, const PartRun& t) {
         for (int k = 1; k <= kFrames; ++k) {
           EXPECT_EQ(t.At(k, middle).y, middle.y) << "frame " << k;
           // The built-in forward coefficient is 0.25, so a coefficient of 1 moves the vertex four
           // times as far. Subtracting the rest x costs some precision, hence the tolerance.
           EXPECT_NEAR(t.At(k, middle).x - middle.x, 4 * (b.At(k, middle).x - middle.x), 1e-5f) << "frame " << k;
         }
         EXPECT_GT(b.LargestMove(middle, &Vec3::x), 0.01f);
       }},
      {"ChestJiggle", "OuterBox=(-0.8, -1, -1.2) (1.2, 6, 1.2)", [=](const PartRun& b, const PartRun& t) {
         ExpectStill(b, front, "outside the built-in outer box");
         EXPECT_GT(t.LargestMove(front), 0.1f);
       }},
      // An outer box that no longer holds the tip and middle boxes: they still come first.
      {"ChestJiggle", "OuterBox=(-0.6, 0, -1) (0.85, 5, 1)", [=](const PartRun& b, const PartRun& t) {
         ExpectStill(t, tip, "tip outside the outer box");
         // This is the line that proves the order of the tests: `middle` at x = 0.9 lies outside
         // the new outer box, which ends at 0.85, yet moves exactly as before.
         for (int k = 1; k <= kFrames; ++k) EXPECT_TRUE(Same(t.At(k, middle), b.At(k, middle))) << "frame " << k;
         EXPECT_GT(b.LargestMove({0.9f, 2.0f, 0.0f}), 0.1f);
         ExpectStill(t, {0.9f, 2.0f, 0.0f}, "past the outer box");
       }},
      {"ChestJiggle", "OuterBulge=0.5, 0, 0.2", [=](const PartRun& b, const PartRun& t) {
         EXPECT_GT(b.LargestMove(centre, &Vec3::y), 0.01f);
         EXPECT_EQ(t.LargestMove(centre, &Vec3::y), 0.0f);
         EXPECT_GT(t.LargestMove(centre, &Vec3::x), 0.1f);
       }},
      {"InnerChestJiggle", "Box=(-0.8, -1, -1.6) (1.2, 6, 1.6)", [=](const PartRun& b, const PartRun& t) {
         ExpectStill(b, front, "outside the built-in box");
         EXPECT_GT(t.LargestMove(front), 0.1f);
       }},
      {"InnerChestJiggle", "Bulge=0.5, 0, 0.2", [=](const PartRun& b, const PartRun& t) {
         EXPECT_GT(b.LargestMove(centre, &Vec3::y), 0.01f);
         EXPECT_EQ(t.LargestMove(centre, &Vec3::y), 0.0f);
       }},

      {"MainJiggle", "CentreBelowX=0", [](const PartRun& b, const PartRun& t) {
         const Vec3 p{-0.05f, 0.2f, 0.0f};
         EXPECT_LT(b.LargestMove(p), 1e-5f);
         EXPECT_GT(t.LargestMove(p), 1e-4f);
       }},
      {"MainJiggle", "CentreJoints=2.5, 3.5, 4.5", LaterJoint({-1.2f, 0.2f, 0.0f}, {-2.0f, 0.2f, 0.0f}, &Vec3::y)},
      // (-2, 0.2, 1.2) leaves the outer chain for the centre chain, where (-2, 0.2, 0) rides.
      {"MainJiggle", "OuterBelowX=-2.5", RidesLike({-2.0f, 0.2f, 1.2f}, {-2.0f, 0.2f, 0.0f})},
      {"MainJiggle", "OuterBeyondZ=1.3", RidesLike({-2.0f, 0.2f, 1.2f}, {-2.0f, 0.2f, 0.0f})},
      {"MainJiggle", "OuterJoints=1.5, 2.5, 3.5", RidesLike({-2.0f, 0.2f, 1.2f}, {-2.0f, 0.2f, 0.0f})},
      {"MainJiggleDravik", "BackBelowX=-3", Leaves({-2.0f, 0.2f, 0.0f})},
      {"MainJiggleDravik", "BackJoints=2.5, 3.5, 7", LaterJoint({-1.5f, 0.2f, 0.0f}, {-2.0f, 0.2f, 0.0f}, &Vec3::y)},
      {"MainJiggleDravik", "SideBeyondZ=2.5", Leaves({0.5f, 0.2f, 2.0f})},
      {"MainJiggleDravik", "SideJoints=2.5, 3, 3.5", LaterJoint({0.5f, 0.2f, 1.6f}, {0.5f, 0.2f, 2.0f}, &Vec3::x)},
  });
  return cases;
}

TEST_F(TunedRuns, EachKeyMovesThePartAsItSays) {
  const std::vector<TunedCase> cases = AllCases();
  // Cases with the same section and shared lines reuse one base run. The ini text is a sufficient
  // key because the section also decides the set and the part.
  std::map<std::string, PartRun> bases;
  for (const TunedCase& c : cases) {
    SCOPED_TRACE("[" + c.section + "] " + c.line + (c.base.empty() ? "" : " over " + c.base));
    const std::int8_t set = c.section == "MainJiggleDravik" ? 1 : 0;
    const Part part = c.section == "ChestJiggle" ? kChest : c.section == "InnerChestJiggle" ? kInner : kMain;
    const std::string base = "[" + c.section + "]\n" + (c.base.empty() ? "" : c.base + "\n");
    auto found = bases.find(base);
    if (found == bases.end()) found = bases.emplace(base, RunPart(set, part, base)).first;
    c.check(found->second, RunPart(set, part, base + c.line + "\n"));
  }
  // Every key is changed once.
  std::set<std::string> tuned;
  // A key added to the tuning without a case here fails the loop below. The opposite mistake, a
  // case for an unknown key, already fails through the diagnostics in RunPart.
  for (const TunedCase& c : cases) tuned.insert(c.section + " " + c.line.substr(0, c.line.find('=')));
  for (const JiggleTuningEntry& e : DescribeJiggleTuning(BuiltInJiggleTuning()))
    EXPECT_TRUE(tuned.count(e.section + " " + e.key)) << "no case tunes [" << e.section << "] " << e.key;
}

// ---- values that are ignored --------------------------------------------------------------------

TEST(JiggleTuningRead, BadValuesAreIgnoredForTheirKeyAlone) {
  struct Case {
    const char* section;
    const char* line;
    const char* reason;  // a part of it
  };
  const Case cases[] = {
      {"ChestJiggle", "Decay=-0.1", "must be at least 0"},
      {"ChestJiggle", "Decay=1", "must be below 1"},
      {"MainJiggle", "Decay=", "not a number"},
      {"MainJiggle", "Decay=abc", "not a number"},
      {"MainJiggle", "StopBelow=0,001", "not a number"},
      {"MainJiggle", "BendStrength=0.4x", "not a number"},
      {"MainJiggle", "BendStrength=inf", "not a number"},
      {"MainJiggleDravik", "FastKick=0x10", "not a number"},
      {"MainJiggle", "Smoothing=1", "must be below 1"},
      {"MainJiggle", "MaxAmplitude=0", "must be above 0"},
      {"MainJiggle", "SpeedScale=1e39", "too large or too small"},
      {"ChestJiggle", "PhaseStep=1152.5", "not a whole number"},
      {"ChestJiggle", "PhaseStep=40000", "must be at most 32768"},
      {"ChestJiggle", "PhaseOffset=99999999999", "too large"},
      {"ChestJiggle", "TipBox=(1, 0.6, 0.2) (0.8, 0.4, -0.2)", "swapped or equal in x"},
      {"ChestJiggle", "MiddleBox=(0.7, 0.3, 0.6) (1, 0.7, 0.6)", "swapped or equal in z"},
      {"ChestJiggle", "OuterBox=(-0.6, 0, -1)", "two corners"},
      {"ChestJiggle", "OuterBox=-0.6, 0, -1, 1, 5, 1", "two corners"},
      {"ChestJiggle", "MiddleBox=(0.7, 0.3) (1, 0.7, 0.6)", "3 numbers are needed"},
      {"ChestJiggle", "MiddleBox=(0.7, 0.3, -0.6) (1, 0.7, 0.6) (2, 2, 2)", "two corners"},
      {"InnerChestJiggle", "Bulge=0.5, 0.1", "3 numbers are needed"},
      {"InnerChestJiggle", "Bulge=0.5, -0.1, 0.2", "must be at least 0"},
      {"MainJiggle", "CentreJoints=1.5, 1.5, 3.5", "must increase"},
      {"MainJiggleDravik", "SideJoints=3, 2, 1", "must increase"},
      {"MainJiggleDravik", "BackJoints=0, 1, 2", "the first above 0"},
      {"MainJiggleDravik", "BackJoints=1, 2, 3, 4", "more than 3 numbers"},
      {"MainJiggle", "OuterBeyondZ=-1", "must be at least 0"},
      {"MainJiggle", "Stiffness=3", "no key of this name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.section + "] " + c.line);
    // The bad line sits between a key outside any section, which must cause no diagnostic, and a
    // good key of the same section, which must still be read. StartAmplitude works for this
    // because all four sections have it.
    const JiggleTuningRead read = Read(std::string("Outfit=Normal\n[") + c.section + "]\n" + c.line + "\nStartAmplitude=0.3\n");
    ASSERT_EQ(read.diagnostics.size(), 1u);
    const JiggleTuningDiagnostic& d = read.diagnostics[0];
    const std::string line = c.line;
    EXPECT_EQ(d.section, c.section);
    EXPECT_EQ(d.key, line.substr(0, line.find('=')));
    EXPECT_EQ(d.value, line.substr(line.find('=') + 1));
    EXPECT_NE(d.reason.find(c.reason), std::string::npos) << d.reason;
    // The key keeps its built-in value, said the way config.ini writes it; the good line still counts.
    bool seen = false;
    for (const JiggleTuningEntry& e : DescribeJiggleTuning(read.tuning)) {
      if (e.section != c.section) continue;
      if (e.key == d.key) {
        seen = true;
        EXPECT_TRUE(e.builtIn);
        EXPECT_EQ(e.value, d.used);
      }
      // This also covers the rejected key itself: everything in the section except StartAmplitude
      // must still count as built in.
      EXPECT_EQ(e.builtIn, e.key != "StartAmplitude") << e.key;
    }
    EXPECT_EQ(seen, d.key != "Stiffness");
    if (d.key == "Stiffness") EXPECT_EQ(d.used, "");
  }
}

TEST(JiggleTuningRead, OtherSectionsAreNamedAndNothingElseChanges) {
  const JiggleTuningRead read = Read("EnableChestJiggle=true\n[TailJiggle]\nDecay=0.5\n[ChestJiggle]\n");
  // An unknown section gives one diagnostic with an empty key, not another for its Decay line. The
  // key above the sections and the empty [ChestJiggle] give none.
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].section, "TailJiggle");
  EXPECT_EQ(read.diagnostics[0].key, "");
  EXPECT_EQ(std::memcmp(&read.tuning, &BuiltInJiggleTuning(), sizeof(JiggleTuning)), 0);
  const JiggleTuningRead none = Read("");
  EXPECT_TRUE(none.diagnostics.empty());
  EXPECT_EQ(std::memcmp(&none.tuning, &BuiltInJiggleTuning(), sizeof(JiggleTuning)), 0);
}

// The values a tuning describes read back into the same tuning, tuned ones included.
TEST(JiggleTuningRead, DescribedValuesReadBack) {
  const std::string tuned =
      "[ChestJiggle]\nDecay=0.123\nTipBox=(0.1, 0.2, 0.3) (1.5, 2.5, 3.5)\n[MainJiggle]\nBendStrength=0.7\n"
      "CentreJoints=1.25, 2.75, 4\nSmoothing=0.333\n[MainJiggleDravik]\nFastKick=123.5\nSlowFrames=12\n";
  const JiggleTuningRead first = Read(tuned);
  ASSERT_TRUE(first.diagnostics.empty());
  std::string text;
  std::string section;
  int tunedKeys = 0;
  for (const JiggleTuningEntry& e : DescribeJiggleTuning(first.tuning)) {
    // A header is written only when the section changes, starting from the empty name so that the
    // first entry gets one.
    if (e.section != section) text += "[" + (section = e.section) + "]\n";
    text += e.key + "=" + e.value + "\n";
    tunedKeys += !e.builtIn;
  }
  // A box or a list of joints counts as one key: two in ChestJiggle, three in MainJiggle, two in
  // MainJiggleDravik.
  EXPECT_EQ(tunedKeys, 7);
  const JiggleTuningRead second = Read(text);
  ASSERT_TRUE(second.diagnostics.empty());
  // The comparison is of bytes, so the described text must carry enough digits for values such as
  // 0.123 and 0.333 to read back as the very same floats.
  EXPECT_EQ(std::memcmp(&first.tuning, &second.tuning, sizeof(JiggleTuning)), 0);
}

// The built-in bounds that were exact decimals are stored as floats; for every float position near
// them, the test gives the answer the decimal gave.
TEST(JiggleTuningRead, BuiltInBoundsAnswerAsTheDecimalsDid) {
  const JiggleTuning& t = BuiltInJiggleTuning();
  struct Bound {
    const char* name;
    double decimal;
    float stored;
    bool lower;  // decimal < v (or <= for >=); else v < decimal
  };
  // The nearest float is not always the right one to store. 0.3f is about 0.300000012 and so lies
  // above 0.30000001; a stored lower bound of 0.3f would wrongly exclude a vertex at exactly 0.3f.
  const Bound bounds[] = {
      {"chest tip y high", 0.60000002, t.chest.tipBox.high[1], false},
      {"chest middle y low", 0.30000001, t.chest.middleBox.low[1], true},
      {"chest middle y high", 0.69999999, t.chest.middleBox.high[1], false},
      {"chest middle x low", 0.69999999, t.chest.middleBox.low[0], true},
      {"chest middle z low", -0.60000002, t.chest.middleBox.low[2], true},
      {"chest middle z high", 0.60000002, t.chest.middleBox.high[2], false},
      {"chest outer x low", -0.60000002, t.chest.outerBox.low[0], true},
      {"inner x high", 0.60000002, t.innerChest.outerBox.high[0], false},
      {"chest small amplitude", 0.0099999998, t.chest.smallAmplitude, true},
      {"chain stop", 0.001, t.main.stopBelow, false},
      {"type 19 stop", 0.001, t.mainDravik.stopBelow, false},
  };
  for (const Bound& b : bounds) {
    // Five neighbouring floats, from two below the stored value to two above, are enough: each
    // comparison changes its answer only once along the number line. Both nextafter arguments must
    // be floats, or the steps would be double-sized ones and far too small.
    float v = std::nextafter(std::nextafter(b.stored, -1e9f), -1e9f);
    for (int i = 0; i < 5; ++i, v = std::nextafter(v, 1e9f)) {
      if (b.lower) EXPECT_EQ(b.decimal < v, b.stored < v) << b.name << " at " << v;
      else EXPECT_EQ(v < b.decimal, v < b.stored) << b.name << " at " << v;
    }
  }
  // Type 19's fast kick: speed >= 0.63999999.
  float v = std::nextafter(std::nextafter(t.mainDravik.fastSpeed, 0.0f), 0.0f);
  // 0.64f is about 0.639999986, which is below 0.63999999 and must not count as fast. The stored
  // speed therefore has to be the next float up, about 0.640000045.
  for (int i = 0; i < 5; ++i, v = std::nextafter(v, 1.0f)) EXPECT_EQ(v >= 0.63999999, v >= t.mainDravik.fastSpeed) << v;
}

}  // namespace
