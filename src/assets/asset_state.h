// What the asset loaders keep for the rest of the process, and how a start-up that stopped gives it back.
#pragma once

// Empties NodeIndexMap, zeroes both animation tables and frees the kept model and motion readers and
// the actions, with the memory of the containers that held them. Needs no memory itself, so it works
// on an exhausted heap. For a start-up that stopped before patching the host (no hook and no host
// code can reach the state then) and for tests; pointers taken from the state dangle afterwards.
void ReleaseAssetState();
inline void ResetAssetStateForTests() { ReleaseAssetState(); }
