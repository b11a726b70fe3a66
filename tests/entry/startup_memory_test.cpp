// What start-up leaves on the heap: a start-up that stopped gives back everything it allocated, and
// a completed one keeps only the loaded state the hooks read (readers, images, actions, the node
// index map), which ReleaseAssetState gives back in turn. Measured as bytes of live blocks, after
// one start-up has run so the C library's own first-use allocations are behind it. The C library's
// own figures count blocks its per-thread cache holds as in use, so this program counts the blocks
// itself (under AddressSanitizer, whose allocator replaces malloc, the sanitizer counts them).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cerrno>
#include <cstdlib>

#include <string>
#include <vector>

#include "assets/asset_state.h"
#include "entry/init.h"
#include "entry/module_state.h"
#include "host_patches.h"
#include "simhost/sim_host.h"
#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"
#include "writers/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#define KEL_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_MEMORY_ASAN 1
#endif
#endif
#ifdef KEL_MEMORY_ASAN
// From the sanitizer runtime; declared here because g++ ships the runtime without its headers.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
// Every heap block of this program passes through these: they count the usable bytes of live blocks
// and hand the work to the C library's own entry points.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}
namespace {
std::size_t liveBytes = 0;
void* Counted(void* block) {
  if (block) liveBytes += malloc_usable_size(block);
  return block;
}
}  // namespace
extern "C" {
void* malloc(std::size_t size) noexcept { return Counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) noexcept { return Counted(__libc_calloc(count, size)); }
void* realloc(void* block, std::size_t size) noexcept {
  const std::size_t before = block ? malloc_usable_size(block) : 0;
  void* moved = __libc_realloc(block, size);
  if (moved || size == 0) {
    liveBytes -= before;
    Counted(moved);
  }
  return moved;
}
void free(void* block) noexcept {
  if (block) liveBytes -= malloc_usable_size(block);
  __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
}  // extern "C"
#endif

namespace {

using namespace writers;

std::size_t HeapInUse() {
#ifdef KEL_MEMORY_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return liveBytes;
#endif
}

Bytes Model(const char* label, int vertices) {
  ModelFileWriter w(ModelFormat::Chunk);
  VertexChunk chunk{.type = 41};
  for (int i = 0; i < vertices; ++i) chunk.positions.push_back({static_cast<float>(i), 0, 0});
  const Ref model = w.AddChunkModel({.vertexChunks = w.AddBlob(VertexChunkList({chunk})), .polygonChunks = w.AddBlob(PolygonList(2))});
  const Ref root = w.AddNode({.model = model});
  const Ref child = w.AddNode({.model = model});
  w.Node(root).child = child;
  w.AddLabel(root, label);
  w.AddLabel(child, std::string(label) + "_child");
  w.AddStringChunk("AUTH", "memory test");
  w.AddRawChunk("XTRA", Bytes{1, 2, 3, 4});
  return w.Build();
}

Bytes Motion(const char* name, int nodes) {
  MotionFileWriter w;
  std::vector<NodeEntry> entries(static_cast<std::size_t>(nodes), NodeEntry{ChannelSlot{}});
  w.Motion().channelTable = w.AddChannelTable(entries);
  w.Motion().channelLayout = 1;
  w.Header().name = name;
  return w.Build();
}

// A mod of every kind of file start-up reads, one motion file past the readers' first read block.
void WriteMod(const TempFolder& mod) {
  mod.WriteText("config.ini", "Outfit=Alternate\nModel=Pelor\nEnableChestJiggle=true\n");
  mod.Write("system/pelormdl/body.kelmdl", Model("body", 40));
  mod.Write("system/pelormdl/extra.kelmdl", Model("extra", 2000));
  mod.Write("system/pelormdl_alt/body.kelmdl", Model("body", 3));
  mod.WriteText("system/pelormdl/pelormdl.ini", "0=body\n1=body_child\n2=extra\n3=missing\n");
  IniWriter list;
  for (int i = 0; i < 40; ++i)
    list.Section(std::to_string(i)).Entry("Animation", i % 2 ? "walk" : "run").Entry("Model", std::to_string(i % 4));
  mod.WriteText("system/pelormtn/Animation List.ini", list.Text());
  mod.Write("system/pelormtn/walk.zoanim", Motion("walk", 5));
  mod.Write("system/pelormtn/run.zoanim", Motion("run", 5000));
  mod.WriteText("system/metalpelormtn/Animation List.ini", "[0]\nAnimation=metal\nModel=0\n");
  mod.Write("system/metalpelormtn/metal.zoanim", Motion("metal", 2));
}

class StartupMemory : public testing::Test {
 protected:
  void SetUp() override {
    WriteMod(mod_);
    Run(true);  // once, so the C library's first-use allocations are made before any measure
  }
  void TearDown() override { ResetModuleStateForTests(); }

  // Init on the mod with a fresh simulated host that keeps no call log; what the simulated host
  // recorded (lines, redirections) is freed afterwards, so the heap shows the module's part only.
  // Counts the debug lines, each checked to be a failure line, and the bytes still held after
  // Init (and after ReleaseAssetState, when asked) against the heap just before it.
  struct Result {
    std::size_t lines = 0;
    std::size_t loaded = 0;  // held when Init returned
    long long kept = 0;      // held at the end
  };
  Result Run(bool release) {
    EXPECT_TRUE(sim::Reset());
    ResetModuleStateForTests();
    sim::State().recordCalls = false;
    const sim::FakeLoaderServices* loader = sim::MakeLoader(6);
    const std::string path = mod_.ModFolder();
    sim::State().debugLines.reserve(4);
    sim::State().redirections.reserve(8);
    const std::size_t before = HeapInUse();
    Init(path.c_str(), reinterpret_cast<const LoaderServices*>(loader));
    Result result;
    result.loaded = HeapInUse() - before;
    result.lines = sim::State().debugLines.size();
    for (const std::string& line : sim::State().debugLines)
      EXPECT_EQ(line.rfind("The KEL Pelor mod stopped loading: ", 0), 0u) << line;
    sim::State().debugLines.clear();
    sim::State().redirections.clear();
    if (release) ReleaseAssetState();
    result.kept = static_cast<long long>(HeapInUse()) - static_cast<long long>(before);
    return result;
  }

  TempFolder mod_;
};

TEST_F(StartupMemory, CompletedStartUpKeepsOnlyTheLoadedState) {
  const Result r = Run(true);
  EXPECT_EQ(r.lines, 0u);
  EXPECT_EQ(entry_test::PatchMismatch(), "");
  EXPECT_GT(r.loaded, 5000u * 8) << "the loaded files were held";
  EXPECT_EQ(r.kept, 0) << "bytes start-up kept beyond the loaded state";
}

TEST_F(StartupMemory, StoppedStartUpGivesBackEverything) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"node index", "system/pelormdl/pelormdl.ini", "0=body\nx=extra\n"},
      {"character list, after its motions", "system/pelormtn/Animation List.ini", "[0]\nAnimation=run\n[1]\nModel=?\n"},
      {"metal list", "system/metalpelormtn/Animation List.ini", "[0]\nAnimation=metal\nAnimationSpeed=fast\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteMod(mod_);
    mod_.WriteText(c.file, c.text);
    const Result r = Run(false);
    EXPECT_EQ(r.lines, 1u);
    EXPECT_TRUE(entry_test::HostCodeUnchanged());
    EXPECT_EQ(r.kept, 0) << "bytes a stopped start-up kept";
  }
}

}  // namespace
