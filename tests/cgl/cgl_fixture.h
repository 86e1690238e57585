// Test fixture for the hardware driver on the recording stand-in: the driver started at
// 640 x 480, a palette with distinct entries, texture pages downloaded from files, and small
// hand-made polygons.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "cgl/cgl_record.h"
#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/cgl/cglrend.h"
#include "drivers/cgl/cglstrea.h"
#include "drivers/cgl/cgltextu.h"
#include "drivers/cgl/cglvideo.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"

// A polygon with its own vertex ring.
struct TestPoly
{
    Poly2 poly{};
    std::vector<Vert2> verts;

    TestPoly(udword flags, std::vector<Vert2> v, uword colour = 7, uword shade = 0x4000,
             void* page = nullptr, udword tiling = 0)
        : verts(std::move(v))
    {
        for (size_t i = 0; i < verts.size(); i++)
            verts[i].next = &verts[(i + 1) % verts.size()];
        poly.flags = flags;
        poly.numVerts = (dword)verts.size();
        poly.colour = colour;
        poly.shade = shade;
        poly.texturePage = (ubyte*)page;
        poly.tiling = tiling;
        poly.verts = verts.data();
    }
};

inline std::vector<Vert2> Triangle(dword x = 10)
{
    return {{x, 10, 100, 0, 0, 0x4000, nullptr, 0},
            {x + 20, 10, 100, 20 << 14, 0, 0x4000, nullptr, 0},
            {x + 20, 30, 100, 20 << 14, 20 << 14, 0x4000, nullptr, 0}};
}

class CglDriver : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_cglRecorder = CglRecorder();
        Cgl_Set_Table_Source(Cgl_Record_Table);
        RenderQ_Startup();
        Text2_Startup();
        Palette_Startup();
        CGL_Startup();
        for (int i = 0; i < 256; i++)
            Palette_Set_Entry(i, (ubyte)i, (ubyte)(255 - i), (ubyte)(i * 7));
        Palette_Assert();
        ASSERT_TRUE(Video_Set_Resolution(640, 480, 1));
        g_cglRecorder.calls.clear();
    }

    void TearDown() override
    {
        CGL_Shutdown();
        Cgl_Set_Table_Source(nullptr);
        g_videoWidth = g_videoHeight = 0;
        RenderQ_Shutdown();
    }

    // A page downloaded from a file of 65536 texels produced by texel(s, t).
    template <typename F> void* Page(F texel)
    {
        void* handle = CGL_Texture_Allocate(0);
        EXPECT_NE(handle, nullptr);
        FILE* fp = tmpfile();
        for (int t = 0; t < 256; t++)
            for (int s = 0; s < 256; s++)
                fputc(texel(s, t), fp);
        rewind(fp);
        EXPECT_TRUE(CGL_Texture_Download(handle, fp));
        fclose(fp);
        return handle;
    }
};
