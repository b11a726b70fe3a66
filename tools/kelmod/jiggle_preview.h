// The jiggle preview of `kelmod report`: the module's own jiggle task hook and update (the tool's
// second build of src/jiggle, bound to the tool by src/host/tool_host.h) run over a scripted motion on
// the models the module has loaded, recording every frame. It needs the module-wide state a check
// leaves behind (NodeIndexMap, CharacterSet), so it runs right after the check of the same folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One stretch of the scripted motion: the play step's run, stop and sprint.
struct PreviewPhase {
  std::string name;
  int first = 0, last = 0;  // frames, both included
  float speed = 0;          // distance the character moves a frame
};

// A node of the character's hierarchy where the game draws it at rest (node positions only).
struct PreviewNode {
  std::string label;
  std::vector<std::int32_t> indices;  // pelormdl.ini indices that map to this node
  int parent = -1;                    // in JigglePreview::nodes
  float position[3] = {};
  std::string use;                    // what the jiggle takes it for; empty when nothing
};

struct PreviewPart {
  std::string name;  // "main", "chest", "inner chest"
  int type = 0;
  std::int32_t parentIndex = 0;  // the node index the set-up takes the part's node from
  int node = -1;                 // the part's own node, in JigglePreview::nodes; -1 when not drawn
  int vertexCount = 0;           // vertices the update moves
  // The drawn vertices (at most kPreviewDrawnVertices, spread over the part), in the character's space.
  std::vector<float> rest;    // x, y, z each
  std::vector<float> peak;    // each drawn vertex's largest distance from its rest position
  std::vector<float> frames;  // per frame, the drawn vertices' x, y, z
  // Per frame, over all the part's vertices.
  std::vector<float> amplitude;
  std::vector<float> deflection;  // the largest distance of a vertex from its rest position
  std::vector<std::int32_t> phase;
};

inline constexpr int kPreviewDrawnVertices = 240;
inline constexpr int kPreviewFrames = 300;

// A tuning value config.ini sets to other than the built-in one.
struct PreviewTuning {
  std::string section, key, value;
};

struct JigglePreview {
  bool ran = false;
  std::string reason;  // why there is nothing to show, when there is nothing
  int frames = 0;
  int characterSet = 0;
  bool chestJiggle = false;
  std::vector<PreviewPhase> phases;
  std::vector<float> speed;  // per frame
  std::vector<PreviewNode> nodes;
  std::vector<PreviewPart> parts;  // only the parts the set-up created
  std::vector<PreviewTuning> tuning;  // empty: the built-in values
};

// The jiggle runs with the tuning the module reads from `configPath` (the mod's config.ini), as
// start-up sets it. `dumpPath`, when given, receives every frame's inputs and each part's state and
// whole vertex list, bit for bit, for the test that sets the tool's frames against the DLL's.
JigglePreview RunJigglePreview(const std::string& configPath, bool chestJiggle, int frames = kPreviewFrames,
                               const std::string& dumpPath = {});
