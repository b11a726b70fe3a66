// Every host routine and host data address the module uses, each declared once with its calling form.
// The host is one fixed build of a 32-bit x86 program; these addresses are valid for that build only.
#pragma once

#include <cstdint>
#include <cstdlib>

#define KEL_CDECL __attribute__((cdecl))
#define KEL_FASTCALL __attribute__((fastcall))

namespace host {

using Address = std::uint32_t;

// How a host routine or variable is reached: in the module, at its fixed address. The author tool
// builds the jiggle a second time with KEL_TOOL_HOST and binds these to its own definitions
// (host/tool_host.h), so it runs the module's code without the game's address range.
template <Address A, typename Pointer>
Pointer Routine();
template <typename T>
T* At(Address address);
#ifndef KEL_TOOL_HOST
template <Address A, typename Pointer>
inline Pointer Routine() {
  return reinterpret_cast<Pointer>(A);
}
template <typename T>
inline T* At(Address address) {
  return reinterpret_cast<T*>(address);
}
// The C runtime's next draw as a fraction in [0, 1). The host's generator yields 0 to 32767, so
// dividing by RAND_MAX + 1 is its value / 32768 there and stays inside [0, 1) on any other library.
inline double RandomFraction() { return static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0); }
#endif

// Stack form: arguments pushed last first and removed by the caller; result in EAX (AL for a byte).
template <Address A, typename Signature>
struct StackRoutine;

template <Address A, typename R, typename... Args>
struct StackRoutine<A, R(Args...)> {
  static constexpr Address address = A;
  using Pointer = R(KEL_CDECL*)(Args...);
  R operator()(Args... args) const { return Routine<A, Pointer>()(args...); }
};

// Register form: first argument in ECX, second in EDX, the callee removes the rest; floats come back in ST0.
template <Address A, typename Signature>
struct RegisterRoutine;

template <Address A, typename R, typename... Args>
struct RegisterRoutine<A, R(Args...)> {
  static constexpr Address address = A;
  using Pointer = R(KEL_FASTCALL*)(Args...);
  R operator()(Args... args) const { return Routine<A, Pointer>()(args...); }
};

using Callback = void(KEL_CDECL*)(void* argument);  // routines the module hands to the host
using TaskRoutine = void(KEL_CDECL*)(void* task);

}  // namespace host

// ---- debug output -------------------------------------------------------------------------------
// printf-style; the module never passes text of its own as the format.
struct HostDebugPrintRoutine {
  static constexpr host::Address address = 0x401000;
  template <typename... Args>
  int operator()(const char* format, Args... args) const {
    return reinterpret_cast<int(KEL_CDECL*)(const char*, ...)>(address)(format, args...);
  }
};
inline constexpr HostDebugPrintRoutine HostDebugPrint{};

// ---- tasks and players --------------------------------------------------------------------------
inline constexpr host::StackRoutine<0x40B860, void*(std::int32_t, std::int32_t, host::TaskRoutine)> HostCreateTask{};
inline constexpr host::StackRoutine<0x40B6C0, void(void* task)> HostDeleteTask{};
inline constexpr host::StackRoutine<0x441AC0, void*(std::int32_t player)> HostGetCharacterTask{};
inline constexpr host::StackRoutine<0x441B00, void*(std::int32_t player)> HostGetPlayerData{};

// ---- matrix stack and transforms (a null matrix designates the current matrix) ---------------------
inline constexpr host::StackRoutine<0x7850F0, void(void* matrix)> HostPushMatrix{};
inline constexpr host::StackRoutine<0x785140, void(std::int32_t levels)> HostPopMatrix{};
inline constexpr host::StackRoutine<0x785070, void(void* matrix, const float* vector)> HostTranslateByVector{};
inline constexpr host::StackRoutine<0x784BE0, void(void* matrix, float x, float y, float z)> HostTranslate{};
inline constexpr host::StackRoutine<0x784E20, void(void* matrix, std::int32_t angle)> HostRotateY{};
inline constexpr host::StackRoutine<0x784EE0, void(void* matrix, std::int32_t angle)> HostRotateX{};
inline constexpr host::StackRoutine<0x784FB0, void(void* matrix, std::int32_t angle)> HostRotateZ{};
inline constexpr host::StackRoutine<0x788A50, void(void* matrix, const float* scale)> HostScale{};
inline constexpr host::StackRoutine<0x788AD0, void(void* target, const void* matrix)> HostMultiplyMatrix{};
inline constexpr host::StackRoutine<0x781670, void(const void* matrix, const float* point, float* out)>
    HostTransformPoint{};
inline constexpr host::StackRoutine<0x784D60, void(const void* matrix, const float* vector, float* out)>
    HostTransformVector{};

// ---- model and motion drawing -------------------------------------------------------------------
// 0x4053D0 takes the action in EAX and four stack arguments; HostDrawMotion reaches it through a thunk.
inline constexpr host::Address kHostDrawMotionAddress = 0x4053D0;
extern "C" void KEL_CDECL HostDrawMotion(const void* action, float frame, std::uint32_t flag, std::uint32_t zero,
                                         host::Callback perModel) asm("HostDrawMotion");
inline constexpr host::StackRoutine<0x404840, void(host::Callback perModel, void* node, std::int32_t, std::int32_t)>
    HostDrawNodeThrough{};
inline constexpr host::StackRoutine<0x789830, void(void* node)> HostDrawNode{};
inline constexpr host::StackRoutine<0x7917F0, std::uint32_t(std::uint32_t first, std::uint32_t second)> HostDrawModel{};
inline constexpr host::StackRoutine<0x78A010, void(void* matrix)> HostBeginModelDraw{};
inline constexpr host::StackRoutine<0x78A0C0, void()> HostEndModelDraw{};
inline constexpr host::StackRoutine<0x791A50, void()> HostPrepareModelDraw{};
inline constexpr host::StackRoutine<0x791AB0, void()> HostApplyBaseTransform{};
inline constexpr host::StackRoutine<0x4187D0, void(void* entity)> HostDrawHostCharacter{};

// ---- render state and visibility ----------------------------------------------------------------
inline constexpr host::StackRoutine<0x401420, void()> HostResetRenderState{};
inline constexpr host::StackRoutine<0x403070, void(void* textureList)> HostSetTextureList{};
inline constexpr host::StackRoutine<0x4030D0, void(std::int32_t, std::int32_t)> HostSetRenderOption{};
inline constexpr host::StackRoutine<0x403330, std::uint8_t(const float* position, float radius)> HostIsVisible{};
inline constexpr host::StackRoutine<0x412420, void(std::int32_t)> HostSetDrawMode{};
inline constexpr host::StackRoutine<0x4128A0, void(float, float, float, float)> HostSetColor{};
inline constexpr host::StackRoutine<0x4128F0, void()> HostResetColor{};
inline constexpr host::StackRoutine<0x414D70, std::uint8_t()> HostIsPaused{};
inline constexpr host::StackRoutine<0x439520, void()> HostBeginRenderState{};
inline constexpr host::StackRoutine<0x439540, void()> HostEndRenderState{};
inline constexpr host::StackRoutine<0x439560, void(std::int32_t, std::int32_t)> HostSetRenderFlags{};
inline constexpr host::StackRoutine<0x4395C0, void()> HostBeginBlend{};
inline constexpr host::StackRoutine<0x4395D0, void()> HostEndBlend{};
inline constexpr host::StackRoutine<0x4395E0, void(std::int32_t)> HostSetBlendMode{};
inline constexpr host::StackRoutine<0x43FA90, void(void* entity, void* link, void* player)> HostRefreshCharacter{};
inline constexpr host::StackRoutine<0x49F0B0, void(void* entity, void* playerField)> HostCharacterClosing{};
inline constexpr host::StackRoutine<0x77ED00, void(std::int32_t)> HostSetRenderPass{};

// ---- math (register form) ----------------------------------------------------------------------
inline constexpr host::RegisterRoutine<0x788290, float(std::int32_t angle)> HostSin{};
inline constexpr host::RegisterRoutine<0x7883C0, float(std::int32_t angle)> HostCos{};
inline constexpr host::RegisterRoutine<0x787CC0, float(const float* vector)> HostVectorLength{};

// ---- host data ----------------------------------------------------------------------------------
namespace host_data {
inline constexpr host::Address kEntityByPlayer = 0x3B42E10;      // EntityData* [8]
inline constexpr host::Address kCaptureRecordByPlayer = 0x3B3CDF0;  // per-player record, four vectors
inline constexpr host::Address kFlagsRecordByPlayer = 0x3B0E77C;  // per-player record, flags at +0x08
inline constexpr host::Address kMetalVariantFlag = 0x3B18DB5;     // byte
inline constexpr host::Address kCurrentMatrixPointer = 0x3D0F818;  // address of the current matrix
inline constexpr host::Address kBaseTransform = 0x3D12900;        // 64-byte matrix
inline constexpr host::Address kModelDrawMatrix = 0x389D398;      // 64-byte matrix
inline constexpr host::Address kEntityMatrixStart = 0x38A5E10;    // 64-byte matrix
inline constexpr host::Address kNodeCallbackSlot = 0x3AB9908;     // host::Callback
inline constexpr host::Address kDepthOffsetEnabled = 0x3ABD9CC;   // 32-bit
inline constexpr host::Address kDepthOffset = 0x3ABD9C0;          // float
inline constexpr host::Address kAttachmentPairSelect = 0x3ABDF5C;  // byte, bit 0
inline constexpr host::Address kRefreshChainStart = 0x38F6E80;    // pointer
inline constexpr host::Address kRefreshValueSeen = 0x3C55D40;     // 32-bit
inline constexpr host::Address kDrawModeSelect = 0x3C55D45;       // byte
inline constexpr host::Address kTextureListNormal = 0x91CB58;
inline constexpr host::Address kTextureListSpecial = 0x142272C;
inline constexpr host::Address kTextureListMetal = 0x91CBC0;
}  // namespace host_data

// ---- host code the module patches -------------------------------------------------------------
namespace host_code {
inline constexpr host::Address kAnimationTableStore = 0x49AB47;
inline constexpr host::Address kAnimationTableResume = 0x49AB51;
inline constexpr host::Address kNopA = 0x49ACD8;
inline constexpr host::Address kCharacterDisplay = 0x4948C0;
inline constexpr host::Address kAfterimageSpawn = 0x495A50;
inline constexpr host::Address kNopB = 0x4916A5;
inline constexpr host::Address kShortJump = 0x49BE22;
inline constexpr host::Address kJiggleTask = 0x4937B0;
}  // namespace host_code

#ifdef KEL_TOOL_HOST
#include "host/tool_host.h"
#endif
