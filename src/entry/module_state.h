// Puts the module-wide state back to what it is when the module has just been loaded, so tests can run
// Init and the hooks more than once in one process. Never called by the module itself.
#pragma once

void ResetModuleStateForTests();
