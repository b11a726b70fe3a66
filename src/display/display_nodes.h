// The nodes the display hook and its callbacks use, looked up in the NodeIndexMap once and again only
// after the map has changed. The host calls the node callbacks for every node it walks, and looking
// every node up in the map on every call, then once per draw, was most of the module's own display work.
#pragma once

#include <cstdint>

#include "assets/model_registry.h"
#include "assets/scene_records.h"

// Null where the map has no entry.
struct DisplayNodes {
  const ModelNode* lean[4];       // the three sets' lean roots, then the metal one
  const ModelNode* recorded[10];  // the nodes whose matrices the motion draw records, in test order
  const ModelNode* anchor[12];    // the anchor pass's nodes, in test order
  ModelNode* mainJiggleParent[3];
  ModelNode* chestJiggleParent[3];
  ModelNode* metalChestJiggleParent;
  ModelNode* attachment[14];      // in the order of kDisplayAttachmentIndices
};

// The node numbers behind DisplayNodes that no other table of the display names.
inline constexpr std::int32_t kDisplayRecordedIndices[10] = {23, 88, 11, 76, 12, 77, 74, 75, 21, 349};
inline constexpr std::int32_t kDisplayAnchorIndices[12] = {2, 67, 397, 3, 68, 398, 1, 66, 396, 419, 15, 16};
inline constexpr std::int32_t kDisplayAttachmentIndices[14] = {394, 26, 14, 13, 79, 78, 92, 93, 94, 95, 96, 97, 98, 99};

// Looks every node up afresh and notes the map's version.
const DisplayNodes& ResolveDisplayNodes();
extern DisplayNodes ResolvedDisplayNodes;
extern std::uint32_t ResolvedDisplayNodesVersion;  // 0: never looked up

// The nodes as the map holds them now. Inline: the node callbacks ask for every node the host walks.
inline const DisplayNodes& CurrentDisplayNodes() {
  return ResolvedDisplayNodesVersion == NodeIndexMap.version() ? ResolvedDisplayNodes : ResolveDisplayNodes();
}

// The attachment node of that number (one of kDisplayAttachmentIndices), or null.
ModelNode* AttachmentNode(const DisplayNodes& nodes, std::int32_t index);
