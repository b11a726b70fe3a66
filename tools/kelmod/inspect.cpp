#include "kelmod/inspect.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "assets/model_file.h"
#include "assets/motion_file.h"
#include "platform/platform.h"

namespace {

std::string Hex(std::uint32_t v, int digits = 4) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, v);
  return text;
}

std::string TagText(std::uint32_t type) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(type >> (8 * i));
    s += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return s;
}

std::string LabelOf(const ModelFile& file, const void* address) {
  const auto found = file.labelsByAddress().find(address);
  return found == file.labelsByAddress().end() ? "" : std::string(found->second);
}

std::string VertexSummary(const ChunkModel* model) {
  if (!model->vertexChunks) return "no vertex list";
  std::string chunks;
  int count = 0;
  long vertices = 0;
  const std::uint32_t* word = model->vertexChunks;
  for (int guard = 0; *word != kChunkListEnd && guard < 65536; ++guard, ++count) {
    const int n = static_cast<const std::uint16_t*>(static_cast<const void*>(word))[3];
    chunks += (count ? " " : "") + std::string("type ") + std::to_string(ChunkType(*word)) + " x" + std::to_string(n);
    vertices += n;
    word += 1 + ChunkWords(*word);
  }
  return std::to_string(vertices) + " vertices in " + std::to_string(count) + (count == 1 ? " chunk" : " chunks") +
         (count ? " (" + chunks + ")" : "") + (model->polygonChunks ? ", polygon list" : ", no polygon list");
}

void Tree(const ModelFile& file, const ModelNode* node, int depth, std::set<const void*>& seen, std::string& out,
          int& nodes) {
  for (; node; node = node->sibling) {
    std::string line(static_cast<std::size_t>(2 + 2 * depth), ' ');
    const std::string label = LabelOf(file, node);
    line += "node" + (label.empty() ? std::string() : " \"" + label + "\"");
    if (!seen.insert(node).second) {
      out += line + " (shared, shown above)\n";
      return;
    }
    ++nodes;
    if (!node->model) {
      line += ": no model";
    } else if (file.formatKind() == kModelFormatChunk) {
      const std::string modelLabel = LabelOf(file, node->model);
      line += ": chunk model" + (modelLabel.empty() ? "" : " \"" + modelLabel + "\"") + ", " +
              VertexSummary(static_cast<const ChunkModel*>(node->model));
    } else {
      const auto* model = static_cast<const BasicModel*>(node->model);
      line += ": basic model, " + std::to_string(model->meshsetCount) + " meshsets";
    }
    char position[64];
    std::snprintf(position, sizeof position, "  at (%g, %g, %g)", node->position[0], node->position[1], node->position[2]);
    out += line + position + "\n";
    if (node->child) Tree(file, node->child, depth + 1, seen, out, nodes);
  }
}

InspectResult InspectModel(const std::string& path) {
  InspectResult r;
  ModelFile file(path);
  std::string& o = r.text;
  o += "Model container file " + path + "\n";
  if (file.formatKind() == kModelFormatNone) {
    o += "NOT LOADED: " + file.failure() + "\n";
    return r;
  }
  r.loaded = true;
  o += std::string("Format: ") + (file.formatKind() == kModelFormatChunk ? "chunk (KELMDL)" : "basic (ZO1MDL)") + "\n";
  if (!file.description().empty()) o += "Description: " + file.description() + "\n";
  if (!file.author().empty()) o += "Author: " + file.author() + "\n";
  if (!file.tool().empty()) o += "Tool: " + file.tool() + "\n";
  o += "Node tree:\n";
  std::set<const void*> seen;
  int nodes = 0;
  Tree(file, file.root(), 0, seen, o, nodes);
  o += "Nodes: " + std::to_string(nodes) + "\n";
  o += "Labels (" + std::to_string(file.addressesByLabel().size()) + "):\n";
  for (const auto& [label, address] : file.addressesByLabel())
    o.append("  ").append(label).append(" -> ").append(file.IsNode(address) ? "node" : "not a node").append("\n");
  const auto list = [&](const char* title, const std::vector<std::string_view>& names) {
    if (names.empty()) return;
    o += std::string(title) + " (" + std::to_string(names.size()) + "):\n";
    for (std::string_view n : names) o.append("  ").append(n).append("\n");
  };
  list("Animation files", file.animationFiles());
  list("Morph files", file.morphFiles());
  if (!file.extraChunks().empty()) {
    o += "Other chunks:\n";
    for (const auto& [type, chunk] : file.extraChunks())
      o += "  " + TagText(type) + " (" + Hex(type, 8) + "): " + std::to_string(chunk.size) + " bytes\n";
  }
  return r;
}

InspectResult InspectMotion(const std::string& path) {
  InspectResult r;
  MotionFile file(path);
  std::string& o = r.text;
  o += "Motion file " + path + "\n";
  if (!file.motion()) {
    o += "NOT LOADED: " + file.failure() + "\n";
    return r;
  }
  r.loaded = true;
  const MotionData& m = *file.motion();
  const int channels = m.channelLayout & 0x0F;
  o += "Name: " + std::string(file.name()) + "\n";
  o += "Nodes: " + std::to_string(file.nodeCount()) + "\n";
  o += "Channel flags: " + Hex(m.channelFlags) + ", " + std::to_string(channels) + " channels per node\n";
  const int vertex = VertexChannelIndex(m.channelFlags), normal = NormalChannelIndex(m.channelFlags);
  o += "Vertex channel: " + (vertex < 0 ? std::string("none") : std::to_string(vertex)) +
       ", normal channel: " + (normal < 0 ? std::string("none") : std::to_string(normal)) + "\n";
  if (!m.channelTable) {
    o += "No channel table: the motion has no keys\n";
    return r;
  }
  o += "Key counts by node (channel 0 to " + std::to_string(channels - 1) + "):\n";
  const auto* words = static_cast<const std::uint32_t*>(m.channelTable);
  long total = 0;
  for (int n = 0; n < file.nodeCount(); ++n) {
    const std::uint32_t* entry = words + static_cast<std::size_t>(n) * 2 * static_cast<std::size_t>(channels);
    std::string line = "  node " + std::to_string(n) + ":";
    for (int c = 0; c < channels; ++c) {
      const std::int32_t keys = static_cast<std::int32_t>(entry[channels + c]);
      line += " " + (entry[c] ? std::to_string(keys) : std::string("-"));
      if (entry[c] && keys > 0) total += keys;
    }
    o += line + "\n";
  }
  o += "Keys: " + std::to_string(total) + "\n";
  return r;
}

}  // namespace

InspectResult InspectFile(const std::string& path) {
  char magic[8] = {};
  std::FILE* f = OpenHostPath(path.c_str(), "rb");
  if (!f) return {false, "cannot open " + path + "\n"};
  const std::size_t n = std::fread(magic, 1, sizeof magic, f);
  std::fclose(f);
  if (n >= 6 && (std::memcmp(magic, "KELMDL", 6) == 0 || std::memcmp(magic, "ZO1MDL", 6) == 0)) return InspectModel(path);
  if (n >= 6 && std::memcmp(magic, "ZOANIM", 6) == 0) return InspectMotion(path);
  // Unknown first bytes: let the reader the name suggests say why it refuses the file.
  const bool motion = path.size() >= 7 && path.compare(path.size() - 7, 7, ".zoanim") == 0;
  return motion ? InspectMotion(path) : InspectModel(path);
}
