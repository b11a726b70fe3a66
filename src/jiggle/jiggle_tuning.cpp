/*
 * Turns the text of four config.ini sections into one JiggleTuning and back into text, and holds
 * the tuning the jiggle update runs on. Tables drive both directions: a section rule places a
 * part's record in JiggleTuning, its key rules place each field in that record with a kind and a
 * range, and Field adds the two offsets. ReadJiggleTuning starts from the built-in values and
 * overwrites a field once its text has passed every check; DescribeJiggleTuning walks the same
 * tables to write values out. Reading puts nothing in force: the result must go through
 * SetJiggleTuning, which also moves the serial that filled vertex caches are checked against.
 */
#include "jiggle/jiggle_tuning.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "ini/ini.h"

namespace {

// Bounds the module used to test against exact decimals are stored as the float bound that gives the
// same answer for every float position: a lower bound rounded down to a float, an upper one up
// (0.69999999 < x is 0.7f < x; y < 0.69999999 is y < 0.70000005f).
constexpr JiggleChestTuning kChest = {
    .startAmplitude = 0.4f,
    .keep = 0.92f,
    .smallKeep = 0.9f,
    .smallAmplitude = 0.01f,  // |A| > 0.0099999998
    .stopBelow = 0.0001f,
    .maxAmplitude = 0.9f,
    .phaseStep = 0x480,
    .phaseOffset = 0x3000,
    .forcedSpeed = 5.0f,
    .tipBox = {{0.8f, 0.4f, -0.2f}, {1.0f, 0.6f, 0.2f}},
    .middleBox = {{0.7f, 0.29999998f, -0.6f}, {1.0f, 0.70000005f, 0.6f}},
    .middleBulge = {0.25f, 0.05f, 0.1f},
    .outerBox = {{-0.6f, 0.0f, -1.0f}, {1.0f, 5.0f, 1.0f}},
    .outerBulge = {0.5f, 0.1f, 0.2f},
};

// The tip and middle boxes stay zero because ChestRules::Zone decides an inner chest vertex by the
// outer box alone. The motion numbers equal those of kChest but are a separate copy, so tuning one
// part leaves the other as it was.
constexpr JiggleChestTuning kInnerChest = {
    .startAmplitude = 0.4f,
    .keep = 0.92f,
    .smallKeep = 0.9f,
    .smallAmplitude = 0.01f,
    .stopBelow = 0.0001f,
    .maxAmplitude = 0.9f,
    .phaseStep = 0x480,
    .phaseOffset = 0x3000,
    .forcedSpeed = 5.0f,
    .tipBox = {},
    .middleBox = {},
    .middleBulge = {},
    .outerBox = {{-0.5f, 0.24f, -1.5f}, {0.6f, 5.0f, 1.5f}},
    .outerBulge = {0.5f, 0.1f, 0.2f},
};

// Angles count 65536 to a turn, so a phase step of 1024 makes one full swing in 64 frames. With
// keep at 0.99, an amplitude of 0.4 that nothing renews drops below 0.001, and so to 0, after
// about 600 frames. The 0 in first is its beyondZ, which MainChain does not test for the centre
// chain.
constexpr JiggleChainTuning kMain = {
    .startAmplitude = 0.4f,
    .keep = 0.99f,
    .stopBelow = 0.001f,  // |A| < 0.001
    .maxAmplitude = 1.0f,
    .phaseStep = 1024,
    .bendStrength = 0.4,  // the bend's tangent is S Ac / 2.5
    .smoothing = 0.1f,
    .slowSmoothing = 0.9f,
    .slowFrames = 0,
    .speedScale = 0.25f,
    .fastSpeed = 0.8f,
    .fastKick = 8192.0,
    .fastKickRandom = 8192.0,
    .mediumSpeed = 0.4f,
    .mediumPhase = 16384,
    .first = {-0.1f, 0.0f, {1.5f, 2.5f, 3.5f}},
    .second = {-1.0f, 1.0f, {1.6f, 2.2f, 2.8f}},
};

// Swings faster and dies sooner than kMain: 65536 / 1536 is about 43 frames a swing, and 0.4 x
// 0.97^n falls below 0.001 after about 200 frames. The kick runs from 6144 up to just under 10240.
// The 0 in second is its belowX, which is not consulted, since OnSideChain looks at z alone.
constexpr JiggleChainTuning kMainDravik = {
    .startAmplitude = 0.4f,
    .keep = 0.97f,
    .stopBelow = 0.001f,
    .maxAmplitude = 1.0f,
    .phaseStep = 1536,
    .bendStrength = 0.5,
    .smoothing = 0.1f,
    .slowSmoothing = 0.9f,
    .slowFrames = 0,
    .speedScale = 0.2f,
    .fastSpeed = 0.64000005f,  // v >= 0.63999999
    .fastKick = 6144.0,
    .fastKickRandom = 4096.0,
    .mediumSpeed = 0.4f,
    .mediumPhase = 16384,
    .first = {-1.0f, 0.0f, {1.8f, 2.5f, 6.0f}},
    .second = {0.0f, 1.5f, {1.6f, 2.3f, 3.0f}},
};

constexpr JiggleTuning kBuiltIn = {kChest, kInnerChest, kMain, kMainDravik};

// The one tuning shared by every jiggle instance. JiggleTuningInForce hands out a reference to
// this object, so a later SetJiggleTuning changes what holders of that reference see.
JiggleTuning tuningInForce = kBuiltIn;
// PreparedCache stores this number with a filled cache and fills again when it differs, because
// the class of a vertex and its distance into a segment depend on the boxes and joints.
std::uint32_t tuningSerial = 0;

// ---- the keys -----------------------------------------------------------------------------------

enum class Kind : std::uint8_t { Float, Double, Int, Decay, Box, Bulge, Joints };

// The bounds are doubles so that float and 32-bit integer values can be compared without rounding.
// Each end has its own flag, since some limits are themselves usable values and others would break
// the motion.
struct Range {
  double low, high;
  bool lowIncluded, highIncluded;
};

// Ties a key's spelling to a field. The kind must match the field's real type: parsing, copying
// and comparing go through untyped pointers, and a wrong kind would touch the bytes of
// neighbouring fields.
struct KeyRule {
  const char* key;
  Kind kind;
  std::size_t offset;  // in the part's record
  Range range;         // for a single number; a decay's is its own
};

// The key tables differ in length, so each section carries a pointer and a count. The key offsets
// are relative to the part's record, which lets both chest tables share the same motion keys.
struct SectionRule {
  const char* name;
  std::size_t offset;  // of the part's record in JiggleTuning
  const KeyRule* keys;
  std::size_t count;
};

constexpr Range kAmplitude{0, 100, true, true};
// Zero is left out because this range serves the clamp on the amplitude: a maximum of 0 would
// flatten every deflection.
constexpr Range kPositiveAmplitude{0, 100, false, true};
constexpr Range kSpeed{0, 1000, true, true};
// Half a turn is the largest step per frame; a larger one would look the same as a smaller step
// backwards.
constexpr Range kPhaseStep{0, 32768, true, true};
constexpr Range kAngle{0, 65535, true, true};
// A share of exactly 1 is refused: the update takes 1 - share of the target, so the output would
// never move from where it was. The check sees the converted float, so a text such as 0.99999999,
// which rounds to 1, is refused too.
constexpr Range kShare{0, 1, true, false};
constexpr Range kPlace{-1e6, 1e6, true, true};
// Not negative, because the side tests read z < -beyondZ or z > beyondZ: with a negative distance
// every z would satisfy one of them.
constexpr Range kDistance{0, 1e6, true, true};

#define KEL_CHEST(field) offsetof(JiggleChestTuning, field)
#define KEL_CHAIN(field) offsetof(JiggleChainTuning, field)
// A region is a record nested in the chain's record, so its field's offset is the sum of both.
#define KEL_REGION(region, field) (offsetof(JiggleChainTuning, region) + offsetof(JiggleChainRegion, field))

// The motion keys both chest parts share, then each part's boxes.
#define KEL_CHEST_MOTION_KEYS                                                          \
  {"StartAmplitude", Kind::Float, KEL_CHEST(startAmplitude), kAmplitude},              \
      {"Decay", Kind::Decay, KEL_CHEST(keep), {}},                                     \
      {"SmallDecay", Kind::Decay, KEL_CHEST(smallKeep), {}},                           \
      {"SmallAmplitude", Kind::Float, KEL_CHEST(smallAmplitude), kAmplitude},          \
      {"StopBelow", Kind::Float, KEL_CHEST(stopBelow), kAmplitude},                    \
      {"MaxAmplitude", Kind::Float, KEL_CHEST(maxAmplitude), kPositiveAmplitude},      \
      {"PhaseStep", Kind::Int, KEL_CHEST(phaseStep), kPhaseStep},                      \
      {"PhaseOffset", Kind::Int, KEL_CHEST(phaseOffset), kAngle},                      \
      {"ForcedSpeed", Kind::Float, KEL_CHEST(forcedSpeed), kSpeed}

constexpr KeyRule kChestKeys[] = {
    KEL_CHEST_MOTION_KEYS,
    {"TipBox", Kind::Box, KEL_CHEST(tipBox), kPlace},
    {"MiddleBox", Kind::Box, KEL_CHEST(middleBox), kPlace},
    {"MiddleBulge", Kind::Bulge, KEL_CHEST(middleBulge), {0, 10, true, true}},
    {"OuterBox", Kind::Box, KEL_CHEST(outerBox), kPlace},
    {"OuterBulge", Kind::Bulge, KEL_CHEST(outerBulge), {0, 10, true, true}},
};

// Box and Bulge are stored in the outer box and bulge, the only ones the inner chest uses. The tip
// and middle fields get no key, so an author cannot set something without effect.
constexpr KeyRule kInnerChestKeys[] = {
    KEL_CHEST_MOTION_KEYS,
    {"Box", Kind::Box, KEL_CHEST(outerBox), kPlace},
    {"Bulge", Kind::Bulge, KEL_CHEST(outerBulge), {0, 10, true, true}},
};

// The keys both main types share, then each type's regions.
#define KEL_CHAIN_MOTION_KEYS                                                     \
  {"StartAmplitude", Kind::Float, KEL_CHAIN(startAmplitude), kAmplitude},         \
      {"Decay", Kind::Decay, KEL_CHAIN(keep), {}},                                \
      {"StopBelow", Kind::Float, KEL_CHAIN(stopBelow), kAmplitude},               \
      {"MaxAmplitude", Kind::Float, KEL_CHAIN(maxAmplitude), kPositiveAmplitude}, \
      {"PhaseStep", Kind::Int, KEL_CHAIN(phaseStep), kPhaseStep},                 \
      {"BendStrength", Kind::Double, KEL_CHAIN(bendStrength), {0, 100, true, true}}, \
      {"Smoothing", Kind::Float, KEL_CHAIN(smoothing), kShare},                   \
      {"SlowSmoothing", Kind::Float, KEL_CHAIN(slowSmoothing), kShare},           \
      {"SlowFrames", Kind::Int, KEL_CHAIN(slowFrames), {0, 1000000, true, true}}, \
      {"SpeedScale", Kind::Float, KEL_CHAIN(speedScale), kAmplitude},             \
      {"FastSpeed", Kind::Float, KEL_CHAIN(fastSpeed), kSpeed},                   \
      {"FastKick", Kind::Double, KEL_CHAIN(fastKick), {0, 65536, true, true}},    \
      {"FastKickRandom", Kind::Double, KEL_CHAIN(fastKickRandom), {0, 65536, true, true}}, \
      {"MediumSpeed", Kind::Float, KEL_CHAIN(mediumSpeed), kSpeed},               \
      {"MediumPhase", Kind::Int, KEL_CHAIN(mediumPhase), kAngle}

// Type 18 tests x for both chains but z for the outer one alone, so there is no key for the centre
// chain's beyondZ.
constexpr KeyRule kMainKeys[] = {
    KEL_CHAIN_MOTION_KEYS,
    {"CentreBelowX", Kind::Float, KEL_REGION(first, belowX), kPlace},
    {"CentreJoints", Kind::Joints, KEL_REGION(first, joints), {}},
    {"OuterBelowX", Kind::Float, KEL_REGION(second, belowX), kPlace},
    {"OuterBeyondZ", Kind::Float, KEL_REGION(second, beyondZ), kDistance},
    {"OuterJoints", Kind::Joints, KEL_REGION(second, joints), {}},
};

// The regions differ from type 18: the back chain is chosen by x and the side chain by |z| only,
// hence no key for the side chain's belowX.
constexpr KeyRule kMainDravikKeys[] = {
    KEL_CHAIN_MOTION_KEYS,
    {"BackBelowX", Kind::Float, KEL_REGION(first, belowX), kPlace},
    {"BackJoints", Kind::Joints, KEL_REGION(first, joints), {}},
    {"SideBeyondZ", Kind::Float, KEL_REGION(second, beyondZ), kDistance},
    {"SideJoints", Kind::Joints, KEL_REGION(second, joints), {}},
};

#undef KEL_CHAIN_MOTION_KEYS
#undef KEL_CHEST_MOTION_KEYS
#undef KEL_REGION
#undef KEL_CHAIN
#undef KEL_CHEST

// The order here and in the key tables is the order DescribeJiggleTuning lists them in. For
// example, Box under InnerChestJiggle lands at the offset of innerChest plus that of outerBox.
constexpr SectionRule kSections[] = {
    {"ChestJiggle", offsetof(JiggleTuning, chest), kChestKeys, std::size(kChestKeys)},
    {"InnerChestJiggle", offsetof(JiggleTuning, innerChest), kInnerChestKeys, std::size(kInnerChestKeys)},
    {"MainJiggle", offsetof(JiggleTuning, main), kMainKeys, std::size(kMainKeys)},
    {"MainJiggleDravik", offsetof(JiggleTuning, mainDravik), kMainDravikKeys, std::size(kMainDravikKeys)},
};

// Works in bytes because the fields have different types. The caller must pass a key from that
// same section's table, or the sum points into the wrong part.
void* Field(JiggleTuning& tuning, const SectionRule& section, const KeyRule& key) {
  return reinterpret_cast<unsigned char*>(&tuning) + section.offset + key.offset;
}
const void* Field(const JiggleTuning& tuning, const SectionRule& section, const KeyRule& key) {
  return reinterpret_cast<const unsigned char*>(&tuning) + section.offset + key.offset;
}

// Must agree with what ParseValue writes for the kind, since ReadJiggleTuning copies this many
// bytes and DescribeJiggleTuning compares this many. A decay occupies a float: the field holds the
// factor kept, not the decay as written.
std::size_t FieldBytes(Kind kind) {
  switch (kind) {
    case Kind::Float:
    case Kind::Decay: return sizeof(float);
    case Kind::Double: return sizeof(double);
    case Kind::Int: return sizeof(std::int32_t);
    case Kind::Box: return sizeof(JiggleBox);
    case Kind::Bulge: return sizeof(JiggleBulge);
    case Kind::Joints: return sizeof(JiggleJoints);
  }
  return 0;
}

// ---- text to numbers ----------------------------------------------------------------------------

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A plain decimal: sign, digits, a point and an exponent; no "inf", "nan", hexadecimal or commas.
bool DecimalText(std::string_view s, bool whole) {
  if (s.empty()) return false;
  bool digit = false;
  for (char c : s) {
    // This filters characters, not their order: "1-2" passes here and is refused later, when the
    // conversion stops before the end of the text. For a whole number, a point or an exponent is
    // refused, so "1e3" is no Int.
    if (c >= '0' && c <= '9') digit = true;
    else if (c != '+' && c != '-' && (whole || (c != '.' && c != 'e' && c != 'E'))) return false;
  }
  return digit;
}

// Why a number does not convert, or empty. The whole text must be the number.
template <typename T>
std::string ParseNumber(std::string_view text, T& out) {
  // The C conversions need a terminating zero, which a view into a longer text does not have.
  const std::string s(Trim(text));
  constexpr bool whole = std::is_same_v<T, std::int32_t>;
  if (!DecimalText(s, whole)) return whole ? "not a whole number" : "not a number";
  char* end = nullptr;
  // The conversions set errno on a range error but do not clear it on success, so an old ERANGE
  // would otherwise condemn a good number.
  errno = 0;
  if constexpr (whole) {
    const long value = std::strtol(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size()) return "not a whole number";
    // Both tests are needed to cover either width of long: with 32 bits 3000000000 is caught by
    // ERANGE, with 64 bits by the comparison.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return "too large a number";
    out = static_cast<std::int32_t>(value);
  } else {
    // A float is converted straight from the text. Going through double would round twice and
    // could miss the nearest float by one bit, and then a printed value would not be sure to read
    // back the same.
    const T value = std::is_same_v<T, float> ? static_cast<T>(std::strtof(s.c_str(), &end)) : static_cast<T>(std::strtod(s.c_str(), &end));
    if (end != s.c_str() + s.size()) return "not a number";
    if (errno == ERANGE || !std::isfinite(value)) return "too large or too small a number";
    out = value;
  }
  return {};
}

// Shortest text that reads back as exactly this value.
std::string FloatText(float value) {
  char text[32];
  // Nine significant digits are enough to identify any float. 0.92f is already matched by two
  // digits, while 0.29999998f needs eight, because up to seven digits give 0.3, a different float.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return text;
}
std::string DoubleText(double value) {
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// A decay d is the share of the amplitude lost each frame: the factor kept is 1 - d.
float KeepOfDecay(double decay) { return static_cast<float>(1.0 - decay); }
std::string DecayText(float keep) {
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, 1.0 - static_cast<double>(keep));
    if (KeepOfDecay(std::strtod(text, nullptr)) == keep) break;
  }
  return text;
}

std::string NumberText(double value) { return DoubleText(value); }

std::string CheckRange(double value, const Range& r) {
  // A NaN would fail both comparisons and count as in range, so callers must pass finite values;
  // ParseNumber accepts no others.
  if (r.lowIncluded ? value < r.low : value <= r.low)
    return std::string("must be ") + (r.lowIncluded ? "at least " : "above ") + NumberText(r.low);
  if (r.highIncluded ? value > r.high : value >= r.high)
    return std::string("must be ") + (r.highIncluded ? "at most " : "below ") + NumberText(r.high);
  return {};
}

// Comma-separated numbers, exactly `count` of them.
std::string ParseFloats(std::string_view text, float* out, std::size_t count, const char* what) {
  std::size_t n = 0;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // Tested before the item is converted, so a surplus number is reported rather than written
    // past the end of out. On failure, out may already hold the earlier numbers.
    if (n == count) return std::string("more than ") + std::to_string(count) + " numbers; " + what;
    if (const std::string why = ParseNumber(item, out[n]); !why.empty())
      return std::string(1, '"').append(Trim(item)).append("\" is ").append(why).append("; ").append(what);
    ++n;
    // The loop ends after an item with no comma behind it. A trailing comma therefore leaves one
    // more, empty item, and "1, 2," fails on that item as not a number.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (n != count) return std::to_string(count) + " numbers are needed; " + what;
  return {};
}

constexpr char kAxes[] = "xyz";
constexpr char kBoxForm[] = "a box is written as its two corners, (x, y, z) (x, y, z), the low one first";

std::string ParseBox(std::string_view text, JiggleBox& box, const Range& range) {
  float* corners[2] = {box.low, box.high};
  text = Trim(text);
  // Each round consumes one parenthesised corner and the blanks after it, so the blank between the
  // corners is optional. The box is filled along the way and must be discarded if a reason comes
  // back.
  for (float* corner : corners) {
    if (text.empty() || text.front() != '(') return kBoxForm;
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos) return kBoxForm;
    if (const std::string why = ParseFloats(text.substr(1, close - 1), corner, 3, kBoxForm); !why.empty()) return why;
    text = Trim(text.substr(close + 1));
  }
  if (!text.empty()) return kBoxForm;
  for (int axis = 0; axis < 3; ++axis) {
    for (float v : {box.low[axis], box.high[axis]})
      if (const std::string why = CheckRange(v, range); !why.empty()) return std::string("each corner's ") + kAxes[axis] + " " + why;
    // InBox uses strict bounds on both sides, so a box with equal or swapped corners in one axis
    // would hold no vertex.
    if (!(box.low[axis] < box.high[axis]))
      return std::string("the corners are swapped or equal in ") + kAxes[axis] +
             ": the first corner must be below the second in x, y and z";
  }
  return {};
}

std::string ParseBulge(std::string_view text, JiggleBulge& bulge, const Range& range) {
  float v[3];
  if (const std::string why = ParseFloats(text, v, 3, "a bulge is written as forward, shrink, side"); !why.empty()) return why;
  for (float f : v)
    if (const std::string why = CheckRange(f, range); !why.empty()) return "each coefficient " + why;
  // Assigned once all three coefficients have passed, so a failed text leaves the bulge as it was;
  // ParseValue relies on this when it passes the field itself.
  bulge = {v[0], v[1], v[2]};
  return {};
}

std::string ParseJoints(std::string_view text, JiggleJoints& joints) {
  float d[3];
  if (const std::string why = ParseFloats(text, d, 3, "a chain is written as its three joint distances, d1, d2, d3");
      !why.empty())
    return why;
  // BendChain finds a vertex's segment by counting the joints below its distance, which works only
  // for increasing joints. With 1.5, 2.5, 3.5 a distance of 3 lies above two of them, so it is 0.5
  // into segment 2, counted from 0.
  if (!(0 < d[0] && d[0] < d[1] && d[1] < d[2])) return "the joint distances must increase, the first above 0";
  // Checking the last distance is enough, as the other two are already known to lie between 0 and
  // it.
  if (const std::string why = CheckRange(d[2], kDistance); !why.empty()) return "the last joint distance " + why;
  joints = {d[0], d[1], d[2]};
  return {};
}

// Why the text is no value for the key, or empty after storing it.
std::string ParseValue(std::string_view text, const KeyRule& key, void* field) {
  switch (key.kind) {
    case Kind::Float: {
      float v = 0;
      std::string why = ParseNumber(text, v);
      if (why.empty()) why = CheckRange(v, key.range);
      if (why.empty()) std::memcpy(field, &v, sizeof v);
      return why;
    }
    case Kind::Double: {
      double v = 0;
      std::string why = ParseNumber(text, v);
      if (why.empty()) why = CheckRange(v, key.range);
      if (why.empty()) std::memcpy(field, &v, sizeof v);
      return why;
    }
    case Kind::Int: {
      std::int32_t v = 0;
      std::string why = ParseNumber(text, v);
      if (why.empty()) why = CheckRange(v, key.range);
      if (why.empty()) std::memcpy(field, &v, sizeof v);
      return why;
    }
    case Kind::Decay: {
      // Read as a double although the field is a float, so that 1 - d is rounded to float once.
      // "0.08" then gives the same bits as the built-in 0.92f. A decay of 0 is allowed and keeps
      // the amplitude as it is.
      double d = 0;
      std::string why = ParseNumber(text, d);
      if (why.empty()) why = CheckRange(d, {0, 1, true, false});
      if (why.empty() && !(KeepOfDecay(d) > 0)) why = "must be below 1";
      if (why.empty()) {
        const float keep = KeepOfDecay(d);
        std::memcpy(field, &keep, sizeof keep);
      }
      return why;
    }
    case Kind::Box: {
      // Parsed into a local because ParseBox writes corners before it has checked them.
      JiggleBox box;
      std::string why = ParseBox(text, box, key.range);
      if (why.empty()) std::memcpy(field, &box, sizeof box);
      return why;
    }
    case Kind::Bulge: return ParseBulge(text, *static_cast<JiggleBulge*>(field), key.range);
    case Kind::Joints: return ParseJoints(text, *static_cast<JiggleJoints*>(field));
  }
  return "unknown kind";
}

// The inverse of ParseValue: each kind is written in the form its parser accepts, so an entry can
// be pasted back into config.ini.
std::string ValueText(const void* field, Kind kind) {
  auto floats = [](const float* v, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (i ? ", " : "") + FloatText(v[i]);
    return s;
  };
  switch (kind) {
    case Kind::Float: return FloatText(*static_cast<const float*>(field));
    case Kind::Double: return DoubleText(*static_cast<const double*>(field));
    case Kind::Int: return std::to_string(*static_cast<const std::int32_t*>(field));
    case Kind::Decay: return DecayText(*static_cast<const float*>(field));
    case Kind::Box: {
      const auto& box = *static_cast<const JiggleBox*>(field);
      return std::string(1, '(').append(floats(box.low, 3)).append(") (").append(floats(box.high, 3)).append(")");
    }
    case Kind::Bulge: {
      const auto& b = *static_cast<const JiggleBulge*>(field);
      const float v[3] = {b.forward, b.shrink, b.side};
      return floats(v, 3);
    }
    case Kind::Joints: {
      const auto& j = *static_cast<const JiggleJoints*>(field);
      const float v[3] = {j.d1, j.d2, j.d3};
      return floats(v, 3);
    }
  }
  return {};
}

// The match is exact, including case. The pointer goes into a constant table and stays valid.
const SectionRule* FindSectionRule(const std::string& name) {
  for (const SectionRule& s : kSections)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace

const JiggleTuning& BuiltInJiggleTuning() { return kBuiltIn; }
const JiggleTuning& JiggleTuningInForce() { return tuningInForce; }
void SetJiggleTuning(const JiggleTuning& tuning) {
  tuningInForce = tuning;
  // Counts even when the new tuning equals the old one; the cost is one needless refill of each
  // cache.
  ++tuningSerial;
}
std::uint32_t JiggleTuningSerial() { return tuningSerial; }

const std::vector<std::string>& JiggleTuningSections() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const SectionRule& s : kSections) out.emplace_back(s.name);
    return out;
  }();
  return names;
}

JiggleTuningRead ReadJiggleTuning(const IniDocument& config) {
  // Starting from the built-in record is what keeps every key left out at its exact bits.
  JiggleTuningRead read{kBuiltIn, {}};
  try {
    for (const auto& [name, section] : config.AllSections()) {
      // Entries under an empty section name are passed over without a diagnostic.
      if (name.empty()) continue;
      const SectionRule* rules = FindSectionRule(name);
      if (rules == nullptr) {
        read.diagnostics.push_back({name, "", "", "the module reads no section of this name", ""});
        continue;
      }
      for (const auto& [key, value] : section) {
        const KeyRule* match = nullptr;
        for (std::size_t i = 0; i < rules->count; ++i)
          if (key == rules->keys[i].key) match = &rules->keys[i];
        if (match == nullptr) {
          read.diagnostics.push_back({name, key, value, "the module reads no key of this name in [" + name + "]", ""});
          continue;
        }
        // Parsed into a copy: a value that fails halfway leaves nothing of itself behind.
        JiggleTuning attempt = read.tuning;
        // The parser gets the field inside the copy, so it can write in place and still leave the
        // result untouched on failure.
        const std::string why = ParseValue(value, *match, Field(attempt, *rules, *match));
        if (why.empty()) {
          // Moves just this key's bytes across, so values accepted earlier from other keys stay.
          std::memcpy(Field(read.tuning, *rules, *match), Field(attempt, *rules, *match), FieldBytes(match->kind));
        } else {
          read.diagnostics.push_back({name, key, value, why, ValueText(Field(kBuiltIn, *rules, *match), match->kind)});
        }
      }
    }
  } catch (...) {
    // Only running out of memory gets here; the tuning read so far stands and the mod still loads.
  }
  return read;
}

std::vector<JiggleTuningEntry> DescribeJiggleTuning(const JiggleTuning& tuning) {
  std::vector<JiggleTuningEntry> out;
  for (const SectionRule& s : kSections) {
    for (std::size_t i = 0; i < s.count; ++i) {
      const KeyRule& k = s.keys[i];
      const void* field = Field(tuning, s, k);
      // Compares bits, not numbers: 0 and -0 count as different, while a key written out with its
      // built-in value counts as built in.
      const bool builtIn = std::memcmp(field, Field(kBuiltIn, s, k), FieldBytes(k.kind)) == 0;
      out.push_back({s.name, k.key, ValueText(field, k.kind), builtIn});
    }
  }
  return out;
}
