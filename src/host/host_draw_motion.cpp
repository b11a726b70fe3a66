// The thunk for the host's motion draw at 0x4053D0, which takes the action in EAX and four stack
// arguments that the caller removes. The C++ side calls it as an ordinary stack-form routine.
#include "host/host.h"

static_assert(kHostDrawMotionAddress == 0x4053D0);

// On entry: return address, then action, frame, flag, zero, perModel. The 12 bytes of padding keep
// the 16-byte alignment a compiled caller had, so the routine sees the stack a compiled call would
// give it; after them each push moves the next argument to 32(%esp), so four identical pushes copy
// the arguments last first. ECX is free to clobber in the stack form; EBX, ESI, EDI and EBP are not
// touched.
asm(R"(
  .text
  .globl HostDrawMotion
HostDrawMotion:
  movl 4(%esp), %eax
  subl $12, %esp
  pushl 32(%esp)
  pushl 32(%esp)
  pushl 32(%esp)
  pushl 32(%esp)
  movl $0x4053D0, %ecx
  call *%ecx
  addl $28, %esp
  ret
)");
