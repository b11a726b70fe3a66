/*
 * Prints each check as one line and counts it in one tally shared by the whole program. Repeated
 * only collects results; its Report makes a single Check of them, so a long loop adds one to the
 * totals. SetStage keeps the pointer it is given, so the text must stay valid.
 */
#include "checks.h"

namespace wine_test {

namespace {
Totals totals;
const char* stage = "start";

void Print(const char* prefix, const char* format, va_list args) {
  // Longer text is cut to fit, never written past the end.
  char line[600];
  std::vsnprintf(line, sizeof line, format, args);
  std::printf("%s %s\n", prefix, line);
}
}  // namespace

Totals& Tally() { return totals; }
void SetStage(const char* name) {
  stage = name;
  std::printf("== %s\n", name);
}
const char* Stage() { return stage; }

bool Check(bool ok, const char* format, ...) {
  ok ? ++totals.passed : ++totals.failed;
  va_list args;
  va_start(args, format);
  Print(ok ? "ok  " : "FAIL", format, args);
  va_end(args);
  return ok;
}

bool Repeated::Add(bool ok, const char* format, ...) {
  ++runs;
  if (ok) return true;
  // Only the first failure is formatted; later ones are just counted.
  if (failures++ == 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(first, sizeof first, format, args);
    va_end(args);
  }
  return false;
}

void Repeated::Report() const {
  if (runs == 0) {
    Check(false, "%s: never checked", name);
  } else if (failures == 0) {
    Check(true, "%s (%d times)", name, runs);
  } else {
    Check(false, "%s: %d of %d failed; first: %s", name, failures, runs, first);
  }
}

void PrintTotals() { std::printf("%d passed, %d failed\n", totals.passed, totals.failed); }

}  // namespace wine_test
