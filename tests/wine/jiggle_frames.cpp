// jiggle_frames: the real DLL's jiggle frames against the ones `kelmod report --frames-dump` wrote.
// The DLL is loaded as the mod loader loads it, Init runs on the same mod folder, and its jiggle task is
// called through the patched host address each frame with the inputs the tool gave its own copy of the
// module's jiggle: the player's position and the two anchors the display would have recorded. After
// every call each part's amplitude, phase, parameter and whole vertex list must equal the tool's, bit
// for bit.
//
//   jiggle_frames KelPelorMod.dll MODFOLDER FRAMES.bin
//
// Needs the host range free: under Wine set WINEPRELOADRESERVE=00400000-03e00000.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/scene_records.h"
#include "host/host.h"
#include "host/jiggle_record.h"
#include "host/task_records.h"
#include "jiggle/jiggle_instance.h"
#include "simhost/sim_host.h"

namespace {

using InitRoutine = void(__attribute__((cdecl))*)(const char* modPath, const void* services);

// Wine maps Z: to the Unix root by default, so "/home/me/mod/" becomes "Z:\home\me\mod". Trailing
// backslashes go, except in a bare root such as "C:\", which needs its own.
std::string WindowsPath(const std::string& path) {
  std::string result = path;
  for (char& c : result)
    if (c == '/') c = '\\';
  if (!path.empty() && path[0] == '/') result = "Z:" + result;
  while (result.size() > 3 && result.back() == '\\') result.pop_back();
  return result;
}

class Reader {
 public:
  explicit Reader(std::vector<std::uint32_t> words) : words_(std::move(words)) {}
  // At the end it returns false and leaves w as it was, so callers that ignore the result set w to
  // 0 beforehand.
  bool Next(std::uint32_t& w) {
    if (at_ >= words_.size()) return false;
    w = words_[at_++];
    return true;
  }
  float NextFloat() {
    std::uint32_t w = 0;
    Next(w);
    float f;
    // Copies the bits instead of converting the number, so the DLL gets exactly the float the tool
    // had.
    std::memcpy(&f, &w, sizeof f);
    return f;
  }
  bool Done() const { return at_ == words_.size(); }

 private:
  std::vector<std::uint32_t> words_;
  std::size_t at_ = 0;
};

// Reads whole 32-bit words and drops an incomplete tail: a 10-byte file gives 2 words. An empty
// file still counts as read, so the caller checks the length.
bool ReadWords(const char* path, std::vector<std::uint32_t>& words) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::uint32_t w;
  while (std::fread(&w, sizeof w, 1, f) == 1) words.push_back(w);
  std::fclose(f);
  return true;
}

// Distance in representable floats; words that are not both finite floats count as far apart.
std::uint32_t Ulps(std::uint32_t a, std::uint32_t b) {
  // Float bits are sign and magnitude, so negatives are mirrored to make the integers rise with
  // the value. Both zeros land on 0x80000000. 0x3F800000 and 0x3F800001 are 1 apart; 0x00000001
  // and 0x80000001, on either side of zero, are 2 apart.
  const auto ordered = [](std::uint32_t u) {
    return (u & 0x80000000u) ? static_cast<std::int64_t>(0x80000000u) - static_cast<std::int64_t>(u & 0x7FFFFFFFu)
                             : static_cast<std::int64_t>(0x80000000u) + static_cast<std::int64_t>(u);
  };
  const std::int64_t d = ordered(a) - ordered(b);
  const std::int64_t m = d < 0 ? -d : d;
  return m > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m);
}

// In the order of `parts` and `partsSeen` in main, which use the same index.
const char* const kPartNames[] = {"main", "chest", "inner chest"};

}  // namespace

// Exits with 0 when every word agrees, 1 on a failure or difference, and 2 on wrong usage.
int main(int argc, char** argv) {
  // Unbuffered, so that lines already printed are not lost if the DLL crashes the process.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 4) {
    std::fprintf(stderr, "usage: jiggle_frames KelPelorMod.dll MODFOLDER FRAMES.bin\n");
    return 2;
  }
  // Keeps a crash or a failed load from opening a dialog that would hold up an unattended run.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  std::vector<std::uint32_t> words;
  // The dump opens with two words, a fixed marker and the number of frames.
  if (!ReadWords(argv[3], words) || words.size() < 2 || words[0] != 0x4D47494A) {
    std::printf("FAIL: %s is not a frame dump of kelmod report\n", argv[3]);
    return 1;
  }
  Reader dump(std::move(words));
  std::uint32_t magic, frames;
  dump.Next(magic);
  dump.Next(frames);

  // Has to come before Init, which writes its patch into this range.
  if (!sim::Reset()) {
    std::printf("FAIL: cannot map the host range (under Wine set WINEPRELOADRESERVE=00400000-03e00000)\n");
    return 1;
  }
  sim::State().recordMath = false;
  sim::State().recordCalls = false;
  sim::FakeLoaderServices* loader = sim::MakeLoader(9);
  HMODULE module = LoadLibraryA(WindowsPath(argv[1]).c_str());
  auto init = module ? reinterpret_cast<InitRoutine>(reinterpret_cast<void*>(GetProcAddress(module, "Init"))) : nullptr;
  if (!init) {
    std::printf("FAIL: cannot load %s or find its Init\n", argv[1]);
    return 1;
  }
  init(WindowsPath(argv[2]).c_str(), loader);
  // 0xE9 is the x86 near jump. Without it at the task's address, the calls below would not reach
  // the DLL.
  if (*sim::At<std::uint8_t>(host_code::kJiggleTask) != 0xE9) {
    std::printf("FAIL: Init did not patch the jiggle task\n");
    return 1;
  }

  std::uint8_t* jiggleTask = sim::MakeJiggleTask(0);
  // The inputs are not passed as arguments: the loop writes them into this record and the player's
  // entity before each call.
  auto* record = static_cast<JiggleRecord*>(reinterpret_cast<HostTask*>(jiggleTask)->extra);
  auto* player = reinterpret_cast<EntityData*>(sim::State().players[0].entity);
  // The tool's generator starts where a fresh C runtime's does; so does the one the DLL draws from.
  std::srand(1);

  std::uint64_t compared = 0, differing = 0;
  std::uint32_t worstUlps = 0;
  std::string first;
  int partsSeen[3] = {};
  // Counts every comparison, equal or not, and keeps the largest distance and a description of the
  // first mismatch only, so a long run of differences still ends in one line.
  const auto differ = [&](std::uint32_t f, int part, const char* what, std::size_t word, std::uint32_t dll, std::uint32_t tool) {
    ++compared;
    if (dll == tool) return;
    ++differing;
    const std::uint32_t ulps = Ulps(dll, tool);
    if (ulps > worstUlps) worstUlps = ulps;
    if (first.empty()) {
      char text[200];
      std::snprintf(text, sizeof text, "frame %u, %s part, %s word %zu: DLL %08x, tool %08x", f, kPartNames[part], what,
                    word, dll, tool);
      first = text;
    }
  };
  // A frame in the dump is nine floats, then for each part a presence word, followed if present by
  // amplitude, phase, parameter, list length and the list. With only the main part and a list of
  // 50 words, that is 9 + 1 + 4 + 50 + 1 + 1 = 66 words. The reads below must keep this order.
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (int k = 0; k < 3; ++k) player->position[k] = dump.NextFloat();
    for (int k = 0; k < 3; ++k) record->mainAnchor[k] = dump.NextFloat();
    for (int k = 0; k < 3; ++k) record->chestAnchor[k] = dump.NextFloat();
    const sim::CallCheck call = sim::CallHost(host_code::kJiggleTask, sim::Word(jiggleTask));
    // Checked before any result is compared: a shifted stack or a lost register would upset this
    // program as well.
    if (!call.espKept || !call.calleeSavedKept) {
      std::printf("FAIL: frame %u: the jiggle task broke the calling convention (%s)\n", f, call.Describe().c_str());
      return 1;
    }
    // Fetched again after each call, as the task may have changed which parts exist.
    const JiggleInstance* parts[3] = {record->mainJiggle, record->chestJiggle, record->chestInnerJiggle};
    for (int k = 0; k < 3; ++k) {
      std::uint32_t present = 0;
      dump.Next(present);
      // Ends the run instead of counting a difference, because the words that follow in the dump
      // could no longer be matched to parts.
      if ((present != 0) != (parts[k] != nullptr)) {
        std::printf("FAIL: frame %u: the %s part is %s in the DLL and %s in the tool\n", f, kPartNames[k],
                    parts[k] ? "present" : "absent", present ? "present" : "absent");
        return 1;
      }
      if (!present) continue;
      partsSeen[k] = 1;
      const JiggleInstance& j = *parts[k];
      std::uint32_t amplitude, toolAmplitude = 0, phase = 0, parameter = 0, count = 0;
      // Compared as bits, so 0.0 and -0.0 differ.
      std::memcpy(&amplitude, &j.amplitude, sizeof amplitude);
      dump.Next(toolAmplitude);
      dump.Next(phase);
      dump.Next(parameter);
      differ(f, k, "amplitude", 0, amplitude, toolAmplitude);
      differ(f, k, "phase", 0, static_cast<std::uint32_t>(j.phase), phase);
      differ(f, k, "parameter", 0, static_cast<std::uint32_t>(j.parameter), parameter);
      dump.Next(count);
      const auto* list = static_cast<const ChunkModel*>(j.copyNode->model)->vertexChunks;
      // The list carries no length, so it is walked chunk by chunk: one header word plus the words
      // ChunkWords gives for it. The end marker is counted too. Chunks with 10 and 4 further words
      // make 11 + 5 + 1 = 17.
      std::size_t words = 0;
      while (list[words] != kChunkListEnd) words += 1 + ChunkWords(list[words]);
      ++words;
      // Lists of unequal length have no word-for-word pairing, and reading on would run past one
      // of them.
      if (words != count) {
        std::printf("FAIL: frame %u: the %s part's list has %zu words in the DLL and %u in the tool\n", f, kPartNames[k],
                    words, count);
        return 1;
      }
      for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t tool = 0;
        dump.Next(tool);
        differ(f, k, "vertex list", w, list[w], tool);
      }
    }
  }
  // Words left over mean that the frame count and the contents disagree, so a match so far would
  // not cover the whole dump.
  if (!dump.Done()) {
    std::printf("FAIL: the dump holds more than %u frames\n", frames);
    return 1;
  }
  std::printf("%u frames, parts:%s%s%s, %llu words compared, %llu differ", frames, partsSeen[0] ? " main" : "",
              partsSeen[1] ? " chest" : "", partsSeen[2] ? " inner-chest" : "", static_cast<unsigned long long>(compared),
              static_cast<unsigned long long>(differing));
  if (differing) std::printf(" (at most %u units in the last place; first: %s)", worstUlps, first.c_str());
  std::printf("\n%s\n", differing ? "FAIL: the tool's frames are not the DLL's" : "the tool's frames are the DLL's, bit for bit");
  return differing ? 1 : 0;
}
