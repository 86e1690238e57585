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
// A table look-up is a load and a store a pixel at best; a gather does eight pixels in one
// instruction, so the whole present stays well under one instruction a pixel. The build's
// baseline has no AVX2, hence the choice at run time.
[[gnu::target("avx2")]] void Convert_Avx2(const uint8_t* src, uint32_t* dst, uint32_t n,
                                          const uint32_t* colours)
{
    const int* table = (const int*)colours;
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32)
    {
        __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(src + i)));
        __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(src + i + 8)));
        __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(src + i + 16)));
        __m256i d = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(src + i + 24)));
        _mm256_storeu_si256((__m256i*)(dst + i), _mm256_i32gather_epi32(table, a, 4));
        _mm256_storeu_si256((__m256i*)(dst + i + 8), _mm256_i32gather_epi32(table, b, 4));
        _mm256_storeu_si256((__m256i*)(dst + i + 16), _mm256_i32gather_epi32(table, c, 4));
        _mm256_storeu_si256((__m256i*)(dst + i + 24), _mm256_i32gather_epi32(table, d, 4));
    }
    for (; i + 8 <= n; i += 8)
    {
        __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(src + i)));
        _mm256_storeu_si256((__m256i*)(dst + i), _mm256_i32gather_epi32(table, a, 4));
    }
    Convert_Scalar(src + i, dst + i, n - i, colours);
}
#endif

using Converter = void (*)(const uint8_t*, uint32_t*, uint32_t, const uint32_t*);

Converter Pick_Converter()
{
#if HOSTPIX_X86
    // Runs among the static constructors, possibly before the library's own.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return Convert_Avx2;
#endif
    return Convert_Scalar;
}

const Converter g_convert = Pick_Converter();

} // namespace

void Host_Convert_Pixels(const uint8_t* src, uint32_t* dst, uint32_t n, const uint32_t* colours)
{
    g_convert(src, dst, n, colours);
}

void Host_Copy_Bytes(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    uint32_t i = 0;
#if HOSTPIX_X86
    for (; i + 64 <= n; i += 64)
    {
        const __m128i* s = (const __m128i*)(src + i);
        __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1);
        __m128i c = _mm_loadu_si128(s + 2), d = _mm_loadu_si128(s + 3);
        __m128i* t = (__m128i*)(dst + i);
        _mm_storeu_si128(t, a);
        _mm_storeu_si128(t + 1, b);
        _mm_storeu_si128(t + 2, c);
        _mm_storeu_si128(t + 3, d);
    }
#endif
    memcpy(dst + i, src + i, n - i);
}
