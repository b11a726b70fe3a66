#include "display/animation_table_patch.h"

#include <cstddef>

#include "assets/animation_tables.h"
#include "host/patch.h"
#include "host/player_records.h"

// The offsets below are written into the assembly as numbers; these keep them honest.
static_assert(offsetof(PlayerData, animationTable) == 0x140);
static_assert(host_data::kMetalVariantFlag == 0x3B18DB5);

// Plain assembly without a prologue: the host routine's registers and stack must stay as they are.
// The table symbols carry assembler labels, so the same names work for ELF and PE/COFF.
asm(R"(
  .text
  .globl AnimationTablePatch
AnimationTablePatch:
  cmpb $0, 0x3B18DB5
  movl $CharacterAnimationTable, %eax
  je 1f
  movl $MetalAnimationTable, %eax
1:
  movl %eax, 0x140(%ebp)
  jmp *AnimationTablePatchReturn
)");
