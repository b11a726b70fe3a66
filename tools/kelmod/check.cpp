#include "kelmod/check.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "assets/animation_tables.h"
#include "assets/model_registry.h"
#include "ini/ini.h"
#include "kelmod/json_writer.h"
#include "kelmod/paths.h"
#include "platform/platform.h"
#include "selection/selection.h"

namespace {

constexpr char kMetalMotionFolder[] = "\\system\\metalpelormtn\\";
const char* const kCharacterNames[] = {"Pelor", "Dravik", "Iva"};

void AddProblem(CheckReport& r, std::string kind, std::string message) {
  r.problems.push_back({std::move(kind), std::move(message)});
}

const LoadedModelFile* FileOfNode(const void* node) {
  for (const LoadedModelFile& f : LoadedModelFiles())
    if (f.file->IsNode(node)) return &f;
  return nullptr;
}

std::string FileName(const std::string& hostPath) {
  const std::size_t at = hostPath.find_last_of("\\/");
  return at == std::string::npos ? hostPath : hostPath.substr(at + 1);
}

bool FileExists(const std::string& hostPath) {
  std::FILE* f = OpenHostPath(hostPath.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// ---- models ---------------------------------------------------------------------------------------

void LoadFolder(CheckReport& r, const std::string& role, const char* relative, ModelRegistry& registry) {
  ModelFolderReport folder{role, relative, r.modFolder + relative, false, {}};
  const std::size_t before = LoadedModelFiles().size();
  folder.found = LoadModelFolder(folder.path, registry);
  for (std::size_t i = before; i < LoadedModelFiles().size(); ++i) {
    const LoadedModelFile& f = LoadedModelFiles()[i];
    ModelFileReport file{f.path, f.file->formatKind() != kModelFormatNone, f.file->failure(), f.file->formatKind(),
                         f.file->addressesByLabel().size(), f.file->nodeCount()};
    if (!file.loaded)
      AddProblem(r, "model-file-not-loaded", ShownPath(f.path) + " is not loaded: " + file.failure);
    else if (file.labels == 0)
      r.notes.push_back(ShownPath(f.path) + " defines no label, so nothing of it is used");
    folder.files.push_back(std::move(file));
  }
  if (!folder.found && role == "outfit")
    r.notes.push_back("the outfit folder " + ShownPath(folder.path) + " holds no model file; the base models alone are used");
  r.modelFolders.push_back(std::move(folder));
}

void ReportNodeIndex(CheckReport& r, const ModelRegistry& registry) {
  IniDocument document;
  r.nodeIndexFound = document.LoadPath(r.nodeIndexPath.c_str());
  if (!r.nodeIndexFound) {
    AddProblem(r, "node-index-file-missing",
               ShownPath(r.nodeIndexPath) + " cannot be opened: no node gets an index, so no jiggle, lean or attachment");
    return;
  }
  const IniSection* section = document.FindSection("");
  if (!section) return;
  bool first = true;
  // Start-up stops at the first malformed key in the order the module's reader yields them.
  for (const auto& [key, label] : *section) {
    NodeIndexEntry e;
    e.key = key;
    e.label = label;
    try {
      e.index = ParseInt32(key);
    } catch (const std::exception& error) {
      e.keyValid = false;
      r.numberErrors.push_back({r.nodeIndexPath, "", key, label, error.what(), first && r.stoppedAt.empty()});
      first = false;
    }
    const auto target = registry.find(label);
    e.defined = target != registry.end() && target->second.isNode;
    e.notNode = target != registry.end() && !target->second.isNode;
    if (e.defined) {
      if (const LoadedModelFile* f = FileOfNode(target->second.address)) e.file = f->path;
    }
    r.nodeIndex.push_back(std::move(e));
  }
  std::sort(r.nodeIndex.begin(), r.nodeIndex.end(), [](const NodeIndexEntry& a, const NodeIndexEntry& b) {
    if (a.keyValid != b.keyValid) return a.keyValid;
    return a.index != b.index ? a.index < b.index : a.key < b.key;
  });
  for (const NodeIndexEntry& e : r.nodeIndex) {
    if (e.keyValid && !e.defined) {
      r.undefinedLabels.push_back(e.label);
      AddProblem(r, "label-undefined",
                 "index " + e.key + ": " +
                     (e.notNode ? "the label \"" + e.label + "\" names something that is not a node"
                                : "no loaded model file defines the label \"" + e.label + "\""));
    }
  }
}

void MarkUsedIndices(CheckReport& r, const ModelRegistry& registry) {
  for (NodeIndexEntry& e : r.nodeIndex) {
    if (!e.keyValid || !e.defined) continue;
    e.used = FindNode(e.index) == registry.at(e.label).address;
  }
}

// ---- nodes the hooks need --------------------------------------------------------------------------

struct PartLayout {
  bool ok = false;
  std::string text;
};

// The vertex chunks of a node's model, as the jiggle reads them. `single41`: the fixed-stride main
// deformation reads one type-41 chunk only.
PartLayout DescribePart(const ModelNode* node, bool single41) {
  PartLayout out;
  const LoadedModelFile* f = FileOfNode(node);
  if (!node->model) return {false, "has no model"};
  if (!f || f->file->formatKind() != kModelFormatChunk) return {false, "its model is not in chunk format"};
  const auto* model = static_cast<const ChunkModel*>(node->model);
  if (!model->vertexChunks) return {false, "its model has no vertex list"};
  const std::uint32_t* word = model->vertexChunks;
  std::map<std::uint8_t, int> byType;
  std::string chunks;
  int count = 0;
  long vertices = 0;
  bool typesOk = true;
  for (int guard = 0; *word != kChunkListEnd && guard < 65536; ++guard) {
    const std::uint8_t type = ChunkType(*word);
    const int n = static_cast<const std::uint16_t*>(static_cast<const void*>(word))[3];
    chunks += (count ? ", " : "") + std::to_string(type) + "x" + std::to_string(n);
    if (type != kChunkTypeVertexNormal && type != kChunkTypeVertexWord && type != kChunkTypeVertexWide) typesOk = false;
    ++count;
    vertices += n;
    word += 1 + ChunkWords(*word);
  }
  out.text = std::to_string(count) + (count == 1 ? " chunk" : " chunks") + " (" + chunks + "), " +
             std::to_string(vertices) + " vertices, from " + (f ? FileName(f->path) : "?");
  if (count == 0) return {false, out.text + ": no vertices to move"};
  if (vertices > 32767) return {false, out.text + ": more than 32767 vertices"};
  if (single41 && (count != 1 || ChunkType(*model->vertexChunks) != kChunkTypeVertexNormal))
    return {false, out.text + ": the main jiggle part needs a single type-41 chunk"};
  if (!typesOk) return {false, out.text + ": the jiggle knows chunk types 41, 42 and 44 only"};
  out.ok = true;
  return out;
}

void Need(CheckReport& r, std::int32_t index, std::string use, bool required, int depth, bool single41) {
  NeededNode n{index, std::move(use), required, false, depth, false, false, "", false};
  const ModelNode* node = FindNode(index);
  n.present = node != nullptr;
  std::string problem;
  if (!node) {
    problem = "node " + std::to_string(index) + " (" + n.use + ") is not in the node index map";
  } else if (depth >= 1) {
    const ModelNode* child = node->child;
    n.child = child != nullptr;
    if (!child) {
      problem = "node " + std::to_string(index) + " (" + n.use + ") has no child, which the jiggle set-up takes";
    } else {
      PartLayout part = DescribePart(child, single41);
      n.detail = "child: " + part.text;
      if (!part.ok) problem = "the child of node " + std::to_string(index) + " (" + n.use + ") " + part.text;
      if (depth >= 2) {
        const ModelNode* grandchild = child->child;
        n.grandchild = grandchild != nullptr;
        if (!grandchild) {
          if (problem.empty())
            problem = "the child of node " + std::to_string(index) + " (" + n.use +
                      ") has no child, which the inner chest jiggle takes";
        } else {
          PartLayout inner = DescribePart(grandchild, false);
          n.detail += "; grandchild: " + inner.text;
          if (!inner.ok && problem.empty())
            problem = "the grandchild of node " + std::to_string(index) + " (" + n.use + ") " + inner.text;
        }
      }
    }
  }
  n.ok = problem.empty();
  if (!n.ok) {
    if (required) AddProblem(r, n.present ? "needed-node-incomplete" : "needed-node-missing", problem);
    else r.notes.push_back(problem);
  }
  r.neededNodes.push_back(std::move(n));
}

void CheckNeededNodes(CheckReport& r) {
  const int set = r.model.id;
  const bool chest = r.chestJiggle;
  const std::int32_t mainParent[] = {21, 86, 414}, chestParent[] = {2, 67, 397};
  const std::int32_t mainAnchor[] = {3, 68, 398}, chestAnchor[] = {1, 66, 396};
  const std::string who = std::string(kCharacterNames[set]) + ": ";
  Need(r, mainParent[set], who + "parent of the main jiggle part", true, 1, true);
  Need(r, chestParent[set], who + (chest ? "lean root, parent of the chest jiggle parts" : "lean root"), true,
       chest ? 2 : 0, false);
  Need(r, mainAnchor[set], who + "main jiggle anchor", true, 0, false);
  Need(r, chestAnchor[set], who + "chest jiggle anchor", chest, 0, false);
  // The metal variant can appear in any game, whatever config.ini chooses.
  Need(r, 419, "metal variant: lean root and chest anchor", true, 0, false);
  Need(r, 420, "metal variant: parent of the chest jiggle parts", chest, chest ? 2 : 0, false);
  Need(r, 15, "capture point (left)", false, 0, false);
  Need(r, 16, "capture point (right)", false, 0, false);
  struct Recorded {
    std::int32_t index;
    const char* use;
  };
  static const std::vector<Recorded> recorded[] = {
      {{23, "slot 5 (cap)"}, {11, "slot 4"}, {12, "slot 3"}},
      {{88, "slot 5"}, {76, "slot 4"}, {77, "slot 3"}, {74, "slot 1"}, {75, "slot 2"}},
      {}};  // Iva draws no attachments
  for (const Recorded& rec : recorded[set]) Need(r, rec.index, who + "attachment matrix " + rec.use, false, 0, false);

  // Attachment sets: a first index present with a partner absent draws half a set.
  const int outfit = r.outfit.id;
  const bool outfitRow = outfit == 0 || outfit == 2 || outfit == 6 || outfit == 7 || outfit == 8;
  const auto pair = [&](std::int32_t first, std::int32_t second, const char* what) {
    if (!FindNode(first)) {
      r.notes.push_back(std::string(what) + ": node " + std::to_string(first) + " is absent, so it is not drawn");
    } else if (!FindNode(second)) {
      AddProblem(r, "attachment-incomplete",
                 std::string(what) + ": node " + std::to_string(first) + " is present but " + std::to_string(second) +
                     " is absent");
    }
  };
  if (set == 0 && outfit == 3 && !FindNode(394)) r.notes.push_back("outfit attachment 394 is absent, so it is not drawn");
  if (set == 0 && outfitRow) {
    if (!FindNode(26)) r.notes.push_back("attachment 26 is absent, so it is not drawn");
    pair(14, 13, "attachment pair 14 and 13");
  }
  if (set == 1) {
    if (outfitRow) pair(79, 78, "attachment pair 79 and 78");
    if (FindNode(92)) {
      for (std::int32_t k = 93; k <= 99; ++k)
        if (!FindNode(k))
          AddProblem(r, "attachment-incomplete", "node 92 is present but " + std::to_string(k) + " of its set 92 to 99 is absent");
    } else {
      r.notes.push_back("attachment set 92 to 99 is absent, so it is not drawn");
    }
  }
}

// ---- animations ------------------------------------------------------------------------------------

void ScanNumbers(CheckReport& r, const std::string& listPath, const IniDocument& document) {
  static const char* const integerKeys[] = {"Model", "Property", "NextAnimation"};
  static const char* const floatKeys[] = {"TransitionSpeed", "AnimationSpeed"};
  for (int i = 0; i < kAnimationCount; ++i) {
    const std::string name = std::to_string(i);
    const IniSection* section = document.FindSection(name);
    if (!section) continue;
    // In the order the module converts them.
    for (int k = 0; k < 5; ++k) {
      const char* key = k < 3 ? integerKeys[k] : floatKeys[k - 3];
      const std::string* value = section->Find(key);
      if (!value) continue;
      try {
        if (k < 3) ParseInt64(*value);
        else ParseFloat(*value);
      } catch (const std::exception& error) {
        bool first = r.stoppedAt.empty();
        for (const NumberError& e : r.numberErrors) first = first && !e.stopsStartup;
        r.numberErrors.push_back({listPath, name, key, *value, error.what(), first});
      }
    }
  }
}

void ReportAnimationList(CheckReport& r, const std::string& table, const std::string& relative,
                         AnimationTable& target) {
  AnimationListReport list;
  list.table = table;
  list.folder = relative;
  const std::string folder = r.modFolder + relative;
  list.path = folder + "Animation List.ini";
  list.reached = r.stoppedAt.empty();
  IniDocument document;
  list.found = document.LoadPath(list.path.c_str());
  if (!list.found)
    AddProblem(r, "animation-list-missing",
               ShownPath(list.path) + " cannot be opened: every " + table + " animation is left without a motion");
  ScanNumbers(r, list.path, document);

  const std::size_t before = LoadedMotionFiles().size();
  if (list.reached) {
    try {
      LoadAnimationList(target, folder);
      list.complete = true;
    } catch (const std::exception& error) {
      r.stoppedAt = table + " animation list";
      r.stopMessage = error.what();
    }
  }
  std::size_t next = before;
  int missingSections = 0;
  for (int i = 0; i < kAnimationCount; ++i) {
    AnimationEntry e;
    e.number = i;
    const IniSection* section = document.FindSection(std::to_string(i));
    e.section = section != nullptr;
    if (!section) {
      ++missingSections;
      list.entries.push_back(std::move(e));
      continue;
    }
    const std::string* animation = section->Find("Animation");
    e.motionFile = folder + (animation ? *animation : std::string()) + ".zoanim";
    // A list the start-up does not reach (or stops inside) is still read, with the same reader, so
    // its faults show up in one run.
    std::unique_ptr<MotionFile> local;
    const MotionFile* motion = nullptr;
    if (list.reached && next < LoadedMotionFiles().size()) motion = &LoadedMotionFiles()[next++].file;
    else motion = (local = std::make_unique<MotionFile>(e.motionFile)).get();
    e.loaded = motion->motion() != nullptr;
    e.failure = motion->failure();
    e.motionNodes = motion->nodeCount();
    if (const std::string* model = section->Find("Model")) {
      try {
        e.model = ParseInt64(*model);
      } catch (const std::exception&) {
        e.model = 0;  // reported among the number errors
      }
    }
    e.nodePresent = FindNode(static_cast<std::int32_t>(static_cast<std::uint32_t>(e.model))) != nullptr;
    if (!e.loaded)
      AddProblem(r, "motion-not-loaded",
                 table + " animation " + std::to_string(i) + ": " + ShownPath(e.motionFile) + " is not loaded: " +
                     (e.failure.empty() ? "no motion" : e.failure));
    if (!e.nodePresent && r.nodeIndexBuilt)
      AddProblem(r, "animation-node-missing",
                 table + " animation " + std::to_string(i) + ": Model " + std::to_string(e.model) +
                     " is not in the node index map, so the animation has no model to move");
    list.entries.push_back(std::move(e));
  }
  if (list.found && missingSections > 0)
    r.notes.push_back(ShownPath(list.path) + ": " + std::to_string(missingSections) +
                      " animation numbers have no section and share animation 0");
  r.animationLists.push_back(std::move(list));
}

}  // namespace

CheckReport RunCheck(const CheckOptions& options) {
  CheckReport r;
  r.modFolder = options.modFolder;
  r.folderExists = IsHostFolder(r.modFolder);
  const std::string& mod = r.modFolder;

  // config.ini, read like the module reads it.
  r.configPath = mod + "\\config.ini";
  IniDocument config;
  r.configFound = config.LoadPath(r.configPath.c_str());
  if (!r.configFound) r.notes.push_back("no config.ini: Outfit Normal, Model Pelor, chest jiggle off");
  const ConfigLint lint = LintConfig(r.configPath);
  r.configIssues = lint.issues;
  for (const ConfigIssue& issue : lint.issues)
    AddProblem(r, "config-line-ignored",
               "config.ini line " + std::to_string(issue.line) + " \"" + issue.text + "\": " + issue.reason +
                   (issue.suggestion.empty() ? "" : "; did you mean \"" + issue.suggestion + "\"?"));

  const auto choose = [&](const std::optional<std::string>& given, const char* key, const char* fallback) {
    SelectionReport s;
    if (given) s.value = *given, s.source = "command line";
    else if (const IniSection* unnamed = config.FindSection(""); unnamed && unnamed->Find(key))
      s.value = *unnamed->Find(key), s.source = "config.ini";
    else s.value = fallback, s.source = "default";
    return s;
  };
  r.outfit = choose(options.outfit, "Outfit", "Normal");
  r.model = choose(options.model, "Model", "Pelor");

  // The outfit, then the model folders it selects.
  OutfitId = 0;
  OutfitId = SelectOutfit(r.outfit.value);
  r.outfit.id = OutfitId;
  const OutfitFolders folders = OutfitModelFolders(OutfitId);
  ModelRegistry registry;
  try {
    LoadFolder(r, "base", folders.base, registry);
    if (!r.modelFolders.back().found) {
      r.stoppedAt = "base models";
      AddProblem(r, "base-folder-empty",
                 "the base folder " + ShownPath(mod + folders.base) +
                     " holds no .kelmdl file: start-up ends here and the game runs unchanged");
    } else if (folders.outfit) {
      LoadFolder(r, "outfit", folders.outfit, registry);
    }
  } catch (const std::exception& error) {
    r.stoppedAt = "models";
    r.stopMessage = error.what();
  }

  // Node index map.
  r.nodeIndexPath = mod + folders.base + "pelormdl.ini";
  if (r.stoppedAt.empty()) {
    ReportNodeIndex(r, registry);
    try {
      BuildNodeIndexMap(r.nodeIndexPath, registry);
      r.nodeIndexBuilt = true;
    } catch (const std::exception& error) {
      r.stoppedAt = "node index map";
      r.stopMessage = error.what();
    }
    MarkUsedIndices(r, registry);
  }
  const bool modelsRead = r.stoppedAt != "base models" && r.stoppedAt != "models";

  // The character set, its texture redirections and the chest switch.
  CharacterSet = SelectCharacterSet(r.model.value);
  r.model.id = CharacterSet;
  r.redirectionsRequested = r.stoppedAt.empty();
  for (const TextureRedirection& t : TextureRedirections(CharacterSet, OutfitId)) {
    RedirectionReport d{t.source, t.replacement, mod + "\\" + t.replacement, false};
    d.exists = FileExists(d.path);
    if (!d.exists)
      AddProblem(r, "texture-archive-missing",
                 std::string("the replacement archive ") + t.replacement + " for " + t.source + " is not in the mod folder (" +
                     ShownPath(d.path) + ")");
    r.redirections.push_back(std::move(d));
  }
  r.chestJiggle = config.GetBool("", "EnableChestJiggle");

  // Animation tables; read even when start-up stops before them, so every fault shows in one run.
  if (modelsRead) {
    ReportAnimationList(r, "character", CharacterMotionFolder(CharacterSet), CharacterAnimationTable);
    ReportAnimationList(r, "metal", kMetalMotionFolder, MetalAnimationTable);
  }

  if (r.nodeIndexBuilt) CheckNeededNodes(r);
  else if (modelsRead) r.notes.push_back("the node index map is not complete, so the nodes the hooks need are not checked");

  r.patchesWritten = r.stoppedAt.empty();
  if (!r.stopMessage.empty())
    AddProblem(r, "startup-stops", "start-up stops at the " + r.stoppedAt + ": " + r.stopMessage);
  return r;
}

// ---- output ----------------------------------------------------------------------------------------

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

const char* FormatName(std::uint32_t kind) {
  return kind == kModelFormatChunk ? "chunk format" : kind == kModelFormatBasic ? "basic format" : "not loaded";
}

}  // namespace

std::string CheckText(const CheckReport& r) {
  std::string o;
  const auto line = [&](const std::string& s) { o += s + "\n"; };
  line("Mod folder: " + ShownPath(r.modFolder));
  line("");
  line("Configuration: " + ShownPath(r.configPath) + (r.configFound ? "" : " (not found: defaults are used)"));
  line("  Outfit " + Quoted(r.outfit.value) + " (" + r.outfit.source + ") -> outfit " + std::to_string(r.outfit.id));
  line("  Model " + Quoted(r.model.value) + " (" + r.model.source + ") -> character set " + std::to_string(r.model.id) +
       " (" + kCharacterNames[r.model.id] + ")");
  line(std::string("  EnableChestJiggle -> ") + (r.chestJiggle ? "on" : "off"));
  for (const ConfigIssue& i : r.configIssues)
    line("  IGNORED line " + std::to_string(i.line) + " " + Quoted(i.text) + ": " + i.reason +
         (i.suggestion.empty() ? "" : "\n    did you mean: " + i.suggestion));

  for (const ModelFolderReport& f : r.modelFolders) {
    line("");
    line("Model folder (" + f.role + ") " + ShownPath(f.path) +
         (f.found ? ": " + std::to_string(f.files.size()) + " files" : ": no .kelmdl file"));
    for (const ModelFileReport& m : f.files) {
      if (m.loaded)
        line("  loaded      " + FileName(m.path) + " (" + FormatName(m.format) + ", " + std::to_string(m.labels) +
             " labels, " + std::to_string(m.nodes) + " nodes)");
      else line("  NOT LOADED  " + FileName(m.path) + ": " + m.failure);
    }
  }

  if (!r.nodeIndexPath.empty() && (r.nodeIndexFound || !r.nodeIndex.empty() || r.stoppedAt.empty() ||
                                   r.stoppedAt == "node index map")) {
    line("");
    line("Node index map: " + ShownPath(r.nodeIndexPath) + (r.nodeIndexFound ? "" : " (cannot be opened)"));
    for (const NodeIndexEntry& e : r.nodeIndex) {
      std::string s = "  " + (e.keyValid ? std::to_string(e.index) : "key " + Quoted(e.key)) + " = " + e.label;
      if (!e.keyValid) s += "   MALFORMED KEY";
      else if (!e.defined) s += e.notNode ? "   LABEL IS NOT A NODE" : "   LABEL NOT DEFINED";
      else s += "   (" + FileName(e.file) + (e.used ? "" : ", replaced by another key of the same index") + ")";
      line(s);
    }
    if (!r.undefinedLabels.empty()) {
      std::string s = "  Labels no file defines:";
      for (const std::string& l : r.undefinedLabels) s += " " + l;
      line(s);
    }
  }

  if (!r.neededNodes.empty()) {
    line("");
    line(std::string("Nodes the hooks use (character set ") + kCharacterNames[r.model.id] + ", metal variant):");
    for (const NeededNode& n : r.neededNodes) {
      const char* state = n.ok ? "ok       " : n.required ? "MISSING  " : "absent   ";
      if (!n.ok && n.present) state = n.required ? "INCOMPLETE" : "incomplete";
      line(std::string("  ") + state + " " + std::to_string(n.index) + "  " + n.use + (n.required ? "" : " (optional)") +
           (n.detail.empty() ? "" : "\n             " + n.detail));
    }
  }

  for (const AnimationListReport& l : r.animationLists) {
    line("");
    line("Animations (" + l.table + ") " + ShownPath(l.path) + (l.found ? "" : " (cannot be opened)") +
         (l.reached ? "" : " [start-up stops before this list]"));
    for (const AnimationEntry& e : l.entries) {
      if (!e.section) {
        line("  " + std::to_string(e.number) + "  no section: shares animation 0");
        continue;
      }
      line("  " + std::to_string(e.number) + "  " + FileName(e.motionFile) + "  " +
           (e.loaded ? "loaded (" + std::to_string(e.motionNodes) + " nodes)" : "NOT LOADED: " + e.failure) +
           "  Model " + std::to_string(e.model) + (e.nodePresent ? "" : " NOT IN THE NODE INDEX MAP"));
    }
  }

  if (!r.numberErrors.empty()) {
    line("");
    line("Malformed numbers (each stops start-up):");
    for (const NumberError& e : r.numberErrors)
      line("  " + ShownPath(e.file) + (e.section.empty() ? "" : " [" + e.section + "]") + " key " + Quoted(e.key) +
           " value " + Quoted(e.value) + ": " + e.error + (e.stopsStartup ? "   <- start-up stops here" : ""));
  }

  line("");
  line(std::string("Texture redirections") + (r.redirectionsRequested ? "" : " (not requested: start-up stops before)") +
       (r.redirections.empty() ? ": none for this outfit and character" : ":"));
  for (const RedirectionReport& d : r.redirections)
    line("  " + d.source + " -> " + d.replacement + (d.exists ? "  (present)" : "  MISSING: " + ShownPath(d.path)));

  if (!r.notes.empty()) {
    line("");
    line("Notes:");
    for (const std::string& n : r.notes) line("  " + n);
  }

  line("");
  if (r.stoppedAt.empty()) line("Start-up: runs to the end and writes the host patches.");
  else if (r.stopMessage.empty()) line("Start-up: ends after the " + r.stoppedAt + "; the game runs unchanged.");
  else line("Start-up: stops at the " + r.stoppedAt + " (" + r.stopMessage + "); the host is not patched.");
  if (r.problems.empty()) {
    line("Result: OK, the mod would load completely.");
  } else {
    line("Result: " + std::to_string(r.problems.size()) + (r.problems.size() == 1 ? " problem:" : " problems:"));
    for (const Problem& p : r.problems) line("  [" + p.kind + "] " + p.message);
  }
  return o;
}

std::string CheckJson(const CheckReport& r) {
  JsonWriter j;
  j.BeginObject();
  j.Member("modFolder", ShownPath(r.modFolder));
  j.Key("result").BeginObject();
  j.Member("loadsCompletely", r.problems.empty());
  j.Member("startupCompletes", r.stoppedAt.empty());
  j.Key("stoppedAt");
  if (r.stoppedAt.empty()) j.Null();
  else j.String(r.stoppedAt);
  j.Member("stopMessage", r.stopMessage);
  j.Member("patchesWritten", r.patchesWritten);
  j.Member("problemCount", static_cast<int>(r.problems.size()));
  j.EndObject();

  j.Key("config").BeginObject();
  j.Member("path", ShownPath(r.configPath)).Member("found", r.configFound);
  const auto selection = [&](const char* name, const SelectionReport& s, const char* idName) {
    j.Key(name).BeginObject().Member("value", s.value).Member("source", s.source).Member(idName, s.id).EndObject();
  };
  selection("outfit", r.outfit, "outfitId");
  selection("model", r.model, "characterSet");
  j.Member("chestJiggle", r.chestJiggle);
  j.Key("ignoredLines").BeginArray();
  for (const ConfigIssue& i : r.configIssues)
    j.BeginObject()
        .Member("line", i.line)
        .Member("text", i.text)
        .Member("key", i.key)
        .Member("value", i.value)
        .Member("reason", i.reason)
        .Member("suggestion", i.suggestion)
        .EndObject();
  j.EndArray().EndObject();

  j.Key("modelFolders").BeginArray();
  for (const ModelFolderReport& f : r.modelFolders) {
    j.BeginObject().Member("role", f.role).Member("folder", f.folder).Member("path", ShownPath(f.path)).Member("found", f.found);
    j.Key("files").BeginArray();
    for (const ModelFileReport& m : f.files)
      j.BeginObject()
          .Member("path", ShownPath(m.path))
          .Member("loaded", m.loaded)
          .Member("failure", m.failure)
          .Member("format", FormatName(m.format))
          .Member("labels", static_cast<int>(m.labels))
          .Member("nodes", static_cast<int>(m.nodes))
          .EndObject();
    j.EndArray().EndObject();
  }
  j.EndArray();

  j.Key("nodeIndexMap").BeginObject();
  j.Member("path", ShownPath(r.nodeIndexPath)).Member("found", r.nodeIndexFound).Member("built", r.nodeIndexBuilt);
  j.Key("entries").BeginArray();
  for (const NodeIndexEntry& e : r.nodeIndex) {
    j.BeginObject().Member("key", e.key);
    j.Key("index");
    if (e.keyValid) j.Int(e.index);
    else j.Null();
    j.Member("label", e.label).Member("defined", e.defined).Member("used", e.used).Member("file", ShownPath(e.file));
    j.EndObject();
  }
  j.EndArray();
  j.Key("undefinedLabels").BeginArray();
  for (const std::string& l : r.undefinedLabels) j.String(l);
  j.EndArray().EndObject();

  j.Key("neededNodes").BeginArray();
  for (const NeededNode& n : r.neededNodes)
    j.BeginObject()
        .Member("index", n.index)
        .Member("use", n.use)
        .Member("required", n.required)
        .Member("present", n.present)
        .Member("walks", n.depth)
        .Member("child", n.child)
        .Member("grandchild", n.grandchild)
        .Member("detail", n.detail)
        .Member("ok", n.ok)
        .EndObject();
  j.EndArray();

  j.Key("animationLists").BeginArray();
  for (const AnimationListReport& l : r.animationLists) {
    j.BeginObject()
        .Member("table", l.table)
        .Member("folder", l.folder)
        .Member("path", ShownPath(l.path))
        .Member("found", l.found)
        .Member("reached", l.reached)
        .Member("complete", l.complete);
    j.Key("entries").BeginArray();
    for (const AnimationEntry& e : l.entries) {
      j.BeginObject().Member("number", e.number).Member("section", e.section);
      if (e.section)
        j.Member("motionFile", ShownPath(e.motionFile))
            .Member("loaded", e.loaded)
            .Member("failure", e.failure)
            .Member("motionNodes", e.motionNodes)
            .Member("model", e.model)
            .Member("nodePresent", e.nodePresent);
      j.EndObject();
    }
    j.EndArray().EndObject();
  }
  j.EndArray();

  j.Key("numberErrors").BeginArray();
  for (const NumberError& e : r.numberErrors)
    j.BeginObject()
        .Member("file", ShownPath(e.file))
        .Member("section", e.section)
        .Member("key", e.key)
        .Member("value", e.value)
        .Member("error", e.error)
        .Member("stopsStartup", e.stopsStartup)
        .EndObject();
  j.EndArray();

  j.Key("textureRedirections").BeginObject().Member("requested", r.redirectionsRequested);
  j.Key("entries").BeginArray();
  for (const RedirectionReport& d : r.redirections)
    j.BeginObject()
        .Member("source", d.source)
        .Member("replacement", d.replacement)
        .Member("path", ShownPath(d.path))
        .Member("exists", d.exists)
        .EndObject();
  j.EndArray().EndObject();

  j.Key("problems").BeginArray();
  for (const Problem& p : r.problems) j.BeginObject().Member("kind", p.kind).Member("message", p.message).EndObject();
  j.EndArray();
  j.Key("notes").BeginArray();
  for (const std::string& n : r.notes) j.String(n);
  j.EndArray();
  j.EndObject();
  return j.Text() + "\n";
}
