// Shared fixture of the geometry tests: the math tables, a render queue, a 320 x 200 clip
// rectangle and the light pools, with the camera at the identity looking down +z.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "render2d/clip2d.h"
#include "render2d/math2d.h"
#include "render2d/renderq.h"
#include "render3d/lights.h"
#include "render3d/math3d.h"
#include "render3d/part.h"
#include "render3d/poly3d.h"

class GeometryTest : public ::testing::Test
{
  protected:
    Rect clip = {0, 0, 319, 199};

    void SetUp() override
    {
        Math2_Startup();
        Math3d_Startup();
        RenderQ_Startup();
        g_clipRect = &clip;
        g_polyRenderFlags = 0xFFFFFFFF;
        g_mipMapShift = 0;
        g_currentGroup = nullptr;
        g_sortTag = 0;
        Lights_Startup();
    }

    void TearDown() override
    {
        Lights_Shutdown();
        RenderQ_Shutdown();
    }

    // The camera at `pos` in the model's coordinates, axes aligned with the model's.
    static void Camera_At(Scalar x, Scalar y, Scalar z)
    {
        Matrix_From_Angles(0, 0, 0, g_camToLocal.m);
        g_camToLocal.t = {x, y, z};
    }

    static Poly2* Item(dword i) { return (Poly2*)g_sortItems[i]; }

    // The vertices of a queued polygon's ring, checking that it closes after numVerts.
    static std::vector<Vert2*> Ring(const Poly2* p)
    {
        std::vector<Vert2*> v;
        Vert2* q = p->verts;
        for (dword i = 0; i < p->numVerts && q; i++, q = q->next)
            v.push_back(q);
        EXPECT_EQ(q, p->verts) << "the ring must close after numVerts vertices";
        return v;
    }
};

// A square of side 2h in the plane z = zPlane of the model, facing -z (toward a camera at
// negative z), its corners clockwise on the screen: top-left, top-right, bottom-right,
// bottom-left. Texture coordinates run 0..tex.
inline Part* Square_Part(Scalar h, Scalar zPlane, ubyte flags, dword tex = 64)
{
    Part* part = Part_Make(1, 4, 4);
    Vert_Set(part, 0, -h, h, zPlane, 0, 0, -1);
    Vert_Set(part, 1, h, h, zPlane, 0, 0, -1);
    Vert_Set(part, 2, h, -h, zPlane, 0, 0, -1);
    Vert_Set(part, 3, -h, -h, zPlane, 0, 0, -1);
    Poly_Set(part, 0, flags, 0, 0, 4, 0, 0, 0, 1, tex, 0, 2, tex, tex, 3, 0, tex);
    part->radius = h * 2 + (zPlane < 0 ? -zPlane : zPlane);
    part->polys[0].colour = 7;
    part->polys[0].shade = 100;
    return part;
}
