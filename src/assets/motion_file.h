// Reader of one motion file (.zoanim): loads the motion with its channel table and keys into memory
// it owns and turns the offsets the host follows into pointers. Every offset and length is checked
// against the bytes read; a file that fails a check loads nothing and says why in failure().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/file_image.h"
#include "assets/scene_records.h"

class MotionFile {
 public:
  // Opens the path (host form) as raw bytes and loads it; a bad file gives an empty reader.
  explicit MotionFile(const std::string& hostPath);
  MotionFile(const MotionFile&) = delete;
  MotionFile& operator=(const MotionFile&) = delete;

  MotionData* motion() const { return motion_; }
  std::int32_t nodeCount() const { return nodeCount_; }
  // The motion's name as the file holds it (inside the image).
  std::string_view name() const { return name_; }
  std::size_t ownedBlockCount() const { return image_.empty() ? 0 : 1; }
  // Empty when the file loaded; otherwise a short reason for mod-author tools.
  const std::string& failure() const { return failure_; }

 private:
  friend class MotionFileLoader;

  MotionData* motion_ = nullptr;
  std::int32_t nodeCount_ = 0;
  std::string_view name_;
  // The whole file, read once; the data block (file bytes 20 to the name offset) is fixed up in place.
  FileBytes image_;
  std::string failure_;
};

// Frees the scratch memory readers share from file to file: start-up keeps none of it once the
// motion files are read.
void ReleaseMotionReaderScratch();

// The channel that carries pointers in its keys, by the motion's channel flags; -1 when there is none.
int VertexChannelIndex(std::uint16_t channelFlags);
int NormalChannelIndex(std::uint16_t channelFlags);
