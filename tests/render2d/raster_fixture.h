// Test fixture for the 2D layer and the software renderers: a render queue, a frame buffer of
// our own as the screen, simple synthetic colour tables and one 64 KiB-aligned texture page.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/video.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/shader.h"
#include "drivers/native/textrend.h"
#include "platform/pc/mem32.h"
#include "render2d/clip2d.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"

// Shade level l of colour c is c * l / 128 (clamped); translucency the mean of the two;
// fog the clamped sum; the light table the product over 256. Each is easy to predict.
inline void Raster_Fill_Tables()
{
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
        {
            int shade = b * a / 128;
            g_shadeTable[a * 256 + b] = (ubyte)(shade > 255 ? 255 : shade);
            g_transTable[a * 256 + b] = (ubyte)((a + b) / 2);
            g_fogTable[a * 256 + b] = (ubyte)(a + b > 255 ? 255 : a + b);
            g_mcLightTable[a * 256 + b] = (ubyte)(a * b / 256);
        }
}

class RasterTest : public ::testing::Test
{
  protected:
    static constexpr int W = 64;
    static constexpr int H = 48;
    std::vector<ubyte> screen;
    ubyte* page = nullptr;

    void SetUp() override { Start(W, H); }

    void Start(int w, int h)
    {
        RenderQ_Startup();
        Text2_Startup();
        Clip2_Startup();
        Native_Poly2_Startup();
        Native_Text2_Startup();
        Native_Line2_Startup();
        Native_Sprite2_Startup();
        Raster_Fill_Tables();
        Use_Screen(w, h);
        page = (ubyte*)Mem32_Alloc_Aligned(65536, 65536);
        // Texel (s, t) = s ^ t, never 0 except on the diagonal.
        for (int t = 0; t < 256; t++)
            for (int s = 0; s < 256; s++)
                page[t * 256 + s] = (ubyte)(s ^ t);
        g_selectX = g_selectY = -1;
        g_selectedPoly = g_selectedGroup = nullptr;
    }

    void Use_Screen(int w, int h)
    {
        screen.assign((size_t)w * h, 0);
        g_videoWidth = w;
        g_videoHeight = h;
        g_videoBuffer = screen.data();
        g_videoRowBytes = w;
        Clip2_Reset_Bounds();
        Clip2_Set_Bounds(0, 0, w - 1, h - 1);
    }

    void TearDown() override
    {
        Mem32_Free(page);
        RenderQ_Shutdown();
        g_videoBuffer = nullptr;
        g_videoRowBytes = 0;
        g_videoWidth = g_videoHeight = 0;
    }

    ubyte& At(int x, int y) { return screen[(size_t)y * g_videoRowBytes + x]; }

    int Count_Not(ubyte background)
    {
        int n = 0;
        for (ubyte p : screen)
            n += p != background;
        return n;
    }

    struct V
    {
        dword x, y, z, s, t, g;
    };

    // Builds a polygon straight in the queue memory (no clipping, no commit) and draws it.
    Poly2* Make_Poly(udword flags, std::initializer_list<V> verts, uword colour = 7,
                     uword shade = 0x8000, udword tiling = 0)
    {
        RenderQ_Reset();
        Poly2* p = (Poly2*)RenderQ_Alloc(sizeof(Poly2));
        memset(p, 0, sizeof *p);
        p->flags = flags;
        p->colour = colour;
        p->shade = shade;
        p->texturePage = page;
        p->tiling = tiling;
        Vert2** prev = &p->verts;
        for (const V& v : verts)
        {
            Vert2* q = (Vert2*)RenderQ_Alloc(sizeof(Vert2));
            *q = {v.x, v.y, v.z, v.s, v.t, v.g, nullptr, 0};
            *prev = q;
            prev = &q->next;
            p->numVerts++;
        }
        *prev = p->verts;
        return p;
    }

    void Draw(Poly2* p) { poly2_render(p, screen.data(), g_videoRowBytes); }
};
