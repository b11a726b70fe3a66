#include "kelmod/report.h"

#include <cstdio>

#include "kelmod/jiggle_preview.h"
#include "kelmod/paths.h"
#include "kelmod/report_page.h"

ReportResult WriteReport(const ReportOptions& options) {
  ReportResult result;
  // Every combination first; the findings kept are config.ini's own choice, and so is the module's
  // state the preview then runs on.
  const Findings findings = RunCheckAll(options.check);
  result.checkStatus = CheckExitStatus(findings, false);
  JigglePreview preview;
  if (findings.patchesWritten) {
    preview = RunJigglePreview(options.check.modFolder + "\\config.ini", findings.chestJiggle, kPreviewFrames,
                               options.framesDump);
  } else {
    // Without the patches the game never calls the jiggle task: there is nothing to preview.
    preview.frames = kPreviewFrames;
    preview.reason = "start-up stops before the host is patched, so the game runs without the mod's jiggle";
  }
  const std::string page = ReportPage(ShownPath(findings.modFolder), CheckJson(findings), PreviewJson(preview));

  std::FILE* out = std::fopen(options.output.c_str(), "wb");
  if (!out) {
    result.error = "cannot write " + options.output;
    return result;
  }
  const bool ok = std::fwrite(page.data(), 1, page.size(), out) == page.size();
  if (std::fclose(out) != 0 || !ok) {
    result.error = "cannot write all of " + options.output;
    return result;
  }
  result.written = true;
  result.bytes = page.size();
  return result;
}
