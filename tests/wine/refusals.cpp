// Start-up of the real DLL under Wine while its imports refuse what it asks for: the Nth allocation
// (or every allocation from the Nth on), the Nth file open, the Nth file read failed or cut short.
// Every run must end as the loader needs it to: Init returns with the registers kept, the seven host
// sites all original or all written, at most one line in the debug output; a stopped start-up
// frees what it allocated, and a refused allocation either stops start-up or leaves the tables as
// a normal start-up fills them.
//
//   wine_refusals <KelPelorMod.dll> <mod folder> allocations|opens|reads|short-reads|opens-no-memory|
//                 reads-no-memory [--spread] [--list]
//                 [--list-at N] [--only N] [--nth-only | --from-nth]
//
// Both ways of refusing run unless one is named (CTest runs them as two tests, side by side).
// Every count from 1 to the number a normal start-up makes is tried; with --spread only 400 of them
// (the first and last 50 and evenly between them), and with --only N just that one. --list prints what a normal start-up
// keeps, by the DLL addresses that made each block; --list-at N the same for the runs refusing at N.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/scene_records.h"
#include "fixture.h"
#include "host/host.h"
#include "host/player_records.h"
#include "import_hooks.h"
#include "module.h"
#include "simhost/sim_host.h"

// Calls Init(path, services) with the callee-saved registers set to known values and reports what
// they held after it: EBX, ESI, EDI, EBP, then ESP after the call and before it.
extern "C" void __cdecl kel_call_init(void* init, const char* path, const void* services);
extern "C" std::uint32_t kel_init_regs[6];
asm(R"(
  .data
  .globl _kel_init_regs
_kel_init_regs: .long 0, 0, 0, 0, 0, 0
  .text
  .globl _kel_call_init
_kel_call_init:
  push %ebp
  push %ebx
  push %esi
  push %edi
  mov 20(%esp), %eax
  mov 24(%esp), %ecx
  mov 28(%esp), %edx
  mov %esp, _kel_init_regs+20
  mov $0xB0B0B0B0, %ebx
  mov $0x5E5E5E5E, %esi
  mov $0xD1D1D1D1, %edi
  mov $0xEBEBEBEB, %ebp
  push %edx
  push %ecx
  call *%eax
  add $8, %esp
  mov %ebx, _kel_init_regs
  mov %esi, _kel_init_regs+4
  mov %edi, _kel_init_regs+8
  mov %ebp, _kel_init_regs+12
  mov %esp, _kel_init_regs+16
  mov _kel_init_regs+20, %esp
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret
)");

namespace {

using wine_test::From;
using wine_test::Refused;

constexpr char kFailurePrefix[] = "The KEL Pelor mod stopped loading: ";
constexpr int kEnds = 50;      // always tried at both ends of the range
constexpr int kSpread = 400;   // counts tried in all, when not every one is

// The seven sites as the simulated host leaves them (int3) and as a complete start-up writes them.
struct SiteBytes {
  std::uint32_t address;
  std::size_t window;
};
constexpr SiteBytes kSites[] = {{host_code::kAnimationTableStore, 10}, {host_code::kNopA, 8},
                                {host_code::kCharacterDisplay, 8},     {host_code::kAfterimageSpawn, 8},
                                {host_code::kNopB, 8},                 {host_code::kShortJump, 8},
                                {host_code::kJiggleTask, 8}};
constexpr int kSiteCount = sizeof kSites / sizeof kSites[0];
using Windows = std::vector<std::vector<std::uint8_t>>;

Windows ReadSites() {
  Windows w;
  for (const SiteBytes& s : kSites) {
    const auto* p = sim::At<std::uint8_t>(s.address);
    w.emplace_back(p, p + s.window);
  }
  return w;
}

// FNV-1a over what the tables give the host, without the addresses the blocks happen to have.
struct Fingerprint {
  std::uint32_t h = 2166136261u;
  void Add(const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const std::uint8_t*>(p)[i]) * 16777619u;
  }
  void Word(std::uint32_t w) { Add(&w, 4); }
  void Present(const void* p) { Word(p ? 1 : 0); }
};

void AddChunks(Fingerprint& f, const std::uint32_t* chunks) {
  for (int i = 0; chunks && i < 100000; ++i) {
    f.Word(chunks[i]);
    if (chunks[i] == kChunkListEnd) break;
  }
}

void AddNodes(Fingerprint& f, const ModelNode* node, int& budget) {
  for (; node && budget > 0; node = node->sibling, --budget) {
    f.Add(&node->flags, 4);
    f.Add(node->position, sizeof node->position + sizeof node->rotation + sizeof node->scale);
    f.Present(node->model);
    AddNodes(f, node->child, budget);
  }
}

void AddTable(Fingerprint& f, const AnimationTable* table) {
  for (const AnimationTableEntry& e : table->entries) {
    f.Add(&e.nodeCount, 12);  // node count, property, next animation and the two speeds
    f.Present(e.action);
    if (!e.action) continue;
    f.Present(e.action->node);
    int budget = 2000;
    AddNodes(f, e.action->node, budget);
    f.Present(e.action->motion);
    if (e.action->motion) f.Add(&e.action->motion->hostData4, 8);
  }
}

// What a completed start-up gives the host through the patched table store: both tables, with the
// nodes, models and motions their actions lead to.
std::uint32_t TablesFingerprint() {
  auto* player = reinterpret_cast<PlayerData*>(sim::HostAlloc(sizeof(PlayerData)));
  Fingerprint f;
  for (std::uint8_t metal : {0, 1}) {
    *sim::At<std::uint8_t>(host_data::kMetalVariantFlag) = metal;
    const sim::PatchSiteResult r = sim::RunAnimationTableSite(sim::Word(player));
    if (!r.reachedResume || !player->animationTable) return 0;
    const auto* table = reinterpret_cast<const AnimationTable*>(player->animationTable);
    AddTable(f, table);
    for (const AnimationTableEntry& e : table->entries)
      if (e.action && e.action->node && e.action->node->model) AddChunks(f, *static_cast<std::uint32_t* const*>(e.action->node->model));
  }
  *sim::At<std::uint8_t>(host_data::kMetalVariantFlag) = 0;
  return f.h;
}

struct RunResult {
  bool registersKept = false;
  bool original = false;  // every site as the host had it
  bool written = false;   // every site as a complete start-up writes it
  std::vector<std::string> lines;
  wine_test::ImportCounts counts;
  wine_test::Held held;   // allocations of the start-up still held when Init returned
  std::uint32_t tables = 0;
};

bool trace = std::getenv("KEL_REFUSALS_TRACE") != nullptr;  // each run named on stderr as it starts

struct Runner {
  std::string dll;
  std::string modFolder;
  Windows originalSites, writtenSites;  // jumps relative to the DLL's base, see Relative()
  std::uint32_t loadedAt = 0;

  // A jump's target as an offset into the DLL, so runs that load it elsewhere compare equal.
  Windows Relative(Windows w, std::uint32_t base) const {
    for (int i = 0; i < kSiteCount; ++i) {
      if (w[i][0] != 0xE9) continue;
      std::int32_t displacement;
      std::memcpy(&displacement, &w[i][1], 4);
      const std::uint32_t offset = kSites[i].address + 5 + static_cast<std::uint32_t>(displacement) - base;
      std::memcpy(&w[i][1], &offset, 4);
    }
    return w;
  }

  bool Run(Refused what, From from, int n, RunResult& result, bool list = false) {
    char name[200];
    std::snprintf(name, sizeof name, "%s refused %s %d", what == Refused::Nothing ? "nothing" : "",
                  from == From::OnlyNth ? "only at" : "from", n);
    wine_test::SetRunName(name);
    if (trace) std::fprintf(stderr, "%s\n", name);
    if (!sim::Reset()) return false;
    const sim::FakeLoaderServices* loader = sim::MakeLoader(6);
    // The runtime linked into the DLL takes a thread-local storage slot for the exception state and
    // never gives it back. The game loads the DLL once; this program loads it thousands of times and
    // would run out of the process's 1088 slots, so it frees the slot each load took.
    const DWORD firstFreeSlot = TlsAlloc();
    TlsFree(firstFreeSlot);
    sim::State().recordCalls = false;
    HMODULE module = LoadLibraryA(dll.c_str());
    if (!module) {
      std::printf("FAIL LoadLibraryA(%s): error %lu\n", dll.c_str(), GetLastError());
      return false;
    }
    const auto init = reinterpret_cast<void*>(GetProcAddress(module, "Init"));
    if (!init || !wine_test::HookImports(module)) return false;
    loadedAt = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(module));
    const Windows before = ReadSites();

    wine_test::StartCounting(what, from, n);
    kel_call_init(init, modFolder.c_str(), loader);
    wine_test::StopCounting();

    result.registersKept = kel_init_regs[0] == 0xB0B0B0B0 && kel_init_regs[1] == 0x5E5E5E5E &&
                           kel_init_regs[2] == 0xD1D1D1D1 && kel_init_regs[3] == 0xEBEBEBEB &&
                           kel_init_regs[4] == kel_init_regs[5];
    result.counts = wine_test::Counts();
    result.held = wine_test::HeldNow();
    result.lines = sim::State().debugLines;
    const Windows after = ReadSites();
    result.original = after == before;
    result.written = !writtenSites.empty() && Relative(after, loadedAt) == writtenSites;
    if (originalSites.empty()) {
      originalSites = before;
      writtenSites = Relative(after, loadedAt);
    }
    result.tables = result.original ? 0 : TablesFingerprint();
    if (list) wine_test::PrintTracked(loadedAt, 0);

    FreeLibrary(module);
    wine_test::ForgetTracked();
    const DWORD probe = TlsAlloc();
    if (probe != firstFreeSlot && firstFreeSlot != TLS_OUT_OF_INDEXES) TlsFree(firstFreeSlot);
    if (probe != TLS_OUT_OF_INDEXES) TlsFree(probe);
    return true;
  }
};

struct Tally {
  int runs = 0, failed = 0, stopped = 0, completed = 0, partial = 0;
  std::size_t maxHeldStopped = 0, maxHeldCompleted = 0, minHeldCompleted = SIZE_MAX;
};

std::vector<int> CountsToTry(int total, bool every) {
  std::vector<int> n;
  if (every || total <= kSpread) {
    for (int i = 1; i <= total; ++i) n.push_back(i);
    return n;
  }
  for (int i = 1; i <= kEnds; ++i) n.push_back(i);
  const int middle = kSpread - 2 * kEnds;
  for (int k = 1; k <= middle; ++k) n.push_back(kEnds + static_cast<int>(static_cast<long long>(k) * (total - 2 * kEnds) / (middle + 1)));
  for (int i = total - kEnds + 1; i <= total; ++i) n.push_back(i);
  std::sort(n.begin(), n.end());
  n.erase(std::unique(n.begin(), n.end()), n.end());
  return n;
}

const char* Describe(Refused what) {
  switch (what) {
    case Refused::Allocations: return "allocations";
    case Refused::Opens: return "file opens";
    case Refused::Reads: return "file reads (failed)";
    case Refused::ShortReads: return "file reads (cut short)";
    case Refused::OpensNoMemory: return "file opens (no memory)";
    case Refused::ReadsNoMemory: return "file reads (no memory)";
    case Refused::Nothing: break;
  }
  return "nothing";
}

int Total(const wine_test::ImportCounts& c, Refused what) {
  if (what == Refused::Allocations) return c.allocations;
  if (what == Refused::Opens || what == Refused::OpensNoMemory) return c.opens;
  return c.reads;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (argc < 4) {
    std::fprintf(stderr, "usage: wine_refusals <dll> <mod folder> allocations|opens|reads|short-reads|opens-no-memory|"
                 "reads-no-memory [--spread] [--list] "
                 "[--list-at N] [--only N] [--nth-only | --from-nth]\n");
    return 2;
  }
  Refused what = Refused::Nothing;
  const std::string kind = argv[3];
  if (kind == "allocations") what = Refused::Allocations;
  else if (kind == "opens") what = Refused::Opens;
  else if (kind == "reads") what = Refused::Reads;
  else if (kind == "short-reads") what = Refused::ShortReads;
  else if (kind == "opens-no-memory") what = Refused::OpensNoMemory;
  else if (kind == "reads-no-memory") what = Refused::ReadsNoMemory;
  else {
    std::fprintf(stderr, "wine_refusals: unknown kind %s\n", argv[3]);
    return 2;
  }
  bool every = true, list = false;
  int listAt = -1, only = -1;
  std::vector<From> ways = {From::OnlyNth, From::NthOn};
  for (int i = 4; i < argc; ++i) {
    every = every && std::strcmp(argv[i], "--spread") != 0;
    list = list || std::strcmp(argv[i], "--list") == 0;
    if (std::strcmp(argv[i], "--list-at") == 0 && i + 1 < argc) listAt = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--nth-only") == 0) ways = {From::OnlyNth};
    if (std::strcmp(argv[i], "--from-nth") == 0) ways = {From::NthOn};
  }
  if (!sim::MapHostRange()) {
    std::printf("FAIL the host range %#x to %#x is not free (under Wine set WINEPRELOADRESERVE=00400000-03e00000)\n",
                sim::kHostBegin, sim::kHostEnd);
    return 1;
  }
  Runner runner{wine_test::WindowsPath(argv[1]), wine_test::WindowsPath(argv[2]), {}, {}, 0};

  // A normal start-up first: what every refused run is measured against.
  RunResult normal;
  if (!runner.Run(Refused::Nothing, From::OnlyNth, 0, normal, list)) return 1;
  const int total = Total(normal.counts, what);
  bool ok = normal.registersKept && !normal.original && normal.lines.empty() && normal.tables != 0;
  std::printf("%s normal start-up: %d allocations, %d opens, %d reads; completed, %zu bytes in %d blocks held\n",
              ok ? "ok  " : "FAIL", normal.counts.allocations, normal.counts.opens, normal.counts.reads,
              normal.held.bytes, normal.held.blocks);
  if (!ok || total == 0) return 1;

  // A start-up that stops on a malformed file, nothing refused: what it still holds afterwards is
  // the runtime's own lasting state from the first exception thrown through the DLL (the sorted
  // index of the DLL's unwind tables), which the runtime keeps for the life of the process.
  RunResult lasting;
  {
    writers::TempFolder stopping("kel-refusals-");
    wine_test::ModOptions options;
    wine_test::WriteModFolder(stopping, options);
    stopping.WriteText("system/pelormdl/pelormdl.ini", "abc=root\r\n");
    Runner calibration{runner.dll, wine_test::WindowsPath(stopping.ModFolder()), {}, {}, 0};
    if (!calibration.Run(Refused::Nothing, From::OnlyNth, 0, lasting, list)) return 1;
    ok = lasting.registersKept && lasting.original && lasting.lines.size() == 1 && lasting.held.blocks <= 1;
    std::printf("%s start-up stopped by a malformed file: %zu bytes in %d blocks held, the runtime's lasting state\n",
                ok ? "ok  " : "FAIL", lasting.held.bytes, lasting.held.blocks);
    if (!ok) return 1;
  }

  std::vector<int> tried = CountsToTry(total, every);
  if (only > 0) tried = {only};
  for (From from : ways) {
    Tally t;
    for (int n : tried) {
      RunResult r;
      if (!runner.Run(what, from, n, r, n == listAt)) return 1;
      ++t.runs;
      std::string fault;
      const bool oneFailureLine = r.lines.size() == 1 && r.lines[0].rfind(kFailurePrefix, 0) == 0 && r.lines[0].back() == '\n';
      if (!r.registersKept) fault += " registers not kept;";
      if (r.original) {
        ++t.stopped;
        t.maxHeldStopped = std::max(t.maxHeldStopped, r.held.bytes);
        if (!oneFailureLine) fault += " stopped without exactly one failure line;";
        if (r.held.bytes != 0 && r.held.bytes != lasting.held.bytes)
          fault += " stopped start-up still holds " + std::to_string(r.held.bytes) + " bytes;";
      } else if (r.written) {
        ++t.completed;
        t.maxHeldCompleted = std::max(t.maxHeldCompleted, r.held.bytes);
        t.minHeldCompleted = std::min(t.minHeldCompleted, r.held.bytes);
        if (!r.lines.empty()) fault += " completed with a line in the debug output;";
        // The system refused for want of memory: taking the file for a missing one would leave it
        // out silently, so start-up must stop.
        if (what == Refused::OpensNoMemory || what == Refused::ReadsNoMemory)
          fault += " completed although the system refused a file call for want of memory;";
        if (what == Refused::Allocations && r.tables != normal.tables) fault += " completed with other tables than a normal start-up;";
        // A refusal start-up could do without (a block that stays larger instead of shrinking) may
        // leave slack, never another block; the runtime's lasting state comes with a first throw.
        if (what == Refused::Allocations && r.held.blocks > normal.held.blocks + lasting.held.blocks)
          fault += " completed holding more blocks than a normal start-up;";
      } else {
        ++t.partial;
        fault += " some host sites written, others not;";
      }
      if (r.lines.size() > 1) fault += " more than one debug line;";
      if (!fault.empty()) {
        ++t.failed;
        std::printf("FAIL %s %s %d:%s %s\n", Describe(what), from == From::OnlyNth ? "only at" : "from", n, fault.c_str(),
                    r.lines.empty() ? "" : r.lines[0].c_str());
      }
    }
    std::printf("%s %s refused %s each of %zu counts (of %d): %d stopped, %d completed, %d partial; held after a "
                "stop at most %zu bytes, after completion %zu to %zu bytes\n",
                t.failed ? "FAIL" : "ok  ", Describe(what), from == From::OnlyNth ? "only at" : "from",
                tried.size(), total, t.stopped, t.completed, t.partial, t.maxHeldStopped,
                t.completed ? t.minHeldCompleted : 0, t.maxHeldCompleted);
    ok = ok && t.failed == 0;
  }
  return ok ? 0 : 1;
}
