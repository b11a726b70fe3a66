// Writes the seed corpora of the fuzz targets with the test writers: small, valid files of every kind
// the readers know, plus a few near-misses, so the fuzzer starts from inputs that get deep into the
// readers. Run: fuzz_corpus_generator tests/fuzz (writes corpus/<target>/ there).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mod_folder_input.h"
#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"

namespace {

using namespace writers;
namespace fs = std::filesystem;

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A chunk-format hierarchy: root, child with a child of its own and a sibling, one chunk model with
// two vertex chunks shared by three nodes, labels on nodes and a model, and every metadata chunk kind.
Bytes ChunkModelFile() {
  ModelFileWriter w(ModelFormat::Chunk);
  const Ref list = w.AddBlob(VertexChunkList({{.type = 41, .positions = {{0, 1, 2}, {3, 4, 5}}},
                                              {.type = 42, .positions = {{6, 7, 8}}}}));
  const Ref polygons = w.AddBlob(PolygonList(3));
  const Ref model = w.AddChunkModel({.vertexChunks = list, .polygonChunks = polygons});
  const Ref root = w.AddNode({.model = model});
  const Ref child = w.AddNode({.model = model});
  const Ref sibling = w.AddNode();
  const Ref grandchild = w.AddNode({.model = model});
  w.Node(root).child = child;
  w.Node(child).sibling = sibling;
  w.Node(child).child = grandchild;
  w.AddLabel(root, "body");
  w.AddLabel(child, "chest");
  w.AddLabel(model, "chest_model");
  w.AddStringChunk("DESC", "seed");
  w.AddStringChunk("AUTH", "a");
  w.AddStringChunk("TOOL", "t");
  w.AddStringListChunk("ANIM", {"walk.zoanim", "run.zoanim"});
  w.AddStringListChunk("MORF", {"m"});
  w.AddRawChunk("XTRA", Bytes{1, 2, 3, 4});
  return w.Build();
}

// A basic-format hierarchy: two nodes sharing one model whose meshset array is shared too.
Bytes BasicModelFile() {
  ModelFileWriter w(ModelFormat::Basic);
  const Ref data = w.AddBlob(Bytes(16, 0));
  const Ref meshsets = w.AddMeshsets({{.pointers = {data, Ref::Null(), data, Ref::Null(), Ref::Null()}}, {}});
  const Ref model = w.AddBasicModel({.pointer0 = data, .meshsets = meshsets});
  const Ref other = w.AddBasicModel({.meshsets = meshsets});
  const Ref root = w.AddNode({.model = model});
  const Ref child = w.AddNode({.model = other});
  w.Node(root).child = child;
  w.AddLabel(root, "head");
  w.AddLabel(model, "head_model");
  return w.Build();
}

// Header and end marker only: loads a lone node and contributes no label.
Bytes BareModelFile() {
  ModelFileWriter w(ModelFormat::Chunk);
  w.AddNode();
  return w.Build();
}

// Vertex and normal channels (flags 0x0033, four channels) with keys pointing at key data.
Bytes PointerChannelMotion(std::string name) {
  MotionFileWriter w;
  const Ref vertices = w.AddBlob(Bytes(24, 0));
  const Ref normals = w.AddBlob(Bytes(24, 0));
  const Ref other = w.AddBlob(Bytes(16, 0));
  const Ref vertexKeys = w.AddPointerKeys({{.hostData = 0, .data = vertices}, {.hostData = 5, .data = vertices}});
  const Ref normalKeys = w.AddPointerKeys({{.hostData = 0, .data = normals}});
  const Ref otherKeys = w.AddPointerKeys({{.hostData = 0, .data = other}});
  const Ref otherKeys2 = w.AddPointerKeys({{.hostData = 0, .data = other}});
  w.Motion().channelTable = w.AddChannelTable({
      {{.keys = otherKeys, .keyCount = 1}, {.keys = otherKeys2, .keyCount = 1},
       {.keys = vertexKeys, .keyCount = 2}, {.keys = normalKeys, .keyCount = 1}},
  });
  w.Motion().channelFlags = 0x0033;
  w.Motion().channelLayout = 4;
  w.Header().name = std::move(name);
  return w.Build();
}

// One vertex channel over two node entries (flags 0x0010, one channel).
Bytes VertexOnlyMotion() {
  MotionFileWriter w;
  const Ref data = w.AddBlob(Bytes(12, 0));
  const Ref keysA = w.AddPointerKeys({{.hostData = 0, .data = data}});
  const Ref keysB = w.AddPointerKeys({{.hostData = 1, .data = Ref::Null()}});
  w.Motion().channelTable = w.AddChannelTable({{{.keys = keysA, .keyCount = 1}}, {{.keys = keysB, .keyCount = 1}}});
  w.Motion().channelFlags = 0x0010;
  w.Motion().channelLayout = 1;
  w.Header().name = "bend";
  return w.Build();
}

Bytes NoTableMotion() {
  MotionFileWriter w;
  w.Header().name = "still";
  w.Header().nodeCount = 3;
  return w.Build();
}

// The indices the hooks look up (jiggle parents, lean roots, attachment nodes) all name a node whose
// child and grandchild carry vertex lists, so the frames after start-up deform and draw something.
std::string NodeIndex() {
  IniWriter ini;
  for (const char* index : {"0", "2", "21", "67", "86", "397", "414", "419", "420"}) ini.Entry(index, "body");
  return ini.Entry("14", "chest").Entry("79", "chest").Entry("92", "head").Entry("3", "chest_model").Entry("07", "missing").Text();
}

std::string AnimationList() {
  return IniWriter()
      .Section("0").Entry("Animation", "m0").Entry("Model", "0").Entry("Property", "6").Entry("NextAnimation", "70000")
      .Entry("TransitionSpeed", "0.25").Entry("AnimationSpeed", "1e1")
      .Section("1").Entry("Animation", "m1").Entry("Model", "2")
      .Section("146").Entry("Model", "99")
      .Text();
}

fuzz::ModFolderInput CompleteFolder() {
  fuzz::ModFolderInput input;
  input.parts[fuzz::kConfig] = Text(IniWriter().Entry("Outfit", "Normal").Entry("Model", "Pelor").Entry("EnableChestJiggle", "true").Text());
  input.parts[fuzz::kNodeIndex] = Text(NodeIndex());
  input.parts[fuzz::kCharacterList] = Text(AnimationList());
  input.parts[fuzz::kMetalList] = Text(IniWriter().Section("0").Entry("Animation", "m0").Text());
  input.parts[fuzz::kBaseModelA] = ChunkModelFile();
  input.parts[fuzz::kBaseModelB] = BareModelFile();
  input.parts[fuzz::kMotionA] = PointerChannelMotion("walk");
  input.parts[fuzz::kMotionB] = VertexOnlyMotion();
  input.parts[fuzz::kMetalMotion] = NoTableMotion();
  return input;
}

struct Seed {
  std::string name;
  Bytes bytes;
};

// Files larger than the first read of a whole-file read, so the fuzzer starts past it too: a chunk
// model whose one vertex list holds 1,500 vertices (36 KiB), a motion with a 40 KiB blob.
Bytes LargeModelFile() {
  ModelFileWriter w(ModelFormat::Chunk);
  VertexChunk chunk{.type = 41};
  for (int i = 0; i < 1500; ++i) chunk.positions.push_back({static_cast<float>(i), 1, 2});
  const Ref list = w.AddBlob(VertexChunkList({chunk}));
  const Ref model = w.AddChunkModel({.vertexChunks = list, .polygonChunks = w.AddBlob(PolygonList(3))});
  const Ref root = w.AddNode({.model = model});
  w.AddLabel(root, "body");
  return w.Build();
}

Bytes LargeMotion() {
  MotionFileWriter w;
  const Ref data = w.AddBlob(Bytes(40 * 1024, 0x11));
  const Ref keys = w.AddPointerKeys({{.hostData = 0, .data = data}});
  w.Motion().channelTable = w.AddChannelTable({{{.keys = keys, .keyCount = 1}}});
  w.Motion().channelFlags = 0x0010;
  w.Motion().channelLayout = 1;
  w.Header().name = "large";
  return w.Build();
}

// Near-misses that each end in one of the model reader's failure paths.
std::vector<Seed> FailingModelSeeds() {
  std::vector<Seed> seeds;
  Bytes shortHeader = ChunkModelFile();
  shortHeader.resize(12);
  seeds.push_back({"fail_short_header.kelmdl", shortHeader});
  {
    ModelFileWriter w(ModelFormat::Chunk);
    w.Header().magic = "XELMDL";  // the head differs, the tail and version are right
    w.AddNode();
    seeds.push_back({"fail_magic_head.kelmdl", w.Build()});
  }
  {
    ModelFileWriter w(ModelFormat::Chunk);
    w.AddNode();
    w.Header().metadataOffset = 0x7FFFFFF0;
    seeds.push_back({"fail_metadata_beyond_file.kelmdl", w.Build()});
  }
  {
    ModelFileWriter w(ModelFormat::Chunk);
    w.AddNode();
    w.Header().rootOffset = 18;  // inside the block, not 4-byte aligned
    seeds.push_back({"fail_root_unaligned.kelmdl", w.Build()});
  }
  {
    // Two vertices of six words need 13 words with the count; the chunk says 12.
    ModelFileWriter w(ModelFormat::Chunk);
    const Ref list = w.AddBlob(VertexChunkList({{.type = 41, .positions = {{0, 1, 2}, {3, 4, 5}}, .sizeOverride = 12}}));
    w.AddNode({.model = w.AddChunkModel({.vertexChunks = list})});
    seeds.push_back({"fail_vertex_chunk_short.kelmdl", w.Build()});
  }
  {
    ModelFileWriter w(ModelFormat::Chunk);
    const Ref root = w.AddNode();
    const Ref child = w.AddNode();
    w.Node(root).child = child;
    w.Node(child).sibling = root;
    seeds.push_back({"fail_cycle.kelmdl", w.Build()});
  }
  {
    // A label chunk of one pair and half of the next: no end pair.
    ModelFileWriter w(ModelFormat::Chunk);
    w.AddNode();
    w.AddRawChunk("LABL", Bytes{16, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    seeds.push_back({"fail_label_half_pair.kelmdl", w.Build()});
  }
  return seeds;
}

std::vector<Seed> FailingMotionSeeds() {
  std::vector<Seed> seeds;
  {
    MotionFileWriter w;
    w.Header().magic = "ZOANIX";  // the tail differs
    w.Header().name = "x";
    seeds.push_back({"fail_magic_tail.zoanim", w.Build()});
  }
  Bytes header = VertexOnlyMotion();
  header.resize(16);
  seeds.push_back({"fail_inside_header.zoanim", header});
  {
    MotionFileWriter w;
    w.Header().motionOffset = 0x7FFFFFF0;
    w.Header().name = "far";
    seeds.push_back({"fail_motion_outside.zoanim", w.Build()});
  }
  {
    MotionFileWriter w;
    w.Header().nameOffset = 0x7FFFFFF0;
    w.Header().name = "far";
    seeds.push_back({"fail_name_outside.zoanim", w.Build()});
  }
  return seeds;
}

// 40 KiB of sections and keys, more than a first read takes.
std::string LargeIni() {
  IniWriter ini;
  for (int i = 0; i < 147; ++i) {
    ini.Section(std::to_string(i)).Entry("Animation", "motion_" + std::to_string(i)).Entry("Model", "0");
    ini.Entry("TransitionSpeed", "0.25").Entry("AnimationSpeed", "1").Entry("Comment", std::string(180, 'c'));
  }
  return ini.Text();
}

std::vector<Seed> IniSeeds() {
  return {
      {"config.ini", Text("Outfit=Trial\nModel=Dravik\nEnableChestJiggle=TRUE\n[Other]\nOutfit=Halloween\n")},
      {"node_index.ini", Text(NodeIndex() + " 5=x\n+7=y\n12abc=z\n-3=w\n")},
      {"animation_list.ini", Text(AnimationList())},
      {"escapes.ini", Text("[a\\]b]\r\nKey=val\\;ue;comment\nA\\=B=c\nPath=C:\\\\dir\nLF=a\\nb\\\n[Sec;tion]\n[]\nlast\\")},
      {"long_line.ini", Text("K=" + std::string(1500, 'v') + "\n[S]\nX=1\n")},
      {"numbers.ini", Text("[0]\nModel=2147483648\nProperty=-\nTransitionSpeed=1e40\nAnimationSpeed=nan\nNextAnimation=9223372036854775808\n")},
      {"large.ini", Text(LargeIni())},
      {"no_line_end.ini", Text("[0]\nAnimation=walk")},
  };
}

std::vector<Seed> ModelSeeds() {
  Bytes misaligned = ChunkModelFile();
  misaligned[7] = 2;  // wrong version: not loaded
  std::vector<Seed> seeds = {{"chunk.kelmdl", ChunkModelFile()},
                             {"basic.kelmdl", BasicModelFile()},
                             {"bare.kelmdl", BareModelFile()},
                             {"wrong_version.kelmdl", misaligned},
                             {"large.kelmdl", LargeModelFile()}};
  for (Seed& seed : FailingModelSeeds()) seeds.push_back(std::move(seed));
  return seeds;
}

std::vector<Seed> MotionSeeds() {
  std::vector<Seed> seeds = {{"pointer_channels.zoanim", PointerChannelMotion("walk")},
                             {"vertex_only.zoanim", VertexOnlyMotion()},
                             {"no_table.zoanim", NoTableMotion()},
                             {"large.zoanim", LargeMotion()}};
  for (Seed& seed : FailingMotionSeeds()) seeds.push_back(std::move(seed));
  return seeds;
}

std::vector<Seed> StartupSeeds() {
  std::vector<Seed> seeds;
  seeds.push_back({"complete.bin", fuzz::EncodeModFolder(CompleteFolder())});

  fuzz::ModFolderInput outfit = CompleteFolder();
  outfit.options = fuzz::kOldLoader;
  outfit.parts[fuzz::kConfig] = Text(IniWriter().Entry("Outfit", "Trial").Entry("Model", "Dravik").Text());
  outfit.parts[fuzz::kBaseModelA] = BasicModelFile();
  outfit.parts[fuzz::kOutfitModel] = ChunkModelFile();
  seeds.push_back({"outfit_old_loader.bin", fuzz::EncodeModFolder(outfit)});

  fuzz::ModFolderInput malformed = CompleteFolder();
  malformed.parts[fuzz::kCharacterList] = Text(IniWriter().Section("0").Entry("Animation", "m0").Section("1").Entry("Model", "x").Text());
  seeds.push_back({"malformed_list.bin", fuzz::EncodeModFolder(malformed)});

  fuzz::ModFolderInput badIndex = CompleteFolder();
  badIndex.parts[fuzz::kNodeIndex] = Text("abc=body\n");
  seeds.push_back({"malformed_node_index.bin", fuzz::EncodeModFolder(badIndex)});

  fuzz::ModFolderInput empty;
  empty.parts[fuzz::kConfig] = Text("Outfit=Normal\n");
  empty.parts[fuzz::kNodeIndex] = Text(NodeIndex());
  seeds.push_back({"no_base_models.bin", fuzz::EncodeModFolder(empty)});

  fuzz::ModFolderInput metal = CompleteFolder();
  metal.options = fuzz::kMetalFrames;
  seeds.push_back({"metal_frames.bin", fuzz::EncodeModFolder(metal)});

  fuzz::ModFolderInput folder = CompleteFolder();
  folder.options = fuzz::kModelFolder;
  seeds.push_back({"model_named_folder.bin", fuzz::EncodeModFolder(folder)});

  // Files past the first read block, and readers that refuse their file while start-up goes on.
  fuzz::ModFolderInput large = CompleteFolder();
  large.parts[fuzz::kBaseModelB] = LargeModelFile();
  large.parts[fuzz::kMotionB] = LargeMotion();
  large.parts[fuzz::kCharacterList] = Text(LargeIni());
  seeds.push_back({"large_files.bin", fuzz::EncodeModFolder(large)});

  fuzz::ModFolderInput refused = CompleteFolder();
  refused.parts[fuzz::kBaseModelB] = FailingModelSeeds()[4].bytes;
  refused.parts[fuzz::kMotionA] = FailingMotionSeeds()[0].bytes;
  seeds.push_back({"failing_readers.bin", fuzz::EncodeModFolder(refused)});
  return seeds;
}

bool WriteAll(const fs::path& folder, const std::vector<Seed>& seeds) {
  fs::create_directories(folder);
  for (const Seed& seed : seeds) {
    try {
      WriteFileBytes(folder / seed.name, seed.bytes);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FUZZ_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path corpus = fs::path(argv[1]) / "corpus";
  const bool ok = WriteAll(corpus / "ini", IniSeeds()) && WriteAll(corpus / "model_file", ModelSeeds()) &&
                  WriteAll(corpus / "motion_file", MotionSeeds()) && WriteAll(corpus / "startup", StartupSeeds());
  return ok ? 0 : 1;
}
