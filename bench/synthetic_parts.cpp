/*
 * Builds three jiggle instances over vertex lists, models and nodes the object itself owns, warms
 * them up in the constructor, then advances all three per update and releases them on destruction.
 */
#include "synthetic_parts.h"

#include "bench_geometry.h"
#include "jiggle/jiggle_update.h"

namespace bench {

SyntheticParts::SyntheticParts(int vertices) {
  const int main = static_cast<int>(static_cast<long long>(vertices) * 3000 / 7300);
  const int chest = static_cast<int>(static_cast<long long>(vertices) * 2900 / 7300);
  // The inner chest takes what the two truncating divisions leave, so the counts add up to the
  // request: 1,000 gives 410, 397 and 193.
  const int counts[3] = {main, chest, vertices - main - chest};
  const JigglePart parts[3] = {JigglePart::Main, JigglePart::Chest, JigglePart::ChestInner};
  const std::int8_t types[3] = {kJiggleTypeChain, kJiggleTypeChest, kJiggleTypeChestInner};
  ready_ = true;
  for (int k = 0; k < 3; ++k) {
    rest_[k] = PartVertexList(parts[k], counts[k]);
    models_[k].vertexChunks = rest_[k].data();
    nodes_[k].model = &models_[k];
    instances_[k] = CreateJiggleInstance(&nodes_[k]);
    if (!instances_[k]) {
      // One failure is enough to skip the warm-up below; the failed part's slot stays null and
      // gets no entry in lists_.
      ready_ = false;
      continue;
    }
    instances_[k]->type = types[k];
    // Source and destination for the copy floor: the rest positions, then the vertex list of the
    // instance's copied node.
    lists_.push_back({rest_[k].data(), static_cast<ChunkModel*>(instances_[k]->copyNode->model)->vertexChunks});
  }
  // The first update fills the vertex caches; a few more bring the smoothing into its running state.
  for (int i = 0; i < 8 && ready_; ++i) Update();
}

SyntheticParts::~SyntheticParts() {
  for (JiggleInstance* instance : instances_) ReleaseJiggleInstance(instance);
}

void SyntheticParts::Update() {
  for (JiggleInstance* instance : instances_) UpdateJiggleInstance(instance);
}

}  // namespace bench
