// The stretch of code that replaces the host's ten bytes at 0x49AB47: it makes the host play the
// module's animation table, the metal one while the metal variant flag is set.
#pragma once

// Not a routine: entered by a jump with the character's PlayerData in EBP, left by a jump through
// AnimationTablePatchReturn. Changes only EAX and the flags.
extern "C" void AnimationTablePatch() asm("AnimationTablePatch");
