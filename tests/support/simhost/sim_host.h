// The simulated host: recording stand-ins at the host routine addresses, fake host records at the host
// data addresses, a loader stand-in, and a way to call host code as the host does. Built for Linux
// tests and for the Windows test program that runs the real DLL under Wine.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "simhost/sim_memory.h"

namespace sim {

using host_routine_t = void(__attribute__((cdecl))*)(void* task);

// One call of a host routine, with its arguments as 32-bit words (floats by their bits).
struct HostCall {
  std::uint32_t address;
  std::vector<std::uint32_t> args;

  float FloatArg(std::size_t i) const {
    float f;
    std::memcpy(&f, &args.at(i), 4);
    return f;
  }
};

inline std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline std::uint32_t Word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// A node the simulated motion draw visited, with the model pointer the node held at that moment.
struct DrawnNode {
  std::uint32_t node;
  std::uint32_t model;
};

// Loader services as the loader hands them to Init: Version at 0, RedirectFile (cdecl) at 72.
struct FakeLoaderServices {
  std::int32_t version;
  std::uint8_t unused[68];
  void(__attribute__((cdecl)) * redirectFile)(const char* source, const char* replacement);
};
static_assert(offsetof(FakeLoaderServices, redirectFile) == 72);

struct Redirection {
  std::string source;
  std::string replacement;
};

// Player records the simulated host keeps for player numbers 0 to 7.
struct FakePlayer {
  std::uint8_t* characterTask;  // HostTask, 0x28 bytes
  std::uint8_t* entity;         // EntityData, 0x40 bytes used
  std::uint8_t* link;           // CharacterPlayerLink
  std::uint8_t* playerData;     // PlayerData, 0x1E0 bytes
  std::uint8_t* captureRecord;  // record of the table at 0x3B3CDF0
  std::uint8_t* flagsRecord;    // record of the table at 0x3B0E77C
  std::uint8_t* refreshTarget;  // record behind PlayerData +0x144
};

struct HostState {
  std::vector<HostCall> calls;
  std::vector<std::string> debugLines;
  std::vector<Redirection> redirections;
  std::vector<DrawnNode> drawnNodes;     // every node the motion draw visited, in order
  std::vector<std::uint32_t> drawnModels;  // model pointers handed to 0x7917F0
  std::vector<std::uint32_t> createdTasks;
  std::vector<std::uint32_t> deletedTasks;

  std::uint8_t visibleResult = 1;   // 0x403330
  std::uint8_t pausedResult = 0;    // 0x414D70
  bool createTaskFails = false;     // 0x40B860 returns null
  bool playerLookupsFail = false;   // 0x441AC0 and 0x441B00 return null
  bool recordMath = false;          // also log the register-form math routines
  // False: the stand-ins keep no log (calls, drawn nodes and models), so benchmarks measure the
  // module rather than the simulated host's bookkeeping.
  bool recordCalls = true;

  // Optional overrides for the register-form math routines (angle in angle units).
  float (*sinOverride)(std::int32_t angle) = nullptr;
  float (*cosOverride)(std::int32_t angle) = nullptr;

  FakePlayer players[8] = {};
  FakeLoaderServices* loader = nullptr;
};

HostState& State();

// Maps the host range (once), clears the simulated host's own areas and the host data addresses the
// module uses, puts the recording stand-ins at every host routine address, and builds eight players.
// False when the host range could not be mapped.
bool Reset();

// Host code that the module patches, filled with int3 so a call of an unpatched address traps.
void FillPatchSitesWithTraps();

// The loader stand-in: a LoaderServices record of the given version whose RedirectFile records.
FakeLoaderServices* MakeLoader(std::int32_t version);

// Allocation of simulated host records inside the host range (zero-filled, 16-byte aligned; freed by Reset).
std::uint8_t* HostAlloc(std::size_t size);

// A jiggle task as the host creates it: HostTask with a zeroed EntityData and a zeroed 0x3C-byte record.
std::uint8_t* MakeJiggleTask(std::int8_t playerIndex);

// The main routine the simulated host keeps for a task it created (0x40B860).
host_routine_t TaskMainRoutine(const std::uint8_t* task);

// An afterimage spawner task whose EntityData spawnCount is the given value.
std::uint8_t* MakeSpawnerTask(std::int32_t spawnCount);

// The host's current matrix (the matrix the pointer at 0x3D0F818 designates) and the matrix stack depth.
float* CurrentMatrix();
int MatrixDepth();
void SetIdentity(float* matrix);

// Calls a host address as the host calls a task or node routine (one stack argument, caller removes
// it). Reports whether ESP and EBX, ESI, EDI, EBP were the same after the call.
struct CallCheck {
  bool espKept;
  bool calleeSavedKept;
  std::string Describe() const;
};
CallCheck CallHost(std::uint32_t address, std::uint32_t argument);

// Enters host code at 0x49AB47 with EBP = the given value and every other register set to a known
// pattern, and reports the registers found when the code reached 0x49AB51.
struct PatchSiteResult {
  bool reachedResume;
  std::uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
  bool espKept;
};
PatchSiteResult RunAnimationTableSite(std::uint32_t ebpValue);
inline constexpr std::uint32_t kSiteEbx = 0xB1B1B1B1, kSiteEcx = 0xC1C1C1C1, kSiteEdx = 0xD1D1D1D1,
                               kSiteEsi = 0x51515151, kSiteEdi = 0xD0D0D0D0, kSiteEax = 0xA1A1A1A1;

// The calls made to one host address, in order.
std::vector<HostCall> CallsTo(std::uint32_t address);
// The addresses of all recorded calls, in order (handy for order checks).
std::vector<std::uint32_t> CallSequence();

}  // namespace sim
