/*
 * Fills one shared set of node pointers from the NodeIndexMap and stamps it with the map's
 * version. CurrentDisplayNodes compares that stamp and comes here only when it differs.
 */
#include "display/display_nodes.h"

#include "assets/model_registry.h"
#include "display/model_draw.h"

DisplayNodes ResolvedDisplayNodes;
std::uint32_t ResolvedDisplayNodesVersion = 0;

namespace {

// Both arrays share N, so a table whose length differs from its field does not compile.
template <typename Node, int N>
void Resolve(Node* (&out)[N], const std::int32_t (&indices)[N]) {
  for (int i = 0; i < N; ++i) out[i] = FindNode(indices[i]);
}

}  // namespace

const DisplayNodes& ResolveDisplayNodes() {
  using namespace display_nodes;
  DisplayNodes& nodes = ResolvedDisplayNodes;
  Resolve(nodes.lean, {kLeanRoot[0], kLeanRoot[1], kLeanRoot[2], kMetalLeanRoot});
  Resolve(nodes.recorded, kDisplayRecordedIndices);
  Resolve(nodes.anchor, kDisplayAnchorIndices);
  Resolve(nodes.mainJiggleParent, kMainJiggleParent);
  Resolve(nodes.chestJiggleParent, kChestJiggleParent);
  nodes.metalChestJiggleParent = FindNode(kMetalChestJiggleParent);
  Resolve(nodes.attachment, kDisplayAttachmentIndices);
  ResolvedDisplayNodesVersion = NodeIndexMap.version();
  return nodes;
}

ModelNode* AttachmentNode(const DisplayNodes& from, std::int32_t index) {
  // Table and field run in parallel: number 26 stands at position 1, so attachment[1] is returned.
  for (int i = 0; i < 14; ++i)
    if (kDisplayAttachmentIndices[i] == index) return from.attachment[i];
  return nullptr;
}
