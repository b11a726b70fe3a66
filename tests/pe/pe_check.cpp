// Checks the built module DLL as the mod loader and Windows see it: a 32-bit x86 DLL whose export
// table holds exactly the two undecorated names the loader looks up, which imports nothing a stock
// Windows installation lacks, and which carries version information. Before the real file it runs
// the same checks on damaged copies, so a check that cannot fail shows up as a failure too.
//
//   pe_check <path to KelPelorMod.dll>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Check {
  // Doubles as a lookup key: Failed finds a check by this exact text, so rewording a name in
  // CheckDll means rewording it in Damages too.
  std::string name;
  bool passed;
  // Filled in whether or not the check passed; report in main drops it when the check passed.
  std::string detail;  // what was found, shown on failure
};

// ---- little-endian reads that never leave the buffer ------------------------------------------

bool Has(const Bytes& b, std::uint64_t at, std::uint64_t size) { return at <= b.size() && size <= b.size() - at; }
// An out-of-range read yields 0, which the caller cannot tell from a stored 0. Where the
// difference matters, callers test Has first.
std::uint16_t U16(const Bytes& b, std::uint64_t at) {
  return Has(b, at, 2) ? static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}
std::uint32_t U32(const Bytes& b, std::uint64_t at) {
  if (!Has(b, at, 4)) return 0;
  // Each byte is widened to unsigned before shifting, because a byte of 0x80 or more shifted left
  // by 24 as a plain int would run into the sign bit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Stops at the terminator, the end of the buffer or 512 characters, so an unterminated name gives
// a bounded string instead of running on.
std::string CString(const Bytes& b, std::uint64_t at) {
  std::string s;
  while (at < b.size() && b[at] != 0 && s.size() < 512) s.push_back(static_cast<char>(b[at++]));
  return s;
}

// ---- the parts of the image the checks read -------------------------------------------------------

struct Section {
  std::string name;
  std::uint32_t virtualAddress, virtualSize, rawOffset, rawSize, characteristics;
};

// When valid is false, problem says why and the other fields may be only partly filled. A
// directory RVA of 0 means the directory is absent.
struct Image {
  bool valid = false;
  std::string problem;
  std::uint32_t peOffset = 0;
  std::uint16_t machine = 0, characteristics = 0, optionalMagic = 0;
  std::uint32_t directories[16][2] = {};  // RVA, size
  std::vector<Section> sections;

  // File offset of an RVA that lies in a section's file data.
  std::optional<std::uint32_t> Offset(std::uint32_t rva) const {
    for (const Section& s : sections) {
      // A section can be larger in memory than in the file, and the extra tail has no bytes to
      // read. With virtualAddress 0x1000, virtualSize 0x500, rawOffset 0x400 and rawSize 0x200,
      // RVA 0x1100 maps to offset 0x500, while 0x1300 gives nullopt. The result is not compared
      // with the file size; the readers do that.
      const std::uint32_t span = std::max(s.virtualSize, s.rawSize);
      if (rva >= s.virtualAddress && rva - s.virtualAddress < span && rva - s.virtualAddress < s.rawSize)
        return s.rawOffset + (rva - s.virtualAddress);
    }
    return std::nullopt;
  }
  // Unlike Offset, this also accepts the part of a section that has no file bytes. The pointer
  // refers into sections, so it must not outlive the image.
  const Section* SectionOf(std::uint32_t rva) const {
    for (const Section& s : sections)
      if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize)) return &s;
    return nullptr;
  }
};

constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kFileDll = 0x2000;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint32_t kSectionCode = 0x20;
constexpr std::uint32_t kSectionExecute = 0x20000000;
constexpr int kExportDirectory = 0, kImportDirectory = 1, kResourceDirectory = 2;
constexpr std::uint32_t kResourceVersion = 16;

Image Parse(const Bytes& b) {
  Image image;
  // The MZ header is 0x40 bytes long, so this also guarantees that the PE offset at 0x3C can be
  // read.
  if (!Has(b, 0, 0x40) || b[0] != 'M' || b[1] != 'Z') {
    image.problem = "no MZ header";
    return image;
  }
  image.peOffset = U32(b, 0x3C);
  // The 24 bytes are the 4-byte signature "PE\0\0", which reads as 0x00004550 in little-endian
  // order, and the 20-byte file header after it.
  if (!Has(b, image.peOffset, 24) || U32(b, image.peOffset) != 0x00004550) {
    image.problem = "no PE signature at the offset the MZ header gives";
    return image;
  }
  const std::uint32_t coff = image.peOffset + 4;
  image.machine = U16(b, coff);
  const std::uint16_t sectionCount = U16(b, coff + 2);
  const std::uint16_t optionalSize = U16(b, coff + 16);
  image.characteristics = U16(b, coff + 18);
  const std::uint32_t optional = coff + 20;
  image.optionalMagic = U16(b, optional);
  // Offsets 92 and 96 hold only for PE32; the 64-bit layout puts these fields 16 bytes later. With
  // another magic the directories stay zero and the magic check in CheckDll reports the mismatch.
  if (image.optionalMagic == kPe32Magic) {
    // The count comes from the file, so it is capped at the size of the directories array.
    const std::uint32_t directoryCount = std::min<std::uint32_t>(U32(b, optional + 92), 16);
    for (std::uint32_t i = 0; i < directoryCount; ++i) {
      image.directories[i][0] = U32(b, optional + 96 + 8 * i);
      image.directories[i][1] = U32(b, optional + 96 + 8 * i + 4);
    }
  }
  // The section table starts where the optional header ends, and that header's length is whatever
  // the file header states.
  const std::uint32_t table = optional + optionalSize;
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::uint32_t at = table + 40u * i;
    if (!Has(b, at, 40)) {
      image.problem = "section table runs past the end of the file";
      return image;
    }
    Section s;
    // A name that fills all 8 bytes has no terminator, so the length has to be bounded here.
    s.name.assign(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 8));
    s.virtualSize = U32(b, at + 8);
    s.virtualAddress = U32(b, at + 12);
    s.rawSize = U32(b, at + 16);
    s.rawOffset = U32(b, at + 20);
    s.characteristics = U32(b, at + 36);
    image.sections.push_back(s);
  }
  // Reached only once the whole section table has been read. A wrong machine or magic still counts
  // as valid, which lets CheckDll report each under its own name.
  image.valid = true;
  return image;
}

struct Export {
  std::string name;
  std::uint32_t rva;
};

// Returns the named exports in file order. Without an export directory the list is empty and
// problem is left alone; problem is set only when a directory or table cannot be located.
std::vector<Export> Exports(const Bytes& b, const Image& image, std::string& problem) {
  std::vector<Export> result;
  const std::uint32_t rva = image.directories[kExportDirectory][0];
  if (rva == 0) return result;
  const auto dir = image.Offset(rva);
  if (!dir || !Has(b, *dir, 40)) {
    problem = "export directory outside the file";
    return result;
  }
  const std::uint32_t ordinalBase = U32(b, *dir + 16);
  (void)ordinalBase;
  const std::uint32_t nameCount = U32(b, *dir + 24);
  const auto functions = image.Offset(U32(b, *dir + 28));
  const auto names = image.Offset(U32(b, *dir + 32));
  const auto ordinals = image.Offset(U32(b, *dir + 36));
  // The tables may be missing only if there are no names. The cap of 4096 keeps a damaged count
  // from driving a huge loop.
  if (nameCount > 4096 || (nameCount && (!functions || !names || !ordinals))) {
    problem = "export name tables outside the file";
    return result;
  }
  for (std::uint32_t i = 0; i < nameCount; ++i) {
    const auto name = image.Offset(U32(b, *names + 4 * i));
    // This value indexes the function table directly, without the ordinal base. If name 0 has
    // ordinal 1, its RVA is the second entry, at functions + 4.
    const std::uint16_t ordinal = U16(b, *ordinals + 2 * i);
    // A name that cannot be located still takes a place in the list, so the comparison with the
    // expected names fails instead of overlooking it.
    result.push_back({name ? CString(b, *name) : std::string("<name outside the file>"),
                      U32(b, *functions + 4u * ordinal)});
  }
  return result;
}

std::vector<std::string> ImportedLibraries(const Bytes& b, const Image& image, std::string& problem) {
  std::vector<std::string> result;
  const std::uint32_t rva = image.directories[kImportDirectory][0];
  if (rva == 0) return result;
  auto at = image.Offset(rva);
  if (!at) {
    problem = "import directory outside the file";
    return result;
  }
  // Descriptors are 20 bytes each. The loop also ends at the end of the file or after 256
  // libraries, in case the null descriptor is missing.
  for (std::uint32_t d = *at; Has(b, d, 20) && result.size() < 256; d += 20) {
    if (U32(b, d) == 0 && U32(b, d + 12) == 0 && U32(b, d + 16) == 0) break;  // the null descriptor
    const auto name = image.Offset(U32(b, d + 12));
    result.push_back(name ? CString(b, *name) : std::string("<name outside the file>"));
  }
  return result;
}

// The version resource: type 16 -> first name -> first language -> data entry, and inside it the
// "VS_VERSION_INFO" key (UTF-16) and the fixed information's signature.
std::string VersionResourceProblem(const Bytes& b, const Image& image) {
  const std::uint32_t rootRva = image.directories[kResourceDirectory][0];
  if (rootRva == 0) return "no resource directory";
  const auto root = image.Offset(rootRva);
  if (!root) return "resource directory outside the file";
  // Entries of a resource directory; returns the offset field of the entry with the given id, or of
  // the first entry when id is 0.
  auto entry = [&](std::uint32_t directory, std::uint32_t id) -> std::optional<std::uint32_t> {
    // The directory header is 16 bytes and ends with two counts, named entries and then numbered
    // ones; both kinds follow it in one array of 8-byte entries.
    const std::uint32_t count = U16(b, directory + 12) + U16(b, directory + 14);
    for (std::uint32_t i = 0; i < count && i < 1024; ++i) {
      const std::uint32_t e = directory + 16 + 8 * i;
      if (!Has(b, e, 8)) return std::nullopt;
      if (id == 0 || U32(b, e) == id) return U32(b, e + 4);
    }
    return std::nullopt;
  };
  std::uint32_t level = *root;
  std::optional<std::uint32_t> next = entry(level, kResourceVersion);
  if (!next) return "no version resource (type 16)";
  for (int depth = 0; depth < 2; ++depth) {
    // The high bit marks a subdirectory and the low 31 bits are its offset from the resource root,
    // not from the current level. For example, 0x80000018 leads to root + 0x18. The two passes go
    // through the name and the language.
    if (!(*next & 0x80000000u)) return "version resource tree is too shallow";
    level = *root + (*next & 0x7FFFFFFFu);
    next = entry(level, 0);
    if (!next) return "version resource has no name or language entry";
  }
  if (*next & 0x80000000u) return "version resource tree is too deep";
  // The entry itself lies relative to the root, but its first field is an ordinary RVA and so goes
  // through Offset.
  const std::uint32_t dataEntry = *root + *next;
  const auto data = image.Offset(U32(b, dataEntry));
  const std::uint32_t size = U32(b, dataEntry + 4);
  // The minimum is 94 bytes: three 16-bit header words (6), the key with its terminator (32), an
  // allowance for padding (4) and the fixed information (52).
  if (!data || !Has(b, *data, size) || size < 6 + 32 + 4 + 52) return "version resource data missing or too small";
  const char16_t key[] = u"VS_VERSION_INFO";
  for (std::size_t i = 0; i < 15; ++i)
    if (U16(b, *data + 6 + 2 * i) != key[i]) return "version resource does not start with VS_VERSION_INFO";
  // The fixed information starts at the next multiple of 4 after the key. With data at 0x1000 the
  // key ends at 0x1026, which rounds up to 0x1028.
  const std::uint32_t fixed = (*data + 6 + 32 + 3) & ~3u;
  if (U32(b, fixed) != 0xFEEF04BDu) return "version resource has no fixed file information";
  // An empty string means no problem was found; CheckDll turns that into a pass.
  return "";
}

std::string Lower(std::string s) {
  // Passing a negative char to tolower is undefined, hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}
std::string Join(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
  return s.empty() ? "(none)" : s;
}

// Runs on both the real file and the damaged copies, so it must cope with arbitrary bytes. If
// parsing fails, the list holds only the "PE image" check.
std::vector<Check> CheckDll(const Bytes& b) {
  std::vector<Check> checks;
  const Image image = Parse(b);
  checks.push_back({"PE image", image.valid, image.problem});
  if (!image.valid) return checks;

  checks.push_back({"machine is 32-bit x86 (0x14C)", image.machine == kMachineI386, "machine " + Hex(image.machine)});
  checks.push_back({"DLL flag set", (image.characteristics & kFileDll) != 0,
                    "characteristics " + Hex(image.characteristics)});
  checks.push_back({"PE32 optional header", image.optionalMagic == kPe32Magic, "magic " + Hex(image.optionalMagic)});

  std::string problem;
  const std::vector<Export> exports = Exports(b, image, problem);
  std::vector<std::string> names;
  for (const Export& e : exports) names.push_back(e.name);
  // Sorting a copy makes the comparison independent of table order, while the failure message
  // keeps the file's order. An extra or duplicate name fails, since the whole lists must be equal.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  checks.push_back({"exports exactly Init and TARVModInfo, undecorated",
                    problem.empty() && sorted == std::vector<std::string>{"Init", "TARVModInfo"},
                    problem.empty() ? "exports: " + Join(names) : problem});
  // The loader calls one and reads the other: code for Init, data for TARVModInfo.
  for (const Export& e : exports) {
    const Section* s = image.SectionOf(e.rva);
    // Either flag is enough to count as code. An RVA outside every section gives false here, and
    // the data check below tests s separately so that it fails too.
    const bool code = s && (s->characteristics & (kSectionCode | kSectionExecute));
    if (e.name == "Init")
      checks.push_back({"Init is in a code section", code, s ? "in section " + s->name : "RVA outside every section"});
    if (e.name == "TARVModInfo")
      checks.push_back({"TARVModInfo is in a data section", s && !code,
                        s ? "in section " + s->name : "RVA outside every section"});
  }

  // Cleared so that a broken export table does not fail the import check as well.
  problem.clear();
  const std::vector<std::string> libraries = ImportedLibraries(b, image, problem);
  // Entries must be lower case, because each imported name is lowered before the lookup. An empty
  // import list fails the check below too.
  const std::set<std::string> allowed = {"kernel32.dll", "msvcrt.dll"};
  std::vector<std::string> others;
  for (const std::string& l : libraries)
    if (!allowed.count(Lower(l))) others.push_back(l);
  checks.push_back({"imports only KERNEL32.dll and msvcrt.dll", problem.empty() && others.empty() && !libraries.empty(),
                    problem.empty() ? "imports: " + Join(libraries) : problem});

  const std::string version = VersionResourceProblem(b, image);
  checks.push_back({"VERSIONINFO resource present", version.empty(), version});
  return checks;
}

// An absent check counts as not failed. A misspelled name in Damages, or a copy too broken to
// parse, therefore shows up as a failure of the damage test.
bool Failed(const std::vector<Check>& checks, const std::string& name) {
  for (const Check& c : checks)
    if (c.name == name) return !c.passed;
  return false;
}

// Damaged copies of the real file, each of which one named check must reject.
struct Damage {
  const char* what;
  // Must match a name used in CheckDll exactly.
  const char* check;
  // Edits the copy in place; the Image passed in was parsed from the undamaged file.
  std::function<void(Bytes&, const Image&)> apply;
};

void Put16(Bytes& b, std::uint64_t at, std::uint16_t v) {
  if (Has(b, at, 2)) b[at] = static_cast<std::uint8_t>(v), b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Each edit keeps the file size, so the offsets in the Image stay right. The first two write into
// the file header: the machine at 4, just past the signature, and the characteristics at 22, which
// is 4 + 18.
std::vector<Damage> Damages() {
  return {
      {"machine set to x86-64", "machine is 32-bit x86 (0x14C)",
       [](Bytes& b, const Image& i) { Put16(b, i.peOffset + 4, 0x8664); }},
      {"DLL flag cleared", "DLL flag set",
       [](Bytes& b, const Image& i) { Put16(b, i.peOffset + 22, i.characteristics & ~kFileDll); }},
      {"an export renamed to its decorated form", "exports exactly Init and TARVModInfo, undecorated",
       [](Bytes& b, const Image&) {
         // "Init\0" becomes "_Ini\0" wherever the export name table stores it.
         const char from[] = "Init";
         // Five bytes include the terminator, so a longer string such as "InitOnce" does not
         // match. Only four are overwritten, which leaves the terminator in place.
         auto at = std::search(b.begin(), b.end(), from, from + 5);
         if (at != b.end()) std::copy_n("_Ini", 4, at);
       }},
      {"an imported library renamed", "imports only KERNEL32.dll and msvcrt.dll",
       [](Bytes& b, const Image&) {
         const std::string from = "msvcrt.dll";
         // The pattern is lower case and the file's bytes are lowered, so any spelling matches.
         // The replacement has the same 10 characters.
         auto at = std::search(b.begin(), b.end(), from.begin(), from.end(),
                               [](std::uint8_t x, char y) { return std::tolower(x) == y; });
         if (at != b.end()) std::copy_n("msvcrq.dll", 10, at);
       }},
      {"version resource type changed", "VERSIONINFO resource present",
       [](Bytes& b, const Image& i) {
         const auto root = i.Offset(i.directories[kResourceDirectory][0]);
         if (!root) return;
         // Changing the id from 16 to 17 leaves the tree intact but hides it from the lookup by
         // type in VersionResourceProblem.
         const std::uint32_t count = U16(b, *root + 12) + U16(b, *root + 14);
         for (std::uint32_t e = 0; e < count; ++e)
           if (U32(b, *root + 16 + 8 * e) == kResourceVersion) Put16(b, *root + 16 + 8 * e, 17);
       }},
  };
}

}  // namespace

constexpr int kSkipped = 77;  // the test's SKIP_RETURN_CODE

// Exits with 0 if everything passed, 1 if any check failed, 2 for wrong usage and kSkipped if the
// file cannot be opened.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pe_check <dll>\n");
    return 2;
  }
  // Binary mode matters on Windows, where text mode would translate line endings and shift the
  // offsets.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    // A Linux-only build has no DLL to check; scripts/test builds the windows preset first, and a
    // failed DLL build fails the run there.
    std::printf("skipped: %s does not exist (build the windows preset first)\n", argv[1]);
    return kSkipped;
  }
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration.
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  int passed = 0, failed = 0;
  auto report = [&](bool ok, const std::string& name, const std::string& detail) {
    ok ? ++passed : ++failed;
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", name.c_str(), ok || detail.empty() ? "" : ": ",
                ok ? "" : detail.c_str());
  };

  const std::vector<Check> checks = CheckDll(file);
  for (const Check& c : checks) report(c.passed, c.name, c.detail);

  // Parsed again because CheckDll returns only its checks. If the real file does not parse, the
  // damage tests are left out, but the "PE image" failure has already been counted.
  const Image image = Parse(file);
  if (image.valid) {
    for (const Damage& d : Damages()) {
      // A fresh copy for each damage keeps the edits from adding up.
      Bytes copy = file;
      d.apply(copy, image);
      // Both conditions are needed: the edit must have changed something, and the named check must
      // have rejected the result. Other checks may fail on the copy without affecting this.
      report(copy != file && Failed(CheckDll(copy), d.check),
             std::string("damaged copy (") + d.what + ") fails \"" + d.check + "\"",
             copy == file ? "the damage found nothing to change" : "the check passed the damaged copy");
    }
  }

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
