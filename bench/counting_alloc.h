// Live and peak heap bytes of this program: malloc and its family are replaced by counting versions
// that pass on to the C library, so operator new, the C library's own buffers and anything else
// that allocates is seen. Sizes are the usable sizes of the blocks the C library hands out.
#pragma once

#include <cstddef>

namespace bench {

std::size_t LiveHeapBytes();
std::size_t PeakHeapBytes();
// Starts a new peak at the current live figure.
void ResetHeapPeak();

}  // namespace bench
