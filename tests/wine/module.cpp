/*
 * Loads the DLL under test, calls its entry point and compares the simulated host's code bytes
 * with what start-up should have written. A LoadedModule carries the handle, exports and image
 * bounds from loading through to unloading, and the patch checks use those bounds to decide
 * whether a jump lands in the DLL. One site table serves both the patched and the untouched check.
 * Load first and call Init only if that succeeded; check the patches while the DLL is still
 * loaded, since unloading clears the record.
 */
#include "module.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "checks.h"
#include "host/host.h"

extern "C" __declspec(dllimport) intptr_t __cdecl _get_heap_handle(void);

namespace wine_test {

namespace {

// The simulated host fills each patch site with int3: 10 bytes at the animation table store, 8 at
// the others.
constexpr std::uint8_t kTrap = 0xCC;
std::size_t TrapLength(std::uint32_t address) { return address == host_code::kAnimationTableStore ? 10 : 8; }

struct Site {
  std::uint32_t address;
  const char* what;
  std::vector<std::uint8_t> bytes;  // empty: a jump (E9 and a displacement)
};

// In the order start-up writes them.
const Site kSites[] = {
    {host_code::kAnimationTableStore, "animation table store", {}},
    {host_code::kNopA, "first no-operation pair", {0x90, 0x90}},
    {host_code::kCharacterDisplay, "character display", {}},
    {host_code::kAfterimageSpawn, "afterimage spawner", {}},
    {host_code::kNopB, "second no-operation pair", {0x90, 0x90}},
    {host_code::kShortJump, "short jump", {0xEB}},
    {host_code::kJiggleTask, "jiggle task", {}},
};

// Each byte becomes two digits and a space, so the result ends in a space unless n is 0; the
// messages below rely on that to separate what follows.
std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char byte[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(byte, sizeof byte, "%02X ", p[i]);
    s += byte;
  }
  return s;
}

}  // namespace

std::string WindowsPath(const std::string& path) {
  std::string result = path;
  for (char& c : result)
    if (c == '/') c = '\\';
  // Tests the original path, because a leading slash in the copy is already a backslash.
  // "/tmp/a.dll" becomes "Z:\tmp\a.dll"; a relative path gets no drive.
  if (!path.empty() && path[0] == '/') result = "Z:" + result;
  return result;
}

// Walks the section headers of the mapped image, so the DLL must still be loaded. An address in
// the headers or in a data section is inside the image but gives false.
bool LoadedModule::InCode(std::uint32_t address) const {
  if (!handle || !Contains(address)) return false;
  const auto* base = static_cast<const std::uint8_t*>(handle);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  const std::uint32_t rva = address - begin;
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
    if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) && rva >= section->VirtualAddress &&
        rva - section->VirtualAddress < section->Misc.VirtualSize)
      return true;
  return false;
}

bool LoadModule(const std::string& path, LoadedModule& module) {
  // Clears results of an earlier load, so a failed one leaves a null handle, which UnloadModule
  // ignores.
  module = LoadedModule{};
  HMODULE handle = LoadLibraryA(path.c_str());
  if (!Check(handle != nullptr, "LoadLibraryA(%s) (error %lu)", path.c_str(), handle ? 0ul : GetLastError()))
    return false;
  module.handle = handle;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(handle);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const std::uint8_t*>(handle) + dos->e_lfanew);
  module.begin = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
  module.end = module.begin + nt->OptionalHeader.SizeOfImage;
  module.init = reinterpret_cast<InitRoutine>(reinterpret_cast<void*>(GetProcAddress(handle, "Init")));
  module.info = reinterpret_cast<const std::int32_t*>(reinterpret_cast<void*>(GetProcAddress(handle, "TARVModInfo")));
  Check(module.begin >= sim::kHostEnd || module.end <= sim::kHostBegin,
        "the DLL image (%#x to %#x) lies outside the host range", module.begin, module.end);
  Check(module.init != nullptr, "GetProcAddress finds Init");
  if (Check(module.info != nullptr, "GetProcAddress finds TARVModInfo")) {
    bool zeros = true;
    for (int i = 1; i < 10; ++i) zeros = zeros && module.info[i] == 0;
    Check(module.info[0] == 9 && zeros, "TARVModInfo is version 9 followed by nine zero fields (version %d)",
          module.info[0]);
  }
  // Only a missing Init stops the caller. The other failures are reported through Check, and the
  // module stays loaded even when this returns false.
  return module.init != nullptr;
}

void UnloadModule(LoadedModule& module) {
  if (!module.handle) return;
  char name[MAX_PATH];
  // The name has to be read before FreeLibrary, after which the handle may no longer be valid.
  GetModuleFileNameA(static_cast<HMODULE>(module.handle), name, sizeof name);
  FreeLibrary(static_cast<HMODULE>(module.handle));
  // The next case needs fresh module state, so the library must really be gone.
  Check(GetModuleHandleA(name) == nullptr, "the DLL unloads after its case");
  module = LoadedModule{};
}

void CallInit(const LoadedModule& module, const std::string& modFolder, const sim::FakeLoaderServices* services) {
  module.init(modFolder.c_str(), services);
}

bool CheckPatches(const LoadedModule& module, HookAddresses& hooks) {
  bool all = true;
  for (const Site& site : kSites) {
    const auto* code = sim::At<std::uint8_t>(site.address);
    // A jump is one opcode byte plus a four-byte displacement.
    const std::size_t length = site.bytes.empty() ? 5 : site.bytes.size();
    bool ok;
    char detail[160];
    if (site.bytes.empty()) {
      std::int32_t displacement;
      std::memcpy(&displacement, code + 1, 4);
      // The displacement counts from the end of the five-byte jump. At 0x401000, a displacement of
      // 0x0FFFFFFB gives 0x10401000; unsigned arithmetic lets a backward jump wrap correctly.
      const std::uint32_t target = site.address + 5 + static_cast<std::uint32_t>(displacement);
      ok = code[0] == 0xE9 && module.InCode(target);
      std::snprintf(detail, sizeof detail, "found %s-> %#x, DLL image %#x to %#x", Hex(code, 5).c_str(), target,
                    module.begin, module.end);
      if (site.address == host_code::kAnimationTableStore) hooks.animationTablePatch = target;
      if (site.address == host_code::kCharacterDisplay) hooks.characterDisplay = target;
      if (site.address == host_code::kAfterimageSpawn) hooks.afterimageSpawn = target;
      if (site.address == host_code::kJiggleTask) hooks.jiggleTask = target;
    } else {
      ok = std::memcmp(code, site.bytes.data(), length) == 0;
      std::snprintf(detail, sizeof detail, "found %s", Hex(code, length).c_str());
    }
    // The host's own code after the written bytes stays as it was.
    bool restKept = true;
    // For the short jump only EB is compared, so the seven bytes after it, its displacement
    // included, must still be int3.
    for (std::size_t i = length; i < TrapLength(site.address); ++i) restKept = restKept && code[i] == kTrap;
    // &= evaluates Check even after an earlier failure, so every site gets its own report.
    all &= Check(ok && restKept, "host %#x (%s) holds %s%s: %s", site.address, site.what,
                 site.bytes.empty() ? "E9 and a displacement into the DLL's code" : Hex(site.bytes.data(), length).c_str(),
                 restKept ? "" : " and nothing after it", detail);
  }
  const std::uint32_t targets[] = {hooks.animationTablePatch, hooks.characterDisplay, hooks.afterimageSpawn,
                                   hooks.jiggleTask};
  bool distinct = true;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) distinct = distinct && targets[i] != targets[j];
  all &= Check(distinct, "the four jumps lead to four different hooks");
  return all;
}

// Compares the whole window of each site, not just the bytes a patch would cover.
bool HostCodeUntouched() {
  for (const Site& site : kSites) {
    const auto* code = sim::At<std::uint8_t>(site.address);
    for (std::size_t i = 0; i < TrapLength(site.address); ++i)
      if (code[i] != kTrap) return false;
  }
  return true;
}

std::size_t CrtHeapBytesInUse() {
  HANDLE heap = reinterpret_cast<HANDLE>(_get_heap_handle());
  std::size_t total = 0;
  PROCESS_HEAP_ENTRY entry;
  // A null lpData makes HeapWalk start at the first entry; the lock keeps other threads from
  // changing the heap during the walk.
  entry.lpData = nullptr;
  HeapLock(heap);
  while (HeapWalk(heap, &entry))
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
  HeapUnlock(heap);
  return total;
}

}  // namespace wine_test
