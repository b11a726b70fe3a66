// A complete synthetic mod folder: every node index the hooks use, jiggle parts with the child and
// grandchild the jiggle set-up walks, all outfit folders, the four motion folders with all 147
// animations, config.ini and placeholder texture archives. Mod authors get a working reference and
// the benchmarks get a mod of realistic size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class SampleSize : std::uint8_t { Small, Full };

struct SampleSettings {
  SampleSize size = SampleSize::Small;
  // Written into config.ini as they are.
  std::string outfit = "Normal";
  std::string model = "Pelor";
  bool chestJiggle = true;
  // config.ini also tunes the jiggle to the sample's parts (SampleJiggleTuning): boxes around the chest
  // domes, and chains along the tails, which hang along -z where the built-in chains expect -x.
  bool tunedJiggle = false;
};

// The tuning sections the tuned sample's config.ini holds, as config.ini text.
std::string SampleJiggleTuning();

struct SampleSummary {
  int modelFiles = 0;
  int motionFiles = 0;
  int iniFiles = 0;
  int textureArchives = 0;
  std::uintmax_t bytes = 0;
  std::vector<std::string> folders;  // relative, with forward slashes
};

// One node of the synthetic characters that pelormdl.ini names.
struct SampleNodeIndex {
  std::int32_t index;
  std::string label;
};

// Writes the mod below `folder` (created when missing; files already there are replaced). Throws
// std::runtime_error when a file cannot be written.
SampleSummary GenerateSampleMod(const std::filesystem::path& folder, const SampleSettings& settings);

// The index=label lines of the sample's pelormdl.ini, in file order.
std::vector<SampleNodeIndex> SampleNodeIndices();
