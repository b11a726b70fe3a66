/*
 * Turns the check's findings and the jiggle preview into one HTML text. PreviewJson writes the
 * preview as a JSON object, with AppendNumber and AppendArray for the numbers and Base64 for the
 * vertex movement. ReportPage takes that text, the findings' JSON and a title, escapes each for
 * its place and puts them in at the template's markers. All results come back as strings, and no
 * state is kept between calls.
 */
#include "kelmod/report_page.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "kelmod/json_writer.h"

// The page's template (report_page.html), made into a string by the build.
extern const char kReportPageTemplate[];

namespace {

// Short decimal text: curves and positions are drawn, not computed with.
void AppendNumber(std::string& out, double value, int digits) {
  // JSON cannot express NaN or infinity; printf's nan or inf would make a parser reject the whole
  // document, so such values become 0.
  if (!std::isfinite(value)) value = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  out += text;
}

template <typename T>
void AppendArray(std::string& out, const std::vector<T>& values, int digits) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    AppendNumber(out, static_cast<double>(values[i]), digits);
  }
  out += ']';
}

// Three bytes form a 24-bit number that is cut into four 6-bit digits. A short last group is
// filled up with zero bits and padded with '=': the single byte 0x4D gives TQ==.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t b0 = bytes[i], b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0, b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const std::uint32_t n = (b0 << 16) | (b1 << 8) | b2;
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// A JSON text placed inside a script element: '<' only ever occurs inside its strings, where \u003c
// means the same and cannot end the element.
std::string ForScriptElement(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

}  // namespace

std::string PreviewJson(const JigglePreview& p) {
  std::string out = "{";
  out += "\"ran\":" + std::string(p.ran ? "true" : "false");
  out += ",\"reason\":" + JsonQuote(p.reason);
  out += ",\"frames\":" + std::to_string(p.frames);
  out += ",\"characterSet\":" + std::to_string(p.characterSet);
  out += ",\"chestJiggle\":" + std::string(p.chestJiggle ? "true" : "false");
  out += ",\"phases\":[";
  for (std::size_t i = 0; i < p.phases.size(); ++i) {
    const PreviewPhase& phase = p.phases[i];
    out += (i ? ",{" : "{") + std::string("\"name\":") + JsonQuote(phase.name) + ",\"first\":" + std::to_string(phase.first) +
           ",\"last\":" + std::to_string(phase.last) + ",\"speed\":";
    AppendNumber(out, phase.speed, 6);
    out += '}';
  }
  out += "],\"nodes\":[";
  for (std::size_t i = 0; i < p.nodes.size(); ++i) {
    const PreviewNode& n = p.nodes[i];
    out += (i ? ",{" : "{") + std::string("\"label\":") + JsonQuote(n.label) + ",\"indices\":[";
    for (std::size_t k = 0; k < n.indices.size(); ++k) out += (k ? "," : "") + std::to_string(n.indices[k]);
    out += "],\"parent\":" + std::to_string(n.parent) + ",\"position\":";
    AppendArray(out, std::vector<float>(n.position, n.position + 3), 6);
    out += ",\"use\":" + JsonQuote(n.use) + "}";
  }
  out += "],\"tuning\":[";
  for (std::size_t i = 0; i < p.tuning.size(); ++i)
    out += (i ? ",{" : "{") + std::string("\"section\":") + JsonQuote(p.tuning[i].section) + ",\"key\":" +
           JsonQuote(p.tuning[i].key) + ",\"value\":" + JsonQuote(p.tuning[i].value) + "}";
  out += "],\"parts\":[";
  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    const PreviewPart& part = p.parts[i];
    float largest = 0;
    // fmax passes over a NaN peak. With no peaks, or only zeros, largest stays 0 and the fixed
    // step below avoids a division by zero.
    for (float d : part.peak) largest = std::fmax(largest, d);
    // Steps of the largest movement / 32000 keep every offset inside 16 bits.
    const double step = largest > 0 ? largest / 32000.0 : 1e-6;
    std::vector<std::uint8_t> bytes;
    const std::size_t drawn = part.rest.size();
    bytes.reserve(part.frames.size() * 2);
    // frames holds row after row of coordinates, each row as long as rest, so k % drawn finds the
    // rest value of the same coordinate. rest may be empty only if frames is too.
    for (std::size_t k = 0; k < part.frames.size(); ++k) {
      const double offset = (part.frames[k] - part.rest[k % drawn]) / step;
      // With a largest movement of 0.64 the step is 0.00002, and an offset of 0.32 becomes 16000.
      // The clamp holds the value in 16 bits even if a frame moves further than peak states.
      const auto q = static_cast<std::int16_t>(std::lround(std::fmax(-32767.0, std::fmin(32767.0, offset))));
      const auto u = static_cast<std::uint16_t>(q);
      // Low byte first whatever the byte order of the building machine: -2 gives FE FF.
      bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    out += (i ? ",{" : "{") + std::string("\"name\":") + JsonQuote(part.name) + ",\"type\":" + std::to_string(part.type) +
           ",\"parentIndex\":" + std::to_string(part.parentIndex) + ",\"node\":" + std::to_string(part.node) +
           ",\"vertexCount\":" + std::to_string(part.vertexCount) + ",\"drawn\":" + std::to_string(drawn / 3) + ",\"rest\":";
    AppendArray(out, part.rest, 6);
    out += ",\"peak\":";
    AppendArray(out, part.peak, 4);
    out += ",\"step\":";
    // Offsets of up to 32767 are multiples of this step, which magnifies any rounding of it, so it
    // gets more digits than the positions.
    AppendNumber(out, step, 9);
    out += ",\"offsets\":\"" + Base64(bytes) + "\",\"amplitude\":";
    AppendArray(out, part.amplitude, 5);
    out += ",\"deflection\":";
    AppendArray(out, part.deflection, 5);
    out += ",\"phase\":";
    AppendArray(out, part.phase, 10);
    out += '}';
  }
  out += "]}";
  return out;
}

// Each marker is replaced once, at its first place in the template; a marker the template lacks is
// passed over without an error.
std::string ReportPage(const std::string& title, const std::string& findingsJson, const std::string& previewJson) {
  const auto replace = [](std::string& text, const std::string& marker, const std::string& with) {
    const std::size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), with);
  };
  std::string out = kReportPageTemplate;
  std::string escapedTitle;
  for (char c : title) {
    if (c == '<') escapedTitle += "&lt;";
    else if (c == '&') escapedTitle += "&amp;";
    else escapedTitle += c;
  }
  // Last marker first, so no inserted text can hold a marker still to be found.
  replace(out, "{{PREVIEW}}", ForScriptElement(previewJson));
  replace(out, "{{FINDINGS}}", ForScriptElement(findingsJson));
  replace(out, "{{TITLE}}", escapedTitle);
  return out;
}
