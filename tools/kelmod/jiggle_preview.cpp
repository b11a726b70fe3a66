/*
 * Runs the jiggle task hook frame by frame over a scripted walk and records how far the vertices
 * move. The loaded model files are walked first, giving the rest positions that the anchors and
 * the drawn vertices are based on. Each frame moves the player, hands the hook the anchors
 * computed after the previous call, calls it, and compares the moved vertex list with the source
 * list. The first call creates the parts, so their bookkeeping is set up straight after it. The
 * tuning, the chest switch and the host state are shared with the module, and are set before the
 * loop and put back after it.
 */
#include "kelmod/jiggle_preview.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "assets/model_registry.h"
#include "assets/scene_records.h"
#include "host/jiggle_record.h"
#include "host/player_records.h"
#include "host/task_records.h"
#include "ini/ini.h"
#include "jiggle/jiggle_instance.h"
#include "jiggle/jiggle_task.h"
#include "jiggle/jiggle_tuning.h"
#include "kelmod/jiggle_preview_host.h"
#include "selection/selection.h"

namespace {

// The anchors the display records for the task hook (main, chest), by character set.
constexpr std::int32_t kMainAnchor[] = {3, 68, 398};
// Both anchor tables have three entries, so CharacterSet must be checked against 0 to 2 before it
// indexes them.
constexpr std::int32_t kChestAnchor[] = {1, 66, 396};
// The order main, chest, inner chest is shared by the names here and by the instance and parent
// tables in RunJigglePreview; change them together.
constexpr int kParts = 3;
const char* const kPartNames[kParts] = {"main", "chest", "inner chest"};

// The play step's motion: run, stop, sprint, stop.
float SpeedAt(int f, int frames) {
  // Integer division sets the borders: 300 frames give run for 0 to 99, stop for 100 to 149,
  // sprint for 150 to 249 and stop for 250 to 299. A very short run can lack some of these.
  return f < frames / 3 ? 1.0f : f < frames / 2 ? 0.0f : f < frames * 5 / 6 ? 4.0f : 0.0f;
}

// Joins neighbouring frames of equal speed into one phase, so 300 frames give four entries; zero
// frames give an empty list.
std::vector<PreviewPhase> Phases(int frames) {
  std::vector<PreviewPhase> phases;
  for (int f = 0; f < frames; ++f) {
    const float speed = SpeedAt(f, frames);
    // Comparing floats exactly works here because SpeedAt returns the same few literals, never a
    // computed value.
    if (phases.empty() || phases.back().speed != speed) {
      const char* name = speed == 0 ? "stop" : speed < 2 ? "run" : "sprint";
      phases.push_back({name, f, f, speed});
    }
    phases.back().last = f;
  }
  return phases;
}

// A node's rest position within its own file, and the link back to the preview's node list.
struct Placed {
  int index;  // in JigglePreview::nodes, or -1 for nodes of other files
  float position[3];
};

// Every node of every loaded model file where the host's walk puts it at rest: each node's position
// added to its parent's. The walk keeps its own stack (a file's tree may be deep) and places a node
// once, however many links lead to it.
std::map<const ModelNode*, Placed> PlaceNodes(const ModelNode* characterNode, JigglePreview& preview) {
  std::map<const ModelNode*, Placed> placed;
  std::map<const ModelNode*, std::vector<std::int32_t>> indices;
  // Turns the index map round, since several indices may lead to the same node.
  for (const auto& [index, node] : NodeIndexMap) indices[node].push_back(index);
  for (const LoadedModelFile& file : LoadedModelFiles()) {
    if (!file.file->root()) continue;
    // Only the file that holds the character's node fills preview.nodes. Nodes of other files are
    // still placed, so a part taken from one of them gets its origin, with index -1.
    const bool character = characterNode && file.file->IsNode(characterNode);
    struct Pending {
      const ModelNode* node;
      int parent;
      float origin[3];
    };
    std::vector<Pending> stack{{file.file->root(), -1, {0, 0, 0}}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      // Null links are dropped here, so the pushes below need no test. A node already placed is
      // skipped too, which also ends the walk if links form a loop; the first visit decides its
      // position and parent.
      if (!p.node || placed.count(p.node)) continue;
      Placed here{-1, {p.origin[0] + p.node->position[0], p.origin[1] + p.node->position[1], p.origin[2] + p.node->position[2]}};
      if (character) {
        PreviewNode n;
        const auto label = file.file->labelsByAddress().find(p.node);
        if (label != file.file->labelsByAddress().end()) n.label = std::string(label->second);
        if (const auto found = indices.find(p.node); found != indices.end()) n.indices = found->second;
        n.parent = p.parent;
        std::memcpy(n.position, here.position, sizeof n.position);
        // The index is taken before the push, so it names the entry about to be added. A parent is
        // stored before its children, so its index is lower than theirs.
        here.index = static_cast<int>(preview.nodes.size());
        preview.nodes.push_back(std::move(n));
      }
      placed[p.node] = here;
      // A sibling hangs from the same parent and starts from the same origin, while a child starts
      // from this node's position. The child is pushed last and so is visited first.
      stack.push_back({p.node->sibling, p.parent, {p.origin[0], p.origin[1], p.origin[2]}});
      stack.push_back({p.node->child, here.index, {here.position[0], here.position[1], here.position[2]}});
    }
  }
  return placed;
}

// Word offsets of the vertices the update moves, walked as its chunk loops walk the list (the fixed
// stride of the chain types reads a single type-41 chunk the same way).
std::vector<std::size_t> VertexOffsets(const std::uint32_t* list, int limit) {
  std::vector<std::size_t> offsets;
  // The stride carries over from chunk to chunk: a chunk of another type is read with the last
  // stride seen, and chunks before the first vertex type are passed over.
  std::uint32_t vertexWords = 0;
  std::size_t chunk = 0;
  while (static_cast<int>(offsets.size()) < limit && ChunkType(list[chunk]) != kChunkTypeEnd) {
    const std::uint32_t header = list[chunk];
    const std::uint32_t type = ChunkType(header);
    if (type == kChunkTypeVertexNormal) vertexWords = 6;
    else if (type == kChunkTypeVertexWord) vertexWords = 4;
    else if (type == kChunkTypeVertexWide) vertexWords = 7;
    const std::uint32_t words = ChunkWords(header);
    if (vertexWords != 0 && words >= 1) {
      std::uint16_t count;
      std::memcpy(&count, reinterpret_cast<const std::uint8_t*>(list + chunk) + kChunkVertexCountOffset, sizeof count);
      // The count stored in the chunk is capped by what its words can hold. With 13 words and a
      // stride of 6, (13 - 1) / 6 gives 2 vertices, even if the count says 5.
      const std::uint32_t fits = (words - 1) / vertexWords;
      for (std::uint32_t v = 0; v < count && v < fits && static_cast<int>(offsets.size()) < limit; ++v)
        offsets.push_back(chunk + kChunkVertexDataOffset / 4 + v * vertexWords);
    }
    // ChunkWords leaves out the header word, hence the extra one.
    chunk += 1 + words;
  }
  return offsets;
}

// Length of the list in words, end marker included: one chunk of 12 words and the marker give 1 +
// 12 + 1 = 14. The list must have its end marker, as nothing else stops the loop.
std::size_t ListWords(const std::uint32_t* list) {
  std::size_t at = 0;
  while (list[at] != kChunkListEnd) at += 1 + ChunkWords(list[at]);
  return at + 1;
}

float Distance(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Where the display's second pass finds an anchor node: the character's matrix (its position, turned
// about the vertical by its heading, as the display builds it) applied to the node's rest position.
void AnchorAt(const float* offset, const EntityData& entity, float* out) {
  float x = offset[0], z = offset[2];
  // A heading of 0x8000 means no turn. A heading of 0x4000 gives a turn of 0x4000, a quarter
  // circle, which takes the offset (1, 0, 0) to (0, 0, -1). The mask wraps negative differences
  // into 0 to 0xFFFF.
  const std::int32_t turn = (0x8000 - entity.rotation[1]) & 0xFFFF;
  if (entity.rotation[1] != 0x8000) {
    const double radians = turn * (2.0 * 3.14159265358979323846 / 65536.0);
    const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
    x = offset[0] * c + offset[2] * s;
    z = -offset[0] * s + offset[2] * c;
  }
  out[0] = x + entity.position[0];
  out[1] = offset[1] + entity.position[1];
  out[2] = z + entity.position[2];
}

// Owns the dump file. With no path, or one that does not open, the writes do nothing, so the frame
// loop needs no test of its own.
class Dump {
 public:
  explicit Dump(const std::string& path) : file_(path.empty() ? nullptr : std::fopen(path.c_str(), "wb")) {}
  ~Dump() {
    if (file_) std::fclose(file_);
  }
  bool open() const { return file_ != nullptr; }
  void Word(std::uint32_t w) {
    if (file_) std::fwrite(&w, sizeof w, 1, file_);
  }
  void Float(float f) {
    std::uint32_t w;
    // Copying the bits keeps the value exact, which a text form or a conversion might not.
    std::memcpy(&w, &f, sizeof w);
    Word(w);
  }
  void Words(const std::uint32_t* words, std::size_t n) {
    if (file_) std::fwrite(words, sizeof *words, n, file_);
  }

 private:
  std::FILE* file_;
};

}  // namespace

JigglePreview RunJigglePreview(const std::string& configPath, bool chestJiggle, int frames, const std::string& dumpPath) {
  JigglePreview preview;
  preview.frames = frames;
  preview.characterSet = CharacterSet;
  preview.chestJiggle = chestJiggle;
  preview.phases = Phases(frames);
  // Must come before the table look-ups below. The caller gets the phases and a reason, with ran
  // still false.
  if (CharacterSet < 0 || CharacterSet > 2) {
    preview.reason = "the character set has no jiggle parts";
    return preview;
  }
  const JiggleNodeSet& set = kJiggleNodeSets[CharacterSet];
  // Either node identifies the character's file; the chest node serves when the main one is
  // missing. If both are null, no file counts as the character's and preview.nodes stays empty.
  const ModelNode* characterNode = FindNode(set.mainNode) ? FindNode(set.mainNode) : FindNode(set.chestNode);
  const std::map<const ModelNode*, Placed> placed = PlaceNodes(characterNode, preview);
  // A node that was not placed gives a zero offset, which puts its anchor at the player's own
  // position.
  const auto offsetOf = [&](std::int32_t index, float* out) {
    out[0] = out[1] = out[2] = 0;
    const auto found = placed.find(FindNode(index));
    if (found != placed.end()) std::memcpy(out, found->second.position, 3 * sizeof(float));
  };
  // Uses are joined with commas, as one node can serve several purposes. Nodes outside the
  // character's file have no entry to mark.
  const auto markUse = [&](const ModelNode* node, const std::string& use) {
    const auto found = placed.find(node);
    if (found == placed.end() || found->second.index < 0) return;
    std::string& text = preview.nodes[found->second.index].use;
    text += (text.empty() ? "" : ", ") + use;
  };
  markUse(FindNode(set.mainNode), "parent of the main part");
  markUse(FindNode(kMainAnchor[CharacterSet]), "main anchor");
  if (chestJiggle) {
    markUse(FindNode(set.chestNode), "parent of the chest parts");
    markUse(FindNode(kChestAnchor[CharacterSet]), "chest anchor");
  }
  float mainOffset[3], chestOffset[3];
  offsetOf(kMainAnchor[CharacterSet], mainOffset);
  offsetOf(kChestAnchor[CharacterSet], chestOffset);

  // The host's records as the task hook reads them, owned by the tool.
  preview_host::Reset();
  EntityData player{};
  player.playerIndex = 0;
  player.rotation[1] = 0x8000;
  std::uint8_t flagsRecord[16] = {};
  // The host state now points at locals of this function, so it must be reset before they go out
  // of scope.
  preview_host::Host().entityByPlayer[0] = &player;
  preview_host::Host().flagsByPlayer[0] = flagsRecord;
  EntityData jiggleEntity{};
  jiggleEntity.playerIndex = 0;
  JiggleRecord record{};
  HostTask task{};
  task.entity = &jiggleEntity;
  task.extra = &record;
  const bool chestBefore = ChestJiggleEnabled;
  ChestJiggleEnabled = chestJiggle;
  // The tuning as start-up reads it; a missing file gives the built-in values, as it does there.
  IniDocument config;
  config.LoadPath(configPath.c_str());
  const JiggleTuningRead tuning = ReadJiggleTuning(config);
  SetJiggleTuning(tuning.tuning);
  for (const JiggleTuningEntry& e : DescribeJiggleTuning(tuning.tuning))
    if (!e.builtIn) preview.tuning.push_back({e.section, e.key, e.value});

  Dump dump(dumpPath);
  // The dump starts with this word and the frame count. Each frame then has nine floats (position,
  // main anchor, chest anchor) and, for each part slot, a presence word, followed when set by
  // amplitude, phase, parameter, list length and the list itself.
  dump.Word(0x4D47494A);  // "JIGM"
  dump.Word(static_cast<std::uint32_t>(frames));

  struct Running {
    JiggleInstance* instance = nullptr;
    std::vector<std::size_t> offsets;  // of every moved vertex
    std::vector<std::size_t> drawn;    // indices into offsets
    float origin[3] = {};
  };
  Running running[kParts];
  float heading = 0;
  // The main anchor is in elements 0 to 2, the chest anchor in 3 to 5.
  float anchors[6] = {};
  for (int f = 0; f < frames; ++f) {
    const float speed = SpeedAt(f, frames);
    // The heading turns only while the character moves, by 0.03 radians a frame, so the path is a
    // curve and the direction holds during a stop.
    heading += speed > 0 ? 0.03f : 0.0f;
    player.position[0] += speed * std::cos(heading);
    player.position[2] += speed * std::sin(heading);
    // Converts radians to 65536 units a circle: 0.03 radians become 312.
    player.rotation[1] = static_cast<std::int32_t>(heading * 65536.0f / 6.2831853f) & 0xFFFF;
    preview.speed.push_back(speed);
    // The anchors the last frame's draw recorded; the first call is the set-up and reads none.
    if (f > 0) {
      std::memcpy(record.mainAnchor, anchors, 3 * sizeof(float));
      std::memcpy(record.chestAnchor, anchors + 3, 3 * sizeof(float));
    }
    // The inputs are dumped before the hook runs, so they are what it was given. In frame 0 both
    // anchors are still zero.
    for (int k = 0; k < 3; ++k) dump.Float(player.position[k]);
    for (int k = 0; k < 3; ++k) dump.Float(record.mainAnchor[k]);
    for (int k = 0; k < 3; ++k) dump.Float(record.chestAnchor[k]);

    JiggleTaskHook(&task);
    // Computed after the hook on purpose: the next frame reads them, so the anchors lag one frame
    // behind the player.
    AnchorAt(mainOffset, player, anchors);
    AnchorAt(chestOffset, player, anchors + 3);

    if (f == 0) {
      JiggleInstance* created[kParts] = {record.mainJiggle, record.chestJiggle, record.chestInnerJiggle};
      const std::int32_t parents[kParts] = {set.mainNode, set.chestNode, set.chestNode};
      for (int k = 0; k < kParts; ++k) {
        Running& r = running[k];
        r.instance = created[k];
        if (!r.instance) continue;
        const ModelNode* source = r.instance->sourceNode;
        const auto* list = static_cast<const ChunkModel*>(source->model)->vertexChunks;
        r.offsets = VertexOffsets(list, r.instance->vertexCount);
        const std::size_t n = r.offsets.size();
        const std::size_t shown = n < kPreviewDrawnVertices ? n : kPreviewDrawnVertices;
        // Spreads the drawn vertices evenly: 600 vertices with 240 shown pick 0, 2, 5, 7 and so on
        // up to 597. With 240 or fewer, each is picked once; with none, the loop does not run and
        // nothing is divided by zero.
        for (std::size_t i = 0; i < shown; ++i) r.drawn.push_back(i * n / shown);
        if (const auto at = placed.find(source); at != placed.end())
          std::memcpy(r.origin, at->second.position, sizeof r.origin);
        markUse(source, std::string(kPartNames[k]) + " jiggle part");
        PreviewPart part;
        part.name = kPartNames[k];
        part.type = r.instance->type;
        part.parentIndex = parents[k];
        if (const auto at = placed.find(source); at != placed.end()) part.node = at->second.index;
        part.vertexCount = static_cast<int>(n);
        for (std::size_t i : r.drawn) {
          float v[3];
          std::memcpy(v, list + r.offsets[i], sizeof v);
          // Vertices are stored relative to their node, so adding the node's rest position brings
          // them into the character's space.
          for (int c = 0; c < 3; ++c) part.rest.push_back(v[c] + r.origin[c]);
        }
        part.peak.assign(r.drawn.size(), 0.0f);
        preview.parts.push_back(std::move(part));
      }
    }

    // Counts only the created parts, because preview.parts has no entry for an empty slot; it must
    // advance in the same order as the set-up loop.
    int partAt = 0;
    for (int k = 0; k < kParts; ++k) {
      const Running& r = running[k];
      const JiggleInstance* j = r.instance;
      dump.Word(j != nullptr);
      if (!j) continue;
      // The source node keeps the rest shape and the copy node receives the movement. The offsets
      // were taken from the source list and are applied to both.
      const auto* rest = static_cast<const ChunkModel*>(j->sourceNode->model)->vertexChunks;
      const auto* moved = static_cast<const ChunkModel*>(j->copyNode->model)->vertexChunks;
      dump.Float(j->amplitude);
      dump.Word(static_cast<std::uint32_t>(j->phase));
      dump.Word(static_cast<std::uint32_t>(j->parameter));
      const std::size_t words = ListWords(moved);
      dump.Word(static_cast<std::uint32_t>(words));
      dump.Words(moved, words);

      PreviewPart& part = preview.parts[partAt++];
      float largest = 0;
      // Deflection looks at all moved vertices of this frame, while the peaks below cover only the
      // drawn ones and keep their maximum across frames.
      for (std::size_t offset : r.offsets) {
        float a[3], b[3];
        std::memcpy(a, rest + offset, sizeof a);
        std::memcpy(b, moved + offset, sizeof b);
        largest = std::fmax(largest, Distance(a, b));
      }
      for (std::size_t d = 0; d < r.drawn.size(); ++d) {
        float a[3], b[3];
        std::memcpy(a, rest + r.offsets[r.drawn[d]], sizeof a);
        std::memcpy(b, moved + r.offsets[r.drawn[d]], sizeof b);
        part.peak[d] = std::fmax(part.peak[d], Distance(a, b));
        for (int c = 0; c < 3; ++c) part.frames.push_back(b[c] + r.origin[c]);
      }
      part.amplitude.push_back(j->amplitude);
      part.deflection.push_back(largest);
      part.phase.push_back(j->phase);
    }
  }
  // The task is deleted while its records and the host state still exist. The reset comes last and
  // drops the pointers to the locals.
  JiggleTaskDelete(&task);
  SetJiggleTuning(BuiltInJiggleTuning());
  ChestJiggleEnabled = chestBefore;
  preview_host::Reset();

  preview.ran = !preview.parts.empty();
  if (!preview.ran)
    preview.reason = "the jiggle set-up creates no part: the nodes it takes them from are missing or unusable";
  return preview;
}
