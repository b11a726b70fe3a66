/*
 * Reads the first bytes of a file and puts into words what they look like, for messages about
 * files a reader refused. ReadFileStart collects size and head, RecogniseFile matches the head
 * against known signatures, and DescribeBadHeader joins that answer with ShownBytes into one
 * sentence.
 */
#include "kelmod/file_kind.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

FileStart ReadFileStart(const std::string& hostPath) {
  FileStart start;
  HostFile file;
  if (!OpenHostFile(hostPath.c_str(), file)) return start;
  const ClosesHostFile open{file};
  start.opened = true;
  // A negative size is stored as 0, which DescribeBadHeader then reports as an empty file.
  const long long size = HostFileSize(file);
  start.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
  char buffer[16];
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until 16 are in or a read gives none.
  while (got < sizeof buffer) {
    const std::size_t n = ReadHostFile(file, buffer + got, sizeof buffer - got);
    if (n == 0) break;
    got += n;
  }
  start.head.assign(buffer, got);
  return start;
}

namespace {

bool Starts(const std::string& s, const char* prefix, std::size_t n) { return s.size() >= n && std::memcmp(s.data(), prefix, n) == 0; }

}  // namespace

std::string RecogniseFile(const FileStart& start) {
  const std::string& h = start.head;
  if (h.empty()) return "empty";
  if (Starts(h, "\x89PNG", 4)) return "a PNG image";
  if (Starts(h, "PK\x03\x04", 4) || Starts(h, "PK\x05\x06", 4)) return "a zip archive";
  if (Starts(h, "PVMH", 4) || Starts(h, "GVMH", 4)) return "a texture archive";
  if (Starts(h, "DDS ", 4)) return "a DDS image";
  if (Starts(h, "\xFF\xD8\xFF", 3)) return "a JPEG image";
  // Two letters are a weak signature, so the size is tested too: the four bytes "BM=1" pass on and
  // end as "INI text".
  if (Starts(h, "BM", 2) && h.size() >= 6) return "a BMP image";
  if (Starts(h, "ZOANIM", 6)) return "a motion file (ZOANIM)";
  if (Starts(h, "KELMDL", 6)) return "a model file (KELMDL)";
  if (Starts(h, "ZO1MDL", 6)) return "a model file (ZO1MDL)";
  if (Starts(h, "MZ", 2)) return "a Windows program or DLL";
  // Must come before the control character test, which the zero bytes of UTF-16 text would fail.
  if (Starts(h, "\xEF\xBB\xBF", 3) || Starts(h, "\xFF\xFE", 2) || Starts(h, "\xFE\xFF", 2)) return "text";
  bool text = true;
  for (char c : h) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\n' && b != '\r' && b != '\t') text = false;
  }
  if (text && (h[0] == '[' || h[0] == ';' || h.find('=') != std::string::npos)) return "INI text";
  if (text) return "text";
  return "";
}

std::string ShownBytes(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped as well (\x5C), so a shown \x always stands for an escaped byte.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string DescribeBadHeader(const FileStart& start, bool model) {
  const char* expected = model ? "\"KELMDL\" or \"ZO1MDL\" and version byte 3" : "\"ZOANIM\" and version byte 1";
  const std::size_t headerSize = model ? 16 : 20;
  if (!start.opened) return "cannot be opened";
  if (start.size == 0) return std::string("the file is empty; expected a header starting with ") + expected;
  std::string found = "found \"" + ShownBytes(start.head.substr(0, 8)) + "\"";
  const std::string kind = RecogniseFile(start);
  // Compares the start of RecogniseFile's wording, so those phrases must change together with
  // these. Ten bytes starting with KELMDL give "truncated to 10 of the 16 header bytes".
  const bool sameKind = model ? kind.rfind("a model file", 0) == 0 : kind.rfind("a motion file", 0) == 0;
  if (!kind.empty() && !sameKind) found += ", which is " + kind;
  if (start.size < headerSize && sameKind)
    return "truncated to " + std::to_string(start.size) + " of the " + std::to_string(headerSize) + " header bytes (" + found + ")";
  return std::string("expected ") + expected + ", " + found;
}
