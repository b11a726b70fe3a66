// One frame of a jiggle instance: decay and clamp its amplitude, advance its phase, and write the
// deformed positions of its copied vertex list from the source node's rest pose.
#pragma once

struct JiggleInstance;

// Types 13 and 14 (chest boxes), 18 and 19 (chain bends); any other type, or null, is left alone.
// Uses HostSin and HostCos (register form) at their host addresses.
void UpdateJiggleInstance(JiggleInstance* instance);
