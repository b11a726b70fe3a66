// The benchmark mod's jiggle parts: rest positions shaped like a character's chest, inner chest and a
// long hanging part, so that every box, region and chain segment of the jiggle gets vertices in the
// proportions such shapes give (the sample's parts take the cheapest paths: half of its chest
// vertices lie outside every box, its strand lies in one segment of one chain, nothing gets the
// middle bulge). Positions are in the part's own frame, where the jiggle's boxes are.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace bench {

enum class JigglePart : std::uint8_t { Chest, ChestInner, Main };

// Vertex i of a part made of n.
std::array<float, 3> PartPosition(JigglePart part, int i, int n);

// Rewrites, in every model file below the folder, the vertex positions of the jiggle parts (the nodes
// labelled *_chest, *_chest_inner and *_tail) with PartPosition, keeping every count, chunk and
// other word. Returns the number of parts rewritten; throws std::runtime_error when a file cannot be
// read or written.
int RewriteJiggleParts(const std::filesystem::path& folder);

// A vertex chunk list (ended by the end word) of n vertices of the part: the main part in 6-word
// chunks, the chest parts spread over the three vertex sizes (half of 6 words, a quarter each of 4
// and 7), as in the sample.
std::vector<std::uint32_t> PartVertexList(JigglePart part, int n);

}  // namespace bench
