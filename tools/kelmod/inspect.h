// `kelmod inspect`: what the module's readers make of one model (.kelmdl) or motion (.zoanim) file,
// as text, as JSON, or (a model) as a Graphviz graph of its node tree.
#pragma once

#include <string>

enum class InspectFormat { Text, Json, Dot };

struct InspectResult {
  bool loaded = false;
  std::string text;
};

// The kind is taken from the file's first bytes, so a renamed file is still shown for what it is; a
// file that is neither is refused with what it looks like instead.
InspectResult InspectFile(const std::string& path, InspectFormat format = InspectFormat::Text);
