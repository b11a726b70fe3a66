// TEMPORARY: weak stand-ins for symbols of other subsystems that Init links against and that have not
// landed yet. Included by init_test.cpp only. Delete this file once the real definitions exist: a weak
// definition here keeps the linker from pulling the real object out of the module library.
//
// The stand-ins follow the documented behaviour only as far as the start-up tests look: a base folder
// without *.kelmdl files stops start-up, and every number is converted so a malformed one raises.
#include <string>

#include "assets/scene_records.h"
#include "display/host_records.h"
#include "entry/host.h"
#include "ini/ini.h"
#include "platform/platform.h"

#if __has_include("assets/model_registry.h")
#include "assets/model_registry.h"
#else
#include <unordered_map>
using ModelRegistry = std::unordered_map<std::string, void*>;
#endif

__attribute__((weak)) bool LoadModelFolder(const std::string& folder, ModelRegistry&) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*.kelmdl").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  while (FindNextFileA(search, &found)) {
  }
  FindClose(search);
  return true;
}

__attribute__((weak)) void BuildNodeIndexMap(const std::string& iniPath, const ModelRegistry&) {
  IniDocument document;
  document.LoadPath(iniPath.c_str());
  if (const IniSection* section = document.FindSection("")) {
    for (const auto& entry : *section) ParseInt32(entry.first);
  }
}

__attribute__((weak)) AnimationTable CharacterAnimationTable;
__attribute__((weak)) AnimationTable MetalAnimationTable;

__attribute__((weak)) void LoadAnimationList(AnimationTable& table, const std::string& folder) {
  IniDocument document;
  document.LoadPath((folder + "Animation List.ini").c_str());
  for (int i = 0; i < kAnimationCount; ++i) {
    const IniSection* section = document.FindSection(std::to_string(i));
    if (!section) {
      table.entries[i] = table.entries[0];
      continue;
    }
    auto value = [&](const char* key, const char* otherwise) {
      const std::string* found = section->Find(key);
      return found ? *found : std::string(otherwise);
    };
    AnimationTableEntry& entry = table.entries[i];
    ParseInt64(value("Model", "0"));
    entry.property = static_cast<std::int8_t>(ParseInt64(value("Property", "0")));
    entry.nextAnimation = static_cast<std::uint16_t>(ParseInt64(value("NextAnimation", "0")));
    entry.transitionSpeed = ParseFloat(value("TransitionSpeed", "0"));
    entry.animationSpeed = ParseFloat(value("AnimationSpeed", "0"));
  }
}

extern "C" __attribute__((weak)) void AnimationTablePatch() {}
__attribute__((weak)) void KEL_CDECL CharacterDisplayHook(HostTask*) {}
__attribute__((weak)) void KEL_CDECL AfterimageSpawnHook(HostTask*) {}
__attribute__((weak)) void KEL_CDECL JiggleTaskHook(HostTask*) {}
