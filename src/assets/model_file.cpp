#include "assets/model_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "assets/file_image.h"

namespace {

constexpr std::uint32_t kMagicBasic = 0x4D314F5A;  // "ZO1M"
constexpr std::uint32_t kMagicChunk = 0x4D4C454B;  // "KELM"
constexpr std::uint16_t kMagicTail = 0x4C44;       // "DL"
constexpr std::uint8_t kVersion = 3;
constexpr std::uint32_t kHeaderSize = 16;  // also the data block's first file offset

constexpr std::uint32_t kTagLabel = 0x4C42414C;        // "LABL"
constexpr std::uint32_t kTagDescription = 0x43534544;  // "DESC"
constexpr std::uint32_t kTagAuthor = 0x48545541;       // "AUTH"
constexpr std::uint32_t kTagTool = 0x4C4F4F54;         // "TOOL"
constexpr std::uint32_t kTagAnimations = 0x4D494E41;   // "ANIM"
constexpr std::uint32_t kTagMorphs = 0x46524F4D;       // "MORF"
constexpr std::uint32_t kTagEnd = 0x00444E45;          // "END" and a NUL
constexpr std::uint32_t kListEnd = 0xFFFFFFFF;

static_assert(kBasicModelFileSize == offsetof(BasicModel, extension));
static_assert(kBasicMeshsetFileSize == offsetof(BasicMeshset, extension));

// Thrown inside the loader only; the constructor turns it into an empty reader.
struct LoadFailure {
  std::string reason;
};

std::uint32_t WordsPerVertex(std::uint8_t type) {
  switch (type) {
    case kChunkTypeVertexNormal: return 6;
    case kChunkTypeVertexWord: return 4;
    case kChunkTypeVertexWide: return 7;
    default: return 0;
  }
}

}  // namespace

// Works on file offsets into the image and writes pointers with memcpy, so nothing of a hostile
// file is dereferenced as a record before it has been checked.
class ModelFileLoader {
 public:
  explicit ModelFileLoader(ModelFile& file)
      : file_(file), image_(file.image_.data()), size_(static_cast<std::uint32_t>(file.image_.size())) {}

  void Run() {
    if (size_ < 8 || Load16(image_ + 4) != kMagicTail || image_[7] != kVersion) Fail("bad header");
    const std::uint32_t magic = Load32(image_);
    if (magic != kMagicBasic && magic != kMagicChunk) Fail("bad header");
    basic_ = magic == kMagicBasic;
    if (size_ < kHeaderSize) Fail("file ends inside the header");
    const std::uint32_t rootOffset = Load32(image_ + 8);
    blockEnd_ = Load32(image_ + 12);
    if (blockEnd_ < kHeaderSize) Fail("metadata offset " + Hex(blockEnd_) + " below 16");
    if (blockEnd_ > size_) Fail("metadata offset " + Hex(blockEnd_) + " beyond the end of the file");
    claimed_.assign(blockEnd_ / 128 + 1, 0);

    CheckRecord(rootOffset, sizeof(ModelNode), "root");
    WalkHierarchy(rootOffset);
    // Each node is entered once, so the sorted list holds no duplicates.
    std::sort(file_.nodes_.begin(), file_.nodes_.end());
    file_.nodes_.shrink_to_fit();
    // By list offset, each list once with the first model that named it.
    std::stable_sort(vertexLists_.begin(), vertexLists_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < vertexLists_.size(); ++i) {
      if (i == 0 || vertexLists_[i].first != vertexLists_[i - 1].first)
        CheckVertexList(vertexLists_[i].first, vertexLists_[i].second);
    }
    ReadChunks();

    file_.formatKind_ = basic_ ? kModelFormatBasic : kModelFormatChunk;
    file_.root_ = reinterpret_cast<ModelNode*>(image_ + rootOffset);
  }

 private:
  enum class Kind : std::uint8_t { Node, ChunkModel, BasicModel, Meshsets };
  struct Record {
    Kind kind;
    bool active;          // nodes: their walk has not returned yet, so a link to them is a cycle
    std::uint16_t count;  // meshset arrays: the element count they were converted with
  };

  [[noreturn]] static void Fail(std::string reason) { throw LoadFailure{std::move(reason)}; }

  static const char* KindName(Kind kind) {
    switch (kind) {
      case Kind::Node: return "node";
      case Kind::ChunkModel: return "chunk model";
      case Kind::BasicModel: return "basic model";
      case Kind::Meshsets: return "meshset array";
    }
    return "record";
  }

  std::uint32_t Word(std::uint32_t offset) const { return Load32(image_ + offset); }
  std::uint32_t Address(std::uint32_t offset) const {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image_)) + offset;
  }

  // A record must lie wholly inside the data block, 4-byte aligned: the host and the hooks read
  // its fields as words through the pointer, and an unaligned record would be undefined in C++.
  void CheckRecord(std::uint32_t offset, std::uint32_t size, const char* what) const {
    if (offset < kHeaderSize || offset >= blockEnd_ || size > blockEnd_ - offset)
      Fail(std::string(what) + " offset " + Hex(offset) + " outside the data block");
    if (offset % 4 != 0) Fail(std::string(what) + " offset " + Hex(offset) + " not 4-byte aligned");
  }

  // Distinct records must not overlap: fields fixed in place for one would be garbage for the other.
  void Claim(std::uint32_t offset, std::uint32_t size, Kind kind) {
    for (std::uint32_t word = offset / 4; word < (offset + size) / 4; ++word) {
      std::uint32_t& bits = claimed_[word / 32];
      const std::uint32_t bit = 1u << (word % 32);
      if (bits & bit) Fail(std::string(KindName(kind)) + " at " + Hex(offset) + " overlaps another record");
      bits |= bit;
    }
  }

  // The first sight of an offset as a record of this kind: true. A record seen before as the same
  // kind is shared: false. Seen as another kind, or a node whose walk is still running: the file fails.
  bool Enter(std::uint32_t offset, std::uint32_t size, Kind kind, std::uint16_t count = 0) {
    auto found = records_.find(offset);
    if (found != records_.end()) {
      const Record& record = found->second;
      if (record.kind != kind)
        Fail(std::string(KindName(kind)) + " at " + Hex(offset) + " is also a " + KindName(record.kind));
      if (record.active) Fail("node links form a cycle at " + Hex(offset));
      if (kind == Kind::Meshsets && record.count != count)
        Fail("meshset array at " + Hex(offset) + " shared with counts " + std::to_string(record.count) + " and " +
             std::to_string(count));
      return false;
    }
    CheckRecord(offset, size, KindName(kind));
    Claim(offset, size, kind);
    records_.emplace(offset, Record{kind, kind == Kind::Node, count});
    return true;
  }

  // A pointer to data of no size known here (host data): 0 or an offset inside the data block. What
  // names the field makes its text only for a failure: most files fail nowhere.
  template <typename What>
  void FixData(std::uint8_t* field, What&& what) const {
    const std::uint32_t stored = Load32(field);
    if (stored == 0) return;
    if (stored < kHeaderSize || stored >= blockEnd_) Fail(what() + " " + Hex(stored) + " outside the data block");
    Store32(field, Address(stored));
  }

  // The recursive walk (model, then the child subtree, then the sibling) run on an explicit stack:
  // a sibling replaces its frame, a child pushes one, so a long sibling chain needs no depth at all.
  void WalkHierarchy(std::uint32_t rootOffset) {
    struct Frame {
      std::uint32_t node;
      bool childDone;
      std::size_t chainStart;  // first entry of `running` that this frame's walk entered
    };
    std::vector<Frame> stack;
    std::vector<std::uint32_t> running;  // nodes whose walk has not returned, in entry order
    // The root is entered like any node, so a link back to it is caught as a cycle.
    Enter(rootOffset, sizeof(ModelNode), Kind::Node);
    EnterNode(rootOffset, running);
    stack.push_back({rootOffset, false, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (!top.childDone) {
        top.childDone = true;
        FixModel(top.node);
        const std::uint32_t child = FixLink(top.node + offsetof(ModelNode, child));
        if (child != 0 && Enter(child, sizeof(ModelNode), Kind::Node)) {
          EnterNode(child, running);
          stack.push_back({child, false, running.size() - 1});
          continue;
        }
      }
      const std::uint32_t sibling = FixLink(top.node + offsetof(ModelNode, sibling));
      if (sibling != 0 && Enter(sibling, sizeof(ModelNode), Kind::Node)) {
        EnterNode(sibling, running);
        top.node = sibling;
        top.childDone = false;
        continue;
      }
      for (std::size_t i = top.chainStart; i < running.size(); ++i) records_[running[i]].active = false;
      running.resize(top.chainStart);
      stack.pop_back();
    }
  }

  void EnterNode(std::uint32_t offset, std::vector<std::uint32_t>& running) {
    running.push_back(offset);
    file_.nodes_.push_back(image_ + offset);
  }

  std::uint32_t FixLink(std::uint32_t field) {
    const std::uint32_t stored = Word(field);
    if (stored != 0) Store32(image_ + field, Address(stored));
    return stored;
  }

  void FixModel(std::uint32_t node) {
    std::uint8_t* field = image_ + node + offsetof(ModelNode, model);
    const std::uint32_t model = Load32(field);
    if (model == 0) return;
    if (!basic_) {
      if (Enter(model, sizeof(ChunkModel), Kind::ChunkModel)) {
        std::uint8_t* vertices = image_ + model + offsetof(ChunkModel, vertexChunks);
        const std::uint32_t list = Load32(vertices);
        if (list != 0) {
          // Checked whole after the walk, when no later fix-up can change its words any more.
          if (list < kHeaderSize || list >= blockEnd_ || list % 4 != 0)
            Fail("vertex chunk list of the model at " + Hex(model) + " at " + Hex(list) +
                 " outside the data block or not 4-byte aligned");
          vertexLists_.emplace_back(list, model);
          Store32(vertices, Address(list));
        }
        FixData(image_ + model + offsetof(ChunkModel, polygonChunks),
                [model] { return "polygon chunk list of the model at " + Hex(model); });
      }
      Store32(field, Address(model));
      return;
    }
    if (Enter(model, kBasicModelFileSize, Kind::BasicModel)) {
      auto copy = std::make_unique<std::uint8_t[]>(sizeof(BasicModel));
      std::memcpy(copy.get(), image_ + model, kBasicModelFileSize);
      Store32(copy.get() + offsetof(BasicModel, extension), 0);
      converted_[model] = copy.get();
      std::uint8_t* converted = copy.get();
      file_.blocks_.push_back(std::move(copy));
      FixBasicModel(converted, model);
    }
    Store32(field, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(converted_.at(model))));
  }

  void FixBasicModel(std::uint8_t* copy, std::uint32_t model) {
    const auto pointer = [model](int n) {
      return [model, n] { return "pointer " + std::to_string(n) + " of the basic model at " + Hex(model); };
    };
    FixData(copy + offsetof(BasicModel, pointer0), pointer(0));
    FixData(copy + offsetof(BasicModel, pointer1), pointer(1));
    const std::uint32_t meshsets = Load32(copy + offsetof(BasicModel, meshsets));
    if (meshsets != 0) {
      const std::uint16_t count = Load16(copy + offsetof(BasicModel, meshsetCount));
      if (Enter(meshsets, count * static_cast<std::uint32_t>(kBasicMeshsetFileSize), Kind::Meshsets, count)) {
        auto array = std::make_unique<std::uint8_t[]>(count * sizeof(BasicMeshset));
        converted_[meshsets] = array.get();
        for (std::uint32_t i = 0; i < count; ++i) {
          std::uint8_t* element = array.get() + i * sizeof(BasicMeshset);
          std::memcpy(element, image_ + meshsets + i * kBasicMeshsetFileSize, kBasicMeshsetFileSize);
          Store32(element + offsetof(BasicMeshset, extension), 0);
          for (std::uint32_t p = 0; p < 5; ++p)
            FixData(element + offsetof(BasicMeshset, pointers) + 4 * p, [p, i, meshsets] {
              return "pointer " + std::to_string(p) + " of meshset " + std::to_string(i) + " at " + Hex(meshsets);
            });
        }
        file_.blocks_.push_back(std::move(array));
      }
      Store32(copy + offsetof(BasicModel, meshsets),
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(converted_.at(meshsets))));
    }
    FixData(copy + offsetof(BasicModel, pointer2), pointer(2));
  }

  // The list must end with the end word inside the data block, and every vertex chunk the module
  // knows must hold the vertices it counts: the host draws them and the jiggle copies them.
  void CheckVertexList(std::uint32_t list, std::uint32_t model) const {
    std::uint32_t at = list;
    for (;;) {
      if (blockEnd_ - at < 4) Fail("vertex chunk list of the model at " + Hex(model) + " has no end word");
      const std::uint32_t header = Word(at);
      if (header == kChunkListEnd) return;
      const std::uint32_t bytes = ChunkBytes(header);
      if (bytes > blockEnd_ - at)
        Fail("vertex chunk at " + Hex(at) + " of the model at " + Hex(model) + " runs past the data block");
      if (const std::uint32_t perVertex = WordsPerVertex(ChunkType(header))) {
        const std::uint32_t count = ChunkWords(header) == 0 ? 0 : Load16(image_ + at + kChunkVertexCountOffset);
        if (ChunkWords(header) == 0 || 1 + count * perVertex > ChunkWords(header))
          Fail("vertex chunk at " + Hex(at) + " of the model at " + Hex(model) + " is too short for its " +
               std::to_string(count) + " vertices");
      }
      at += bytes;
    }
  }

  // The NUL-terminated string at `position` of the chunk, as it lies in the image.
  std::string_view StringViewAt(std::uint32_t chunk, std::uint32_t size, std::uint32_t position, const char* what) {
    if (position >= size) Fail(std::string(what) + " position " + Hex(position) + " outside its chunk at " + Hex(chunk));
    const std::uint8_t* begin = image_ + chunk + position;
    const void* nul = std::memchr(begin, 0, size - position);
    if (!nul) Fail(std::string(what) + " at " + Hex(chunk + position) + " has no NUL inside its chunk");
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - begin);
    // Many pairs may name one long string; without a budget a small file could take gigabytes.
    if (length > stringBudget_) Fail("strings named more often than the file can hold");
    stringBudget_ -= length;
    return std::string_view(reinterpret_cast<const char*>(begin), length);
  }
  std::string StringAt(std::uint32_t chunk, std::uint32_t size, std::uint32_t position, const char* what) {
    return std::string(StringViewAt(chunk, size, position, what));
  }

  void ReadLabels(std::uint32_t data, std::uint32_t size) {
    // Room for exactly the pairs before the end pair (a list without one fails below).
    for (std::uint32_t at = data; data + size - at >= 8; at += 8) {
      if (Word(at) == kListEnd && Word(at + 4) == kListEnd) {
        file_.labelsByAddress_.Reserve((at - data) / 8);
        file_.addressesByLabel_.Reserve((at - data) / 8);
        break;
      }
    }
    for (std::uint32_t at = data;; at += 8) {
      if (data + size - at < 8) Fail("LABL chunk at " + Hex(data - 8) + " has no end pair");
      const std::uint32_t target = Word(at);
      const std::uint32_t name = Word(at + 4);
      if (target == kListEnd && name == kListEnd) return;  // one of them alone is an ordinary pair
      if (target < kHeaderSize || target >= blockEnd_)
        Fail("label address " + Hex(target) + " outside the data block");
      const std::string_view label = StringViewAt(data, size, name, "label name");
      auto converted = converted_.find(target);
      void* address = converted != converted_.end() ? converted->second : image_ + target;
      file_.labelsByAddress_.Add(address, label);
      file_.addressesByLabel_.Add(label, address);
    }
  }

  void ReadStringList(std::uint32_t data, std::uint32_t size, std::vector<std::string_view>& list) {
    // The lists are kept for the life of the process: room for exactly their strings, not the slack of
    // growing one by one. A list without its end marker fails below, so it reserves nothing.
    std::size_t count = 0;
    for (std::uint32_t at = data; data + size - at >= 4; at += 4) {
      if (Word(at) == kListEnd) {
        list.reserve(list.size() + count);
        break;
      }
      ++count;
    }
    for (std::uint32_t at = data;; at += 4) {
      if (data + size - at < 4) Fail("string list chunk at " + Hex(data - 8) + " has no end marker");
      const std::uint32_t position = Word(at);
      if (position == kListEnd) return;
      list.push_back(StringViewAt(data, size, position, "file name"));
    }
  }

  void ReadChunks() {
    std::uint32_t at = blockEnd_;
    for (;;) {
      if (size_ - at < 4) Fail("chunk list has no end marker");
      const std::uint32_t type = Word(at);
      if (type == kTagEnd) {
        file_.labelsByAddress_.Seal();
        file_.addressesByLabel_.Seal();
        file_.extraChunks_.Seal();
        return;
      }
      if (size_ - at < 8) Fail("chunk at " + Hex(at) + " ends inside its header");
      const std::uint32_t size = Word(at + 4);
      const std::uint32_t data = at + 8;
      if (size > size_ - data) Fail("chunk at " + Hex(at) + " of size " + Hex(size) + " runs past the end of the file");
      switch (type) {
        case kTagLabel: ReadLabels(data, size); break;
        case kTagDescription: file_.description_ = StringAt(data, size, 0, "description"); break;
        case kTagAuthor: file_.author_ = StringAt(data, size, 0, "author"); break;
        case kTagTool: file_.tool_ = StringAt(data, size, 0, "tool"); break;
        case kTagAnimations: ReadStringList(data, size, file_.animationFiles_); break;
        case kTagMorphs: ReadStringList(data, size, file_.morphFiles_); break;
        default: {
          auto copy = std::make_unique<std::uint8_t[]>(size);
          if (size != 0) std::memcpy(copy.get(), image_ + data, size);
          file_.extraChunks_.Add(type, ExtraChunk{size, copy.get()});  // an earlier copy stays owned
          file_.blocks_.push_back(std::move(copy));
        }
      }
      at = data + size;
    }
  }

  ModelFile& file_;
  std::uint8_t* image_;
  std::uint32_t size_;
  std::uint32_t blockEnd_ = 0;
  bool basic_ = false;
  std::size_t stringBudget_ = 2 * static_cast<std::size_t>(size_) + 4096;  // bytes of strings kept in all
  std::unordered_map<std::uint32_t, Record> records_;   // the visited set, with each record's kind
  std::unordered_map<std::uint32_t, void*> converted_;  // file offset -> converted copy
  std::vector<std::uint32_t> claimed_;                  // one bit per word of the data block
  std::vector<std::pair<std::uint32_t, std::uint32_t>> vertexLists_;  // (list offset, model), as the walk met them
};

ModelFile::ModelFile(const std::string& hostPath) {
  if (!ReadWholeFile(hostPath, image_)) {
    failure_ = "cannot open the file";
    return;
  }
  try {
    ModelFileLoader(*this).Run();
  } catch (const LoadFailure& failure) {
    formatKind_ = kModelFormatNone;
    root_ = nullptr;
    author_.clear();
    tool_.clear();
    description_.clear();
    extraChunks_.clear();
    labelsByAddress_.clear();
    addressesByLabel_.clear();
    animationFiles_.clear();
    morphFiles_.clear();
    FileBytes().swap(image_);
    blocks_.clear();
    std::vector<const void*>().swap(nodes_);
    failure_ = failure.reason;
  }
}
