/*
 * Pins down how single polygons and line segments get from model space to the render queue: record
 * sizes, back-face rejection, normals, areas, outcodes, near-plane clipping, mip levels and
 * pointer remapping. Most tests walk a table of cases with expected values worked out by hand. The
 * clipping tests build a square part, set the camera depth of its corners with Place, call
 * Poly_Clip3d and read the finished item back at g_rqAdr. Results also pass through globals such
 * as g_mipMapShift, g_polyRenderFlags, g_outcodeAnd and g_maxG, so these have to be set before the
 * clip call or read after it.
 */
#include <gtest/gtest.h>

#include "geometry_fixture.h"
#include "render3d/clip3d.h"
#include "services/safe.h"

namespace {

TEST(Poly3dLayout, StoredRecordsKeepTheirFileSizes)
{
    // These records are stored in files as they lie in memory, so a field added, widened or padded
    // differently would shift everything read after it. The links inside them are 32-bit offsets,
    // which keeps the sizes independent of the native pointer width.
    EXPECT_EQ(sizeof(Vert), 44u);
    EXPECT_EQ(sizeof(Edge), 16u);
    EXPECT_EQ(sizeof(Plane), 24u);
    EXPECT_EQ(sizeof(Poly), 52u);
    EXPECT_EQ(sizeof(Wall), 52u);
}

TEST(Poly3dVisible, BackFaceTestByCameraOctantAndPlane)
{
    struct Case
    {
        const char* what;
        ubyte visMask;
        Vec pos;
        UVec normal;
        Vec cam;
        bool visible;
    };
    // The visMask is compared with the camera's signs first, and the plane is consulted only if
    // they share a bit. The last row shows the order: a camera at x = -1 is 4 units in front of
    // the plane at x = -5, so the plane test alone would accept it, yet the missing sign bit
    // rejects it. A camera exactly on the plane has distance 0 and counts as not visible.
    const Case cases[] = {
        {"visMask 0: never visible, in front", 0, {0, 0, -10}, {0, 0, -16384}, {0, 0, -200}, false},
        {"visMask 0: never visible, anywhere",
         0,
         {0, 0, -10},
         {0, 0, -16384},
         {50, -60, 70},
         false},
        {"0x40: plane test, camera in front",
         0x40,
         {0, 0, -10},
         {0, 0, -16384},
         {0, 0, -200},
         true},
        {"0x40: plane test, camera behind", 0x40, {0, 0, -10}, {0, 0, -16384}, {0, 0, 5}, false},
        {"0x40: plane test, camera on the plane",
         0x40,
         {0, 0, -10},
         {0, 0, -16384},
         {3, 4, -10},
         false},
        {"octant opposite the normal", VIS_NEG_Z, {0, 0, -10}, {0, 0, -16384}, {0, 0, 300}, false},
        {"shared octant: plane decides",
         VIS_NEG_Z,
         {0, 0, -10},
         {0, 0, -16384},
         {0, 0, -200},
         true},
        // All three camera signs in visMask: visible without the plane test, even where the
        // plane test would reject it.
        {"all three signs match: no plane test",
         VIS_POS_Z | VIS_POS_Y | VIS_POS_X,
         {0, 0, 1000},
         {0, 0, 16384},
         {1, 1, 1},
         true},
        {"same with 0x40: plane test",
         VIS_POS_Z | VIS_POS_Y | VIS_POS_X | VIS_ALWAYS_TEST,
         {0, 0, 1000},
         {0, 0, 16384},
         {1, 1, 1},
         false},
        // A camera exactly on x = 0 counts as x >= 0: its sign bit meets VIS_POS_X.
        {"camera on x = 0 is positive", VIS_POS_X, {-5, 0, 0}, {16384, 0, 0}, {0, 0, 0}, true},
        {"camera at x = -1 is negative", VIS_POS_X, {-5, 0, 0}, {16384, 0, 0}, {-1, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        Poly poly = {};
        poly.plane = {c.pos, c.normal};
        poly.visMask = c.visMask;
        EXPECT_EQ(Poly_Visible(&poly, &c.cam), c.visible) << c.what;
    }
}

TEST(Poly3dVisible, CameraSignMaskHasOneBitOfEachPair)
{
    struct Case
    {
        Vec cam;
        udword mask;
    };
    // Zero takes the positive bit on each axis, so the origin yields all three positive bits and
    // exactly three bits are set for a camera anywhere.
    const Case cases[] = {
        {{0, 0, 0}, VIS_POS_X | VIS_POS_Y | VIS_POS_Z},
        {{-1, 5, -7}, VIS_NEG_X | VIS_POS_Y | VIS_NEG_Z},
        {{3, -2, 0}, VIS_POS_X | VIS_NEG_Y | VIS_POS_Z},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Poly_Camera_Mask(&c.cam), c.mask) << c.cam.x << "," << c.cam.y << "," << c.cam.z;
}

class Poly3d : public GeometryTest
{
  protected:
    // Owned by the fixture once a test assigns it: TearDown frees it, so a test must not free it
    // as well. It stays null in tests that need no part.
    Part* part = nullptr;
    void TearDown() override
    {
        if (part)
            Safe_Free(part);
        GeometryTest::TearDown();
    }

    // Puts corner i's vertex at camera-space depth z (x, y as in the model) and projects it.
    void Place(dword i, Scalar z)
    {
        Vert* v = part->polys[0].edges[i].vert;
        v->cameraPos = {v->pos.x, v->pos.y, z};
        // A corner nearer than the near distance is not projected and keeps the sx and sy of an
        // earlier call. Tests that reuse one part therefore leave old screen positions on corners
        // behind the plane.
        if (z >= g_nearClipDistance)
        {
            dword sx, sy;
            Project_Point(v->pos.x, v->pos.y, z, &sx, &sy);
            v->sx = (word)sx;
            v->sy = (word)sy;
        }
    }
};

TEST_F(Poly3d, NormalCentroidAndVisMaskOfASquare)
{
    // The arguments are half the side, the depth and the polygon flags; an optional fourth gives
    // the texels along a side. The plane position expected below is the mean of the corners, and
    // 16384 is a normal component of 1.0.
    part = Square_Part(10, -10, 0);
    Poly& p = part->polys[0];
    EXPECT_EQ(p.plane.pos.x, 0);
    EXPECT_EQ(p.plane.pos.y, 0);
    EXPECT_EQ(p.plane.pos.z, -10);
    EXPECT_EQ(p.plane.normal.x, 0);
    EXPECT_EQ(p.plane.normal.y, 0);
    EXPECT_EQ(p.plane.normal.z, -16384);
    EXPECT_EQ(p.visMask, VIS_NEG_Z);

    // A tilted triangle gets the sign bits of each non-zero component.
    Part* tri = Part_Make(1, 3, 3);
    Vert_Set(tri, 0, 0, 0, 0, 0, 0, 1);
    Vert_Set(tri, 1, 100, 0, 100, 0, 0, 1);
    Vert_Set(tri, 2, 0, 100, 0, 0, 0, 1);
    Poly* t = Poly_Set(tri, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 2, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->visMask, VIS_NEG_X | VIS_POS_Z);
    // The sides from corner 0 are (100, 0, 100) and (0, 100, 0), and their cross product is
    // (-10000, 0, 10000). The y component is exactly zero, so neither y bit goes into visMask.
    EXPECT_LT(t->plane.normal.x, 0);
    EXPECT_EQ(t->plane.normal.y, 0);
    EXPECT_GT(t->plane.normal.z, 0);
    Safe_Free(tri);
}

TEST_F(Poly3d, DegenerateNormalIsReportedAndZero)
{
    part = Part_Make(1, 3, 3);
    // Three points on one line: the cross product of the sides is zero, so there is no direction
    // to normalise.
    Vert_Set(part, 0, 0, 0, 0, 0, 0, 1);
    Vert_Set(part, 1, 10, 10, 10, 0, 0, 1);
    Vert_Set(part, 2, 20, 20, 20, 0, 0, 1);
    Poly* p = Poly_Init(part, 0, 0, 0, 0, 3);
    for (dword i = 0; i < 3; i++)
        Poly_Add_Vert(part, p, i, i, 0, 0);
    // Filled with ones beforehand so that the zero checked below must have been written by
    // Poly_Compute_Normal. A visMask of 0 makes Poly_Visible reject the polygon from everywhere.
    p->visMask = 0xFF;
    EXPECT_FALSE(Poly_Compute_Normal(p));
    EXPECT_EQ(p->visMask, 0);
    EXPECT_EQ(p->plane.normal.x, 0);
    EXPECT_EQ(p->plane.normal.y, 0);
    EXPECT_EQ(p->plane.normal.z, 0);
    // The centroid is still computed when the normal fails: (0 + 10 + 20) / 3 = 10.
    EXPECT_EQ(p->plane.pos.x, 10);
}

TEST_F(Poly3d, AreasAndMipFactor)
{
    // 20 x 20 world units carrying 40 x 40 texels: two texels per unit.
    part = Square_Part(10, 0, 0, 40);
    Poly& p = part->polys[0];
    EXPECT_FLOAT_EQ(Poly_Area(&p), 400.0f);
    EXPECT_FLOAT_EQ(Poly_Texture_Area(&p), 1600.0f);
    Poly_Compute_Mipmap(&p);
    // The area ratio is 1600 / 400 = 4, whose square root is 2 texels per unit; with 16384 for one
    // texel per unit that makes 32768.
    EXPECT_EQ(p.mipMapFactor, 32768);
}

TEST_F(Poly3d, OutcodesAgainstTheClipRectangleAndNearPlane)
{
    struct Case
    {
        Scalar z;
        word sx, sy;
        udword code;
    };
    // The left and top limits at 0 are inside the rectangle, while 320 and 200 are already
    // outside. A vertex behind the near plane has no meaningful screen position, which is why its
    // sx and sy add no bits.
    const Case cases[] = {
        {100, 10, 10, 0},
        {16, 0, 0, 0}, // exactly at the near distance and on the corner of the rectangle
        {100, -1, 10, OUT_LEFT},
        {100, 320, 10, OUT_RIGHT},
        {100, 10, -1, OUT_TOP},
        {100, 10, 200, OUT_BOTTOM},
        {100, -5, 300, OUT_LEFT | OUT_BOTTOM},
        {15, -5, 300, OUT_NEAR}, // behind the near plane: that bit alone
    };
    for (const Case& c : cases)
    {
        Vert v = {};
        v.cameraPos.z = c.z;
        v.sx = c.sx;
        v.sy = c.sy;
        EXPECT_EQ(Vert_Outcode(&v), c.code) << c.z << " " << c.sx << "," << c.sy;
    }

    part = Square_Part(10, 0, 0);
    Place(0, 100);
    Place(1, 100);
    Place(2, 100);
    Place(3, 5);
    // Has to follow Place, which would overwrite sx. Corner 1 now gives OUT_RIGHT and corner 3
    // gives OUT_NEAR, so the OR holds both bits while the clear corners 0 and 2 bring the AND to
    // 0.
    part->polys[0].edges[1].vert->sx = 400;
    ubyte a, o;
    Poly_Force_Outcodes(&part->polys[0], &a, &o);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(o, OUT_RIGHT | OUT_NEAR);
    EXPECT_EQ(part->polys[0].edges[3].vert->outcode, OUT_NEAR);
}

TEST_F(Poly3d, NearClipVertexCounts)
{
    const Scalar N = 16;
    struct Case
    {
        const char* what;
        Scalar z[4];
        dword verts;
    };
    // Each run of corners behind the plane is replaced by two crossings, one where the outline
    // leaves the visible side and one where it returns. One corner behind leaves 3 + 2 = 5
    // vertices, three behind leave 1 + 2 = 3.
    const Case cases[] = {
        {"all in front", {100, 100, 100, 100}, 4},
        {"one corner behind: numEdges + 1", {100, 10, 100, 100}, 5},
        {"two adjacent behind: front + 2", {100, 10, 10, 100}, 4},
        {"three behind: front + 2", {10, 10, 100, 10}, 3},
        {"corner exactly at N is in front", {100, N, 100, 100}, 4},
        {"corner at N - 1 is behind", {100, N - 1, 100, 100}, 5},
        {"all behind", {1, 2, 3, 4}, 0},
    };
    part = Square_Part(10, 0, 0);
    for (const Case& c : cases)
    {
        RenderQ_Reset();
        for (dword i = 0; i < 4; i++)
            Place(i, c.z[i]);
        Poly_Clip3d(&part->polys[0]);
        // Poly_Clip3d leaves g_rqAdr at the start of the item it has built, so the result can be
        // read from there directly.
        Poly2* p = (Poly2*)g_rqAdr;
        EXPECT_EQ(p->numVerts, c.verts) << c.what;
        for (Vert2* v : Ring(p))
            EXPECT_GE(v->z, N) << c.what;
        if (c.verts == 0)
        {
            // No vertex was emitted to clear any bit of the AND, so all five low bits remain set
            // and the value is non-zero, as for a polygon wholly outside one side.
            EXPECT_EQ(g_outcodeAnd, 0x1F) << c.what;
        }
    }
}

TEST_F(Poly3d, NearClipCrossingIsInterpolatedFromTheCornerBehind)
{
    part = Square_Part(10, 0, 0, 64);
    Place(0, 100);
    Place(1, 100);
    Place(2, 100);
    Place(3, 100);
    // Corner 1 (10, 10) behind at z 6, corner 2 (10, -10) in front at z 26: the side from 1 to
    // 2 crosses z = 16 half way, and corner 0 to 1 crosses it 10/94 of the way from 1.
    Place(1, 6);
    Place(2, 26);
    Poly_Clip3d(&part->polys[0]);
    Poly2* p = (Poly2*)g_rqAdr;
    std::vector<Vert2*> v = Ring(p);
    ASSERT_EQ(v.size(), 5u);
    // Emitted order: corner 0, crossing 0-1, crossing 1-2, corner 2, corner 3.
    EXPECT_EQ(v[2]->z, 16);
    dword sx, sy;
    Project_Point(10, 0, 16, &sx, &sy);
    EXPECT_EQ(v[2]->x, sx);
    EXPECT_EQ(v[2]->y, sy);
    // Corners 1 and 2 both have s = 64, while t runs from 0 to 64, so half way gives 64 and 32.
    // Queue coordinates carry 14 fraction bits.
    EXPECT_EQ(v[2]->s, 64 << 14);
    EXPECT_EQ(v[2]->t, 32 << 14);
    EXPECT_EQ(v[3]->z, 26);
    EXPECT_EQ(v[3]->x, part->polys[0].edges[2].vert->sx);
}

TEST_F(Poly3d, MipShiftScalesTextureCoordinatesAndTilingBytes)
{
    struct Case
    {
        dword shift;
        ubyte flags;
        udword tiling;
        dword s1;
    };
    // Each tiling byte is shifted on its own: shifting the whole word by 1 would give 0x40201F9F,
    // with a bit of one byte spilling into the next. Texture coordinates lose their fraction, so
    // 63 becomes 31 and not 31.5.
    const Case cases[] = {
        {0, POLY_TILED, 0x80403F3F, 63 << 14},
        {1, POLY_TILED, 0x40201F1F, 31 << 14},
        {1, 0, 0x80403F3F, 31 << 14}, // without POLY_TILED the tiling is left alone
        {3, POLY_TILED, 0x10080707, 7 << 14},
    };
    part = Square_Part(10, 0, 0, 63);
    for (dword i = 0; i < 4; i++)
        Place(i, 100);
    for (const Case& c : cases)
    {
        RenderQ_Reset();
        Poly& poly = part->polys[0];
        poly.flags = c.flags;
        poly.tiling = 0x80403F3F;
        g_mipMapShift = c.shift;
        Poly_Clip3d(&poly);
        Poly2* p = (Poly2*)g_rqAdr;
        EXPECT_EQ(p->tiling, c.tiling) << "shift " << c.shift;
        std::vector<Vert2*> v = Ring(p);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[1]->s, c.s1) << "shift " << c.shift;
        EXPECT_EQ(v[1]->t, 0);
        EXPECT_EQ(v[2]->t, c.s1);
    }
}

TEST_F(Poly3d, ItemHeaderCarriesFlagsColourShadeAndSources)
{
    part = Square_Part(10, 0, POLY_GOURAUD | POLY_TRANSLUCENT);
    for (dword i = 0; i < 4; i++)
        Place(i, 100);
    part->polys[0].edges[2].g = 90;
    // This mask is ANDed with the polygon's own flags, so clearing one bit here switches
    // translucency off for the queued item without touching the stored polygon.
    g_polyRenderFlags = ~(udword)POLY_TRANSLUCENT;
    int group = 0;
    g_currentGroup = (Group*)&group;
    Poly_Clip3d(&part->polys[0]);
    Poly2* p = (Poly2*)g_rqAdr;
    EXPECT_EQ(p->flags, (udword)POLY_GOURAUD);
    EXPECT_EQ(p->colour, 7);
    EXPECT_EQ(p->shade, 100 << 8);
    EXPECT_EQ(p->texturePage, nullptr);
    EXPECT_EQ(p->sourcePoly, &part->polys[0]);
    EXPECT_EQ(p->sourceGroup, (void*)&group);
    EXPECT_EQ(Ring(p)[2]->g, 90 << 8);
    // The largest corner value counts, not the polygon's shade: that is 100 and would otherwise
    // win over 90.
    EXPECT_EQ(g_maxG, 90);
}

TEST_F(Poly3d, MipLevelFromTexelsPerPixel)
{
    struct Case
    {
        Acc factor;
        Scalar nearest, farthest;
        dword level;
    };
    // With g_xProject 200 a factor of 16384 (one texel per unit) gives depth / 200 texels
    // per pixel.
    const Case cases[] = {
        {16384, 100, 300, 0},   // 1 texel per pixel
        {16384, 300, 500, 1},   // 2
        {16384, 700, 900, 2},   // 4
        {16384, 1500, 1700, 3}, // 8
        {16384, 3100, 3300, 3}, // 16: the largest level
        {16384, 100, 200, 0},   // fewer than 1
        {0, 3100, 3300, 0},     // never mip-mapped
        {16384, 15, 6400, 0},   // a corner in front of the near plane
    };
    for (const Case& c : cases)
        EXPECT_EQ(Poly_Mip_Level(c.factor, c.nearest, c.farthest), c.level)
            << c.factor << " " << c.nearest << ".." << c.farthest;
}

TEST_F(Poly3d, RemapTurnsOffsetsIntoPointersAndBack)
{
    part = Square_Part(10, 0, 0);
    Poly& p = part->polys[0];
    // Raw pointers are taken before remapping, because p.edges and the edge's vert cannot be
    // followed while they hold shifted offsets.
    Edge* edges = p.edges;
    Vert* vert = edges[0].vert;
    dword base = 0x1000;
    Poly_Remap(&p, -base);
    Edge_Remap(&edges[0], -base);
    EXPECT_EQ(p.edges.off, Mem32_Offset(edges) - base);
    EXPECT_EQ(edges[0].vert.off, Mem32_Offset(vert) - base);
    Poly_Remap(&p, base);
    Edge_Remap(&edges[0], base);
    EXPECT_EQ(p.edges.get(), edges);
    EXPECT_EQ(edges[0].vert.get(), vert);
}

TEST(Clip3Line, NearPlaneSegmentClip)
{
    // A plain TEST has no fixture to do the setup, so the maths layer is started here.
    Math3d_Startup();
    const Scalar N = 16;
    struct Case
    {
        const char* what;
        Vec p, q;
        bool kept;
        Vec wantP, wantQ;
    };
    // In the midpoint rows z runs between 6 and 26, so the plane at 16 lies 10 / 20 of the way
    // along and gives (50, -25, 16) from either end. A rejected segment keeps both endpoints
    // unchanged.
    const Case cases[] = {
        {"both in front", {1, 2, 20}, {3, 4, 40}, true, {1, 2, 20}, {3, 4, 40}},
        {"endpoint exactly at N stays", {1, 2, N}, {3, 4, 40}, true, {1, 2, N}, {3, 4, 40}},
        {"both behind", {1, 2, 5}, {3, 4, 15}, false, {1, 2, 5}, {3, 4, 15}},
        {"P behind moves to the midpoint",
         {0, 0, N - 10},
         {100, -50, N + 10},
         true,
         {50, -25, N},
         {100, -50, N + 10}},
        {"Q behind moves, interpolated from P",
         {100, -50, N + 10},
         {0, 0, N - 10},
         true,
         {100, -50, N + 10},
         {50, -25, N}},
    };
    for (const Case& c : cases)
    {
        // Clip3_Line moves the endpoints in place, so it works on copies of the table's constant
        // values.
        Vec p = c.p, q = c.q;
        EXPECT_EQ(Clip3_Line(&p, &q), c.kept) << c.what;
        EXPECT_EQ(p.x, c.wantP.x) << c.what;
        EXPECT_EQ(p.y, c.wantP.y) << c.what;
        EXPECT_EQ(p.z, c.wantP.z) << c.what;
        EXPECT_EQ(q.x, c.wantQ.x) << c.what;
        EXPECT_EQ(q.y, c.wantQ.y) << c.what;
        EXPECT_EQ(q.z, c.wantQ.z) << c.what;
    }
}

} // namespace
