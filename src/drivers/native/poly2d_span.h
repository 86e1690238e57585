// The span fillers' pixel code, shared by the baseline fillers and the AVX2 linear ones.
// Everything here has internal linkage, so each file compiles its own copy for its target.
#pragma once

#include <bit>
#include <cstring>

#include "drivers/native/poly2d.h"
#include "drivers/native/shader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define POLY2_SSE2 1
#else
#define POLY2_SSE2 0
#endif

// The AVX2 linear textured fillers (poly2d_wide.cpp), used where the processor has AVX2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define POLY2_WIDE 1
template <int Src, int Sh, int Bl, bool Mask> void poly2_fill_linear_wide();
extern bool g_poly2Wide;
#else
#define POLY2_WIDE 0
#endif

namespace {

enum SrcKind
{
    SRC_COL,  // the polygon's colour
    SRC_TEX,  // the texel under s, t
    SRC_TTEX, // the texel under s, t inside the polygon's tile
};

enum ShadeKind
{
    SH_U, // unshaded
    SH_F, // one shade for the whole polygon
    SH_G, // Gouraud
};

enum BlendKind
{
    BL_NONE,
    BL_TRANS,   // translucency table, screen pixel first
    BL_FOG,     // additive fog table
    BL_MCLIGHT, // multiplicative light table
};

// Everything a pixel loop needs, loaded once per polygon.
struct Consts
{
    const ubyte* page;
    const ubyte* shadeRow; // flat fills: the row of the polygon's shade level
    udword tileMask;
    udword tileOffset;
    ubyte colour;
};

template <SrcKind Src> inline udword texel_offset(udword s, udword t, const Consts& k)
{
    // s and t are 18.14: the integer bytes make the offset t * 256 + s.
    udword off = ((t >> 6) & 0xFF00) | ((s >> 14) & 0xFF);
    if (Src == SRC_TTEX)
        off = ((off & k.tileMask) + k.tileOffset) & 0xFFFF;
    return off;
}

// One pixel from its source value: mask, shade, blend with the screen, store. `screenHi` is
// the screen pixel times 256 (the row of the blend table).
template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask>
[[gnu::always_inline]] inline void put(ubyte* dst, udword src, udword gLevel, udword screenHi,
                                       const Consts& k)
{
    if (Mask && Src != SRC_COL && src == 0)
        return;
    udword v;
    if (Sh == SH_U)
        v = src;
    else if (Sh == SH_F)
        v = k.shadeRow[src];
    else
        v = g_shadeTable[gLevel | src];
    if (Bl == BL_TRANS)
        v = g_transTable[screenHi | v];
    else if (Bl == BL_FOG)
        v = g_fogTable[screenHi | v];
    else if (Bl == BL_MCLIGHT)
        v = g_mcLightTable[screenHi | v];
    *dst = (ubyte)v;
}

#if POLY2_SSE2
// A table index whose row is the high byte of `word` and whose column is the byte at `col`.
// Copying the byte over the low byte of the word is one load into a byte register, where
// masking the row and ORing the column in would be two more instructions.
[[gnu::always_inline]] inline uint64_t row_and_column(udword word, const ubyte* col)
{
    static_assert(std::endian::native == std::endian::little);
    uint64_t index = word;
    memcpy(&index, col, 1);
    return index;
}

// One pixel of the vector path: `texel` points at its texel, `gWord` holds its shade (8.8) and
// `screenWord` the screen pixel under it in the high byte; the low bytes of both are free.
template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask>
[[gnu::always_inline]] inline void put_vector(ubyte* dst, const ubyte* texel, udword gWord,
                                              udword screenWord, const Consts& k)
{
    const ubyte* value = texel;
    if (Sh == SH_G)
    {
        uint64_t index = row_and_column(gWord, texel);
        if (Mask && (ubyte)index == 0)
            return;
        value = g_shadeTable + index;
    }
    else
    {
        if (Mask && *texel == 0)
            return;
        if (Sh == SH_F)
            value = k.shadeRow + *texel;
    }
    if (Bl == BL_NONE)
        *dst = *value;
    else if (Bl == BL_TRANS)
        *dst = g_transTable[row_and_column(screenWord, value)];
    else if (Bl == BL_FOG)
        *dst = g_fogTable[row_and_column(screenWord, value)];
    else
        *dst = g_mcLightTable[row_and_column(screenWord, value)];
}

// Eight pixels whose texel offsets are the high halves of the lanes of c0 (pixels 0..3) and
// c1 (4..7), shades the high bytes of g's 16-bit lanes.
template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask>
[[gnu::always_inline]] inline void pixels8(ubyte* dst, __m128i c0, __m128i c1, __m128i g,
                                           const Consts& k)
{
    __m128i screen = _mm_setzero_si128();
    if (Bl != BL_NONE)
        screen = _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_loadl_epi64((const __m128i*)dst));
    const ubyte* page = k.page;
#define POLY2_PIXEL(j, c, lane)                                                                    \
    put_vector<Src, Sh, Bl, Mask>(dst + j, page + _mm_extract_epi16(c, lane),                      \
                                  Sh == SH_G ? _mm_extract_epi16(g, j) : 0,                        \
                                  Bl != BL_NONE ? _mm_extract_epi16(screen, j) : 0, k)
    POLY2_PIXEL(0, c0, 1);
    POLY2_PIXEL(1, c0, 3);
    POLY2_PIXEL(2, c0, 5);
    POLY2_PIXEL(3, c0, 7);
    POLY2_PIXEL(4, c1, 1);
    POLY2_PIXEL(5, c1, 3);
    POLY2_PIXEL(6, c1, 5);
    POLY2_PIXEL(7, c1, 7);
#undef POLY2_PIXEL
}

// The first r (1..Most, Most 7 or 8) of such eight pixels, which end the span: the screen
// pixels under a blend are read one by one, as the bytes past the span may lie past the frame.
template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask, int Most>
[[gnu::always_inline]] inline void pixels_part(ubyte* dst, __m128i c0, __m128i c1, __m128i g,
                                               const Consts& k, dword r)
{
    const ubyte* page = k.page;
#define POLY2_PIXEL(j, c, lane)                                                                    \
    put_vector<Src, Sh, Bl, Mask>(dst + j, page + _mm_extract_epi16(c, lane),                      \
                                  Sh == SH_G ? _mm_extract_epi16(g, j) : 0,                        \
                                  Bl != BL_NONE ? (udword)dst[j] << 8 : 0, k)
#define POLY2_SEVEN_TO_TWO                                                                         \
    case 7:                                                                                        \
        POLY2_PIXEL(6, c1, 5);                                                                     \
        [[fallthrough]];                                                                           \
    case 6:                                                                                        \
        POLY2_PIXEL(5, c1, 3);                                                                     \
        [[fallthrough]];                                                                           \
    case 5:                                                                                        \
        POLY2_PIXEL(4, c1, 1);                                                                     \
        [[fallthrough]];                                                                           \
    case 4:                                                                                        \
        POLY2_PIXEL(3, c0, 7);                                                                     \
        [[fallthrough]];                                                                           \
    case 3:                                                                                        \
        POLY2_PIXEL(2, c0, 5);                                                                     \
        [[fallthrough]];                                                                           \
    case 2:                                                                                        \
        POLY2_PIXEL(1, c0, 3);                                                                     \
        [[fallthrough]];
    if constexpr (Most == 8)
    {
        switch (r)
        {
        default:
            __builtin_unreachable(); // so the jump table needs no range check
        case 8:
            POLY2_PIXEL(7, c1, 7);
            [[fallthrough]];
            POLY2_SEVEN_TO_TWO
        case 1:
            POLY2_PIXEL(0, c0, 1);
        }
    }
    else
    {
        switch (r)
        {
            POLY2_SEVEN_TO_TWO
        default:
            POLY2_PIXEL(0, c0, 1);
        }
    }
#undef POLY2_SEVEN_TO_TWO
#undef POLY2_PIXEL
}
#endif

inline Consts load_consts()
{
    Consts k;
    k.page = g_raster.texturePage;
    k.shadeRow = g_shadeTable + (g_raster.polyShade & 0xFF00);
    k.tileMask = g_raster.tileMask & 0xFFFF;
    k.tileOffset = g_raster.tileOffset & 0xFFFF;
    k.colour = (ubyte)g_raster.polyColour;
    return k;
}

// Per-pixel step across a span of n > 0 pixels: a plain division, as no n traps.
inline udword span_step(dword left, dword right, dword n)
{
    return (udword)(Sub32(right, left) / n);
}

// Hands every row with a span to `span` as (first pixel, n, edges), where n > 0 is the
// distance from the left end to the right one. Translucent and fog classes leave out the
// bottom row, so polygons sharing an edge blend no pixel twice.
template <bool Open, class Span> [[gnu::always_inline]] inline void for_each_span(Span span)
{
    // Locals, not the thread's raster state: a byte store may alias anything, so the state's
    // fields would be read again after every pixel the span draws.
    const intptr_t rowBytes = g_raster.rowBytes;
    ubyte* row = g_raster.screenStart + (intptr_t)g_raster.minY * rowBytes;
    dword last = Open ? g_raster.maxY - 1 : g_raster.maxY;
    if (last > g_raster.lastY)
        last = g_raster.lastY;
    const EdgeRow* e = g_raster.edges + g_raster.minY;
    const EdgeRow* end = g_raster.edges + last;
    for (; e <= end; e++, row += rowBytes)
    {
        dword xl = Sar32(e->left.x, 14), xr = Sar32(e->right.x, 14);
        dword n = xr - xl;
        if (n > 0)
            span(row + xl, n, *e);
    }
}

} // namespace
