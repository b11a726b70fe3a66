/*
 * Describes a model or motion file as text, as JSON or, for models, as a graph in DOT form.
 * InspectFile chooses the kind from the first bytes, or failing that from the file name, and
 * passes the path to one function per kind and format, which loads the file itself. The model
 * functions share Walk, which flattens the node tree into a list of visits, and LabelOf and
 * ModelText, which word each node. A failed load still returns a result, with loaded false and the
 * reader's reason in the text.
 */
#include "kelmod/inspect.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include <algorithm>
#include <cctype>
#include <exception>
#include <vector>

#include "assets/model_file.h"
#include "assets/motion_file.h"
#include "ini/ini.h"
#include "kelmod/file_kind.h"
#include "kelmod/json_writer.h"
#include "platform/platform.h"

namespace {

std::string Hex(std::uint32_t v, int digits = 4) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, v);
  return text;
}

// Reads the four bytes from the lowest up and shows unprintable ones as dots: 0x00434241 becomes
// "ABC.".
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

// Walks the vertex chunk list from head word to head word until the end marker, adding up the
// vertex counts.
std::string VertexSummary(const ChunkModel* model) {
  if (!model->vertexChunks) return "no vertex list";
  std::string chunks;
  int count = 0;
  long vertices = 0;
  const std::uint32_t* word = model->vertexChunks;
  // The guard ends the loop after 65536 chunks if no end marker has turned up by then.
  for (int guard = 0; *word != kChunkListEnd && guard < 65536; ++guard, ++count) {
    // The vertex count is the fourth 16-bit value of the chunk, so it lies in the second 32-bit
    // word.
    const int n = static_cast<const std::uint16_t*>(static_cast<const void*>(word))[3];
    chunks += (count ? " " : "") + std::string("type ") + std::to_string(ChunkType(*word)) + " x" + std::to_string(n);
    vertices += n;
    // ChunkWords does not include the head word, hence the 1: a result of 5 moves on by 6 words.
    word += 1 + ChunkWords(*word);
  }
  return std::to_string(vertices) + " vertices in " + std::to_string(count) + (count == 1 ? " chunk" : " chunks") +
         (count ? " (" + chunks + ")" : "") + (model->polygonChunks ? ", polygon list" : ", no polygon list");
}

// The node's model pointer has no type of its own; the file's format decides the cast. Whatever is
// not the chunk format is taken as basic, so call this only for a file that loaded.
std::string ModelText(const ModelFile& file, const ModelNode* node) {
  if (!node->model) return "no model";
  if (file.formatKind() == kModelFormatChunk) {
    const std::string modelLabel = LabelOf(file, node->model);
    return "chunk model" + (modelLabel.empty() ? "" : " \"" + modelLabel + "\"") + ", " +
           VertexSummary(static_cast<const ChunkModel*>(node->model));
  }
  const auto* model = static_cast<const BasicModel*>(node->model);
  return "basic model, " + std::to_string(model->meshsetCount) + " meshsets";
}

// The tree in depth-first order, without recursion: a file may chain its nodes hundreds of
// thousands deep, and the tool must not run out of stack on one.
struct Visit {
  const ModelNode* node;
  int depth;
  int parent;   // index of the parent's visit, -1 at the top
  bool shared;  // reached before: shown once, then named
};
std::vector<Visit> Walk(const ModelFile& file) {
  std::vector<Visit> out;
  std::set<const void*> seen;
  struct Pending {
    const ModelNode* node;
    int depth, parent;
  };
  std::vector<Pending> stack;
  if (file.root()) stack.push_back({file.root(), 0, -1});
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    // insert reports false when the node was already in the set, which means another link led to
    // it earlier.
    const bool shared = !seen.insert(p.node).second;
    out.push_back({p.node, p.depth, p.parent, shared});
    // The sibling goes on the stack first so that the child comes off first. For a root A with
    // child B and sibling C, the order is A, B, C.
    if (p.node->sibling) stack.push_back({p.node->sibling, p.depth, p.parent});
    // The parent is the position of the visit just added, not a node number. Children of a shared
    // node are not pushed again, so no shared visit is ever a parent.
    if (!shared && p.node->child) stack.push_back({p.node->child, p.depth + 1, static_cast<int>(out.size()) - 1});
  }
  return out;
}

// Limits the indentation to 2 + 2 * 32 = 66 spaces. Without it, the output for a very deep chain
// would grow with the square of its depth; deeper nodes state their depth in brackets instead.
constexpr int kIndentCap = 32;

// Appends one line per visit to out. nodes goes up only on first visits, so a shared node counts
// once.
void Tree(const ModelFile& file, std::string& out, int& nodes) {
  for (const Visit& v : Walk(file)) {
    const int shown = v.depth < kIndentCap ? v.depth : kIndentCap;
    std::string line(static_cast<std::size_t>(2 + 2 * shown), ' ');
    if (v.depth >= kIndentCap) line += "[depth " + std::to_string(v.depth) + "] ";
    const std::string label = LabelOf(file, v.node);
    line += "node" + (label.empty() ? std::string() : " \"" + label + "\"");
    if (v.shared) {
      out += line + " (shared, shown above)\n";
      continue;
    }
    ++nodes;
    line += ": " + ModelText(file, v.node);
    char position[64];
    std::snprintf(position, sizeof position, "  at (%g, %g, %g)", v.node->position[0], v.node->position[1], v.node->position[2]);
    out += line + position + "\n";
  }
}

InspectResult InspectModel(const std::string& path) {
  InspectResult r;
  ModelFile file(path);
  std::string& o = r.text;
  o += "Model container file " + path + "\n";
  if (file.formatKind() == kModelFormatNone) {
    // InspectFile searches the text for "NOT LOADED: " followed by certain reasons, so this
    // wording must change in both places.
    o += "NOT LOADED: " + file.failure() + "\n";
    return r;
  }
  r.loaded = true;
  o += std::string("Format: ") + (file.formatKind() == kModelFormatChunk ? "chunk (KELMDL)" : "basic (ZO1MDL)") + "\n";
  if (!file.description().empty()) o += "Description: " + file.description() + "\n";
  if (!file.author().empty()) o += "Author: " + file.author() + "\n";
  if (!file.tool().empty()) o += "Tool: " + file.tool() + "\n";
  o += "Node tree:\n";
  int nodes = 0;
  Tree(file, o, nodes);
  o += "Nodes: " + std::to_string(nodes) + "\n";
  o += "Labels (" + std::to_string(file.addressesByLabel().size()) + "):\n";
  // Labels can also name things that are not nodes, such as the models ModelText looks up, so each
  // line says which it is.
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

// Prints the motion's header values and then a table of key counts, with one line per node and one
// column per channel.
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
  // The low four bits of the layout hold the number of channels per node, which sets the size of
  // every table entry below.
  const int channels = m.channelLayout & 0x0F;
  o += "Name: " + std::string(file.name()) + "\n";
  o += "Nodes: " + std::to_string(file.nodeCount()) + "\n";
  o += "Channel flags: " + Hex(m.channelFlags) + ", " + std::to_string(channels) + " channels per node\n";
  const int vertex = VertexChannelIndex(m.channelFlags), normal = NormalChannelIndex(m.channelFlags);
  o += "Vertex channel: " + (vertex < 0 ? std::string("none") : std::to_string(vertex)) +
       ", normal channel: " + (normal < 0 ? std::string("none") : std::to_string(normal)) + "\n";
  // A motion without a table still counts as loaded; returning here keeps the loop below from
  // reading through a null pointer.
  if (!m.channelTable) {
    o += "No channel table: the motion has no keys\n";
    return r;
  }
  o += "Key counts by node (channel 0 to " + std::to_string(channels - 1) + "):\n";
  const auto* words = static_cast<const std::uint32_t*>(m.channelTable);
  long total = 0;
  for (int n = 0; n < file.nodeCount(); ++n) {
    // Each node takes 2 * channels words: first one word per channel, zero when the channel is
    // absent, then one key count per channel. With 3 channels, node 2 starts at word 12 and its
    // counts at word 15.
    const std::uint32_t* entry = words + static_cast<std::size_t>(n) * 2 * static_cast<std::size_t>(channels);
    std::string line = "  node " + std::to_string(n) + ":";
    for (int c = 0; c < channels; ++c) {
      const std::int32_t keys = static_cast<std::int32_t>(entry[channels + c]);
      // A dash marks an absent channel, to tell it from a present one with 0 keys.
      line += " " + (entry[c] ? std::to_string(keys) : std::string("-"));
      // A negative count is printed as it stands but kept out of the total.
      if (entry[c] && keys > 0) total += keys;
    }
    o += line + "\n";
  }
  o += "Keys: " + std::to_string(total) + "\n";
  return r;
}

// The hook indices of every character, to mark in a graph.
bool HookIndex(std::int32_t index) {
  static const std::set<std::int32_t> used = {1,  2,  3,  11, 12, 13, 14, 15, 16, 21, 23, 26, 66, 67, 68, 74,  75,
                                              76, 77, 78, 79, 86, 88, 92, 93, 94, 95, 96, 97, 98, 99, 394, 396, 397,
                                              398, 414, 419, 420};
  return used.count(index) != 0;
}

// Makes a quoted DOT string, including the quotes around it. Labels come from the file, so a quote
// or backslash in one would otherwise end the string early or start an escape.
std::string DotQuote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '\n') out += "\\n";  // a line break inside the box
    else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      // Writes two backslashes because DOT turns the pair into one: byte 0x07 is displayed as
      // \x07.
      std::snprintf(hex, sizeof hex, "\\\\x%02X", b);
      out += hex;
    } else out += c;
  }
  return out + "\"";
}

// Labels to pelormdl.ini indices, from the file of that name beside the model (the base folder's),
// and the labels every model file of that folder defines.
struct FolderIndex {
  // A multimap, because several indices may name the same label.
  std::multimap<std::string, std::int32_t> indicesByLabel;
  // Sorted by number before ReadFolderIndex returns, so the graph lists missing indices in numeric
  // order.
  std::vector<std::pair<std::int32_t, std::string>> entries;
  // Holds labels of nodes only; a label on anything else does not count as defining an index.
  std::set<std::string> folderLabels;
};
FolderIndex ReadFolderIndex(const std::string& modelPath) {
  FolderIndex out;
  // Accepts either separator. A path without one leaves the folder empty, so the names below are
  // relative to the current directory.
  const std::size_t slash = modelPath.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : modelPath.substr(0, slash + 1);
  IniDocument ini;
  // If the INI file cannot be loaded, the index lists stay empty and the graph is drawn without
  // index numbers.
  if (ini.LoadPath((folder + "pelormdl.ini").c_str())) {
    if (const IniSection* section = ini.FindSection("")) {
      for (const auto& [key, label] : *section) {
        // A key that does not convert throws and is skipped alone; the try sits inside the loop so
        // the remaining entries are still read.
        try {
          const std::int32_t index = ParseInt32(key);
          out.indicesByLabel.emplace(label, index);
          out.entries.emplace_back(index, label);
        } catch (const std::exception&) {
        }
      }
    }
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*.kelmdl").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    // FindFirstFileA has already delivered the first match, so the body runs before the next one
    // is asked for. The pattern also covers the inspected model if it lies there under that
    // extension.
    do {
      const ModelFile other(folder + found.cFileName);
      for (const auto& [label, address] : other.addressesByLabel())
        if (other.IsNode(address)) out.folderLabels.insert(std::string(label));
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::sort(out.entries.begin(), out.entries.end());
  return out;
}

InspectResult ModelDot(const std::string& path) {
  InspectResult r;
  ModelFile file(path);
  if (file.formatKind() == kModelFormatNone) return {false, "// not loaded: " + file.failure() + "\n"};
  r.loaded = true;
  const FolderIndex index = ReadFolderIndex(path);
  std::string& o = r.text;
  o += "digraph model {\n  node [shape=box, fontname=\"monospace\"];\n";
  const std::vector<Visit> visits = Walk(file);
  std::map<const void*, int> id;
  std::set<std::string> here;
  // Nodes are written and numbered in a first pass and edges in a second, which looks the numbers
  // up; an address not yet in the map would be inserted there as 0.
  for (const Visit& v : visits) {
    if (v.shared) continue;
    // Taken before the insertion below, which makes the map larger, so the numbers run 0, 1, 2 and
    // so on.
    const int n = static_cast<int>(id.size());
    id[v.node] = n;
    const std::string label = LabelOf(file, v.node);
    if (!label.empty()) here.insert(label);
    std::string text = label.empty() ? "(no label)" : label;
    bool hook = false;
    std::string numbers;
    // The test for an empty label keeps unlabelled nodes from matching INI entries whose value is
    // empty. A label listed under 3 and 12 adds "index 3, 12" to the box, and one hook index among
    // them is enough to highlight it.
    for (auto [at, end] = index.indicesByLabel.equal_range(label); !label.empty() && at != end; ++at) {
      numbers += (numbers.empty() ? "" : ", ") + std::to_string(at->second);
      hook = hook || HookIndex(at->second);
    }
    if (!numbers.empty()) text += "\nindex " + numbers;
    if (v.node->model) text += "\n" + ModelText(file, v.node);
    o += "  n" + std::to_string(n) + " [label=" + DotQuote(text) + (hook ? ", style=bold, color=blue" : "") + "];\n";
  }
  // v.parent is a position in visits, so it is turned into a node address first and then into the
  // graph number. Further links to a shared node are dashed and point to the one box it has.
  for (const Visit& v : visits) {
    if (v.parent < 0) continue;
    o += "  n" + std::to_string(id[visits[static_cast<std::size_t>(v.parent)].node]) + " -> n" + std::to_string(id[v.node]) +
         (v.shared ? " [style=dashed]" : "") + ";\n";
  }
  // Indices the hooks use that no model file of the folder gives a node.
  for (const auto& [number, label] : index.entries) {
    // Checks the labels of the whole folder, since the node may be defined by a model file other
    // than the one drawn.
    if (!HookIndex(number) || index.folderLabels.count(label)) continue;
    o += "  missing" + std::to_string(number) + " [label=" + DotQuote("index " + std::to_string(number) + ": " + label +
                                                                      "\nno model file of the folder defines it") +
         ", color=red, fontcolor=red];\n";
  }
  o += "}\n";
  return r;
}

// Does not return early when loading fails: the same members are written with loaded false, so a
// reader of the JSON can rely on their presence.
InspectResult ModelJson(const std::string& path) {
  InspectResult r;
  ModelFile file(path);
  JsonWriter j;
  j.BeginObject().Member("kind", "model").Member("path", path);
  r.loaded = file.formatKind() != kModelFormatNone;
  j.Member("loaded", r.loaded).Member("failure", file.failure());
  j.Member("format", file.formatKind() == kModelFormatChunk ? "chunk" : file.formatKind() == kModelFormatBasic ? "basic" : "none");
  j.Member("description", file.description()).Member("author", file.author()).Member("tool", file.tool());
  j.Key("nodes").BeginArray();
  const std::vector<Visit> visits = Walk(file);
  for (const Visit& v : visits) {
    // Every visit gets an object, shared ones included, because parent is a position in this same
    // array; leaving some out would shift the numbers.
    j.BeginObject().Member("depth", v.depth).Member("parent", v.parent).Member("shared", v.shared).Member("label", LabelOf(file, v.node));
    if (!v.shared) {
      j.Member("model", v.node->model ? ModelText(file, v.node) : "none");
      j.Key("position").BeginArray();
      for (float p : v.node->position) j.Number(p);
      j.EndArray();
    }
    j.EndObject();
  }
  j.EndArray();
  j.Key("labels").BeginArray();
  for (const auto& [label, address] : file.addressesByLabel())
    j.BeginObject().Member("label", label).Member("node", file.IsNode(address)).EndObject();
  j.EndArray();
  const auto list = [&](const char* name, const std::vector<std::string_view>& names) {
    j.Key(name).BeginArray();
    for (std::string_view n : names) j.String(n);
    j.EndArray();
  };
  list("animationFiles", file.animationFiles());
  list("morphFiles", file.morphFiles());
  j.Key("otherChunks").BeginArray();
  for (const auto& [type, chunk] : file.extraChunks())
    j.BeginObject().Member("type", TagText(type)).Member("size", chunk.size).EndObject();
  j.EndArray().EndObject();
  r.text = j.Text() + "\n";
  return r;
}

// Unlike ModelJson, writes only kind, path, loaded and failure when the motion did not load.
InspectResult MotionJson(const std::string& path) {
  InspectResult r;
  MotionFile file(path);
  JsonWriter j;
  j.BeginObject().Member("kind", "motion").Member("path", path);
  r.loaded = file.motion() != nullptr;
  j.Member("loaded", r.loaded).Member("failure", file.failure());
  if (r.loaded) {
    const MotionData& m = *file.motion();
    const int channels = m.channelLayout & 0x0F;
    j.Member("name", file.name()).Member("nodeCount", file.nodeCount());
    j.Member("channelFlags", static_cast<int>(m.channelFlags)).Member("channels", channels);
    j.Member("vertexChannel", VertexChannelIndex(m.channelFlags)).Member("normalChannel", NormalChannelIndex(m.channelFlags));
    j.Key("keyCounts").BeginArray();
    const auto* words = static_cast<const std::uint32_t*>(m.channelTable);
    // Without a channel table the loop does not run and keyCounts is an empty array. The table has
    // the layout InspectMotion reads.
    for (int n = 0; words && n < file.nodeCount(); ++n) {
      const std::uint32_t* entry = words + static_cast<std::size_t>(n) * 2 * static_cast<std::size_t>(channels);
      j.BeginArray();
      for (int c = 0; c < channels; ++c) {
        // null stands for an absent channel, so that it differs from a count of 0.
        if (entry[c]) j.Int(static_cast<std::int32_t>(entry[channels + c]));
        else j.Null();
      }
      j.EndArray();
    }
    j.EndArray();
  }
  j.EndObject();
  r.text = j.Text() + "\n";
  return r;
}

// Only s is lowered, so tail must be given in lower case: "A.KELMDL" ends with ".kelmdl".
bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  // Needed before the loop, where s.size() - n would wrap around for a shorter string.
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

}  // namespace

InspectResult InspectFile(const std::string& path, InspectFormat format) {
  const FileStart start = ReadFileStart(path);
  if (!start.opened) return {false, "cannot open " + path + "\n"};
  const std::string& magic = start.head;
  // rfind with position 0 matches only at the start. The content outranks the name: a .zoanim file
  // that starts with KELMDL is read as a model.
  bool model = magic.rfind("KELMDL", 0) == 0 || magic.rfind("ZO1MDL", 0) == 0;
  bool motion = magic.rfind("ZOANIM", 0) == 0;
  if (!model && !motion) {
    const std::string looks = RecogniseFile(start);
    // Named as one, but not one: the reader the name asks for says why, with what the bytes are.
    if (EndsWith(path, ".kelmdl")) model = true;
    else if (EndsWith(path, ".zoanim")) motion = true;
    else
      return {false, path + " is neither a model file (KELMDL, ZO1MDL) nor a motion file (ZOANIM): it " +
                         (looks.empty() ? "starts with \"" + ShownBytes(magic.substr(0, 8)) + "\"" : "looks like " + looks) +
                         "\n"};
  }
  InspectResult r;
  if (format == InspectFormat::Dot) {
    // The graph is built from a node tree, so a motion is turned down here before any reader opens
    // it.
    if (!model) return {false, path + ": --dot draws the node tree of a model file; this is a motion file\n"};
    return ModelDot(path);
  }
  if (format == InspectFormat::Json) return model ? ModelJson(path) : MotionJson(path);
  r = model ? InspectModel(path) : InspectMotion(path);
  // Only these two reasons concern the header, so only they get the line on what was expected and
  // found. The match is on the reader's exact words; if those change, the extra line disappears
  // without an error. JSON and DOT results have already returned above.
  if (!r.loaded && (r.text.find("NOT LOADED: bad header") != std::string::npos ||
                    r.text.find("NOT LOADED: file ends inside the header") != std::string::npos))
    r.text += "  " + DescribeBadHeader(start, model) + "\n";
  return r;
}
