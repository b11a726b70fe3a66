// One frame of a jiggle instance: decay and clamp its amplitude, advance its phase, and write the
// deformed positions of its copied vertex list from the source node's rest pose.
#pragma once

struct JiggleInstance;

// Types 13 and 14 (chest boxes), 18 and 19 (chain bends); any other type, or null, is left alone.
// Uses HostSin and HostCos (register form) at their host addresses.
void UpdateJiggleInstance(JiggleInstance* instance);

// The vertex loops take four vertices at a time where the processor has SSE. Tests turn that off to
// run the x87 loops, which processors without SSE use, against the same expectations.
void UseJiggleVectorLoopsForTests(bool allowed);
bool JiggleVectorLoopsAllowedForTests();
