// The module's two animation tables, filled once at start-up from a motion folder's
// "Animation List.ini" and the motion files it names. The host reads them through a patch written
// in assembly, hence the fixed symbol names.
#pragma once

#include <deque>
#include <string>
#include <utility>

#include "assets/motion_file.h"
#include "assets/scene_records.h"

extern "C" AnimationTable CharacterAnimationTable asm("CharacterAnimationTable");
extern "C" AnimationTable MetalAnimationTable asm("MetalAnimationTable");

// Fills all 147 entries from folder + "Animation List.ini" (folder ends with a separator). A malformed
// number raises StartupError naming the file, the section, the key and the value; the entries before
// it are complete by then.
void LoadAnimationList(AnimationTable& table, const std::string& folder);

// Every motion file LoadAnimationList has read, in load order, with its path; kept for the rest of
// the process because actions and the host point into them (a deque leaves each where it was made).
struct LoadedMotionFile {
  explicit LoadedMotionFile(std::string hostPath) : path(std::move(hostPath)), file(path) {}
  std::string path;
  MotionFile file;
};
const std::deque<LoadedMotionFile>& LoadedMotionFiles();

// Zeroes both tables and frees the kept motion readers and actions, with the containers' memory (see
// ReleaseAssetState).
void ReleaseAnimationState();
inline void ResetAnimationStateForTests() { ReleaseAnimationState(); }
