// Reference images: whole frames rendered headless and compared pixel for pixel with the
// PNGs under tests/render2d/ref. RASTER_UPDATE_REFS=1 rewrites the references; every run
// leaves the frames it drew in its working directory for a look.
#include <cmath>
#include <cstdlib>
#include <string>

#include "raster_fixture.h"
#include "support/png_io.h"
#include "test_font.h"

namespace {

class Images : public RasterTest
{
  protected:
    std::vector<ubyte> font = Test_Font_Build(255);

    void SetUp() override
    {
        RasterTest::SetUp();
        // Checks of 16 texels (90 / 230) with transparent 8 x 8 holes, and a striped 16 x 16
        // tile at (64, 64) for the tiled fillers.
        for (int t = 0; t < 256; t++)
            for (int s = 0; s < 256; s++)
            {
                ubyte v = ((s >> 4) ^ (t >> 4)) & 1 ? 230 : 90;
                if ((s & 31) < 8 && (t & 31) < 8)
                    v = 0;
                if (s >= 64 && s < 80 && t >= 64 && t < 80)
                    v = ((s + t) & 7) < 4 ? 250 : 30;
                page[t * 256 + s] = v;
            }
        g_font = font.data();
    }

    void Check(const char* name)
    {
        PngImage got;
        got.width = g_videoWidth;
        got.height = g_videoHeight;
        got.pixels = screen;
        got.palette.resize(768);
        for (int i = 0; i < 768; i++)
            got.palette[i] = (uint8_t)(i / 3);
        std::string file = std::string(name) + ".png";
        ASSERT_TRUE(Png_Write(file, got));
        std::string ref = std::string(TEST_SOURCE_DIR) + "/render2d/ref/" + file;
        const char* update = getenv("RASTER_UPDATE_REFS");
        if (update && *update == '1')
        {
            ASSERT_TRUE(Png_Write(ref, got));
        }
        PngImage want;
        ASSERT_TRUE(Png_Read(ref, &want)) << "no reference " << ref;
        ASSERT_EQ(want.width, got.width);
        ASSERT_EQ(want.height, got.height);
        int differ = 0, first = -1;
        for (size_t i = 0; i < got.pixels.size(); i++)
        {
            if (got.pixels[i] != want.pixels[i])
            {
                if (first < 0)
                    first = (int)i;
                differ++;
            }
        }
        EXPECT_EQ(differ, 0) << "first at x " << first % got.width << " y " << first / got.width;
    }

    // Vertical stripes, so translucent and fogged fills show what lies under them.
    void Stripes(int x0, int y0, int w, int h)
    {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                At(x, y) = ((x >> 2) & 1) ? 160 : 40;
    }

    void Poly(udword flags, std::initializer_list<V> verts, uword colour, uword shade,
              udword tiling)
    {
        Poly2_Begin(flags, colour, shade, page, tiling, nullptr, nullptr);
        for (const V& v : verts)
            Poly2_Add_Vert(v.x, v.y, v.z, v.s, v.t, v.g);
        Poly2_End();
    }
};

// Every filler on the same trapezoid: near on the left, Gouraud from dark to bright.
TEST_F(Images, FillerGallery)
{
    // The linear textured fillers' AVX2 form (where the processor has it) and the baseline one.
    for (bool wide : {true, false})
    {
        SCOPED_TRACE(Poly2_Use_Wide_Fillers(wide) ? "AVX2" : "baseline");
        Use_Screen(640, 400);
        for (int i = 0; i < POLY2_NUM_FILLERS; i++)
        {
            ubyte flags = Poly2_Filler_Flags(i);
            int ox = (i % 8) * 80, oy = (i / 8) * 50;
            Stripes(ox, oy, 80, 50);
            Poly2* p = Make_Poly((udword)flags,
                                 {{ox + 4, oy + 3, 200, 0, 0, 0x2000},
                                  {ox + 75, oy + 3, 1000, 64 << 14, 0, 0xFF00},
                                  {ox + 70, oy + 40, 1000, 64 << 14, 48 << 14, 0x8000},
                                  {ox + 8, oy + 40, 200, 0, 48 << 14, 0xC000}},
                                 180, 0x6000, 0x40400F0F);
            Draw(p);
            Native_Text2_Print_Over(screen.data(), g_videoRowBytes, ox + 3, oy + 43,
                                    (ubyte*)g_spanFillers[i].name, font.data());
        }
        Check("fillers");
    }
    Poly2_Use_Wide_Fillers(true);
}

// Every filler on short spans: two triangles a cell, one sloping right and one left, so the
// spans run from 1 to 25 pixels and start at every alignment. Spans shorter than one block of
// the vector path and the pixels that end a span past its blocks are drawn here.
TEST_F(Images, FillerGalleryShortSpans)
{
    for (bool wide : {true, false})
    {
        SCOPED_TRACE(Poly2_Use_Wide_Fillers(wide) ? "AVX2" : "baseline");
        Use_Screen(640, 400);
        for (int i = 0; i < POLY2_NUM_FILLERS; i++)
        {
            ubyte flags = Poly2_Filler_Flags(i);
            int ox = (i % 8) * 80, oy = (i / 8) * 50;
            Stripes(ox, oy, 80, 50);
            Draw(Make_Poly((udword)flags,
                           {{ox + 4, oy + 2, 200, 0, 0, 0x2000},
                            {ox + 28, oy + 26, 900, 40 << 14, 44 << 14, 0xF000},
                            {ox + 4, oy + 26, 500, 0, 44 << 14, 0x9000}},
                           180, 0x6000, 0x40400F0F));
            Draw(Make_Poly((udword)flags,
                           {{ox + 67, oy + 3, 700, 60 << 14, 3 << 14, 0xE000},
                            {ox + 67, oy + 27, 300, 60 << 14, 50 << 14, 0x1000},
                            {ox + 43, oy + 27, 1100, 9 << 14, 50 << 14, 0x7000}},
                           120, 0xA000, 0x40400F0F));
            Native_Text2_Print_Over(screen.data(), g_videoRowBytes, ox + 3, oy + 33,
                                    (ubyte*)g_spanFillers[i].name, font.data());
        }
        Check("fillers_short");
    }
    Poly2_Use_Wide_Fillers(true);
}

// A floor seen from above at a slant, depth 20513 / (row - 101.44) at each corner: 8000 at
// row 104, 210 at the bottom of the screen. Its far left edge is deep enough that the depth
// numerator passes 2^31 half way down; the checks still shrink evenly toward the horizon.
TEST_F(Images, PerspectiveFloorFarAway)
{
    Use_Screen(320, 200);
    Draw(Make_Poly(POLY_TEXTURED | POLY_PERSPECTIVE, {{60, 104, 8000, 0, 0, 0x8000},
                                                      {250, 115, 1513, 255 << 14, 0, 0x8000},
                                                      {300, 199, 210, 255 << 14, 255 << 14, 0x8000},
                                                      {10, 170, 299, 0, 255 << 14, 0x8000}}));
    Check("floor");
}

// Polygons through the queue, clipped to a rectangle smaller than the screen.
TEST_F(Images, ClippedPolygons)
{
    Use_Screen(320, 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            At(x, y) = (ubyte)(20 + ((x ^ y) & 16));
    Native_Line2_Draw(255, 39, 29, 280, 29);
    Native_Line2_Draw(255, 280, 29, 280, 170);
    Native_Line2_Draw(255, 280, 170, 39, 170);
    Native_Line2_Draw(255, 39, 170, 39, 29);
    Clip2_Set_Bounds(40, 30, 279, 169);
    RenderQ_Reset();
    Poly(POLY_TEXTURED | POLY_GOURAUD,
         {{-40, -20, 300, 0, 0, 0xFF00},
          {200, 10, 300, 120 << 14, 0, 0x4000},
          {60, 150, 300, 0, 120 << 14, 0x8000}},
         0, 0, 0);
    Poly(POLY_TEXTURED | POLY_PERSPECTIVE | POLY_FLAT,
         {{180, 60, 100, 0, 0, 0},
          {360, 40, 900, 128 << 14, 0, 0},
          {360, 160, 900, 128 << 14, 128 << 14, 0},
          {180, 140, 100, 0, 128 << 14, 0}},
         0, 0x9000, 0);
    Poly(POLY_TRANSLUCENT,
         {{100, 120, 50, 0, 0, 0},
          {220, 120, 50, 0, 0, 0},
          {220, 230, 50, 0, 0, 0},
          {100, 230, 50, 0, 0, 0}},
         250, 0, 0);
    Poly(POLY_GOURAUD | POLY_FOG,
         {{160, 0, 20, 0, 0, 0x2000},
          {330, 100, 20, 0, 0, 0xFF00},
          {160, 200, 20, 0, 0, 0x2000},
          {-10, 100, 20, 0, 0, 0xFF00}},
         60, 0, 0);
    EXPECT_EQ(g_rqCount, 4);
    renderq_sort_bin(g_rqCount);
    RenderQ_Render();
    Check("clipped");
}

TEST_F(Images, TextLayoutAndClipping)
{
    Use_Screen(160, 100);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 160; x++)
            At(x, y) = (ubyte)(x / 2 + 20);
    RenderQ_Reset();
    Text2_Set_Margins(8, 152);
    Text2_Set_Pos(8, 4, 0);
    Text2_Set_Line_Spacing(7);
    Text2_Printf("the quick brown fox jumps over the lazy dog, 0123456789 times!\n");
    Text2_Set_Options(TEXT_MASKED | TEXT_CENTRE);
    Text2_Printf("centred\n");
    Text2_Set_Options(TEXT_MASKED | TEXT_RIGHT);
    Text2_Printf("to the right\n");
    Text2_Set_Options(0);
    Text2_Printf("over, not masked\n");
    Text2_Add(TEXT_MASKED, 140, 60, 0, "clipped %d", 42);
    Text2_Add(TEXT_MASKED, -6, 70, 0, "left edge");
    Text2_Add(TEXT_MASKED, 20, 97, 0, "bottom edge");
    renderq_sort(g_rqCount);
    RenderQ_Render();
    Check("text");
}

TEST_F(Images, LinesClippedToARectangle)
{
    Use_Screen(160, 100);
    Rect r = {10, 10, 149, 89};
    RenderQ_Reset();
    for (int i = 0; i < 48; i++)
    {
        double a = i * 2 * M_PI / 48;
        Line2* l = (Line2*)RenderQ_Alloc(sizeof(Line2));
        *l = {0x100,
              (ubyte)(100 + i * 3),
              80,
              50,
              80 + (dword)lround(110 * cos(a)),
              50 + (dword)lround(110 * sin(a))};
        g_clipRect = &r;
        if (Clip2_Clip_Line(l))
            RenderQ_Commit(i);
        else
            g_rqCurrent = g_rqAdr;
    }
    renderq_sort(g_rqCount);
    RenderQ_Render();
    Check("lines");
}

TEST_F(Images, SpritesScaledAndClipped)
{
    Use_Screen(160, 100);
    Stripes(0, 0, 160, 100);
    // A 32 x 32 picture at texel (128, 0): a disc of rings, transparent outside it.
    for (int t = 0; t < 32; t++)
        for (int s = 0; s < 32; s++)
        {
            int d2 = (s - 16) * (s - 16) + (t - 16) * (t - 16);
            page[t * 256 + 128 + s] = d2 < 256 ? (ubyte)(255 - d2 / 2 % 64 * 3) : 0;
        }
    Rect r = {0, 0, 159, 99};
    g_clipRect = &r;
    struct S
    {
        dword x0, y0, x1, y1;
    };
    const S sprites[] = {{4, 4, 19, 19},     {24, 4, 55, 35},    {60, 4, 123, 67},
                         {130, 30, 190, 90}, {-20, 60, 20, 100}, {40, 80, 70, 130}};
    RenderQ_Reset();
    for (const S& s : sprites)
    {
        Sprite2* sp = (Sprite2*)RenderQ_Alloc(sizeof(Sprite2));
        *sp = {0x300,      page,     (word)s.x0, (word)s.y0,        (word)s.x1,
               (word)s.y1, 128 << 8, 0,          (uword)(159 << 8), 31 << 8};
        if (Clip2_Clip_Sprite(sp))
            RenderQ_Commit(0);
        else
            g_rqCurrent = g_rqAdr;
    }
    EXPECT_EQ(g_rqCount, 6);
    renderq_sort(g_rqCount);
    RenderQ_Render();
    Check("sprites");
}

} // namespace
