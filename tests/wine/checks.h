// The Windows test program's checks: every check prints one line, failures with what was found, and
// the program ends with the totals. Nothing here allocates after start-up, so the heap measure
// around the jiggle tasks sees only the module's allocations.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace wine_test {

struct Totals {
  int passed = 0;
  int failed = 0;
};
Totals& Tally();

// The stage named in a crash report.
void SetStage(const char* stage);
const char* Stage();

// One check, reported at once. Returns ok.
bool Check(bool ok, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

// A property checked many times (every call, every frame): one line when reported, naming the first
// failure. A property that was never checked fails, so a loop that did not run cannot pass.
struct Repeated {
  const char* name;
  int runs = 0;
  int failures = 0;
  char first[400] = {};

  explicit Repeated(const char* propertyName) : name(propertyName) {}
  bool Add(bool ok, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));
  void Report() const;
};

void PrintTotals();

}  // namespace wine_test
