// The module's two animation tables, filled once at start-up from a motion folder's
// "Animation List.ini" and the motion files it names. The host reads them through a patch written
// in assembly, hence the fixed symbol names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "assets/motion_file.h"
#include "assets/scene_records.h"

extern "C" AnimationTable CharacterAnimationTable asm("CharacterAnimationTable");
extern "C" AnimationTable MetalAnimationTable asm("MetalAnimationTable");

// Fills all 147 entries from folder + "Animation List.ini" (folder ends with a separator). A malformed
// number raises StartupError naming the file, the section, the key and the value; the entries before
// it are complete by then.
void LoadAnimationList(AnimationTable& table, const std::string& folder);

// Every motion file LoadAnimationList has read, in load order, with its path; kept for the rest of
// the process because actions and the host point into them.
struct LoadedMotionFile {
  std::string path;
  std::unique_ptr<MotionFile> file;
};
const std::vector<LoadedMotionFile>& LoadedMotionFiles();

// Tests only: zeroes both tables and drops the kept motion readers and actions.
void ResetAnimationStateForTests();
