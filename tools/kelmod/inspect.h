// `kelmod inspect`: what the module's readers make of one model (.kelmdl) or motion (.zoanim) file.
#pragma once

#include <string>

struct InspectResult {
  bool loaded = false;
  std::string text;
};

// The kind is taken from the file's first bytes, so a renamed file is still shown for what it is.
InspectResult InspectFile(const std::string& path);
