// One character's three jiggle instances made directly from the benchmark geometry with any number
// of vertices, for the table of cost against vertex count (the mod's files have fixed counts).
#pragma once

#include <cstdint>
#include <vector>

#include "assets/scene_records.h"
#include "bench_mod.h"
#include "jiggle/jiggle_instance.h"

namespace bench {

class SyntheticParts {
 public:
  // `vertices` in all, split as in the benchmark mod: 3,000 main part, 2,900 chest, 1,400 inner chest
  // of 7,300. Needs the simulated host (the update calls its sine and cosine).
  explicit SyntheticParts(int vertices);
  ~SyntheticParts();
  SyntheticParts(const SyntheticParts&) = delete;
  SyntheticParts& operator=(const SyntheticParts&) = delete;

  bool ready() const { return ready_; }
  // One frame: the update of each instance, as the jiggle task makes them.
  void Update();
  const std::vector<VertexLists>& lists() const { return lists_; }

 private:
  std::vector<std::uint32_t> rest_[3];
  ChunkModel models_[3]{};
  ModelNode nodes_[3]{};
  JiggleInstance* instances_[3]{};
  std::vector<VertexLists> lists_;
  bool ready_ = false;
};

}  // namespace bench
