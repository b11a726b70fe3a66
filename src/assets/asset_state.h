// Test-only reset of everything the asset loaders keep for the rest of the process.
#pragma once

// Empties NodeIndexMap, zeroes both animation tables, drops the kept model and motion readers and the
// actions. Pointers taken from them before the call dangle afterwards.
void ResetAssetStateForTests();
