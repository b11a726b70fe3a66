#include "import_hooks.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wine_test {

namespace {

using MallocFn = void*(__cdecl*)(std::size_t);
using CallocFn = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocFn = void*(__cdecl*)(void*, std::size_t);
using FreeFn = void(__cdecl*)(void*);
using StrdupFn = char*(__cdecl*)(const char*);
using FopenFn = std::FILE*(__cdecl*)(const char*, const char*);
using FreadFn = std::size_t(__cdecl*)(void*, std::size_t, std::size_t, std::FILE*);
using FcloseFn = int(__cdecl*)(std::FILE*);
using CreateFileAFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

struct Real {
  MallocFn malloc;
  CallocFn calloc;
  ReallocFn realloc;
  FreeFn free;
  StrdupFn strdup;
  FopenFn fopen;
  FreadFn fread;
  FcloseFn fclose;
  CreateFileAFn createFileA;
  ReadFileFn readFile;
  CloseHandleFn closeHandle;
} real;

Refused refusing = Refused::Nothing;
From refusingFrom = From::OnlyNth;
int refuseAt = 0;
bool counting = false;
ImportCounts counts;
// Zero-filled past the text, which SetRunName relies on for the terminator.
char runName[200] = "no run";
// Bounds of the DLL's code, end exclusive, set by HookImports. Stack words inside them are taken
// for addresses in the DLL.
std::uint32_t codeBegin = 0, codeEnd = 0;

// Whether the call of this kind that is being made (already counted) is to be refused.
bool Refuse(Refused kind, int number) {
  if (!counting || refusing != kind) return false;
  // With refuseAt 3, OnlyNth refuses call 3 alone, while NthOn refuses 3, 4, 5 and so on.
  const bool refuse = refusingFrom == From::OnlyNth ? number == refuseAt : number >= refuseAt;
  if (refuse) ++counts.refused;
  return refuse;
}

// ---- tracked blocks: an open-addressing table that itself never allocates ----

constexpr int kCallers = 4;
struct Block {
  void* pointer;  // null: free slot; kGone: a slot whose block was freed
  std::size_t size;
  std::uint32_t callers[kCallers];
};
// A freed slot cannot simply go back to null: Untrack stops at the first null, so a block that was
// pushed past this slot by a collision would no longer be found.
void* const kGone = reinterpret_cast<void*>(1);
constexpr std::size_t kSlots = 1u << 17;
Block blocks[kSlots];
int tracked = 0;

// The three low bits are dropped because heap addresses are aligned and carry nothing there; the
// multiplication then spreads neighbours apart. 0x1000 starts at slot 90624 and 0x1008 at slot
// 56241.
std::size_t SlotOf(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 3) * 2654435761u % kSlots; }

// The DLL's code addresses found on the stack above the stand-in: enough to tell the places apart.
void NoteCallers(Block& block, const std::uint32_t* stack) {
  int found = 0;
  // The stack is scanned word by word rather than unwound, so no frame pointers are needed, but a
  // leftover value that happens to lie in the code range is noted too. The nearest hits come
  // first, at most four from 256 words.
  for (int i = 0; i < 256 && found < kCallers; ++i)
    if (stack[i] >= codeBegin && stack[i] < codeEnd) block.callers[found++] = stack[i];
  for (; found < kCallers; ++found) block.callers[found] = 0;
}

// Probes onward from the hashed slot and takes the first that is free or was freed. A null p, from
// an allocation that really failed, is not recorded. A full table ends the process, since the held
// figures would be wrong from then on.
void Track(void* p, std::size_t size, const std::uint32_t* stack) {
  if (!p) return;
  for (std::size_t slot = SlotOf(p), probes = 0; probes < kSlots; slot = (slot + 1) % kSlots, ++probes) {
    if (blocks[slot].pointer == nullptr || blocks[slot].pointer == kGone) {
      blocks[slot].pointer = p;
      blocks[slot].size = size;
      NoteCallers(blocks[slot], stack);
      ++tracked;
      return;
    }
  }
  std::printf("FAIL the table of tracked allocations is full (%s)\n", runName);
  ExitProcess(4);
}

// Forgets p if it is tracked (blocks the DLL made before counting began are not).
void Untrack(void* p) {
  if (!p) return;
  for (std::size_t slot = SlotOf(p), probes = 0; probes < kSlots; slot = (slot + 1) % kSlots, ++probes) {
    // A null slot has not been used since the table was last cleared, so p cannot lie beyond it.
    if (blocks[slot].pointer == nullptr) return;
    if (blocks[slot].pointer == p) {
      blocks[slot].pointer = kGone;
      --tracked;
      return;
    }
  }
}

#define STACK_HERE static_cast<const std::uint32_t*>(__builtin_frame_address(0))

void* __cdecl Malloc(std::size_t size) {
  if (counting && Refuse(Refused::Allocations, ++counts.allocations)) return nullptr;
  void* p = real.malloc(size);
  if (counting) Track(p, size, STACK_HERE);
  return p;
}

void* __cdecl Calloc(std::size_t count, std::size_t size) {
  if (counting && Refuse(Refused::Allocations, ++counts.allocations)) return nullptr;
  void* p = real.calloc(count, size);
  // The product is what is held: 10 elements of 12 bytes are recorded as 120.
  if (counting) Track(p, count * size, STACK_HERE);
  return p;
}

void* __cdecl Realloc(void* old, std::size_t size) {
  if (counting && Refuse(Refused::Allocations, ++counts.allocations)) return nullptr;
  void* p = real.realloc(old, size);
  // The old block is gone if a new one came back or if size 0 asked for its release; after a
  // failure it is still valid and stays tracked. It is removed before p is added because both may
  // be the same address, and one block must not have two entries.
  if (p || size == 0) Untrack(old);
  if (counting) Track(p, size, STACK_HERE);
  return p;
}

void __cdecl Free(void* p) {
  // Done whether or not counting is on, so a block made during a run and freed after StopCounting
  // does not remain listed as held.
  Untrack(p);
  real.free(p);
}

char* __cdecl Strdup(const char* text) {
  if (counting && Refuse(Refused::Allocations, ++counts.allocations)) return nullptr;
  char* p = real.strdup(text);
  if (counting && p) Track(p, std::strlen(p) + 1, STACK_HERE);
  return p;
}

// Streams and handles whose read was cut short: from then on they read as ended.
constexpr int kEndedSlots = 64;
// Null marks a free entry. The entries are looked up by address or handle value alone, which is
// why closing must clear them.
const void* ended[kEndedSlots];
bool Ended(const void* what) {
  for (const void* e : ended)
    if (e == what) return true;
  return false;
}
void MarkEnded(const void* what) {
  for (const void*& e : ended)
    if (!e) {
      e = what;
      return;
    }
}
void ClearEnded(const void* what) {
  for (const void*& e : ended)
    if (e == what) e = nullptr;
}

std::FILE* __cdecl Fopen(const char* path, const char* mode) {
  if (counting) {
    const int number = ++counts.opens;
    // Both kinds are tried with the same number, but `refusing` can match only one, so a refusal
    // is counted once. The kind then picks the error the DLL sees.
    if (Refuse(Refused::Opens, number) || Refuse(Refused::OpensNoMemory, number)) {
      errno = refusing == Refused::Opens ? EACCES : ENOMEM;
      return nullptr;
    }
  }
  return real.fopen(path, mode);
}

std::size_t __cdecl Fread(void* into, std::size_t size, std::size_t count, std::FILE* file) {
  // Comes before the counting, so reads after the cut do not take a number, and the stream stays
  // ended even once counting has stopped.
  if (Ended(file)) return 0;
  if (counting) {
    const int number = ++counts.reads;
    if (Refuse(Refused::Reads, number) || Refuse(Refused::ReadsNoMemory, number)) {
      errno = refusing == Refused::Reads ? EIO : ENOMEM;
      return 0;
    }
    if (Refuse(Refused::ShortReads, number)) {
      // The real read runs in full and only the reported count is halved: 10 elements become 5,
      // and 1 becomes 0. The stream has already moved past the rest, so it is marked as ended to
      // make the file look truncated.
      const std::size_t got = real.fread(into, size, count, file);
      MarkEnded(file);
      return got / 2;
    }
  }
  return real.fread(into, size, count, file);
}

int __cdecl Fclose(std::FILE* file) {
  // A later fopen may get the same FILE address, and would otherwise start out as ended.
  ClearEnded(file);
  return real.fclose(file);
}

HANDLE WINAPI CreateFileAHook(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                              DWORD attributes, HANDLE model) {
  if (counting) {
    const int number = ++counts.opens;
    if (Refuse(Refused::Opens, number) || Refuse(Refused::OpensNoMemory, number)) {
      SetLastError(refusing == Refused::Opens ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY);
      return INVALID_HANDLE_VALUE;
    }
  }
  return real.createFileA(path, access, share, security, how, attributes, model);
}

BOOL WINAPI ReadFileHook(HANDLE file, LPVOID into, DWORD bytes, LPDWORD got, LPOVERLAPPED overlapped) {
  if (Ended(file)) {
    // Success with zero bytes is how ReadFile reports the end of a file.
    if (got) *got = 0;
    return TRUE;
  }
  if (counting) {
    const int number = ++counts.reads;
    if (Refuse(Refused::Reads, number) || Refuse(Refused::ReadsNoMemory, number)) {
      if (got) *got = 0;
      SetLastError(refusing == Refused::Reads ? ERROR_READ_FAULT : ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    if (Refuse(Refused::ShortReads, number)) {
      const BOOL ok = real.readFile(file, into, bytes, got, overlapped);
      // A read of 4096 bytes is reported as 2048. `got` may be null, which ReadFile permits for
      // overlapped calls.
      if (ok && got) *got /= 2;
      MarkEnded(file);
      return ok;
    }
  }
  return real.readFile(file, into, bytes, got, overlapped);
}

BOOL WINAPI CloseHandleHook(HANDLE handle) {
  ClearEnded(handle);
  return real.closeHandle(handle);
}

// Must not return, because the routines it stands for do not and the DLL's code after the call
// does not expect it. Offsets are printed so that the first code byte is +0x1000: with code at
// 0x10001000, the stack word 0x10001234 shows as +0x1234.
[[noreturn]] void Stopped(const char* how) {
  ++counts.stops;
  std::printf("FAIL %s: the DLL called %s, from", runName, how);
  const auto* stack = static_cast<const std::uint32_t*>(__builtin_frame_address(0));
  for (int i = 0, shown = 0; i < 512 && shown < 12; ++i)
    if (stack[i] >= codeBegin && stack[i] < codeEnd) std::printf(" +%#x", stack[i] - (codeBegin - 0x1000)), ++shown;
  std::printf("\n");
  std::fflush(stdout);
  ExitProcess(3);
}
void __cdecl AbortHook() { Stopped("abort"); }
void __cdecl ExitHook(int) { Stopped("exit"); }
void __cdecl AmsgExitHook(int) { Stopped("_amsg_exit"); }

struct Hook {
  const char* dll;
  const char* name;
  void* replacement;
  void** original;  // where the real routine is kept; null: none needed
  bool required;
};

const Hook kHooks[] = {
    {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&Malloc), reinterpret_cast<void**>(&real.malloc), true},
    {"msvcrt.dll", "calloc", reinterpret_cast<void*>(&Calloc), reinterpret_cast<void**>(&real.calloc), true},
    {"msvcrt.dll", "realloc", reinterpret_cast<void*>(&Realloc), reinterpret_cast<void**>(&real.realloc), true},
    {"msvcrt.dll", "free", reinterpret_cast<void*>(&Free), reinterpret_cast<void**>(&real.free), true},
    {"msvcrt.dll", "_strdup", reinterpret_cast<void*>(&Strdup), reinterpret_cast<void**>(&real.strdup), false},
    {"msvcrt.dll", "fopen", reinterpret_cast<void*>(&Fopen), reinterpret_cast<void**>(&real.fopen), true},
    {"msvcrt.dll", "fread", reinterpret_cast<void*>(&Fread), reinterpret_cast<void**>(&real.fread), true},
    {"msvcrt.dll", "fclose", reinterpret_cast<void*>(&Fclose), reinterpret_cast<void**>(&real.fclose), true},
    {"msvcrt.dll", "abort", reinterpret_cast<void*>(&AbortHook), nullptr, false},
    {"msvcrt.dll", "exit", reinterpret_cast<void*>(&ExitHook), nullptr, false},
    {"msvcrt.dll", "_amsg_exit", reinterpret_cast<void*>(&AmsgExitHook), nullptr, false},
    {"kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&CreateFileAHook), reinterpret_cast<void**>(&real.createFileA), true},
    {"kernel32.dll", "ReadFile", reinterpret_cast<void*>(&ReadFileHook), reinterpret_cast<void**>(&real.readFile), true},
    {"kernel32.dll", "CloseHandle", reinterpret_cast<void*>(&CloseHandleHook), reinterpret_cast<void**>(&real.closeHandle), true},
};

}  // namespace

bool HookImports(void* module) {
  auto* base = static_cast<std::uint8_t*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  codeBegin = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base)) + nt->OptionalHeader.BaseOfCode;
  codeEnd = codeBegin + nt->OptionalHeader.SizeOfCode;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  bool found[sizeof kHooks / sizeof kHooks[0]] = {};
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); d->Name; ++d) {
    const char* dllName = reinterpret_cast<const char*>(base + d->Name);
    // The loader has overwritten FirstThunk with addresses, so names are read from the other
    // table. Both run in parallel, entry for entry.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal has no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<const char*>(reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
      for (std::size_t h = 0; h < sizeof kHooks / sizeof kHooks[0]; ++h) {
        if (_stricmp(dllName, kHooks[h].dll) != 0 || std::strcmp(name, kHooks[h].name) != 0) continue;
        DWORD protection;
        // The import table may be read-only once loaded, so the slot is opened for the write and
        // its old protection put back. The real address must be saved before the slot is
        // overwritten.
        VirtualProtect(&slots->u1.Function, 4, PAGE_READWRITE, &protection);
        if (kHooks[h].original) *kHooks[h].original = reinterpret_cast<void*>(slots->u1.Function);
        slots->u1.Function = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(kHooks[h].replacement));
        VirtualProtect(&slots->u1.Function, 4, protection, &protection);
        found[h] = true;
      }
    }
  }
  bool all = true;
  for (std::size_t h = 0; h < sizeof kHooks / sizeof kHooks[0]; ++h) {
    // Optional are `_strdup`, `abort`, `exit` and `_amsg_exit`. The loop goes on after a miss so
    // that each missing import gets its line.
    if (found[h] || !kHooks[h].required) continue;
    std::printf("FAIL the DLL does not import %s from %s\n", kHooks[h].name, kHooks[h].dll);
    all = false;
  }
  return all;
}

// StartCounting(Refused::Allocations, From::OnlyNth, 3) lets two allocations through, fails the
// third and lets the rest through. Blocks tracked earlier are kept and still show up in HeldNow.
void StartCounting(Refused what, From from, int n) {
  counts = ImportCounts{};
  refusing = what;
  refusingFrom = from;
  refuseAt = n;
  counting = true;
}

void StopCounting() {
  counting = false;
  refusing = Refused::Nothing;
}

// A reference to the live counters: they stay readable after StopCounting, but the next
// StartCounting resets them, so copy what must last.
const ImportCounts& Counts() { return counts; }

Held HeldNow() {
  Held held;
  for (const Block& b : blocks)
    if (b.pointer && b.pointer != kGone) {
      ++held.blocks;
      held.bytes += b.size;
    }
  return held;
}

// Also the one place where freed slots become null again, which shortens later probes. Ended
// streams and handles are dropped too, as their values may be reused.
void ForgetTracked() {
  std::memset(blocks, 0, sizeof blocks);
  tracked = 0;
  std::memset(ended, 0, sizeof ended);
}

void PrintTracked(std::uint32_t dllBegin, std::uint32_t) {
  for (const Block& b : blocks) {
    if (!b.pointer || b.pointer == kGone) continue;
    std::printf("  held %6zu bytes, made at", b.size);
    for (std::uint32_t c : b.callers)
      if (c) std::printf(" +%#x", c - dllBegin);
    std::printf("\n");
  }
}

void SetRunName(const char* name) {
  // Copies at most 199 characters, leaving the last byte zero; strncpy pads a shorter name with
  // zeros, so nothing of a longer earlier one remains.
  std::strncpy(runName, name, sizeof runName - 1);
}

}  // namespace wine_test
