// TEMPORARY: weak stand-ins for the display hooks that Init's patches point at and that have not
// landed yet. Included by init_test.cpp only. Delete this file once the real definitions exist: a weak
// definition here keeps the linker from pulling the real object out of the module library.
#include "display/afterimage.h"
#include "display/animation_table_patch.h"
#include "display/character_display.h"

extern "C" __attribute__((weak)) void AnimationTablePatch() {}
__attribute__((weak)) void KEL_CDECL CharacterDisplayHook(HostTask*) {}
__attribute__((weak)) void KEL_CDECL AfterimageSpawnHook(HostTask*) {}
