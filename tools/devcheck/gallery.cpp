// The filler gallery page of the device check: every span filler of the software renderer
// on the same trapezoid (near on the left, shade rising to the right, texture scrolling with
// the frame count) over a striped background, each labelled with its name. The colour
// tables are built from the palette in force the first time the page is drawn.
#include <cctype>
#include <cstring>
#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/shader.h"
#include "drivers/native/textrend.h"
#include "platform/pc/mem32.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"

namespace {

// 3 x 5 glyphs: the character, then five rows of three pixels.
const char* const SHAPES[] = {
    "a.#.#.#####.##.#", "b##.#.###.#.###.", "c.###..#..#...##", "d##.#.##.##.###.",
    "e####..##.#..###", "f####..##.#..#..", "g.###..#.##.#.##", "h#.##.#####.##.#",
    "i###.#..#..#.###", "k#.##.###.#.##.#", "l#..#..#..#..###", "m#######.##.##.#",
    "o.#.#.##.##.#.#.", "p##.#.###.#..#..", "r##.#.###.#.##.#", "s.###...#...###.",
    "t###.#..#..#..#.", "u#.##.##.##.####", "x#.##.#.#.#.##.#", "_............###",
};

std::vector<ubyte> galleryFont;
ubyte* galleryPage;

void Build_Font(ubyte colour)
{
    const int records = 128 - 31;
    galleryFont.assign(records * 8, 0);
    for (int k = 1; k < records; k++)
        ((FontChar*)galleryFont.data())[k].xo = 4;
    for (const char* shape : SHAPES)
    {
        uword off = (uword)galleryFont.size();
        for (const char* p = shape + 1; *p; p++)
            galleryFont.push_back(*p == '#' ? colour : 0);
        ((FontChar*)galleryFont.data())[(ubyte)shape[0] - 31] = {3, 5, 0, 0, 4, 0, off};
    }
}

// Checks of two colours 16 texels wide with transparent holes, and a striped tile at
// (64, 64) for the tiled fillers.
void Build_Page()
{
    galleryPage = (ubyte*)Mem32_Alloc_Aligned(65536, 65536);
    ubyte light = Palette_Find_RGB(230, 200, 120), dark = Palette_Find_RGB(90, 40, 30);
    ubyte stripeA = Palette_Find_RGB(250, 250, 250), stripeB = Palette_Find_RGB(30, 60, 200);
    for (int t = 0; t < 256; t++)
        for (int s = 0; s < 256; s++)
        {
            ubyte v = ((s >> 4) ^ (t >> 4)) & 1 ? light : dark;
            if ((s & 31) < 8 && (t & 31) < 8)
                v = 0;
            if (s >= 64 && s < 80 && t >= 64 && t < 80)
                v = ((s + t) & 7) < 4 ? stripeA : stripeB;
            galleryPage[t * 256 + s] = v;
        }
}

} // namespace

void Gallery_Draw(udword frame)
{
    if (!galleryPage)
    {
        Shade_Table_Init(255, 255, 255);
        Trans_Table_Init(0.5f);
        Shade_Init_Fog_Table();
        Shade_Table_Init_Coloured();
        Build_Page();
        Build_Font(Palette_Find_RGB(255, 255, 255));
    }
    dword tw = g_videoWidth / 8, th = g_videoHeight / 8;
    ubyte stripe[2] = {Palette_Find_RGB(20, 20, 60), Palette_Find_RGB(120, 120, 140)};
    for (dword y = 0; y < g_videoHeight; y++)
        for (dword x = 0; x < g_videoWidth; x++)
            g_videoBuffer[y * g_videoRowBytes + x] = stripe[(x >> 2) & 1];

    dword scroll = (dword)(frame & 255) << 14;
    static Poly2 poly;
    static Vert2 v[4];
    for (int i = 0; i < POLY2_NUM_FILLERS; i++)
    {
        ubyte flags = Poly2_Filler_Flags(i);
        dword ox = (i % 8) * tw, oy = (i / 8) * th;
        dword x0 = ox + tw / 20, x1 = ox + tw - 1 - tw / 16, y0 = oy + th / 16,
              y1 = oy + th - 8 - th / 16;
        dword inset = tw / 16;
        v[0] = {x0, y0, 200, scroll, 0, 0x2000, &v[1], 0};
        v[1] = {x1, y0, 1000, scroll + (64 << 14), 0, 0xFF00, &v[2], 0};
        v[2] = {x1 - inset, y1, 1000, scroll + (64 << 14), 48 << 14, 0x8000, &v[3], 0};
        v[3] = {x0 + inset, y1, 200, scroll, 48 << 14, 0xC000, &v[0], 0};
        poly = {};
        poly.flags = (udword)flags;
        poly.numVerts = 4;
        poly.colour = Palette_Find_RGB(200, 60, 60);
        poly.shade = 0x6000;
        poly.texturePage = galleryPage;
        poly.tiling = 0x40400F0F;
        poly.verts = v;
        Native_Poly2_Render(&poly);
        Native_Text2_Print_Mask(g_videoBuffer, g_videoRowBytes, ox + 2, oy + th - 7,
                                (ubyte*)g_spanFillers[i].name, galleryFont.data());
    }
}
