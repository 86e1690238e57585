#include "drivers/native/poly2d.h"

#include "drivers/native/poly2d_span.h"
#include "render2d/renderq.h"

thread_local RasterState g_raster;

namespace {

#if POLY2_SSE2
// Textured pixels eight at a time. The texel offsets of four pixels are formed together in
// the high halves of four 32-bit lanes: s is kept shifted left by 2 so its integer byte lies
// in bits 16..23 and t shifted left by 10 so its integer byte lies in bits 24..31 (the bits
// shifted out never reach the offset). The shade, which needs only its high byte, steps in
// eight 16-bit lanes, and the screen pixels under a blend are widened to 16 bits with the
// pixel in the high byte.
struct VectorSpan
{
    __m128i s0, s1, t0, t1, stepS, stepT; // pixels 0..3 and 4..7
    __m128i g, stepG;

    // Lanes start + j * step for j = 0..3 (shifted left as the lanes keep them), and the
    // step of four pixels: {0, d, 0, d} + {0, 0, 2d, 2d} is two masks and two adds.
    static __m128i Lanes(udword start, udword step, __m128i* four)
    {
        __m128i d = _mm_set1_epi32((int)step);
        __m128i d2 = _mm_add_epi32(d, d);
        __m128i j = _mm_add_epi32(_mm_and_si128(d, _mm_set_epi32(-1, 0, -1, 0)),
                                  _mm_and_si128(d2, _mm_set_epi32(-1, -1, 0, 0)));
        *four = _mm_add_epi32(d2, d2);
        return _mm_add_epi32(j, _mm_set1_epi32((int)start));
    }

    void Start_Texels(udword s, udword t, udword ds, udword dt)
    {
        __m128i fourS, fourT;
        s0 = Lanes(s << 2, ds << 2, &fourS);
        t0 = Lanes(t << 10, dt << 10, &fourT);
        s1 = _mm_add_epi32(s0, fourS);
        t1 = _mm_add_epi32(t0, fourT);
        stepS = _mm_add_epi32(fourS, fourS);
        stepT = _mm_add_epi32(fourT, fourT);
    }

    // Eight 16-bit lanes gStart + j * dg: one multiply by {0, ..., 7}.
    void Start_Shade(udword gStart, udword dg)
    {
        __m128i d = _mm_set1_epi16((short)dg);
        g = _mm_add_epi16(_mm_set1_epi16((short)gStart),
                          _mm_mullo_epi16(d, _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0)));
        stepG = _mm_slli_epi16(d, 3);
    }
};

// The texel offsets of the next eight pixels in the high halves of two vectors' lanes.
template <SrcKind Src>
[[gnu::always_inline]] inline void offsets(const VectorSpan& v, __m128i maskTile,
                                           __m128i tileOffset, __m128i* c0, __m128i* c1)
{
    const __m128i maskS = _mm_set1_epi32(0x00FF0000);
    const __m128i maskT = _mm_set1_epi32((int)0xFF000000u);
    *c0 = _mm_or_si128(_mm_and_si128(v.s0, maskS), _mm_and_si128(v.t0, maskT));
    *c1 = _mm_or_si128(_mm_and_si128(v.s1, maskS), _mm_and_si128(v.t1, maskT));
    if (Src == SRC_TTEX)
    {
        *c0 = _mm_add_epi32(_mm_and_si128(*c0, maskTile), tileOffset);
        *c1 = _mm_add_epi32(_mm_and_si128(*c1, maskTile), tileOffset);
    }
}

template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask>
[[gnu::always_inline]] inline void draw8(ubyte* dst, VectorSpan& v, const Consts& k,
                                         __m128i maskTile, __m128i tileOffset)
{
    __m128i c0, c1;
    offsets<Src>(v, maskTile, tileOffset, &c0, &c1);
    pixels8<Src, Sh, Bl, Mask>(dst, c0, c1, v.g, k);
    v.s0 = _mm_add_epi32(v.s0, v.stepS);
    v.s1 = _mm_add_epi32(v.s1, v.stepS);
    v.t0 = _mm_add_epi32(v.t0, v.stepT);
    v.t1 = _mm_add_epi32(v.t1, v.stepT);
    if (Sh == SH_G)
        v.g = _mm_add_epi16(v.g, v.stepG);
}

// The first r (1..7) pixels of the next eight, which end the span.
template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask>
[[gnu::always_inline]] inline void draw_part(ubyte* dst, const VectorSpan& v, const Consts& k,
                                             __m128i maskTile, __m128i tileOffset, dword r)
{
    __m128i c0, c1;
    offsets<Src>(v, maskTile, tileOffset, &c0, &c1);
    pixels_part<Src, Sh, Bl, Mask, 7>(dst, c0, c1, v.g, k, r);
}

inline __m128i tile_mask_vector(const Consts& k) { return _mm_set1_epi32((int)(k.tileMask << 16)); }
inline __m128i tile_offset_vector(const Consts& k)
{
    return _mm_set1_epi32((int)(k.tileOffset << 16));
}
#endif

// Draws `count` pixels from dst, stepping s, t and g per pixel; the steppers are carried
// back so a perspective span can run block after block.
template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask>
[[gnu::always_inline]] inline void run(ubyte* dst, dword count, udword& sRef, udword& tRef,
                                       udword& gRef, udword ds, udword dt, udword dg,
                                       const Consts& k)
{
    udword s = sRef, t = tRef, g = gRef;
    const ubyte* page = k.page;
    dword i = 0;
#if POLY2_SSE2
    // Short spans too: the lanes cost less to start than three scalar pixels.
    if (Src != SRC_COL && count >= 4)
    {
        VectorSpan v;
        v.Start_Texels(s, t, ds, dt);
        if (Sh == SH_G)
            v.Start_Shade(g, dg);
        const __m128i maskTile = tile_mask_vector(k), tileOffset = tile_offset_vector(k);
        for (; i + 8 <= count; i += 8)
            draw8<Src, Sh, Bl, Mask>(dst + i, v, k, maskTile, tileOffset);
        if (i < count)
            draw_part<Src, Sh, Bl, Mask>(dst + i, v, k, maskTile, tileOffset, count - i);
        i = count;
        s += (udword)i * ds;
        t += (udword)i * dt;
        g += (udword)i * dg;
    }
#endif
    for (; i < count; i++)
    {
        udword src = Src == SRC_COL ? k.colour : page[texel_offset<Src>(s, t, k)];
        put<Src, Sh, Bl, Mask>(dst + i, src, g & 0xFF00, (udword)dst[i] << 8, k);
        if (Src != SRC_COL)
        {
            s += ds;
            t += dt;
        }
        if (Sh == SH_G)
            g += dg;
    }
    sRef = s;
    tRef = t;
    gRef = g;
}

// A 64-bit quotient that cannot trap: the row data of a damaged polygon may make the divisor
// 0 (or -1, which positive depths never give); one unsigned compare rules out both.
inline int64_t div64(int64_t num, int64_t den)
{
    if ((uint64_t)den + 1 <= 1)
        return 0;
    return num / den;
}

// The linear fillers: translucent and fog classes leave out the right column as well.
template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask> void fill_linear()
{
#if POLY2_WIDE
    if (Src != SRC_COL && g_poly2Wide)
        return poly2_fill_linear_wide<Src, Sh, Bl, Mask>();
#endif
    constexpr bool open = Bl != BL_NONE;
    const Consts k = load_consts();
    for_each_span<open>([k](ubyte* dst, dword n, const EdgeRow& e) {
        dword count = open ? n : n + 1;
        if (Src == SRC_COL && Sh != SH_G && Bl == BL_NONE)
        {
            memset(dst, Sh == SH_F ? k.shadeRow[k.colour] : k.colour, count);
            return;
        }
        udword s = e.left.s, t = e.left.t, g = e.left.g;
        udword ds = 0, dt = 0, dg = 0;
        if (Src != SRC_COL)
        {
            ds = span_step(e.left.s, e.right.s, n);
            dt = span_step(e.left.t, e.right.t, n);
        }
        if (Sh == SH_G)
            dg = span_step(e.left.g, e.right.g, n);
        run<Src, Sh, Bl, Mask>(dst, count, s, t, g, ds, dt, dg, k);
    });
}

// The perspective fillers: a true division every 16 pixels, linear in between; spans shorter
// than a block are linear throughout. Both end columns are drawn in every class.
template <SrcKind Src, ShadeKind Sh, BlendKind Bl, bool Mask> void fill_perspective()
{
    const Consts k = load_consts();
    for_each_span<Bl != BL_NONE>([k](ubyte* dst, dword n, const EdgeRow& e) {
        dword sL = e.left.s, sR = e.right.s, tL = e.left.t, tR = e.right.t;
        udword s = sL, t = tL, g = e.left.g;
        udword dg = Sh == SH_G ? span_step(e.left.g, e.right.g, n) : 0;
        if (n < 16)
        {
            run<Src, Sh, Bl, Mask>(dst, n + 1, s, t, g, span_step(sL, sR, n), span_step(tL, tR, n),
                                   dg, k);
            return;
        }
        dword zL = e.left.z, zR = e.right.z;
        int64_t d0 = (int64_t)zR * n, dD = 16 * ((int64_t)zL - zR);
        if (d0 + dD == 0)
            return;
        // s and t at 1/16 scale, so the difference over a 16-pixel block is the step.
        dword s0 = Sar32(sL, 4), s1 = Sar32(sR, 4), t0 = Sar32(tL, 4), t1 = Sar32(tR, 4);
        int64_t sGrow = ((int64_t)sR - sL) * zL, tGrow = ((int64_t)tR - tL) * zL;
        int64_t sNum = 0, tNum = 0, d = d0;
        dword sPrev = s0, tPrev = t0;
        udword ds = 0, dt = 0;
        dword done = 0;
#if POLY2_SSE2
        VectorSpan v;
        if (Sh == SH_G)
            v.Start_Shade(g, dg);
        const __m128i maskTile = tile_mask_vector(k), tileOffset = tile_offset_vector(k);
#endif
        while (n - done >= 16)
        {
            sNum = (int64_t)((uint64_t)sNum + (uint64_t)sGrow);
            tNum = (int64_t)((uint64_t)tNum + (uint64_t)tGrow);
            d += dD;
            dword sEnd = Add32((dword)div64(sNum, d), s0);
            dword tEnd = Add32((dword)div64(tNum, d), t0);
            ds = (udword)Sub32(sEnd, sPrev);
            dt = (udword)Sub32(tEnd, tPrev);
            sPrev = sEnd;
            tPrev = tEnd;
#if POLY2_SSE2
            // The shade runs on across the blocks; s and t restart with the block's steps.
            v.Start_Texels(s, t, ds, dt);
            draw8<Src, Sh, Bl, Mask>(dst + done, v, k, maskTile, tileOffset);
            draw8<Src, Sh, Bl, Mask>(dst + done + 8, v, k, maskTile, tileOffset);
            s += 16 * ds;
            t += 16 * dt;
            g += 16 * dg;
#else
            run<Src, Sh, Bl, Mask>(dst + done, 16, s, t, g, ds, dt, dg, k);
#endif
            done += 16;
        }
        dword r = n - done;
        if (r == 0)
        {
            run<Src, Sh, Bl, Mask>(dst + done, 1, s, t, g, ds, dt, dg, k);
            return;
        }
        ds = (udword)Div32(Shl32(Sub32(s1, sPrev), 4), r);
        dt = (udword)Div32(Shl32(Sub32(t1, tPrev), 4), r);
        run<Src, Sh, Bl, Mask>(dst + done, r + 1, s, t, g, ds, dt, dg, k);
    });
}

} // namespace

#define LIN(name, src, sh, bl, mask)                                                               \
    {                                                                                              \
#name, fill_linear < src, sh, bl, mask>                                                    \
    }
#define PER(name, src, sh, bl, mask)                                                               \
    {                                                                                              \
#name, fill_perspective < src, sh, bl, mask>                                               \
    }
#define FILLER_SET(pre, body, src, FN)                                                             \
    FN(pre##u##body, src, SH_U, BL_NONE, false), FN(pre##f##body, src, SH_F, BL_NONE, false),      \
        FN(pre##g##body, src, SH_G, BL_NONE, false),                                               \
        FN(pre##u##body##_tx, src, SH_U, BL_TRANS, false),                                         \
        FN(pre##f##body##_tx, src, SH_F, BL_TRANS, false),                                         \
        FN(pre##g##body##_tx, src, SH_G, BL_TRANS, false),                                         \
        FN(pre##u##body##_mask, src, SH_U, BL_NONE, true),                                         \
        FN(pre##f##body##_mask, src, SH_F, BL_NONE, true),                                         \
        FN(pre##g##body##_mask, src, SH_G, BL_NONE, true),                                         \
        FN(pre##u##body##_tx_mask, src, SH_U, BL_TRANS, true),                                     \
        FN(pre##f##body##_tx_mask, src, SH_F, BL_TRANS, true),                                     \
        FN(pre##g##body##_tx_mask, src, SH_G, BL_TRANS, true)

// Order: untextured, linear, perspective, tiled linear, tiled perspective, fog.
const SpanFillerInfo g_spanFillers[POLY2_NUM_FILLERS] = {
    LIN(ucol, SRC_COL, SH_U, BL_NONE, false),
    LIN(fcol, SRC_COL, SH_F, BL_NONE, false),
    LIN(gcol, SRC_COL, SH_G, BL_NONE, false),
    LIN(ucol_tx, SRC_COL, SH_U, BL_TRANS, false),
    LIN(fcol_tx, SRC_COL, SH_F, BL_TRANS, false),
    LIN(gcol_tx, SRC_COL, SH_G, BL_TRANS, false),
    FILLER_SET(, tex, SRC_TEX, LIN),
    FILLER_SET(p, tex, SRC_TEX, PER),
    FILLER_SET(, ttex, SRC_TTEX, LIN),
    FILLER_SET(p, ttex, SRC_TTEX, PER),
    LIN(gcol_fog, SRC_COL, SH_G, BL_FOG, false),
    LIN(utex_fog, SRC_TEX, SH_U, BL_FOG, false),
    LIN(utex_fog_tx, SRC_TEX, SH_U, BL_MCLIGHT, false),
};

const SpanFillerInfo* Poly2_Select_Filler(ubyte flags)
{
    // The fog classes are exact flag sets; a Gouraud fog fill may also carry the flat bit.
    switch (flags)
    {
    case POLY_FOG | POLY_TEXTURED:
        return &g_spanFillers[55];
    case POLY_FOG | POLY_GOURAUD:
    case POLY_FOG | POLY_GOURAUD | POLY_FLAT:
        return &g_spanFillers[54];
    case POLY_FOG | POLY_TRANSLUCENT | POLY_TEXTURED:
        return &g_spanFillers[56];
    }
    // A set runs unshaded, flat, Gouraud (which wins over flat), then the same three
    // translucent, then those six masked.
    int shade = (flags & POLY_GOURAUD) ? 2 : (flags & POLY_FLAT) ? 1 : 0;
    int tx = (flags & POLY_TRANSLUCENT) ? 3 : 0;
    if (!(flags & POLY_TEXTURED))
        return &g_spanFillers[shade + tx];
    int set = 6;
    if (flags & POLY_TILED)
        set += 24;
    if (flags & POLY_PERSPECTIVE)
        set += 12;
    return &g_spanFillers[set + shade + tx + ((flags & POLY_MASKED) ? 6 : 0)];
}

ubyte Poly2_Filler_Flags(int index)
{
    int flags = 0;
    while (flags < 255 && Poly2_Select_Filler((ubyte)flags) != &g_spanFillers[index])
        flags++;
    return (ubyte)flags;
}
