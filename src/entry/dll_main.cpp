// The library's own entry routine: success for every reason; Init does all the loading.
#include <exception>

#include "platform/platform.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The runtime keeps a thread's exception state in a block it allocates at the thread's first throw,
  // and ends the process when that allocation fails. Asking for the state while the loader's thread
  // loads the module puts it in place before Init runs there, so a start-up on an exhausted heap can
  // still throw bad_alloc and stop cleanly.
  // (The call is declared pure: its result must be used, or the compiler drops it.)
  static volatile int uncaught;
  if (reason == DLL_PROCESS_ATTACH) uncaught = std::uncaught_exceptions();
  return TRUE;
}
