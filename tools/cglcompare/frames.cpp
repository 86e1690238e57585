#include "frames.h"

#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/cgl/cglrend.h"
#include "drivers/cgl/cglvideo.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/shader.h"
#include "drivers/native/textrend.h"
#include "drivers/native/texture.h"
#include "platform/cgl/cgl.h"
#include "platform/pc/host.h"
#include "render2d/text2d.h"
#include "render3d/render3d.h"
#include "services/resource.h"
#include "tools/partview/scene.h"

namespace cglcompare {

namespace {

partview::Scene g_scene;
std::vector<ubyte> g_screen; // the software frame; a scratch buffer for the hardware one
std::vector<ubyte> g_font;

struct Item
{
    Poly2 poly{};
    std::vector<Vert2> verts;
};

Item Make_Poly(udword flags, ubyte colour, uword shade, void* page, udword tiling,
               std::vector<Vert2> v)
{
    Item it;
    it.verts = std::move(v);
    it.poly.flags = flags;
    it.poly.numVerts = (dword)it.verts.size();
    it.poly.colour = colour;
    it.poly.shade = shade;
    it.poly.texturePage = (ubyte*)page;
    it.poly.tiling = tiling;
    return it;
}

// The rectangle x0..x1 by y0..y1 at depth 0, its texture spanning 0..u by 0..v (14 fraction
// bits) and its shade running from `left` to `right`.
Item Make_Rect(udword flags, ubyte colour, uword shade, void* page, udword tiling, dword x0,
               dword y0, dword x1, dword y1, dword u = 0, dword v = 0, dword left = 0,
               dword right = 0)
{
    return Make_Poly(flags, colour, shade, page, tiling,
                     {{x0, y0, 0, 0, 0, left, nullptr, 0},
                      {x1, y0, 0, u, 0, right, nullptr, 0},
                      {x1, y1, 0, u, v, right, nullptr, 0},
                      {x0, y1, 0, 0, v, left, nullptr, 0}});
}

void Draw(Item& it)
{
    for (size_t i = 0; i < it.verts.size(); i++)
        it.verts[i].next = &it.verts[(i + 1) % it.verts.size()];
    it.poly.verts = it.verts.data();
    g_renderVector[RQ_TYPE_POLY](&it.poly);
}

// A font whose every glyph from '0' to 'Z' is a 6 x 8 outline in its own colour.
void Make_Font()
{
    const int records = 'Z' - 31 + 1, glyph = 48;
    g_font.assign(records * 8 + records * glyph, 0);
    FontChar* chars = (FontChar*)g_font.data();
    for (int k = 1; k < records; k++)
    {
        int off = records * 8 + k * glyph;
        chars[k] = {6, 8, 0, 0, 8, 0, (uword)off};
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 6; x++)
                if (x == 0 || x == 5 || y == 0 || y == 7 || x == y - 1)
                    g_font[off + y * 6 + x] = partview::Colour(partview::Ramp(k % 7 + 1), 31);
    }
}

// The hand-made row along the bottom of the frame, in screen pixels.
void Draw_Extras()
{
    using namespace partview;
    void* brick = g_resPointers[1];
    void* glow = g_resPointers[3];
    const dword T = POLY_TEXTURED;
    // Additive fog: a Gouraud glow in orange over the dark background.
    const PixelRect f = FOG_GLOW.rect, g = RED_GLASS.rect;
    Item fog = Make_Rect(POLY_FOG | POLY_GOURAUD, Colour(ORANGE, 31), 0, nullptr, 0, f.x0, f.y0,
                         f.x1, f.y1, 0, 0, 0x7000, 0x2000);
    Draw(fog);
    // The shadow blob's darkening: the glow page multiplies what is under it.
    Item under = Make_Rect(POLY_FLAT, Colour(YELLOW, 28), 0x8000, nullptr, 0, 140, 380, 240, 460);
    Draw(under);
    Item blob = Make_Rect(T | POLY_TRANSLUCENT | POLY_FOG, 0, 0, glow, 0, 150, 390, 230, 450,
                          255 << 14, 255 << 14);
    Draw(blob);
    // Perspective: a floor running away from the viewer, lit from the front; a true view of a
    // square (its width and its height under the horizon at y 340 shrink as 1 / z), so that
    // the two drivers' ways of interpolating it must agree.
    Item floor = Make_Poly(T | POLY_PERSPECTIVE | POLY_GOURAUD, 0, 0, brick, 0,
                           {{320, 370, 400, 0, 0, 0x3000, nullptr, 0},
                            {360, 370, 400, 255 << 14, 0, 0x3000, nullptr, 0},
                            {420, 460, 100, 255 << 14, 255 << 14, 0x7800, nullptr, 0},
                            {260, 460, 100, 0, 255 << 14, 0x7800, nullptr, 0}});
    Draw(floor);
    // A 64 x 64 tile of the brick page repeated three times across, flat shaded.
    Item tiled = Make_Rect(T | POLY_TILED | POLY_FLAT, 0, 0x6000, brick, 0x3F3F, 440, 380, 540, 460,
                           192 << 14, 160 << 14);
    Draw(tiled);
    // Translucent over the tile's right edge.
    Item glass = Make_Rect(POLY_TRANSLUCENT | POLY_FLAT, Colour(RED, 31), 0x8000, nullptr, 0, g.x0,
                           g.y0, g.x1, g.y1);
    Draw(glass);
    Sprite2 sprite = {0x300, (ubyte*)glow, 560, 300, 623, 363, 0, 0, 255 << 8, 255 << 8};
    g_renderVector[RQ_TYPE_SPRITE](&sprite);
    Line2 line = {0x100, Colour(GREEN, 31), 10, 470, 630, 372};
    g_renderVector[RQ_TYPE_LINE](&line);
    std::vector<ubyte> text(sizeof(Text2) + 16, 0);
    Text2* t = (Text2*)text.data();
    t->flags = RQ_TYPE_TEXT << 8 | TEXT_MASKED;
    t->x = 16;
    t->y = 12;
    t->font = g_font.data();
    snprintf(Text2_String(t), 16, "CGL 640X480");
    g_renderVector[RQ_TYPE_TEXT](t);
}

// Grates filling the screen, farthest first, as a map's cells fill the view: each layer a
// perspective, Gouraud-lit masked quad over the whole frame (drawn over the scene, which
// clears the software frame itself).
void Draw_Walls(int layers)
{
    void* grate = g_resPointers[2];
    const dword T = POLY_TEXTURED | POLY_PERSPECTIVE | POLY_GOURAUD | POLY_MASKED;
    for (int k = 0; k < layers; k++)
    {
        dword zl = 900 - 200 * k, zr = 300 - 60 * k;
        Item wall =
            Make_Poly(T, 0, 0, grate, 0,
                      {{0, 0, zl, 0, 0, 0x3000, nullptr, 0},
                       {WIDTH - 1, 0, zr, 255 << 14, 0, 0x7000, nullptr, 0},
                       {WIDTH - 1, HEIGHT - 1, zr, 255 << 14, 255 << 14, 0x7000, nullptr, 0},
                       {0, HEIGHT - 1, zl, 0, 255 << 14, 0x3000, nullptr, 0}});
        Draw(wall);
    }
}

// The same frame for either driver: the scene, the hand-made row and the walls over it.
void Draw_Frame(dword yaw, dword pitch, dword phase)
{
    partview::Render(&g_scene, yaw, pitch, phase);
    Draw_Extras();
    Draw_Walls(g_wallLayers);
}

} // namespace

int g_wallLayers = 0;

bool Setup(const std::string& dir)
{
    Render3d_Startup();
    partview::Palette_And_Tables();
    Shade_Init_Fog_Table();
    Shade_Table_Init_Coloured();
    Make_Font();
    Host_Set_Paced(false);
    g_scene.dir = dir;
    return partview::Write_Files(&g_scene);
}

void Teardown()
{
    Render3d_Shutdown();
    g_screen.clear();
}

void Software_Start()
{
    Native_Texture_Startup();
    Native_Poly2_Startup();
    Native_Line2_Startup();
    Native_Sprite2_Startup();
    Native_Text2_Startup();
    g_screen.assign((size_t)WIDTH * HEIGHT, 0);
    g_videoWidth = WIDTH;
    g_videoHeight = HEIGHT;
    g_videoBuffer = g_screen.data();
    g_videoRowBytes = WIDTH;
    partview::Load(&g_scene);
}

void Software_Stop()
{
    partview::Unload(&g_scene);
    Native_Texture_Shutdown();
    g_videoBuffer = nullptr;
    g_videoWidth = g_videoHeight = 0;
}

RgbFrame Software_Frame(dword yaw, dword pitch, dword phase)
{
    Draw_Frame(yaw, pitch, phase);
    RgbFrame f;
    f.width = WIDTH;
    f.height = HEIGHT;
    f.argb.resize(g_screen.size());
    for (size_t i = 0; i < g_screen.size(); i++)
    {
        const ubyte* e = &g_palette[g_screen[i] * 3];
        f.argb[i] =
            0xFF000000u | (udword)g_gamma[e[0]] << 16 | (udword)g_gamma[e[1]] << 8 | g_gamma[e[2]];
    }
    return f;
}

bool Hardware_Start()
{
    if (cglLoad(".", 0, 0) != CGL_OK)
        return false;
    CGL_Startup();
    if (!Video_Set_Resolution(WIDTH, HEIGHT, 0))
        return false;
    Palette_Assert();
    // The scene clears the software buffer itself; here that buffer is only scratch.
    g_screen.assign((size_t)WIDTH * HEIGHT, 0);
    g_videoBuffer = g_screen.data();
    g_videoRowBytes = WIDTH;
    partview::Load(&g_scene);
    return true;
}

void Hardware_Stop()
{
    partview::Unload(&g_scene);
    CGL_Shutdown();
    g_videoBuffer = nullptr;
    g_videoWidth = g_videoHeight = 0;
}

RgbFrame Hardware_Frame(dword yaw, dword pitch, dword phase)
{
    CGL_Video_Clear_Buffer(partview::Colour(partview::BLUE, 2));
    Draw_Frame(yaw, pitch, phase);
    Video_Page_Flip();
    RgbFrame f;
    f.argb.resize((size_t)WIDTH * HEIGHT);
    if (!Host_Picture(f.argb.data(), (uint32_t)f.argb.size(), &f.width, &f.height))
        f.argb.clear();
    return f;
}

} // namespace cglcompare
