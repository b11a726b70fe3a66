#include "counting_alloc.h"

#include <malloc.h>

#include <cerrno>
#include <cstdlib>

// The C library's own entry points, which the replacements below pass on to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// One thread allocates while a measurement runs; plain counters are enough.
std::size_t live = 0;
std::size_t peak = 0;

void Added(void* block) {
  if (!block) return;
  live += malloc_usable_size(block);
  if (live > peak) peak = live;
}
void Removing(void* block) {
  if (block) live -= malloc_usable_size(block);
}

}  // namespace

namespace bench {
std::size_t LiveHeapBytes() { return live; }
std::size_t PeakHeapBytes() { return peak; }
void ResetHeapPeak() { peak = live; }
}  // namespace bench

extern "C" {

void* malloc(std::size_t size) noexcept {
  void* block = __libc_malloc(size);
  Added(block);
  return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  void* block = __libc_calloc(count, size);
  Added(block);
  return block;
}

void* realloc(void* block, std::size_t size) noexcept {
  // The old block is gone only when the call succeeds (or frees it for size 0).
  const std::size_t before = block ? malloc_usable_size(block) : 0;
  void* moved = __libc_realloc(block, size);
  if (moved || size == 0) {
    live -= before;
    Added(moved);
  }
  return moved;
}

void free(void* block) noexcept {
  Removing(block);
  __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  void* block = __libc_memalign(alignment, size);
  Added(block);
  return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(std::size_t size) noexcept { return memalign(4096, size); }
void* pvalloc(std::size_t size) noexcept { return memalign(4096, (size + 4095) & ~std::size_t{4095}); }

}  // extern "C"
