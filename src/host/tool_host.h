// The author tool's binding of the host: what the jiggle's own code reaches of the game, bound to
// definitions of the tool (tools/kelmod/jiggle_preview_host.cpp) instead of fixed addresses. Only the
// tool's second build of the jiggle sources defines KEL_TOOL_HOST; host/host.h includes this header
// then, after it has declared every host routine.
//
// A host routine that is not bound here does not compile in that build, so the tool can only run
// code that needs nothing of the game but these. Host data is reached through host::At at run time:
// the tool answers the addresses it keeps and stops on any other.
#pragma once

#ifndef KEL_TOOL_HOST
#error "host/tool_host.h is the author tool's binding; the module uses the fixed addresses"
#endif

#include <cstdint>

namespace tool_host {

// The two routines of the update and the one of the task hook, with the host's calling form.
float KEL_FASTCALL Sin(std::int32_t angle);
float KEL_FASTCALL Cos(std::int32_t angle);
float KEL_FASTCALL VectorLength(const float* vector);

// The host variable or table at this address as the tool keeps it: the entity and flags tables by
// player and the metal variant flag. Any other address ends the tool with a message.
void* Data(host::Address address);

// The tool's generator: the host's standard one (0 to 32767), as a fraction in [0, 1).
double RandomFraction();

}  // namespace tool_host

namespace host {

// A bound routine with another signature than the host's does not convert to Pointer.
template <Address A, typename Pointer>
inline Pointer Routine() {
  if constexpr (A == decltype(HostSin)::address) {
    return &tool_host::Sin;
  } else if constexpr (A == decltype(HostCos)::address) {
    return &tool_host::Cos;
  } else if constexpr (A == decltype(HostVectorLength)::address) {
    return &tool_host::VectorLength;
  } else {
    static_assert(A == 0, "the author tool binds no other host routine: this code needs the game");
  }
}

template <typename T>
inline T* At(Address address) {
  return static_cast<T*>(tool_host::Data(address));
}

inline double RandomFraction() { return tool_host::RandomFraction(); }

}  // namespace host
