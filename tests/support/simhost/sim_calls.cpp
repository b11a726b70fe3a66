// The register-level pieces of the simulated host: calling host code as the host does, entering the
// patched stretch at 0x49AB47, and the action-form stand-in of 0x4053D0 (action in EAX).
#include <cstdint>
#include <sstream>

#include "simhost/sim_host.h"

extern "C" {
// The assembly stores by byte offset, so the order of the entries matters: +16 is ESP after the
// call and +20 is ESP before it.
std::uint32_t kel_check_regs[6] asm("kel_check_regs");  // ebx, esi, edi, ebp, esp after, esp before
// The entry at +32 is cleared before the site is entered and set to 1 by kel_site_resume, which
// shows whether the patch came back.
std::uint32_t kel_site_regs[9] asm("kel_site_regs");    // eax ebx ecx edx esi edi ebp esp reached
std::uint32_t kel_site_saved_esp asm("kel_site_saved_esp");
void kel_call_checked(std::uint32_t address, std::uint32_t argument) asm("kel_call_checked")
    __attribute__((cdecl));
void kel_run_site(std::uint32_t ebpValue) asm("kel_run_site") __attribute__((cdecl));
void kel_site_resume() asm("kel_site_resume");
// Turns the register form into a plain cdecl call. Each push lowers ESP by four, so the repeated
// offset 16 picks the fourth, third, second and first stack argument in turn; EAX then goes on top
// as the first parameter.
void kel_draw_motion_standin() asm("kel_draw_motion_standin");
}

// Callee-saved registers get patterns the code under test cannot produce by accident.
asm(R"(
  .text
  .globl kel_call_checked
kel_call_checked:
  push %ebp
  push %ebx
  push %esi
  push %edi
  mov 20(%esp), %eax
  mov 24(%esp), %ecx
  mov %esp, kel_check_regs+20
  mov $0xB0B0B0B0, %ebx
  mov $0x5E5E5E5E, %esi
  mov $0xD1D1D1D1, %edi
  mov $0xEBEBEBEB, %ebp
  push %ecx
  call *%eax
  add $4, %esp
  mov %ebx, kel_check_regs
  mov %esi, kel_check_regs+4
  mov %edi, kel_check_regs+8
  mov %ebp, kel_check_regs+12
  mov %esp, kel_check_regs+16
  mov kel_check_regs+20, %esp
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret

  .globl kel_run_site
kel_run_site:
  push %ebp
  push %ebx
  push %esi
  push %edi
  mov 20(%esp), %ebp
  mov %esp, kel_site_saved_esp
  movl $0, kel_site_regs+32
  mov $0xB1B1B1B1, %ebx
  mov $0xC1C1C1C1, %ecx
  mov $0xD1D1D1D1, %edx
  mov $0x51515151, %esi
  mov $0xD0D0D0D0, %edi
  mov $0xA1A1A1A1, %eax
  push $0x49AB47
  ret

  .globl kel_site_resume
kel_site_resume:
  mov %eax, kel_site_regs
  mov %ebx, kel_site_regs+4
  mov %ecx, kel_site_regs+8
  mov %edx, kel_site_regs+12
  mov %esi, kel_site_regs+16
  mov %edi, kel_site_regs+20
  mov %ebp, kel_site_regs+24
  mov %esp, kel_site_regs+28
  movl $1, kel_site_regs+32
  mov kel_site_saved_esp, %esp
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret

  .globl kel_draw_motion_standin
kel_draw_motion_standin:
  push 16(%esp)
  push 16(%esp)
  push 16(%esp)
  push 16(%esp)
  push %eax
  call kel_draw_motion_record
  add $20, %esp
  ret
)");

namespace sim {

// Prints the shared register record rather than fields of this object, so it describes the latest
// CallHost. Use it before the next call.
std::string CallCheck::Describe() const {
  std::ostringstream text;
  text << std::hex << "ebx=" << kel_check_regs[0] << " esi=" << kel_check_regs[1] << " edi=" << kel_check_regs[2]
       << " ebp=" << kel_check_regs[3] << " esp after=" << kel_check_regs[4] << " esp before=" << kel_check_regs[5];
  return text.str();
}

// The assembly reloads its own saved ESP and registers afterwards, so this function can still
// return and report when the callee broke them.
CallCheck CallHost(std::uint32_t address, std::uint32_t argument) {
  kel_call_checked(address, argument);
  CallCheck check;
  check.espKept = kel_check_regs[4] == kel_check_regs[5];
  check.calleeSavedKept = kel_check_regs[0] == 0xB0B0B0B0 && kel_check_regs[1] == 0x5E5E5E5E &&
                          kel_check_regs[2] == 0xD1D1D1D1 && kel_check_regs[3] == 0xEBEBEBEB;
  return check;
}

// 0x49AB51 lies ten bytes after the site's start, just past the stretch filled with traps. A patch
// that resumes there lands in kel_site_resume.
void InstallSiteResume() { WriteJump(0x49AB51, reinterpret_cast<const void*>(&kel_site_resume)); }

// Enters the site by pushing its address and returning to it, which disturbs no register pattern
// and leaves ESP as it was. The given value is in EBP on entry.
PatchSiteResult RunAnimationTableSite(std::uint32_t ebpValue) {
  InstallSiteResume();
  kel_run_site(ebpValue);
  PatchSiteResult result;
  result.reachedResume = kel_site_regs[8] == 1;
  result.eax = kel_site_regs[0];
  result.ebx = kel_site_regs[1];
  result.ecx = kel_site_regs[2];
  result.edx = kel_site_regs[3];
  result.esi = kel_site_regs[4];
  result.edi = kel_site_regs[5];
  result.ebp = kel_site_regs[6];
  result.espKept = kel_site_regs[7] == kel_site_saved_esp;
  return result;
}

// Gives InstallStandIns the address of the assembly entry, as the C++ routine behind it expects
// the action on the stack.
const void* DrawMotionStandIn() { return reinterpret_cast<const void*>(&kel_draw_motion_standin); }

}  // namespace sim
