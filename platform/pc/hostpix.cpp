#include "platform/pc/hostpix.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HOSTPIX_X86 1
#else
#define HOSTPIX_X86 0
#endif

namespace {

void Convert_Scalar(const uint8_t* src, uint32_t* dst, uint32_t n, const uint32_t* colours)
{
    for (uint32_t i = 0; i < n; i++)
        dst[i] = colours[src[i]];
}

#if HOSTPIX_X86
// Four colours from the table into one vector: each is one load, the three unpacks join them.
[[gnu::always_inline]] inline __m128i Four(const uint32_t* colours, uint32_t w)
{
    __m128i a = _mm_cvtsi32_si128((int)colours[w & 0xFF]);
    __m128i b = _mm_cvtsi32_si128((int)colours[(w >> 8) & 0xFF]);
    __m128i c = _mm_cvtsi32_si128((int)colours[(w >> 16) & 0xFF]);
    __m128i d = _mm_cvtsi32_si128((int)colours[w >> 24]);
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
}
#endif

// Sixteen pixels a step: two loads of their indices, a table load each (the table, 1 KiB,
// stays in the first-level cache) and the colours stored four at a time, so the loop runs at
// the rate of its loads. A gather of eight (AVX2) measured slower on this machine's
// processors: it is split into eight loads anyway and waits for all of them.
void Convert_Unrolled(const uint8_t* src, uint32_t* dst, uint32_t n, const uint32_t* colours)
{
    uint32_t i = 0;
#if HOSTPIX_X86
    for (; i + 16 <= n; i += 16)
    {
        uint32_t w[4];
        memcpy(w, src + i, 16);
        _mm_storeu_si128((__m128i*)(dst + i), Four(colours, w[0]));
        _mm_storeu_si128((__m128i*)(dst + i + 4), Four(colours, w[1]));
        _mm_storeu_si128((__m128i*)(dst + i + 8), Four(colours, w[2]));
        _mm_storeu_si128((__m128i*)(dst + i + 12), Four(colours, w[3]));
    }
#endif
    Convert_Scalar(src + i, dst + i, n - i, colours);
}

} // namespace

void Host_Convert_Pixels(const uint8_t* src, uint32_t* dst, uint32_t n, const uint32_t* colours)
{
    Convert_Unrolled(src, dst, n, colours);
}

void Host_Copy_Bytes(uint8_t* dst, const uint8_t* src, uint32_t n) { memcpy(dst, src, n); }
