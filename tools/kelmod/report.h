// `kelmod report MODFOLDER [-o FILE]`: the check of every outfit and character, and the jiggle
// preview of config.ini's choice, written as one self-contained page (report_page.h).
#pragma once

#include <string>

#include "kelmod/check.h"

struct ReportOptions {
  CheckOptions check;
  std::string output = "kelmod-report.html";
  std::string framesDump;  // for the frame comparison with the DLL; empty: none
};

struct ReportResult {
  bool written = false;
  std::string error;       // why the page could not be written
  std::size_t bytes = 0;
  int checkStatus = 0;     // what `check --all` would exit with
};

ReportResult WriteReport(const ReportOptions& options);
