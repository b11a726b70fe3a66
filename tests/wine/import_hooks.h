// Replaces entries of a loaded DLL's import table with stand-ins that count, and on request refuse,
// its heap allocations, file opens and file reads; the stand-ins pass everything else to the real
// routines. The allocations the DLL makes are tracked, so what it still holds is known at any time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wine_test {

// What a run refuses: nothing, or allocations, file opens, or file reads (failed, or given fewer
// bytes than the system had); opens and reads either as if the file were unreadable, or for want
// of memory.
enum class Refused { Nothing, Allocations, Opens, Reads, ShortReads, OpensNoMemory, ReadsNoMemory };
// Only the Nth call of that kind (counting from 1), or the Nth and every later one.
enum class From { OnlyNth, NthOn };

struct ImportCounts {
  int allocations = 0;  // malloc, calloc, realloc, _strdup
  int opens = 0;        // CreateFileA, fopen
  int reads = 0;        // ReadFile, fread
  int refused = 0;      // calls that were refused or cut short
  int stops = 0;        // calls of abort, exit or _amsg_exit (each ends the process after a report)
};

// Redirects the imports of the DLL loaded at `module`; false (with a line on stdout) when one of the
// heap imports is not found, since then refusing allocations would test nothing.
bool HookImports(void* module);

// Starts counting anew, with the given refusal (Refused::Nothing counts only). Allocations made
// from here on are tracked until freed.
void StartCounting(Refused what, From from, int n);
// Stops refusing and counting; the tracked allocations stay tracked.
void StopCounting();
const ImportCounts& Counts();

// The tracked allocations still held: their number and bytes.
struct Held {
  int blocks = 0;
  std::size_t bytes = 0;
};
Held HeldNow();
// Forgets every tracked allocation (after the DLL is unloaded).
void ForgetTracked();
// Prints each tracked block (size and the DLL addresses on the stack when it was made), for finding
// out what a start-up kept.
void PrintTracked(std::uint32_t dllBegin, std::uint32_t dllEnd);

// What a stop call reports before it ends the process: set by the program to name the current run.
void SetRunName(const char* name);

}  // namespace wine_test
