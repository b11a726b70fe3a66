// The module's exported interface with the mod loader: the description record and the start-up
// function, both found by their undecorated names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

#ifdef _WIN32
#define KEL_EXPORT __declspec(dllexport)
#else
#define KEL_EXPORT
#endif

struct ModInfo {
  std::int32_t Version;           // +0  9
  std::int32_t reserved[9];       // +4  nothing is declared through them; all zero
};
static_assert(offsetof(ModInfo, Version) == 0);
static_assert(offsetof(ModInfo, reserved) == 4);
static_assert(sizeof(ModInfo) == 40);

// Owned by the loader and read only during Init; the module uses two of its fields.
struct LoaderServices {
  std::int32_t Version;           // +0  the loader's API version
  std::uint8_t unused4[68];       // +4
  // +72: after the call, the host opening sourcePath gets replacementPath. The loader may keep the
  // pointers, so only strings of static storage duration are passed. Its result is not used.
  void(KEL_CDECL* RedirectFile)(const char* sourcePath, const char* replacementPath);
};
static_assert(offsetof(LoaderServices, Version) == 0);
static_assert(offsetof(LoaderServices, RedirectFile) == 72);
static_assert(sizeof(LoaderServices) == 76);

// RedirectFile exists from this loader version on.
inline constexpr std::int32_t kMinimumLoaderVersion = 6;

extern "C" {
KEL_EXPORT extern const ModInfo TARVModInfo;
// Called once by the loader before the game loop runs. modPath is the module's folder without a
// trailing backslash. Nothing thrown inside leaves it: start-up then ends with the host unpatched and
// one line in the host's debug output.
KEL_EXPORT void KEL_CDECL Init(const char* modPath, const LoaderServices* services);
}
