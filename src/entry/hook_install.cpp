#include "entry/hook_install.h"

#include <cstdint>

#include "display/afterimage.h"
#include "display/animation_table_patch.h"
#include "display/character_display.h"
#include "host/host.h"
#include "host/patch.h"
#include "jiggle/jiggle_task.h"

namespace {

template <typename Function>
std::uint32_t AddressOf(Function* function) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function));
}

constexpr std::uint8_t kTwoNops[] = {0x90, 0x90};
constexpr std::uint8_t kShortJumpOpcode[] = {0xEB};  // the displacement byte after it stays the host's

}  // namespace

void InstallHostPatches() {
  PatchJump(host_code::kAnimationTableStore, AddressOf(&AnimationTablePatch));
  PatchBytes(host_code::kNopA, kTwoNops, sizeof(kTwoNops));
  PatchJump(host_code::kCharacterDisplay, AddressOf(&CharacterDisplayHook));
  PatchJump(host_code::kAfterimageSpawn, AddressOf(&AfterimageSpawnHook));
  PatchBytes(host_code::kNopB, kTwoNops, sizeof(kTwoNops));
  PatchBytes(host_code::kShortJump, kShortJumpOpcode, sizeof(kShortJumpOpcode));
  // Last of all: the jiggle hook creates instances from the state every earlier step has set.
  PatchJump(host_code::kJiggleTask, AddressOf(&JiggleTaskHook));
}
