// The tool's definitions of what src/host/tool_host.h binds. The trigonometry is the one the
// simulated host gives the module in its tests (the sine and cosine of the low 16 bits of the angle,
// rounded to single precision), so is the vector length, and the generator is the
// host C runtime's (a linear congruence from seed 1, 15 bits a draw), so a preview comes out the same
// on every system kelmod runs on.
#include "kelmod/jiggle_preview_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "host/player_records.h"

namespace preview_host {

State& Host() {
  static State state;
  return state;
}

void Reset() { Host() = State{}; }

}  // namespace preview_host

namespace tool_host {

namespace {
constexpr double kRadiansPerUnit = 2.0 * 3.14159265358979323846 / 65536.0;
}

float KEL_FASTCALL Sin(std::int32_t angle) { return static_cast<float>(std::sin((angle & 0xFFFF) * kRadiansPerUnit)); }
float KEL_FASTCALL Cos(std::int32_t angle) { return static_cast<float>(std::cos((angle & 0xFFFF) * kRadiansPerUnit)); }
// The squares, their sum and the root in the x87 registers, and the root left there unrounded, as the
// simulated host's compiled routine leaves it: written out, so that no optimisation level of the tool
// rounds a step to float where that routine does not (an unoptimised build spills every step).
__attribute__((naked)) float KEL_FASTCALL VectorLength(const float*) {
  asm("flds (%ecx)\n\t"
      "fmul %st(0), %st\n\t"
      "flds 4(%ecx)\n\t"
      "fmul %st(0), %st\n\t"
      "faddp\n\t"
      "flds 8(%ecx)\n\t"
      "fmul %st(0), %st\n\t"
      "faddp\n\t"
      "fsqrt\n\t"
      "ret");
}

void* Data(host::Address address) {
  preview_host::State& s = preview_host::Host();
  switch (address) {
    case host_data::kEntityByPlayer: return s.entityByPlayer;
    case host_data::kFlagsRecordByPlayer: return s.flagsByPlayer;
    case host_data::kMetalVariantFlag: return &s.metalVariantFlag;
    default:
      // Only a change of the jiggle code can get here; a preview without the game's data is no preview.
      std::fprintf(stderr, "kelmod: the jiggle preview has no host data at %#x\n", static_cast<unsigned>(address));
      std::abort();
  }
}

double RandomFraction() {
  std::uint32_t& seed = preview_host::Host().randomSeed;
  seed = seed * 214013u + 2531011u;
  return static_cast<double>((seed >> 16) & 0x7FFF) / 32768.0;
}

}  // namespace tool_host
