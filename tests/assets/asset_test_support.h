// Small helpers shared by the asset tests: write built bytes into a scratch folder and read them back
// with the module's readers, and find where a reader's file image landed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "assets/model_file.h"
#include "assets/motion_file.h"
#include "writers/bytes.h"
#include "writers/temp_folder.h"

namespace assets_test {

inline std::unique_ptr<ModelFile> LoadModel(const writers::TempFolder& folder, const writers::Bytes& bytes,
                                            const std::string& name = "model.kelmdl") {
  return std::make_unique<ModelFile>(folder.Write(name, bytes));
}

inline std::unique_ptr<MotionFile> LoadMotion(const writers::TempFolder& folder, const writers::Bytes& bytes,
                                              const std::string& name = "motion.zoanim") {
  return std::make_unique<MotionFile>(folder.Write(name, bytes));
}

// The address a file offset landed at, from a loaded pointer whose own file offset is known.
inline std::uintptr_t AddressOf(const void* known, std::uint32_t knownOffset, std::uint32_t offset) {
  return reinterpret_cast<std::uintptr_t>(known) - knownOffset + offset;
}

template <class T>
std::uint32_t Word(const T* record, std::size_t byteOffset) {
  std::uint32_t v;
  std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(record) + byteOffset, 4);
  return v;
}

inline std::uint32_t Bits(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// A reader with nothing loaded, whatever the reason.
inline void ExpectEmpty(const ModelFile& file) {
  EXPECT_EQ(file.formatKind(), 0u);
  EXPECT_EQ(file.root(), nullptr);
  EXPECT_TRUE(file.addressesByLabel().empty());
  EXPECT_TRUE(file.labelsByAddress().empty());
  EXPECT_TRUE(file.extraChunks().empty());
  EXPECT_TRUE(file.animationFiles().empty());
  EXPECT_TRUE(file.morphFiles().empty());
  EXPECT_TRUE(file.author().empty() && file.tool().empty() && file.description().empty());
  EXPECT_EQ(file.ownedBlockCount(), 0u);
  EXPECT_EQ(file.nodeCount(), 0u);
  EXPECT_FALSE(file.failure().empty());
}

inline void ExpectEmpty(const MotionFile& file) {
  EXPECT_EQ(file.motion(), nullptr);
  EXPECT_EQ(file.nodeCount(), 0);
  EXPECT_TRUE(file.name().empty());
  EXPECT_EQ(file.ownedBlockCount(), 0u);
  EXPECT_FALSE(file.failure().empty());
}

}  // namespace assets_test
