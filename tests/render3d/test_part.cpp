#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "geometry_fixture.h"
#include "render3d/sprite3d.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

TEST(PartBuild, SizeByItsFormula)
{
    struct Case
    {
        dword polys, edges, verts;
        udword size;
    };
    const Case cases[] = {
        {0, 0, 0, 52},
        {1, 4, 4, 52 + 52 + 64 + 176},
        {6, 24, 8, 52 + 312 + 384 + 352},
        {1000, 3000, 2000, 52 + 52000 + 48000 + 88000},
    };
    for (const Case& c : cases)
    {
        Part* part = Part_Make(c.polys, c.edges, c.verts);
        EXPECT_EQ(Part_Size(part), c.size) << c.polys << " " << c.edges << " " << c.verts;
        EXPECT_EQ(part->flags, PART_REMAPPED);
        EXPECT_EQ(g_lastEdge, 0);
        // One block: header, polygons, corners, vertices.
        EXPECT_EQ((ubyte*)part->polys.get(), (ubyte*)part + 52);
        EXPECT_EQ((ubyte*)part->edges.get(), (ubyte*)part->polys.get() + 52 * c.polys);
        EXPECT_EQ((ubyte*)part->verts.get(), (ubyte*)part->edges.get() + 16 * c.edges);
        Safe_Free(part);
    }
}

TEST(PartBuild, ImpossibleSizeIsAnAllocationStop)
{
    std::string text = Fatal_Text([] { Part_Make(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF); });
    EXPECT_NE(text.find("Failed to allocate memory for part : 2147483647 polys, 2147483647 "
                        "edges, 2147483647 verts\n"),
              std::string::npos)
        << text;
}

TEST(PartBuild, VertSetNormalisesTheNormal)
{
    struct Case
    {
        dword nx, ny, nz;
        UVec want;
    };
    const Case cases[] = {
        {3, 4, 0, {9830, 13107, 0}},
        {0, 0, -1, {0, 0, -16384}},
        {0, 0, 0, {0, 0, 0}}, // a zero normal is stored as it is, not the old one kept
        {100, 100, 100, {9470, 9470, 9470}},
    };
    Part* part = Part_Make(0, 0, 1);
    for (const Case& c : cases)
    {
        part->verts[0].normal = {1, 2, 3};
        part->verts[0].lastRender = 77;
        part->verts[0].sx = 5;
        Vert* v = Vert_Set(part, 0, 10, 20, 30, c.nx, c.ny, c.nz);
        ASSERT_EQ(v, &part->verts[0]);
        EXPECT_EQ(v->normal.x, c.want.x) << c.nx << "," << c.ny << "," << c.nz;
        EXPECT_EQ(v->normal.y, c.want.y) << c.nx << "," << c.ny << "," << c.nz;
        EXPECT_EQ(v->normal.z, c.want.z) << c.nx << "," << c.ny << "," << c.nz;
        EXPECT_EQ(v->pos.z, 30);
        EXPECT_EQ(v->lastRender, 0);
        EXPECT_EQ(v->sx, 0);
    }
    Safe_Free(part);
}

TEST(PartBuild, OutOfRangeBuildersChangeNothing)
{
    Part* part = Part_Make(2, 6, 4);
    for (dword i = 0; i < 4; i++)
        Vert_Set(part, i, i, 0, 0, 0, 0, 1);
    ASSERT_NE(Poly_Set(part, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 2, 0, 0), nullptr);
    std::vector<ubyte> before((ubyte*)part, (ubyte*)part + Part_Size(part));
    dword lastEdge = g_lastEdge;

    EXPECT_EQ(Vert_Set(part, 4, 1, 1, 1, 0, 0, 1), nullptr);
    EXPECT_EQ(Vert_Set(part, -1, 1, 1, 1, 0, 0, 1), nullptr);
    EXPECT_EQ(Poly_Set(part, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 2, 0, 0), nullptr);
    EXPECT_EQ(Poly_Init(part, -1, 0, 0, 0, 3), nullptr);
    // Four more corners do not fit the three left in the corner array.
    EXPECT_EQ(Poly_Init(part, 1, 0, 0, 0, 4), nullptr);
    Poly* p = &part->polys[0];
    EXPECT_FALSE(Poly_Add_Vert(part, p, 3, 0, 0, 0));
    EXPECT_FALSE(Poly_Add_Vert(part, p, 0, 4, 0, 0));
    // A corner on a vertex the part does not have: no polygon, not one without that corner.
    EXPECT_EQ(Poly_Set(part, 1, 0, 0, 0, 3, 1, 0, 0, 2, 0, 0, 4, 0, 0), nullptr);
    EXPECT_EQ(Poly_Set(part, 1, 0, 0, 0, 3, -1, 0, 0, 2, 0, 0, 3, 0, 0), nullptr);
    EXPECT_EQ(g_lastEdge, lastEdge);
    EXPECT_EQ(std::memcmp(before.data(), part, before.size()), 0);

    // The last three corners still fit.
    EXPECT_NE(Poly_Set(part, 1, 0, 0, 0, 3, 1, 0, 0, 2, 0, 0, 3, 0, 0), nullptr);
    EXPECT_EQ(part->polys[1].edges.get(), &part->edges[3]);
    Safe_Free(part);
}

// Corners are handed out in the order the polygons are defined, even to a polygon too small to
// draw, so the polygons after it keep their runs.
TEST(PartBuild, PolygonOfFewerThanThreeCornersKeepsItsRun)
{
    Part* part = Part_Make(4, 9, 4);
    ASSERT_NE(Poly_Set(part, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 2, 0, 0), nullptr);
    Poly* two = Poly_Set(part, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->edges.get(), &part->edges[3]);
    EXPECT_EQ(two->numEdges, 2u);
    EXPECT_EQ(two->visMask, 0);
    EXPECT_EQ(two->plane.normal.x | two->plane.normal.y | two->plane.normal.z, 0);
    Poly* none = Poly_Set(part, 2, 0, 0, 0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->edges.get(), &part->edges[5]);
    EXPECT_EQ(Poly_Init(part, 3, 0, 0, 0, -1), nullptr);
    Poly* last = Poly_Set(part, 3, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->edges.get(), &part->edges[5]);
    EXPECT_EQ(last->edges[3].vert.get(), &part->verts[3]);
    EXPECT_EQ(g_lastEdge, 9);
    Safe_Free(part);
}

class PartRender : public GeometryTest
{
  protected:
    Part* part = nullptr;
    Light* light = nullptr;

    void TearDown() override
    {
        if (part)
            Safe_Free(part);
        if (g_lightSet)
            Light_Retire(Light_Remove_From_Set(g_lightSet, &g_lightSet));
        GeometryTest::TearDown();
    }

    // A light already prepared as a direction toward -z (the side the camera looks from).
    void Parallel_Light(Unit bright)
    {
        light = Light_Make(LIGHT_PARALLEL | LIGHT_LOCAL, 0, bright, 0, 0, 0, 0);
        light->localBright = bright;
        light->localNormal = {0, 0, -16384};
        Light_Add_To_Set(light, &g_lightSet);
    }

    void Render()
    {
        RenderQ_Reset();
        Part_Render(part);
    }
};

TEST_F(PartRender, WholePartCullBySphere)
{
    struct Case
    {
        const char* what;
        Vec cam;
        bool drawn;
    };
    const Case cases[] = {
        {"in front", {0, 0, -200}, true},
        {"off the left side", {1000, 0, -200}, false},
        {"off the right side", {-1000, 0, -200}, false},
        {"above", {0, -1000, -200}, false},
        {"below", {0, 1000, -200}, false},
        {"behind the camera", {0, 0, 200}, false},
        {"beyond the horizon", {0, 0, -70000}, false},
        {"straddling the near plane", {0, 0, -10}, true},
    };
    for (const Case& c : cases)
    {
        part = Square_Part(10, -10, 0);
        Camera_At(c.cam.x, c.cam.y, c.cam.z);
        uword stamp = g_renderCount;
        Render();
        EXPECT_EQ(g_renderCount, (uword)(stamp + (c.drawn ? 1 : 0))) << c.what;
        if (!c.drawn)
        {
            EXPECT_EQ(g_rqCount, 0) << c.what;
            EXPECT_EQ(g_rqCurrent, g_rqStart) << c.what;
        }
        Safe_Free(part);
        part = nullptr;
    }
}

TEST_F(PartRender, StraddlingPartIsClippedAtTheNearPlane)
{
    // A strip on the floor running from behind the camera's near plane to in front of it.
    part = Part_Make(1, 4, 4);
    Vert_Set(part, 0, -6, 0, 20, 0, 1, 0);
    Vert_Set(part, 1, 6, 0, 20, 0, 1, 0);
    Vert_Set(part, 2, 6, 0, -20, 0, 1, 0);
    Vert_Set(part, 3, -6, 0, -20, 0, 1, 0);
    Poly_Set(part, 0, POLY_FLAT, 0, 0, 4, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0);
    part->radius = 30;
    Camera_At(0, 5, -30);
    Render();
    ASSERT_EQ(g_rqCount, 1);
    std::vector<Vert2*> ring = Ring(Item(0));
    ASSERT_EQ(ring.size(), 4u);
    int atNear = 0;
    for (Vert2* v : ring)
    {
        EXPECT_GE(v->z, g_nearClipDistance);
        atNear += v->z == g_nearClipDistance;
    }
    EXPECT_EQ(atNear, 2);
    EXPECT_EQ(g_sortDepth[0], (16 + 50) >> 1);
}

TEST_F(PartRender, BackFacesAreSkippedAndMarked)
{
    // A thin slab: the front face toward -z, the back face toward +z.
    part = Part_Make(2, 8, 8);
    const Scalar h = 10;
    Vert_Set(part, 0, -h, h, -5, 0, 0, -1);
    Vert_Set(part, 1, h, h, -5, 0, 0, -1);
    Vert_Set(part, 2, h, -h, -5, 0, 0, -1);
    Vert_Set(part, 3, -h, -h, -5, 0, 0, -1);
    Vert_Set(part, 4, h, h, 5, 0, 0, 1);
    Vert_Set(part, 5, -h, h, 5, 0, 0, 1);
    Vert_Set(part, 6, -h, -h, 5, 0, 0, 1);
    Vert_Set(part, 7, h, -h, 5, 0, 0, 1);
    Poly_Set(part, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0);
    Poly_Set(part, 1, 0, 0, 0, 4, 4, 0, 0, 5, 0, 0, 6, 0, 0, 7, 0, 0);
    part->radius = 20;
    part->polys[1].visMask |= VIS_FACING;
    Camera_At(0, 0, -200);
    Render();
    EXPECT_EQ(g_rqCount, 1);
    EXPECT_EQ(Item(0)->sourcePoly, &part->polys[0]);
    EXPECT_TRUE(part->polys[0].visMask & VIS_FACING);
    EXPECT_FALSE(part->polys[1].visMask & VIS_FACING);
}

TEST_F(PartRender, RenderStampGuardsSharedVertexWorkAndWraps)
{
    part = Square_Part(10, -10, 0);
    Camera_At(0, 0, -200);
    Render();
    Vert* v = &part->verts[0];
    EXPECT_EQ(v->lastRender, g_renderCount);
    EXPECT_EQ(v->cameraPos.z, 190);

    // 65536 renders later the 16-bit stamp is back at the vertex's value: the vertex counts
    // as already done for this render and keeps its old camera position.
    g_renderCount = (uword)(v->lastRender - 1);
    v->pos.z = -50;
    Render();
    EXPECT_EQ(g_renderCount, v->lastRender);
    EXPECT_EQ(v->cameraPos.z, 190);
    Render();
    EXPECT_EQ(v->cameraPos.z, 150);
}

TEST_F(PartRender, PolygonOfFewerThanThreeCornersIsNeverDrawn)
{
    // Two squares facing the camera around a two-corner polygon whose visibility bits claim it
    // faces every way, as a stored one may.
    part = Part_Make(3, 10, 4);
    Vert_Set(part, 0, -10, 10, 0, 0, 0, -1);
    Vert_Set(part, 1, 10, 10, 0, 0, 0, -1);
    Vert_Set(part, 2, 10, -10, 0, 0, 0, -1);
    Vert_Set(part, 3, -10, -10, 0, 0, 0, -1);
    Poly_Set(part, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0);
    Poly_Set(part, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0)->visMask = 0x3F;
    Poly_Set(part, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0);
    part->radius = 30;
    Camera_At(0, 0, -200);
    Render();
    ASSERT_EQ(g_rqCount, 2);
    EXPECT_EQ(((Poly2*)g_sortItems[0])->sourcePoly, &part->polys[0]);
    EXPECT_EQ(((Poly2*)g_sortItems[1])->sourcePoly, &part->polys[2]);
}

TEST_F(PartRender, BlackGouraudBecomesAFlatFillUnlessMasked)
{
    struct Case
    {
        const char* what;
        ubyte flags;
        dword ambient;
        udword want;
        uword shade;
    };
    const Case cases[] = {
        {"black Gouraud", POLY_GOURAUD, 0, POLY_FLAT, 0},
        {"black masked Gouraud", POLY_GOURAUD | POLY_MASKED, 0, POLY_GOURAUD | POLY_MASKED,
         100 << 8},
        {"lit Gouraud", POLY_GOURAUD, 32, POLY_GOURAUD, 100 << 8},
        {"black flat", POLY_FLAT, 0, POLY_FLAT, 0},
    };
    for (const Case& c : cases)
    {
        part = Square_Part(10, -10, c.flags);
        Camera_At(0, 0, -200);
        g_ambient = c.ambient;
        Render();
        ASSERT_EQ(g_rqCount, 1) << c.what;
        EXPECT_EQ(Item(0)->flags, c.want) << c.what;
        EXPECT_EQ(Item(0)->shade, c.shade) << c.what;
        Safe_Free(part);
        part = nullptr;
    }
}

TEST_F(PartRender, PerspectiveIsDroppedBeyond16000)
{
    struct Case
    {
        Scalar depth;
        bool perspective;
    };
    const Case cases[] = {{200, true}, {16000, true}, {16001, false}, {30000, false}};
    for (const Case& c : cases)
    {
        part = Square_Part(2000, 0, POLY_PERSPECTIVE | POLY_FLAT);
        Camera_At(0, 0, -c.depth);
        Render();
        ASSERT_EQ(g_rqCount, 1) << c.depth;
        EXPECT_EQ((Item(0)->flags & POLY_PERSPECTIVE) != 0, c.perspective) << c.depth;
        Safe_Free(part);
        part = nullptr;
    }
}

TEST_F(PartRender, MipLevelFromTheAverageDepth)
{
    struct Case
    {
        Acc factor;
        dword level;
    };
    // Every corner at depth 190 with g_xProject 200: a factor of 16384 is just under a texel
    // per pixel, three times that two texels, twenty times that beyond the largest level.
    const Case cases[] = {{16384, 0}, {16384 * 3, 1}, {16384 * 20, 3}, {0, 0}};
    for (const Case& c : cases)
    {
        part = Square_Part(10, -10, 0, 64);
        part->polys[0].mipMapFactor = c.factor;
        Camera_At(0, 0, -200);
        Render();
        EXPECT_EQ(g_mipMapShift, c.level) << c.factor;
        ASSERT_EQ(g_rqCount, 1);
        EXPECT_EQ(Ring(Item(0))[1]->s, (64 >> c.level) << 14) << c.factor;
        Safe_Free(part);
        part = nullptr;
    }
}

TEST_F(PartRender, FlatModeLightsThePolygonOnce)
{
    struct Case
    {
        Unit bright;
        dword ambient;
        ubyte shade;
    };
    const Case cases[] = {{50, 32, 82}, {100, 32, 127}, {0, 0, 0}, {0, 20, 20}};
    for (const Case& c : cases)
    {
        part = Square_Part(10, -10, POLY_FLAT);
        Parallel_Light(c.bright);
        g_ambient = c.ambient;
        Camera_At(0, 0, -200);
        Render();
        EXPECT_EQ(part->polys[0].shade, c.shade) << c.bright << " + " << c.ambient;
        ASSERT_EQ(g_rqCount, 1);
        EXPECT_EQ(Item(0)->shade, c.shade << 8);
        Light_Retire(Light_Remove_From_Set(g_lightSet, &g_lightSet));
        Safe_Free(part);
        part = nullptr;
    }
}

TEST_F(PartRender, SharedVertexIsLitOncePerRender)
{
    // Two squares side by side sharing vertices 1 and 4; the vertex normals are edge on to
    // the light, the faces turned to it. The first polygon lights its corners with its face
    // normal (mode 3); the second (mode 2) must not relight the shared ones.
    part = Part_Make(2, 8, 6);
    Vert_Set(part, 0, -20, 10, -10, 1, 0, 0);
    Vert_Set(part, 1, 0, 10, -10, 1, 0, 0);
    Vert_Set(part, 2, 20, 10, -10, 1, 0, 0);
    Vert_Set(part, 3, 20, -10, -10, 1, 0, 0);
    Vert_Set(part, 4, 0, -10, -10, 1, 0, 0);
    Vert_Set(part, 5, -20, -10, -10, 1, 0, 0);
    Poly_Set(part, 0, POLY_FLAT | POLY_GOURAUD, 0, 0, 4, 0, 0, 0, 1, 0, 0, 4, 0, 0, 5, 0, 0);
    Poly_Set(part, 1, POLY_GOURAUD, 0, 0, 4, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0);
    part->radius = 40;
    Parallel_Light(100);
    Camera_At(0, 0, -200);
    Render();
    const Edge* a = part->polys[0].edges;
    const Edge* b = part->polys[1].edges;
    for (dword i = 0; i < 4; i++)
        EXPECT_EQ(a[i].g, 100) << "faceted corner " << i;
    EXPECT_EQ(b[0].g, 100) << "shared vertex 1";
    EXPECT_EQ(b[1].g, 32) << "own vertex 2";
    EXPECT_EQ(b[2].g, 32) << "own vertex 3";
    EXPECT_EQ(b[3].g, 100) << "shared vertex 4";

    // With both smooth, every corner takes its vertex's own light, once.
    part->polys[0].flags = POLY_GOURAUD;
    Render();
    for (dword i = 0; i < 4; i++)
    {
        EXPECT_EQ(a[i].g, 32) << "smooth corner " << i;
        EXPECT_EQ(b[i].g, 32) << "smooth corner " << i;
    }
    EXPECT_EQ(part->verts[1].lastRender, g_renderCount);
}

TEST_F(PartRender, CornerShadesAreCappedByTheDistanceFade)
{
    struct Case
    {
        Scalar min, max, depth;
        Unit bright;
        ubyte g;
    };
    // The cap at depth d is ((d - max) * fade) >> 14. It bounds the ambient floor too, so near
    // the horizon a lit corner and an unlit one end at the same cap.
    const Case cases[] = {
        {100, 400, 50, 100, 100}, {100, 400, 240, 100, 67},    {100, 400, 390, 100, 4},
        {100, 400, 399, 100, 0},  {100, 400, 50, 0, 32},       {100, 400, 240, 0, 32},
        {100, 400, 390, 0, 4},    {1000, 2000, 1900, 100, 12}, {1000, 2000, 1900, 0, 12},
    };
    for (const Case& c : cases)
    {
        part = Square_Part(10, 0, POLY_GOURAUD);
        for (dword i = 0; i < 4; i++)
            part->verts[i].normal = {0, 0, -16384};
        Parallel_Light(c.bright);
        Light_Set_Horizon(c.min, c.max);
        Camera_At(0, 0, -c.depth);
        Render();
        for (dword i = 0; i < 4; i++)
            EXPECT_EQ(part->polys[0].edges[i].g, c.g)
                << "light " << c.bright << " at depth " << c.depth << " of " << c.min << ".."
                << c.max;
        Light_Retire(Light_Remove_From_Set(g_lightSet, &g_lightSet));
        Safe_Free(part);
        part = nullptr;
    }
}

TEST_F(PartRender, FlatShadeFadesAtThePolygonsDepth)
{
    struct Case
    {
        Scalar depth;
        Unit bright;
        ubyte shade;
    };
    // Fade from 100 to 400 as above: the flat shade (light + ambient 32, at most 127) is held
    // under the cap at the polygon's depth like a corner.
    const Case cases[] = {{50, 100, 127}, {240, 100, 67}, {390, 100, 4},
                          {240, 0, 32},   {390, 0, 4},    {399, 100, 0}};
    for (const Case& c : cases)
    {
        part = Square_Part(10, 0, POLY_FLAT);
        Parallel_Light(c.bright);
        Light_Set_Horizon(100, 400);
        Camera_At(0, 0, -c.depth);
        Render();
        EXPECT_EQ(part->polys[0].shade, c.shade) << "light " << c.bright << " at " << c.depth;
        ASSERT_EQ(g_rqCount, 1);
        EXPECT_EQ(Item(0)->shade, c.shade << 8);
        Light_Retire(Light_Remove_From_Set(g_lightSet, &g_lightSet));
        Safe_Free(part);
        part = nullptr;
    }
}

// Parts and sprites stored as link files and loaded through the resource table.
class PartStore : public GeometryTest
{
  protected:
    std::string dir;

    void SetUp() override
    {
        GeometryTest::SetUp();
        Resource_Startup();
        ResDB_Startup();
        dir = Test_Temp_Dir();
    }

    void TearDown() override
    {
        ResDB_Shutdown();
        Resource_Shutdown();
        GeometryTest::TearDown();
    }

    // A fresh table whose numbers differ from the one the part was saved with.
    static void New_Table()
    {
        Resource_Shutdown();
        Resource_Startup();
    }

    std::string Path(const char* name) { return dir + "/" + name; }

    Part* Saved_Cube(Resource tex)
    {
        Part* part = Part_Make(2, 8, 8);
        for (dword i = 0; i < 8; i++)
            Vert_Set(part, i, i & 1 ? 10 : -10, i & 2 ? 10 : -10, i & 4 ? 10 : -10, 0, 0, 1);
        Poly_Set(part, 0, POLY_TEXTURED, tex, 0, 4, 2, 0, 0, 3, 63, 0, 1, 63, 63, 0, 0, 63);
        Poly_Set(part, 1, POLY_FLAT, 0, 0, 4, 7, 0, 0, 6, 0, 0, 4, 0, 0, 5, 0, 0);
        part->radius = 32;
        EXPECT_TRUE(Part_Save(part, Path("cube.prt").c_str()));
        return part;
    }
};

TEST_F(PartStore, SavedPartLoadsBackWithItsTextureRelinked)
{
    Resource tex = Resource_Add(Path("brick.tex").c_str());
    Part* part = Saved_Cube(tex);

    New_Table();
    Resource_Add(Path("other.raw").c_str());
    Resource_Add(Path("more.raw").c_str());
    Resource r = Resource_Add(Path("cube.prt").c_str());
    Part* loaded = Part_Get(r);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->flags & PART_REMAPPED);
    EXPECT_EQ(loaded->numPolys, 2);
    EXPECT_EQ(loaded->numEdges, 8);
    EXPECT_EQ(loaded->numVerts, 8);
    // The texture reference holds this table's number for the file.
    Resource now = Resource_Find(Path("brick.tex").c_str());
    EXPECT_NE(now, tex);
    EXPECT_EQ(loaded->polys[0].texture, now);
    EXPECT_EQ(loaded->polys[1].texture, 0);
    // Pointers are usable and point into the loaded image.
    EXPECT_EQ(loaded->polys[0].edges.get(), &loaded->edges[0]);
    EXPECT_EQ(loaded->polys[1].edges[2].vert.get(), &loaded->verts[4]);
    EXPECT_EQ(loaded->verts[7].pos.x, 10);
    EXPECT_EQ(loaded->polys[0].plane.normal.z, part->polys[0].plane.normal.z);
    EXPECT_EQ(loaded->polys[0].mipMapFactor, 0);
    // Each remap to offsets and back to pointers widens the sphere by 1/32.
    EXPECT_EQ(loaded->radius, 34);
    // Fetching it again does not remap it twice.
    EXPECT_EQ(Part_Get(r), loaded);
    EXPECT_EQ(loaded->radius, 34);
    // The part saved from memory is untouched.
    EXPECT_EQ(part->radius, 32);
    EXPECT_EQ(part->polys[0].texture, tex);
    Safe_Free(part);
}

TEST_F(PartStore, FailedSavesLeaveNoLinkBlockOpen)
{
    Part* part = Square_Part(10, 0, 0);
    // More failures than the link-block pool holds: each must give its block back.
    for (int i = 0; i < 20; i++)
        EXPECT_FALSE(Part_Save(part, Path("no/such/dir/square.prt").c_str()));
    EXPECT_EQ(g_blocks, nullptr);
    EXPECT_TRUE(Part_Save(part, Path("square.prt").c_str()));
    EXPECT_EQ(g_blocks, nullptr);
    // A part whose arrays are not the one block Part_Make lays out is not saved.
    Part* other = Square_Part(10, 0, 0);
    other->verts = part->verts;
    EXPECT_FALSE(Part_Save(other, Path("other.prt").c_str()));
    EXPECT_EQ(g_blocks, nullptr);
    Safe_Free(other);
    Safe_Free(part);
}

TEST_F(PartStore, SpriteIsStoredAsAPart)
{
    Resource tex = Resource_Add(Path("sprite.raw").c_str());
    Sprite* s = (Sprite*)Safe_Malloc(sizeof(Sprite));
    *s = {PART_SPRITE, tex, -10, 10, 20, 20, 0, 0, 31, 31};
    EXPECT_TRUE(Part_Save((Part*)s, Path("sprite.prt").c_str()));
    Safe_Free(s);
    New_Table();
    Resource_Add(Path("other.raw").c_str());
    Resource r = Resource_Add(Path("sprite.prt").c_str());
    Sprite* loaded = (Sprite*)Part_Get(r);
    EXPECT_TRUE(loaded->flags & PART_SPRITE);
    EXPECT_EQ(loaded->texture, Resource_Find(Path("sprite.raw").c_str()));
    EXPECT_EQ(loaded->s1, 31);

    // A sprite stored with the remapped mark as well holds no pointers all the same.
    std::string image;
    {
        std::ifstream in(Path("sprite.prt"), std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(image[0], PART_SPRITE);
    image[0] = PART_SPRITE | PART_REMAPPED;
    std::ofstream(Path("marked.prt"), std::ios::binary) << image;
    New_Table();
    r = Resource_Add(Path("marked.prt").c_str());
    loaded = (Sprite*)Part_Get(r);
    EXPECT_EQ(loaded->flags, PART_SPRITE | PART_REMAPPED);
    EXPECT_EQ(loaded->s1, 31);
}

TEST_F(PartStore, PolygonOfFewerThanThreeCornersLoadsBack)
{
    Part* part = Part_Make(3, 7, 4);
    for (dword i = 0; i < 4; i++)
        Vert_Set(part, i, i & 1 ? 10 : -10, i & 2 ? 10 : -10, 0, 0, 0, -1);
    Poly_Set(part, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 2, 0, 0);
    Poly_Set(part, 1, 0, 0, 0, 0);
    Poly_Set(part, 2, 0, 0, 0, 4, 3, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0);
    EXPECT_TRUE(Part_Save(part, Path("gap.prt").c_str()));
    Safe_Free(part);
    New_Table();
    Part* loaded = Part_Get(Resource_Add(Path("gap.prt").c_str()));
    EXPECT_EQ(loaded->polys[1].numEdges, 0u);
    EXPECT_EQ(loaded->polys[2].edges.get(), &loaded->edges[3]);
    EXPECT_EQ(loaded->polys[2].edges[0].vert.get(), &loaded->verts[3]);
}

TEST_F(PartStore, DamagedImageStopsWithTheResourceNamed)
{
    Part* part = Saved_Cube(Resource_Add(Path("brick.tex").c_str()));
    Safe_Free(part);
    // Relative, so that the message (at most 143 characters) holds the whole name.
    std::string file = std::filesystem::relative(Path("cube.prt")).string();
    std::vector<char> good;
    {
        std::ifstream in(file, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    const udword polys = 52, edges = 52 + 2 * 52, verts = edges + 8 * 16;
    struct Case
    {
        udword at;
        udword value;
        const char* why;
        udword at2 = 0; // a second field to damage, when not 0
        udword value2 = 0;
    };
    const Case cases[] = {
        {28, 0x100000, "polygons outside the image"},
        {24, 1000, "polygons outside the image"},
        {36, edges + 2, "corners outside the image"},
        {40, 9, "vertices outside the image"},
        {44, 0xFFFFFFF0u, "vertices outside the image"},
        {polys + 40, 9, "polygon corners outside the corner array"},
        {polys + 52 + 40, 5, "polygon corners outside the corner array"},
        {polys + 44, edges + 4, "polygon corners outside the corner array"},
        {edges + 8, verts + 8 * 44, "corner vertex outside the vertex array"},
        {edges + 16 * 3 + 8, verts + 2, "corner vertex outside the vertex array"},
        // A stored mark would let the offsets pass for pointers unchecked.
        {0, PART_REMAPPED, "image marked as remapped"},
        // Shared bytes would be relocated twice or overwritten by rendering. One vertex more,
        // starting one vertex earlier, keeps every corner on a vertex record.
        {44, verts - 44, "arrays overlap", 40, 9},
        {36, polys + 52, "arrays overlap"},
    };
    for (const Case& c : cases)
    {
        std::vector<char> bad = good;
        std::memcpy(&bad[c.at], &c.value, 4);
        if (c.at2 != 0)
            std::memcpy(&bad[c.at2], &c.value2, 4);
        std::ofstream(file, std::ios::binary).write(bad.data(), (std::streamsize)bad.size());
        New_Table();
        Resource r = Resource_Add(file.c_str());
        char msg[400];
        snprintf(msg, sizeof msg, "Part_Check(%d : %s) : damaged part, %s\n", r, file.c_str(),
                 c.why);
        EXPECT_EQ(Fatal_Text([&] { Part_Get(r); }), Engine_Error_Text(msg)) << c.at;
    }
}

TEST_F(PartStore, SpriteFacesTheCamera)
{
    std::ofstream(Path("page.raw"), std::ios::binary) << std::string(256, 'x');
    Resource tex = Resource_Add(Path("page.raw").c_str());
    // The top edge lies at o.y - yOffset: a negative offset puts it above the origin.
    Sprite spr = {PART_SPRITE, tex, -10, -10, 20, 20, 4, 8, 36, 40};
    struct Case
    {
        const char* what;
        Vec cam;
        bool drawn;
        Rect screen;
    };
    const Case cases[] = {
        {"in front", {0, 0, -200}, true, {150, 90, 170, 110}},
        {"twice as far", {0, 0, -400}, true, {155, 95, 165, 105}},
        {"nearer than the near plane", {0, 0, -10}, false, {}},
        {"off the left edge", {2000, 0, -200}, false, {}},
    };
    for (const Case& c : cases)
    {
        Camera_At(c.cam.x, c.cam.y, c.cam.z);
        RenderQ_Reset();
        Part_Render((Part*)&spr);
        ASSERT_EQ(g_rqCount, c.drawn ? 1 : 0) << c.what;
        if (!c.drawn)
            continue;
        Sprite2* s = (Sprite2*)g_sortItems[0];
        EXPECT_EQ(s->flags, 0x300u);
        EXPECT_EQ(s->texPage, Resource_Get(tex, 0, "Untyped"));
        EXPECT_EQ(s->x0, c.screen.x0) << c.what;
        EXPECT_EQ(s->y0, c.screen.y0) << c.what;
        EXPECT_EQ(s->x1, c.screen.x1) << c.what;
        EXPECT_EQ(s->y1, c.screen.y1) << c.what;
        EXPECT_EQ(s->s0, 4 << 8);
        EXPECT_EQ(s->t1, 40 << 8);
        EXPECT_EQ(g_sortDepth[0], -c.cam.z);
    }
}

} // namespace
