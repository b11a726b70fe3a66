// The real DLL as the mod loader sees it: loaded by path, Init found by name and called with the
// mod folder and a loader services record; plus what the checks read back from the host's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "simhost/sim_host.h"

namespace wine_test {

using InitRoutine = void(__attribute__((cdecl))*)(const char* modPath, const void* services);

struct LoadedModule {
  void* handle = nullptr;
  InitRoutine init = nullptr;
  const std::int32_t* info = nullptr;  // TARVModInfo: ten 32-bit fields
  std::uint32_t begin = 0, end = 0;    // the image in memory

  bool Contains(std::uint32_t address) const { return address >= begin && address < end; }
  // Inside one of the image's executable sections.
  bool InCode(std::uint32_t address) const;
};

// Loads the DLL and looks up its exports; reports what fails. False when Init is not there.
bool LoadModule(const std::string& path, LoadedModule& module);
// Unloads it, so the next load starts with fresh module state.
void UnloadModule(LoadedModule& module);

// Calls Init as the loader does: cdecl, mod folder without a trailing backslash.
void CallInit(const LoadedModule& module, const std::string& modFolder, const sim::FakeLoaderServices* services);

// The host addresses the module patches, and where its jumps lead.
struct HookAddresses {
  std::uint32_t animationTablePatch = 0, characterDisplay = 0, afterimageSpawn = 0, jiggleTask = 0;
};
// Checks the seven host writes byte for byte (and that the host's bytes after them are untouched);
// returns the hooks the jumps lead to.
bool CheckPatches(const LoadedModule& module, HookAddresses& hooks);
// True when no patch site differs from the simulated host's own bytes.
bool HostCodeUntouched();

// Bytes in use in the C runtime's heap, which the module's and this program's allocations share.
std::size_t CrtHeapBytesInUse();

// The DLL path in the form LoadLibraryA takes under Wine (a Unix path becomes one on drive Z:).
std::string WindowsPath(const std::string& path);

}  // namespace wine_test
