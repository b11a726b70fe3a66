/*
 * Generates a sample mod folder: character and attachment models, motions, ini files and
 * placeholder texture archives. Constant tables describe the cast, the outfits and the motion
 * folders, and the Build functions turn them into file bytes through the writers.
 * GenerateSampleMod runs the job and sends each file through Output, which writes it and adds to
 * the summary. Base models come before motions because BuildBody reports the node count
 * BuildMotion needs. Node labels and motion names come from shared tables and helpers, so models
 * and ini files agree.
 */
#include "kelmod/sample_mod.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <system_error>

#include "selection/selection.h"
#include "writers/bytes.h"
#include "writers/ini_writer.h"
#include "writers/model_writer.h"
#include "writers/motion_writer.h"

namespace {

using writers::Bytes;
using writers::Ref;

constexpr int kAnimationCount = 147;
constexpr float kPi = 3.14159265f;

// index is the number under which pelormdl.ini lists the part, and role completes its label: part
// 23 of pelor is pelor_head. position is at scale 1; BuildBody multiplies it by the outfit's
// scale.
struct BodyPart {
  std::int32_t index;
  const char* role;
  float position[3];
};

// One character hierarchy. The chest parent's child and grandchild are the two chest jiggle parts;
// the main parent's child is the main jiggle part (a single type-41 chunk, as the fixed-stride
// deformation reads it).
struct BodyDesign {
  const char* name;
  std::int32_t rootIndex;
  std::vector<BodyPart> parts;
  // Like mainParent, this is compared with the index of each entry in parts, so it must name one
  // of them; another number builds no jiggle part and raises no error.
  std::int32_t chestParent;  // -1: none
  std::int32_t mainParent;   // -1: none
};

// The order counts: kMotionFolders refers to bodies by position, and small samples redraw only the
// first one for the outfits.
const std::vector<BodyDesign>& Bodies() {
  static const std::vector<BodyDesign> bodies = {
      {"pelor",
       0,
       {{1, "chest_anchor", {0, 9, 1}},
        {2, "torso", {0, 8, 0}},
        {3, "pelvis", {0, 5, 0}},
        {11, "hand_l", {-4, 6, 0}},
        {12, "hand_r", {4, 6, 0}},
        {15, "foot_l", {-1.5f, 0, 0}},
        {16, "foot_r", {1.5f, 0, 0}},
        {21, "tail_base", {0, 5, -1}},
        {23, "head", {0, 12, 0}}},
       2,
       21},
      {"dravik",
       65,
       {{66, "chest_anchor", {0, 9.5f, 1}},
        {67, "torso", {0, 8.5f, 0}},
        {68, "pelvis", {0, 5.5f, 0}},
        {74, "wrist_l", {-4, 6.5f, 0}},
        {75, "wrist_r", {4, 6.5f, 0}},
        {76, "hand_l", {-4.5f, 6, 0}},
        {77, "hand_r", {4.5f, 6, 0}},
        {86, "tail_base", {0, 5.5f, -1}},
        {88, "head", {0, 12.5f, 0}}},
       67,
       86},
      {"iva",
       395,
       {{396, "chest_anchor", {0, 8, 1}},
        {397, "torso", {0, 7, 0}},
        {398, "pelvis", {0, 4.5f, 0}},
        {349, "hand_r", {3.5f, 5, 0}},
        {414, "tail_base", {0, 4.5f, -1}}},
       397,
       414},
      {"metal", 418, {{419, "torso", {0, 8, 0}}, {420, "chest_base", {0, 9, 0.5f}}}, 420, -1},
  };
  return bodies;
}

struct AttachmentDesign {
  std::int32_t index;
  const char* label;
};
// The first four entries are those a full sample also redraws in each outfit folder, so their
// place at the front matters.
const std::vector<AttachmentDesign>& Attachments() {
  static const std::vector<AttachmentDesign> attachments = {
      {394, "pelor_visor"},    {26, "pelor_cap"},       {14, "pelor_glove_l"},   {13, "pelor_glove_r"},
      {79, "dravik_band_l"},   {78, "dravik_band_r"},   {92, "dravik_blade_a1"}, {93, "dravik_blade_a2"},
      {94, "dravik_blade_c1"}, {95, "dravik_blade_c2"}, {96, "dravik_blade_b1"}, {97, "dravik_blade_b2"},
      {98, "dravik_blade_d1"}, {99, "dravik_blade_d2"},
  };
  return attachments;
}

std::string IndexedLabel(const BodyDesign& body, const BodyPart& part) {
  return std::string(body.name) + "_" + part.role;
}
std::string RootLabel(const BodyDesign& body) { return std::string(body.name) + "_root"; }

struct ChunkPlan {
  std::uint8_t type;
  int vertices;
};

struct Geometry {
  int mainRings;         // 12 vertices a ring
  std::vector<ChunkPlan> chest;
  std::vector<ChunkPlan> chestInner;
  int boxDetail;         // vertices of each plain body part
  float scale;           // outfit variants differ in size
};

// Full gives the main strand 250 * 12 = 3000 vertices and the outer dome 2900; the small design
// has 360 and 208. The domes mix chunk types in both.
Geometry GeometryFor(SampleSize size, float scale) {
  if (size == SampleSize::Full) return {250, {{41, 1500}, {42, 800}, {44, 600}}, {{41, 1000}, {42, 400}}, 240, scale};
  return {30, {{41, 96}, {42, 64}, {44, 48}}, {{41, 80}, {44, 40}}, 8, scale};
}

// A hanging strand along -z whose radius narrows to the tip: a tail or a braid.
writers::VertexChunk Strand(int rings, float scale) {
  writers::VertexChunk chunk;
  chunk.type = 41;
  for (int r = 0; r < rings; ++r) {
    // The radius falls from 0.8 towards 0.2: at scale 1 the last of 30 rings has 0.8 - 0.6 * 29 /
    // 30 = 0.22 and lies at z = -2.9. SampleJiggleTuning relies on the spacing of 0.1.
    const float radius = scale * (0.8f - 0.6f * static_cast<float>(r) / static_cast<float>(rings));
    for (int s = 0; s < 12; ++s) {
      const float a = 2 * kPi * static_cast<float>(s) / 12.0f;
      chunk.positions.push_back({radius * std::cos(a), radius * std::sin(a), -scale * 0.1f * static_cast<float>(r)});
    }
  }
  return chunk;
}

// Points on a half sphere in front of the body, spread over chunks of the planned types.
std::vector<writers::VertexChunk> Dome(const std::vector<ChunkPlan>& plan, float radius) {
  // The total is needed first because at runs on across the chunks: together they form one spiral
  // from the front tip to the rim, not a dome each.
  int total = 0;
  for (const ChunkPlan& c : plan) total += c.vertices;
  std::vector<writers::VertexChunk> chunks;
  int at = 0;
  for (const ChunkPlan& c : plan) {
    writers::VertexChunk chunk;
    chunk.type = c.type;
    for (int i = 0; i < c.vertices; ++i, ++at) {
      // The added half keeps t strictly between 0 and 1. Equal steps of t are equal steps of z,
      // which spreads the points evenly over the surface. Of 208 points, the first chunk's 96
      // reach t = 0.46, so they cover the front down to z = 0.54 of the radius.
      const float t = (static_cast<float>(at) + 0.5f) / static_cast<float>(total);
      const float polar = std::acos(1.0f - t);  // front half only
      const float around = 2.39996323f * static_cast<float>(at);
      chunk.positions.push_back({radius * std::sin(polar) * std::cos(around), radius * std::sin(polar) * std::sin(around),
                                 radius * std::cos(polar)});
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

writers::VertexChunk Box(int detail, float size) {
  writers::VertexChunk chunk;
  chunk.type = 41;
  for (int i = 0; i < detail; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(detail);
    // The low three bits of i choose the signs of x, y and z, so a detail of 8 visits every corner
    // once. u sets repeated visits apart: i = 5 of 8 gives x = 0.875 * size, y = -size and z =
    // size + 0.625.
    const int corner = i % 8;
    chunk.positions.push_back({size * ((corner & 1) ? 1.f : -1.f) * (1 - u * 0.2f), size * ((corner & 2) ? 1.f : -1.f),
                               size * ((corner & 4) ? 1.f : -1.f) + u});
  }
  return chunk;
}

Ref AddChunkModel(writers::ModelFileWriter& w, const std::vector<writers::VertexChunk>& chunks, std::size_t polygons) {
  const Ref list = w.AddBlob(writers::VertexChunkList(chunks));
  const Ref poly = w.AddBlob(writers::PolygonList(polygons));
  return w.AddChunkModel({.vertexChunks = list, .polygonChunks = poly, .hostData = {0, 0, 0x3F800000u, 0}});
}

void AddFileMetadata(writers::ModelFileWriter& w, const std::string& description) {
  w.AddStringChunk("DESC", description);
  w.AddStringChunk("AUTH", "sample generator");
  w.AddStringChunk("TOOL", "kelmod generate-sample");
}

// Builds one character file; returns its bytes and the number of nodes of the hierarchy (the node
// count the character's motions carry).
Bytes BuildBody(const BodyDesign& body, const Geometry& g, const std::string& variant, int* nodeCount,
                const std::vector<std::string>& motionNames) {
  writers::ModelFileWriter w(writers::ModelFormat::Chunk);
  // Counted by hand next to each AddNode; a node left out here would leave the motions an entry
  // short. Pelor comes to 13: the root, nine parts, two chest nodes and the tail.
  int nodes = 0;
  const Ref root = w.AddNode({.model = AddChunkModel(w, {Box(g.boxDetail, 2.0f * g.scale)}, 24)});
  ++nodes;
  w.AddLabel(root, RootLabel(body));
  // Null marks the first part, which becomes the root's child; each later part is linked as the
  // sibling of the one before, so all parts lie one level below the root.
  Ref previous{};
  for (const BodyPart& part : body.parts) {
    writers::NodeSpec fields{.position = {part.position[0] * g.scale, part.position[1] * g.scale, part.position[2] * g.scale}};
    // Anchors and capture points are bare; the other parts carry a small model.
    const bool bare = std::string(part.role).find("anchor") != std::string::npos;
    if (!bare) fields.model = AddChunkModel(w, {Box(g.boxDetail, 0.6f * g.scale)}, 12);
    const Ref node = w.AddNode(fields);
    ++nodes;
    w.AddLabel(node, IndexedLabel(body, part));
    if (previous.IsNull()) w.Node(root).child = node;
    else w.Node(previous).sibling = node;
    previous = node;

    if (part.index == body.chestParent) {
      // Model, node, then link: each step needs the Ref an earlier one returned. SampleNodeIndices
      // does not list these two nodes, so pelormdl.ini has no number for them and they are reached
      // through their parent.
      const Ref chestModel = AddChunkModel(w, Dome(g.chest, 1.4f * g.scale), 96);
      const Ref chest = w.AddNode({.model = chestModel, .position = {0, 0.5f * g.scale, 0.8f * g.scale}});
      const Ref innerModel = AddChunkModel(w, Dome(g.chestInner, 1.0f * g.scale), 64);
      const Ref inner = w.AddNode({.model = innerModel, .position = {0, 0, 0.2f * g.scale}});
      nodes += 2;
      w.Node(node).child = chest;
      w.Node(chest).child = inner;
      w.AddLabel(chest, std::string(body.name) + "_chest");
      w.AddLabel(inner, std::string(body.name) + "_chest_inner");
    }
    // This branch and the one above both set node's child, so one part cannot be both chest and
    // main parent: the strand would replace the chest. Metal has -1 here and gets no strand.
    if (part.index == body.mainParent) {
      const Ref strandModel = AddChunkModel(w, {Strand(g.mainRings, g.scale)}, 128);
      const Ref strand = w.AddNode({.model = strandModel, .position = {0, 0, -0.5f * g.scale}});
      ++nodes;
      w.Node(node).child = strand;
      w.AddLabel(strand, std::string(body.name) + "_tail");
    }
  }
  AddFileMetadata(w, std::string("Sample character ") + body.name + (variant.empty() ? "" : " (" + variant + ")"));
  // Outfit variants pass an empty list and so carry no ANIM chunk; the base models name every
  // motion file of their character.
  if (!motionNames.empty()) w.AddStringListChunk("ANIM", motionNames);
  *nodeCount = nodes;
  return w.Build();
}

Bytes BuildAttachment(const AttachmentDesign& a, const Geometry& g) {
  writers::ModelFileWriter w(writers::ModelFormat::Chunk);
  const Ref node = w.AddNode({.model = AddChunkModel(w, {Box(g.boxDetail, 0.4f * g.scale)}, 12)});
  w.AddLabel(node, a.label);
  AddFileMetadata(w, std::string("Sample attachment ") + a.label);
  return w.Build();
}

// Keys of the channels that carry no pointers: host data, here a frame number and three values.
Bytes KeyBlob(int keys, int seed, bool angles) {
  // Each key is a frame number, rising by 4, and three values from a sine wave shifted by the
  // seed. Rotations are whole numbers within 4096 of zero, positions are floats within 0.25.
  Bytes out;
  for (int k = 0; k < keys; ++k) {
    writers::PutU32(out, static_cast<std::uint32_t>(k * 4));
    for (int c = 0; c < 3; ++c) {
      const float wave = std::sin(0.3f * static_cast<float>(k + seed * 7 + c));
      if (angles) writers::PutI32(out, static_cast<std::int32_t>(wave * 4096.0f));
      else writers::PutF32(out, wave * 0.25f);
    }
  }
  return out;
}

// A motion over `nodes` nodes: position and rotation channels for every node, and for every
// seventh motion a vertex channel on the root whose keys point at morph data.
Bytes BuildMotion(const std::string& name, int nodes, int keys, int seed) {
  writers::MotionFileWriter w;
  // The seed is the motion number, so motions 3, 10, 17 and so on carry morph data; a small
  // sample, numbered 0 to 11, has two of them.
  const bool morph = seed % 7 == 3;
  const int channels = morph ? 3 : 2;
  std::vector<writers::NodeEntry> entries;
  for (int n = 0; n < nodes; ++n) {
    writers::NodeEntry entry;
    // The root has the full key count, the other nodes between 1 and that count, so lists of
    // different lengths occur. With keys = 8, node 1 gets 2, node 7 gets 8 and node 8 gets 1. keys
    // must be above 0 for the modulo.
    const int nodeKeys = (n == 0) ? keys : 1 + (keys + n) % keys;
    entry.push_back({w.AddBlob(KeyBlob(nodeKeys, seed + n, false)), nodeKeys});
    entry.push_back({w.AddBlob(KeyBlob(nodeKeys, seed + n, true)), nodeKeys});
    if (morph) {
      if (n == 0) {
        std::vector<writers::PointerKeySpec> pointerKeys;
        for (int k = 0; k < 4; ++k) pointerKeys.push_back({static_cast<std::uint32_t>(k * 8), w.AddBlob(KeyBlob(4, k, false))});
        entry.push_back({w.AddPointerKeys(pointerKeys), 4});
      } else {
        // The other nodes get an empty third channel, because channelLayout states one channel
        // count for all entries.
        entry.push_back({Ref::Null(), 0});
      }
    }
    entries.push_back(std::move(entry));
  }
  w.Motion().channelTable = w.AddChannelTable(entries);
  // The bits set match the number of channels: two in 0x0003, three in 0x0013. Flags, layout and
  // entries have to change together.
  w.Motion().channelFlags = morph ? 0x0013 : 0x0003;
  w.Motion().channelLayout = static_cast<std::uint16_t>(channels);
  w.Header().name = name;
  return w.Build();
}

struct MotionFolderDesign {
  const char* folder;  // below system/
  const char* prefix;
  std::size_t body;    // index into Bodies()
};
const MotionFolderDesign kMotionFolders[] = {
    {"pelormtn", "pelor", 0}, {"ombrixmtn", "dravik", 1}, {"ivamtn", "iva", 2}, {"metalpelormtn", "metal", 3}};

// Number 7 of pelor gives pelor_motion_007. The file name, the motion's header, the ANIM list and
// Animation List.ini all take their text from here, which keeps them in step.
std::string MotionName(const MotionFolderDesign& m, int number) {
  char text[64];
  std::snprintf(text, sizeof text, "%s_motion_%03d", m.prefix, number);
  return text;
}

// Small samples share a dozen motions among the 147 animations; full ones have one each.
int MotionNumberOf(SampleSize size, int animation) { return size == SampleSize::Full ? animation : animation % 12; }

std::string HostToNative(const char* hostRelative) {
  std::string s = hostRelative;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Every generated file is written through this class, so the byte total covers them all. It holds
// a reference to the summary, which must outlive it.
class Output {
 public:
  Output(std::filesystem::path root, SampleSummary& summary) : root_(std::move(root)), summary_(summary) {}
  void File(const std::string& relative, const Bytes& bytes) {
    writers::WriteFileBytes(root_ / relative, bytes);
    summary_.bytes += bytes.size();
    const std::string folder = relative.substr(0, relative.rfind('/'));
    if (folders_.insert(folder).second) summary_.folders.push_back(folder);
  }
  void Text(const std::string& relative, const std::string& text) { File(relative, Bytes(text.begin(), text.end())); }

 private:
  std::filesystem::path root_;
  SampleSummary& summary_;
  std::set<std::string> folders_;
};

std::string PelormdlIni() {
  writers::IniWriter ini;
  ini.Line("; Node index = label of a model file. The module's hooks find the character's parts by these numbers.");
  // The labels come from the same helpers and table the model builders use, so each one written
  // here exists in a model of the base folders.
  for (const SampleNodeIndex& entry : SampleNodeIndices()) ini.Entry(std::to_string(entry.index), entry.label);
  return ini.Text();
}

std::string AnimationListIni(const MotionFolderDesign& m, SampleSize size) {
  const BodyDesign& body = Bodies()[m.body];
  writers::IniWriter ini;
  ini.Line("; One section per animation number, 0 to 146.");
  for (int i = 0; i < kAnimationCount; ++i) {
    char speed[32];
    ini.Section(std::to_string(i));
    // In a small sample several animations name the same motion: 1, 13 and 25 all give number 1.
    ini.Entry("Animation", MotionName(m, MotionNumberOf(size, i)));
    ini.Entry("Model", std::to_string(body.rootIndex));
    ini.Entry("Property", std::to_string(i % 7));
    // The first 20 animations name themselves as the next one; all later ones lead to animation 0.
    ini.Entry("NextAnimation", std::to_string(i < 20 ? i : 0));
    ini.Entry("TransitionSpeed", "0.25");
    std::snprintf(speed, sizeof speed, "%.2f", 0.5 + 0.25 * (i % 5));
    ini.Entry("AnimationSpeed", speed);
  }
  return ini.Text();
}

std::string ConfigIni(const SampleSettings& s) {
  writers::IniWriter ini;
  ini.Line("; Sample mod settings: keys at the start of a line, before any [section], no spaces around '='.");
  ini.Entry("Outfit", s.outfit);
  ini.Entry("Model", s.model);
  ini.Entry("EnableChestJiggle", s.chestJiggle ? "true" : "false");
  // The tuning opens sections of its own, so it has to follow the three plain keys, which must
  // stand before any section.
  return ini.Text() + (s.tunedJiggle ? SampleJiggleTuning() : "");
}

// What each outfit folder replaces: the variant redraws the characters at another size. Full samples
// replace every character and the attachments; small ones only Pelor.
struct OutfitDesign {
  const char* folder;
  float scale;
};
const OutfitDesign kOutfits[] = {{"pelormdl_alt", 1.05f}, {"pelormdl_vry", 0.95f}, {"pelormdl_h", 1.1f},
                                 {"pelormdl_x", 1.0f},    {"pelormdl_trial", 0.9f}, {"pelormdl_ml", 1.15f},
                                 {"pelormdl_iv", 0.85f}};

}  // namespace

// The numbers are tied to the shapes at scale 1: the spacing in Strand and the dome radii in
// BuildBody. A change there calls for a change here.
std::string SampleJiggleTuning() {
  writers::IniWriter ini;
  ini.Line("");
  ini.Line("; Jiggle tuning for the sample's parts. The chest domes face +z (radius 1.4, the inner one 1.0),");
  ini.Line("; so the boxes sit around their fronts; the tails hang from the origin along -z, 0.1 a ring.");
  ini.Section("ChestJiggle");
  ini.Entry("Decay", "0.05");
  ini.Entry("PhaseStep", "1000");
  ini.Entry("MaxAmplitude", "0.7");
  // The outer dome's tip lies near z = 1.4, inside this box; the next two boxes reach further out
  // and down towards the rim.
  ini.Entry("TipBox", "(-0.25, -0.25, 1.2) (0.25, 0.25, 1.5)");
  ini.Entry("MiddleBox", "(-0.7, -0.7, 0.8) (0.7, 0.7, 1.5)");
  ini.Entry("OuterBox", "(-1.5, -1.5, 0.1) (1.5, 1.5, 1.5)");
  ini.Section("InnerChestJiggle");
  ini.Entry("Decay", "0.06");
  ini.Entry("PhaseStep", "1100");
  ini.Entry("Box", "(-1.1, -1.1, 0.05) (1.1, 1.1, 1.1)");
  ini.Line("; Pelor and Iva: the chains run along -x, so only the tail's -x side rides them; closer joints");
  ini.Line("; spread it over all four segments.");
  ini.Section("MainJiggle");
  ini.Entry("Decay", "0.02");
  ini.Entry("BendStrength", "0.8");
  ini.Entry("CentreBelowX", "-0.05");
  ini.Entry("CentreJoints", "0.2, 0.4, 0.6");
  ini.Line("; Dravik: the side chain runs along the tail itself (|z|), from its fifth ring on.");
  ini.Section("MainJiggleDravik");
  ini.Entry("Decay", "0.02");
  ini.Entry("SideBeyondZ", "0.4");
  // At 0.1 a ring these are rings 8, 14 and 20, counted from 0, all within the 30 rings of the
  // small strand.
  ini.Entry("SideJoints", "0.8, 1.4, 2");
  return ini.Text();
}

std::vector<SampleNodeIndex> SampleNodeIndices() {
  std::vector<SampleNodeIndex> out;
  for (const BodyDesign& body : Bodies()) {
    out.push_back({body.rootIndex, RootLabel(body)});
    for (const BodyPart& part : body.parts) out.push_back({part.index, IndexedLabel(body, part)});
  }
  for (const AttachmentDesign& a : Attachments()) out.push_back({a.index, a.label});
  return out;
}

SampleSummary GenerateSampleMod(const std::filesystem::path& folder, const SampleSettings& settings) {
  SampleSummary summary;
  Output out(folder, summary);
  const SampleSize size = settings.size;
  const int keys = size == SampleSize::Full ? 60 : 8;

  // Filled by BuildBody and read by the motion loop, so the base folders have to be built first.
  // The second base folder stores the same counts again, as the hierarchy does not depend on
  // scale.
  std::vector<int> nodeCounts(Bodies().size(), 0);
  std::vector<std::vector<std::string>> motionNames(Bodies().size());
  for (const MotionFolderDesign& m : kMotionFolders) {
    // The set drops repeats: a small sample lists 12 names for each body, a full one 147.
    std::set<int> numbers;
    for (int i = 0; i < kAnimationCount; ++i) numbers.insert(MotionNumberOf(size, i));
    for (int n : numbers) motionNames[m.body].push_back(MotionName(m, n) + ".zoanim");
  }

  // Both base folders hold the whole cast; outfits 2 to 6 read the second one.
  for (const char* base : {"pelormdl", "pelormdl_ol"}) {
    const std::string dir = std::string("system/") + base + "/";
    const Geometry g = GeometryFor(size, std::string(base) == "pelormdl" ? 1.0f : 1.02f);
    for (std::size_t b = 0; b < Bodies().size(); ++b) {
      out.File(dir + Bodies()[b].name + "_body.kelmdl",
               BuildBody(Bodies()[b], g, std::string(base) == "pelormdl" ? "" : "outfit base", &nodeCounts[b], motionNames[b]));
      ++summary.modelFiles;
    }
    for (const AttachmentDesign& a : Attachments()) {
      out.File(dir + a.label + ".kelmdl", BuildAttachment(a, g));
      ++summary.modelFiles;
    }
    out.Text(dir + "pelormdl.ini", PelormdlIni());
    ++summary.iniFiles;
  }

  for (const OutfitDesign& outfit : kOutfits) {
    const std::string dir = std::string("system/") + outfit.folder + "/";
    const Geometry g = GeometryFor(size, outfit.scale);
    const std::size_t bodies = size == SampleSize::Full ? Bodies().size() : 1;
    // BuildBody needs a place for the count, but the motions already have theirs from the base
    // models, whose hierarchy is the same.
    int ignored = 0;
    for (std::size_t b = 0; b < bodies; ++b) {
      out.File(dir + Bodies()[b].name + "_" + outfit.folder + ".kelmdl",
               BuildBody(Bodies()[b], g, outfit.folder, &ignored, {}));
      ++summary.modelFiles;
    }
    if (size == SampleSize::Full) {
      for (std::size_t a = 0; a < 4; ++a) {
        out.File(dir + Attachments()[a].label + "_" + outfit.folder + ".kelmdl", BuildAttachment(Attachments()[a], g));
        ++summary.modelFiles;
      }
    }
  }

  for (const MotionFolderDesign& m : kMotionFolders) {
    const std::string dir = std::string("system/") + m.folder + "/";
    std::set<int> written;
    for (int i = 0; i < kAnimationCount; ++i) {
      const int number = MotionNumberOf(size, i);
      // insert reports false for a number already written, so a shared motion is built and counted
      // once: a small sample writes 12 files to each motion folder.
      if (!written.insert(number).second) continue;
      out.File(dir + MotionName(m, number) + ".zoanim", BuildMotion(MotionName(m, number), nodeCounts[m.body], keys, number));
      ++summary.motionFiles;
    }
    out.Text(dir + "Animation List.ini", AnimationListIni(m, size));
    ++summary.iniFiles;
  }

  out.Text("config.ini", ConfigIni(settings));
  ++summary.iniFiles;

  // Every replacement archive any outfit and character set asks for, so each choice finds its file.
  std::set<std::string> archives;
  // Goes through each pair of character set and outfit; archives is a set, so a path that several
  // pairs share is written and counted once.
  for (std::int8_t set = 0; set < kCharacterSetCount; ++set)
    for (std::int8_t outfit = 0; outfit < kOutfitCount; ++outfit)
      for (const TextureRedirection& r : TextureRedirections(set, outfit)) archives.insert(HostToNative(r.replacement));
  for (const std::string& archive : archives) {
    const std::string text = "placeholder texture archive " + archive + "\n";
    out.Text(archive, text);
    ++summary.textureArchives;
  }
  return summary;
}
