// The stages of the Windows test program, in the order it runs them.
#pragma once

#include <string>

namespace wine_test {

// Init alone: loader versions, redirections, the early end without models.
void RunStartupCases(const std::string& dllPath);
// Init on the complete fixture, then frames of jiggle, display and afterimages through the patches.
void RunFrames(const std::string& dllPath);

}  // namespace wine_test
