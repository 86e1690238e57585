// The linear textured fillers with AVX2: eight s and eight t lanes in one register each,
// started with one multiply, and the span's three steps from one vector division.
#include "drivers/native/poly2d.h"
#include "drivers/native/poly2d_span.h"

#if POLY2_WIDE
#include <immintrin.h>

// Read before main, so the processor's features are looked up first.
bool g_poly2Wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

bool Poly2_Use_Wide_Fillers(bool on)
{
    g_poly2Wide = on && __builtin_cpu_supports("avx2");
    return g_poly2Wide;
}

// Only what follows is compiled for AVX2. The shared pixel code included above has internal
// linkage, so its copies inlined here stay in this file and no other file can pick them up.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask> void fill_linear_wide()
{
    constexpr bool open = Bl != BL_NONE;
    const Consts k = load_consts();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i lane16 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    // Index vectors that copy the second 32-bit lane to all eight, the third's low half to
    // all eight 16-bit lanes.
    const __m256i second = _mm256_set1_epi32(1);
    const __m128i third = _mm_set1_epi16(0x0908);
    // s is kept shifted left by 2 (its integer byte in bits 16..23), t by 10 (bits 24..31).
    const __m128i shifts = _mm_setr_epi32(2, 10, 0, 0);
    const __m256i maskS = _mm256_set1_epi32(0x00FF0000);
    const __m256i maskT = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i maskTile = _mm256_set1_epi32((int)(k.tileMask << 16));
    const __m256i tileOffset = _mm256_set1_epi32((int)(k.tileOffset << 16));
    for_each_span<open>([&](ubyte* dst, dword n, const EdgeRow& e) {
        dword count = open ? n : n + 1;
        // Left s, t, g (and the right x), right s, t, g (and 0): both inside the row.
        __m128i left = _mm_loadu_si128((const __m128i*)&e.left.s);
        __m128i right = _mm_srli_si128(_mm_loadu_si128((const __m128i*)&e.right.z), 4);
        // The three steps (right - left) / n truncated, in double precision: a 32-bit
        // numerator over a span shorter than 2^22 pixels never rounds across an integer.
        __m256d q = _mm256_div_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(right, left)),
                                  _mm256_set1_pd((double)n));
        __m128i step = _mm256_cvttpd_epi32(q);
        __m128i start = _mm_sllv_epi32(left, shifts);
        step = _mm_sllv_epi32(step, shifts);
        __m256i ds = _mm256_broadcastd_epi32(step);
        __m256i dt = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(step), second);
        __m256i s = _mm256_add_epi32(_mm256_broadcastd_epi32(start), _mm256_mullo_epi32(ds, lane));
        __m256i t =
            _mm256_add_epi32(_mm256_permutevar8x32_epi32(_mm256_castsi128_si256(start), second),
                             _mm256_mullo_epi32(dt, lane));
        ds = _mm256_slli_epi32(ds, 3);
        dt = _mm256_slli_epi32(dt, 3);
        __m128i g = _mm_setzero_si128(), dg = _mm_setzero_si128();
        if (Sh == SH_G)
        {
            dg = _mm_shuffle_epi8(step, third);
            g = _mm_add_epi16(_mm_shuffle_epi8(start, third), _mm_mullo_epi16(dg, lane16));
            dg = _mm_slli_epi16(dg, 3);
        }
        ubyte* const end = dst + count;
        for (;;)
        {
            __m256i c = _mm256_or_si256(_mm256_and_si256(s, maskS), _mm256_and_si256(t, maskT));
            if (Src == SRC_TTEX)
                c = _mm256_add_epi32(_mm256_and_si256(c, maskTile), tileOffset);
            __m128i c0 = _mm256_castsi256_si128(c), c1 = _mm256_extracti128_si256(c, 1);
            s = _mm256_add_epi32(s, ds);
            t = _mm256_add_epi32(t, dt);
            // The last one to eight pixels through one jump.
            if (end - dst <= 8)
            {
                pixels_part<Src, Sh, Bl, Mask, 8>(dst, c0, c1, g, k, (dword)(end - dst));
                return;
            }
            pixels8<Src, Sh, Bl, Mask>(dst, c0, c1, g, k);
            dst += 8;
            if (Sh == SH_G)
                g = _mm_add_epi16(g, dg);
        }
    });
}

} // namespace

template <int Src, int Sh, int Bl, bool Mask> void poly2_fill_linear_wide()
{
    fill_linear_wide<(SrcKind)Src, (ShadeKind)Sh, (BlendKind)Bl, Mask>();
}

#define POLY2_WIDE_MASK(src, sh, bl)                                                               \
    template void poly2_fill_linear_wide<src, sh, bl, false>();                                    \
    template void poly2_fill_linear_wide<src, sh, bl, true>();
#define POLY2_WIDE_SHADES(src, bl)                                                                 \
    POLY2_WIDE_MASK(src, SH_U, bl) POLY2_WIDE_MASK(src, SH_F, bl) POLY2_WIDE_MASK(src, SH_G, bl)
POLY2_WIDE_SHADES(SRC_TEX, BL_NONE)
POLY2_WIDE_SHADES(SRC_TEX, BL_TRANS)
POLY2_WIDE_SHADES(SRC_TTEX, BL_NONE)
POLY2_WIDE_SHADES(SRC_TTEX, BL_TRANS)
template void poly2_fill_linear_wide<SRC_TEX, SH_U, BL_FOG, false>();
template void poly2_fill_linear_wide<SRC_TEX, SH_U, BL_MCLIGHT, false>();

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
bool Poly2_Use_Wide_Fillers(bool) { return false; }
#endif
