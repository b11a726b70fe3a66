// The Windows test program: loads the real module DLL into a simulated host, as the mod loader does,
// and checks start-up and a few hundred frames of the hooks through the patched host addresses.
//
//   wine_end_to_end <path to KelPelorMod.dll>
//
// Needs the host range 0x400000-0x3E00000 free, which under Wine takes
// WINEPRELOADRESERVE=00400000-03e00000; the program itself is linked at 0x10000000.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "checks.h"
#include "module.h"
#include "simhost/sim_host.h"
#include "stages.h"

namespace {

// A crash inside the module (or an int3 at a host address nothing patched) ends the run with a
// readable line and the totals instead of a debugger.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  std::printf("FAIL crashed in stage \"%s\": exception %#lx at %p", wine_test::Stage(), r->ExceptionCode,
              r->ExceptionAddress);
  if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
    std::printf(" (%s %#lx)", r->ExceptionInformation[0] ? "writing" : "reading",
                static_cast<unsigned long>(r->ExceptionInformation[1]));
  if (r->ExceptionCode == EXCEPTION_BREAKPOINT) std::printf(" (a host address that was not patched was called)");
  std::printf("\n");
  ++wine_test::Tally().failed;
  wine_test::PrintTotals();
  std::fflush(stdout);
  ExitProcess(1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 2) {
    std::fprintf(stderr, "usage: wine_end_to_end <KelPelorMod.dll>\n");
    return 2;
  }
  SetUnhandledExceptionFilter(&ReportCrash);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

  // The range must be taken before the DLL loads, or the DLL could be placed inside it.
  if (!wine_test::Check(sim::MapHostRange(), "the host range %#x to %#x is mapped at its own addresses "
                                             "(under Wine set WINEPRELOADRESERVE=00400000-03e00000)",
                        sim::kHostBegin, sim::kHostEnd)) {
    wine_test::PrintTotals();
    return 1;
  }
  const std::string dll = wine_test::WindowsPath(argv[1]);
  try {
    wine_test::RunStartupCases(dll);
    wine_test::RunFrames(dll);
  } catch (const std::exception& error) {
    wine_test::Check(false, "stage \"%s\" threw: %s", wine_test::Stage(), error.what());
  }
  wine_test::PrintTotals();
  return wine_test::Tally().failed == 0 ? 0 : 1;
}
