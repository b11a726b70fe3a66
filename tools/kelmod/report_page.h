// `kelmod report`: one self-contained HTML page (style, script and data inline; it opens from disk
// with no network) for a mod folder. The page holds two JSON blocks, the check's JSON view of the
// findings as it stands and the jiggle preview's, and its script only draws them.
#pragma once

#include <string>

#include "kelmod/jiggle_preview.h"

// The preview as JSON: frames of the drawn vertices as 16-bit steps from their rest positions,
// base64-coded, the per-frame curves as numbers.
std::string PreviewJson(const JigglePreview& preview);

// The page around the two JSON documents; `title` names the mod folder.
std::string ReportPage(const std::string& title, const std::string& findingsJson, const std::string& previewJson);
