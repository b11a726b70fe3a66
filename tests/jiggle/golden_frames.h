// Digests of the golden run (golden_frames_test.cpp), one per kDigestFrames frames of each character
// set, for each kind of vertex loop, recorded from the module with its constants fixed in code.
#pragma once

#include <cstddef>

namespace golden {
inline constexpr std::size_t kDigestFrames = 50;
}  // namespace golden

#define KEL_GOLDEN_VECTOR_SET0 \
    0x9860e41655f85ceeull, 0xd89d0af0be08e69dull, 0x45cb6f18231a4419ull, 0x121988c884f879b9ull, \
    0x5e6449921068f1c6ull, 0xb9cc122e3a627086ull, 0x0a1a0c7e5a9676a1ull, 0x0657ccdc654269a1ull
#define KEL_GOLDEN_VECTOR_SET1 \
    0x80a5a421aa5370e2ull, 0xbeb0cf6b1554e6b8ull, 0x87c6e081b675acf1ull, 0x5553347093feac62ull, \
    0x80550b0d167fa626ull, 0xee85391af0ee2ea9ull, 0x4e66a7392c0d102aull, 0xc22e486f4405d5deull
#define KEL_GOLDEN_X87_SET0 \
    0x9fe6f807594546e4ull, 0x6337068e1d7e4f43ull, 0x843fb32f214b3f63ull, 0x4368e5a3143a5658ull, \
    0xe6438a3dcf66747bull, 0x1beb0ce55a381c0eull, 0xfc0d006d9ba6c0aeull, 0x8f60c5dccadcbab7ull
#define KEL_GOLDEN_X87_SET1 \
    0xfcf2925e6026202cull, 0x2282c10edb97ba4aull, 0xca3ff8cf035822deull, 0x3d744fb4758e5274ull, \
    0x903a56fddb1ff09dull, 0x4957ff137e8fb1edull, 0x060657f0709d4aaeull, 0x5a7df3b0c71f1e0eull
#define KEL_GOLDEN_X87_O0_SET0 \
    0x199c702a07befd92ull, 0x0878ecefd6c2ac96ull, 0x357509a875f91b9bull, 0x25ec4bc06004cef9ull, \
    0x1fd04bb41db0d4c1ull, 0x53411c2601a1b01eull, 0x5fef643da03785caull, 0xd4c19c2c90f4be4cull
#define KEL_GOLDEN_X87_O0_SET1 \
    0xf778bdc8988bdf1aull, 0x417318836716f521ull, 0xa7452b81c9304056ull, 0xad96b8df96940fe2ull, \
    0xa58235483fa83951ull, 0x342056c1c25911f0ull, 0x3a4f573e1a555ef9ull, 0x4c09aaa1fca2a664ull
