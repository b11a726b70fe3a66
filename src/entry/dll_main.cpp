// The library's own entry routine: success for every reason, no work; Init does everything.
#include "platform/platform.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
