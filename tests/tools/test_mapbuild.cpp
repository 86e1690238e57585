/*
 * Compiles text descriptions of cells and openings into map images and checks them against the
 * engine's own geometry, loader, cell tracking, renderer and light code. A description goes
 * through MapBuild_Compile into a MapImage, whose bytes still hold offsets and whose links say
 * where texture numbers belong. From there one group of tests saves the image and loads it through
 * a resource table, while another copies it into engine memory and remaps it by hand. Descriptions
 * with faults must be refused with the source line and a telling message, and failed saves must
 * leave the folder as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "mapcompile.h"
#include "platform/pc/dosfile.h"
#include "render3d/map.h"
#include "render3d/map_fixture.h"
#include "render3d/maplight.h"
#include "services/res_fixture.h"
#include "services/resdb.h"

namespace {

// Reads in binary so that the compiler gets the bytes as stored. A file that cannot be opened
// gives an empty string here; the failure then shows up in the test that compiles it.
std::string Map_Source(const std::string& name)
{
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tools/maps/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sums are 64 bits wide because one product of two coordinates at the limit, 65535 * 65535 =
// 4294836225, is already too large for a signed 32-bit number.
int64_t Dot(const Vec& a, const Vec& b)
{
    return (int64_t)a.x * b.x + (int64_t)a.y * b.y + (int64_t)a.z * b.z;
}
int64_t Dot(const UVec& a, const UVec& n)
{
    return (int64_t)a.x * n.x + (int64_t)a.y * n.y + (int64_t)a.z * n.z;
}
int64_t Dot(const Vec& a, const UVec& n)
{
    return (int64_t)a.x * n.x + (int64_t)a.y * n.y + (int64_t)a.z * n.z;
}
Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(const Vec& a, const Vec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The index wraps round, so callers may ask for the corners after the last one: in a polygon of 4,
// corner 4 is corner 0 and corner 5 is corner 1.
Vec Corner(const Poly* p, udword i) { return p->edges[(dword)(i % p->numEdges)].vert->pos; }

// Twice the area of a planar polygon, by the fan from its first corner.
double Area(const Poly* p)
{
    // The cross products are added as vectors and the length is taken once at the end. A 128 by 64
    // rectangle has two triangles of 8192 each, counted double, and so returns 16384.
    double x = 0, y = 0, z = 0;
    for (udword i = 1; i + 1 < p->numEdges; i++)
    {
        Vec a = Sub(Corner(p, i), Corner(p, 0)), b = Sub(Corner(p, i + 1), Corner(p, 0));
        x += (double)a.y * b.z - (double)a.z * b.y;
        y += (double)a.z * b.x - (double)a.x * b.z;
        z += (double)a.x * b.y - (double)a.y * b.x;
    }
    return std::sqrt(x * x + y * y + z * z);
}

// Normals must agree exactly, and a plane facing the other way does not match because its product
// is negative. The distance may be off by 1, which allows for corners rounded to whole units.
bool Coplanar(const Poly* a, const Poly* b)
{
    return Dot(a->plane.normal, b->plane.normal) == Dot(a->plane.normal, a->plane.normal) &&
           std::abs(Poly_Point_Dist(a, &b->plane.pos)) <= 1;
}

class MapBuildTest : public ResourceFixture
{
  protected:
    // The map is unloaded while the services are still up, under the number 1 that Load gives it.
    // Tests that load no map leave the pointer null.
    void TearDown() override
    {
        if (map)
            Map_Unload(map, 1);
        ResourceFixture::TearDown();
    }

    // Compiles a description, saves it and loads it through the resource table and the
    // engine's own loader, whose checks run on the fresh image.
    Map* Load(const std::string& text)
    {
        MapImage image;
        mapbuild::MapError err;
        if (!MapBuild_Compile(text.data(), text.size(), &image, &err))
        {
            ADD_FAILURE() << "line " << err.line << ": " << err.message;
            return nullptr;
        }
        std::string why;
        if (!MapBuild_Save(image, "level.mbn", &why))
        {
            ADD_FAILURE() << why;
            return nullptr;
        }
        // The map is entry 1 of a table written for it. Map_Load here and Map_Unload in TearDown
        // both rely on that number.
        Write_Table("1 : level.mbn 0 -1\n");
        Resource_Init_Table("sample.res", 0);
        map = Map_Load(1);
        return map;
    }

    static mapbuild::MapError Refuse(const std::string& text)
    {
        MapImage image;
        mapbuild::MapError err;
        EXPECT_FALSE(MapBuild_Compile(text.data(), text.size(), &image, &err)) << text;
        return err;
    }

    // Set by Load or by the test itself and unloaded in TearDown, so a test loads at most one map.
    Map* map = nullptr;
};

// An opening becomes two windows, one in each cell that it joins. The window count is therefore
// even: a corridor of 48 cells in a row has 47 openings and 94 windows.
struct MapCase
{
    const char* file;
    dword cells, windows;
};

// GoogleTest finds this by the argument's type and prints the file name in its messages, where it
// would otherwise dump the structure's bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.file; }

class TestMaps : public MapBuildTest, public ::testing::WithParamInterface<MapCase>
{
};

// Every polygon convex, clockwise seen from inside by the engine's own measure, with a unit
// normal facing into its cell, and every corner on its plane and inside the coordinate range.
void Expect_Polygon(const Poly* p, const Cell* cell, const char* what)
{
    // A failed ASSERT leaves this function but not its caller, which goes on to the next polygon.
    ASSERT_GE(p->numEdges, 3u) << what;
    const UVec& n = p->plane.normal;
    // Normals are fixed-point numbers with 16384 for 1. Rounding the three components to whole
    // numbers can change the length a little, hence the tolerance of 2.
    double len = std::sqrt((double)n.x * n.x + (double)n.y * n.y + (double)n.z * n.z);
    EXPECT_NEAR(len, 16384.0, 2.0) << what;
    EXPECT_GT(Poly_Point_Dist(p, &cell->centroid), 0) << what << ": normal faces out";
    int64_t turn = 0;
    for (udword i = 0; i < p->numEdges; i++)
    {
        Vec a = Corner(p, i), b = Corner(p, i + 1), c = Corner(p, i + 2);
        // The cross product of two sides that follow each other points along the normal where the
        // outline turns the right way. Zero is allowed, since a corner may lie on a straight side,
        // but the sum over the outline must be positive, so a polygon collapsed to a line fails
        // below.
        int64_t t = Dot(Cross(Sub(b, a), Sub(c, b)), n);
        EXPECT_GE(t, 0) << what << ": reflex corner " << i + 1;
        turn += t;
        EXPECT_LE(std::abs(Poly_Point_Dist(p, &a)), 1) << what << ": corner off its plane";
        for (Scalar v : {a.x, a.y, a.z})
            EXPECT_LE(std::abs(v), 65535) << what;
    }
    EXPECT_GT(turn, 0) << what << ": not clockwise seen from inside";
    // The engine's routine writes its results into the polygon, so it runs on a copy and the
    // compiled normal and visMask stay there to be compared.
    Poly engine = *p;
    ASSERT_TRUE(Poly_Compute_Normal(&engine)) << what;
    EXPECT_GT(Dot(engine.plane.normal, n), 0) << what << ": the engine's winding disagrees";
    EXPECT_EQ(engine.visMask, p->visMask) << what;
}

TEST_P(TestMaps, CompilerInvariantsHold)
{
    const MapCase& mc = GetParam();
    Map* m = Load(Map_Source(mc.file));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numCells, mc.cells);
    EXPECT_EQ(m->numWindows, mc.windows);

    // Positions must be unique because vertices are shared by address: the partner check below
    // compares vertex pointers, and a second vertex at the same place would make two matching
    // windows look different.
    std::set<std::tuple<Scalar, Scalar, Scalar>> points;
    for (dword i = 0; i < m->numVerts; i++)
    {
        const Vec& p = m->verts[i].pos;
        EXPECT_TRUE(points.insert({p.x, p.y, p.z}).second) << "vertex " << i << " repeated";
    }
    for (dword i = 0; i < m->numEdges; i++)
        EXPECT_EQ(m->edges[i].gStatic, 0);

    for (dword c = 0; c < m->numCells; c++)
    {
        Cell* cell = &m->cells[c];
        // A sphere of radius 0 is a plain point. Being found in its own cell shows that the
        // centroid lies inside it and that no other cell claims it first.
        Sphere s = {cell->centroid, 0};
        EXPECT_EQ(Map_Find_Cell(m, &s), cell) << "centroid of cell " << c;
        EXPECT_EQ(cell->occupants, nullptr);
        EXPECT_EQ(cell->lights, nullptr);
        for (dword w = 0; w < cell->numWalls; w++)
        {
            std::string what = "cell " + std::to_string(c) + " wall " + std::to_string(w);
            const Wall* wall = &cell->walls[w];
            Expect_Polygon(wall, cell, what.c_str());
            // Test walls are the planes without an opening; the rest lie in an opening's plane.
            bool windowPlane = false;
            // In a box with a door in one face, where each plain face is one wall, walls 0 to 4
            // are the plain faces and numTestWalls is 5. The pieces round the door follow from
            // index 5.
            for (dword k = 0; k < cell->numWindows; k++)
                windowPlane |= Coplanar(wall, &cell->windows[k].poly);
            EXPECT_EQ(windowPlane, w >= cell->numTestWalls) << what;
            if (wall->flags & POLY_TEXTURED)
            {
                EXPECT_GT(wall->texture, 0) << what;
                // The engine works the factor out again on a copy. The two may differ by 2 percent
                // and 1 more, so a factor of 500 may be 11 off.
                Poly engine = *wall;
                Poly_Compute_Mipmap(&engine);
                EXPECT_NEAR(engine.mipMapFactor, wall->mipMapFactor, wall->mipMapFactor / 50 + 1)
                    << what;
            }
        }
        for (dword k = 0; k < cell->numWindows; k++)
        {
            std::string what = "cell " + std::to_string(c) + " window " + std::to_string(k);
            Window* win = &cell->windows[k];
            Expect_Polygon(&win->poly, cell, what.c_str());
            EXPECT_EQ(win->cell, cell);
            // Partners must point at each other and stand in different cells, or a walk through
            // the window would come back to where it started.
            Window* partner = win->partner;
            ASSERT_NE(partner, nullptr);
            EXPECT_EQ(partner->partner, win) << what;
            EXPECT_NE(partner->cell, cell) << what;
            // The partner has the same vertices in reverse order.
            udword n = win->poly.numEdges;
            ASSERT_EQ(partner->poly.numEdges, n) << what;
            // Finds which corner of this window is the partner's first. From there the partner's
            // corners run backwards: with 4 corners and start 1, partner corners 0, 1, 2, 3 are
            // this window's 1, 0, 3, 2. Adding n before subtracting keeps the unsigned index from
            // dropping below zero.
            udword start = 0;
            while (start < n && partner->poly.edges[0].vert != win->poly.edges[(dword)start].vert)
                start++;
            ASSERT_LT(start, n) << what;
            for (udword i = 0; i < n; i++)
                EXPECT_EQ(partner->poly.edges[(dword)i].vert,
                          win->poly.edges[(dword)((start + n - i) % n)].vert)
                    << what;
            // A side's flag names a wall of this cell across the opening's plane through both
            // of its ends.
            for (udword i = 0; i < n; i++)
            {
                // The flag is an index into this cell's walls unless it is EDGE_NO_WALL, so it is
                // checked against numWalls before it is used. The light test at the end of the
                // file depends on these flags.
                ubyte f = win->poly.edges[(dword)i].flags;
                if (f == EDGE_NO_WALL)
                    continue;
                ASSERT_LT(f, cell->numWalls) << what;
                const Wall* wall = &cell->walls[f];
                EXPECT_FALSE(Coplanar(wall, &win->poly)) << what;
                Vec a = Corner(&win->poly, i), b = Corner(&win->poly, i + 1);
                EXPECT_LE(std::abs(Poly_Point_Dist(wall, &a)), 1) << what << " side " << i;
                EXPECT_LE(std::abs(Poly_Point_Dist(wall, &b)), 1) << what << " side " << i;
            }
        }
        // The walls and windows of each opening's plane tile the cell's face there exactly.
        for (dword k = 0; k < cell->numWindows; k++)
        {
            const Poly* wp = &cell->windows[k].poly;
            // Both numbers are twice an area. The sum takes in the window itself, since it is
            // coplanar with itself, together with the walls and other windows in its plane.
            double sum = 0, hullArea = 0;
            std::vector<Vec> corners;
            auto take = [&](const Poly* p) {
                if (!Coplanar(p, wp))
                    return;
                sum += Area(p);
                for (udword i = 0; i < p->numEdges; i++)
                    corners.push_back(Corner(p, i));
            };
            for (dword w = 0; w < cell->numWalls; w++)
                take(&cell->walls[w]);
            for (dword j = 0; j < cell->numWindows; j++)
                take(&cell->windows[j].poly);
            // The face is convex: its area is the largest fan of the corners found on it.
            for (const Vec& a : corners)
                for (const Vec& b : corners)
                    for (const Vec& d : corners)
                    {
                        // Twice the area of the triangle a, b, d; the largest over all triples of
                        // corners is kept. In a rectangle that triangle is half the face.
                        Vec x = Cross(Sub(b, a), Sub(d, a));
                        hullArea = std::max(hullArea, std::sqrt((double)Dot(x, x)));
                    }
            // For a 128 by 64 face the sum is 16384 and hullArea 8192, so the sum lies right on
            // the upper limit and pieces that overlap go over it. The small factor allows for
            // rounding in the square roots.
            EXPECT_GE(sum * 1.0000001, hullArea) << "cell " << c << " window " << k;
            EXPECT_LE(sum, 2 * hullArea) << "cell " << c << " window " << k;
        }
    }
}

// A point moved from a cell's centroid through the centre of each window into the partner
// cell is followed there by the engine's cell tracking.
TEST_P(TestMaps, PointsThroughEveryWindowAreFollowed)
{
    Map* m = Load(Map_Source(GetParam().file));
    ASSERT_NE(m, nullptr);
    for (dword i = 0; i < m->numWindows; i++)
    {
        Window* w = &m->windows[i];
        // The tracking leaves by the first window whose plane the point is behind, wherever
        // in the plane it crossed: of windows in one plane to different cells it follows
        // only the first.
        bool shadowed = false;
        // Looks at the windows of the same cell that come before this one. The pointers can be
        // compared because a cell's windows are a run within the map's window array.
        for (Window* k = w->cell->windows; k < w; k++)
            shadowed |= k->partner->cell != w->partner->cell && Coplanar(&k->poly, &w->poly);
        if (shadowed)
            continue;
        // The first leg ends in the window's plane, so the change of cell falls at the crossing
        // between the two legs.
        Vec path[3] = {w->cell->centroid, w->poly.plane.pos, w->partner->cell->centroid};
        Cell* at = w->cell;
        for (int leg = 0; leg < 2; leg++)
            for (int step = 1; step <= 32; step++)
            {
                const Vec& a = path[leg];
                const Vec& b = path[leg + 1];
                // Multiplying before dividing keeps the steps even in whole numbers, and step 32
                // lands exactly on the end of the leg. The cell found at one step is where the
                // search for the next begins, as for something moving through the map.
                Sphere s = {{a.x + (b.x - a.x) * step / 32, a.y + (b.y - a.y) * step / 32,
                             a.z + (b.z - a.z) * step / 32},
                            0};
                at = Map_Maintain_Simple(at, &s);
            }
        EXPECT_EQ(at, w->partner->cell) << "window " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, TestMaps,
    ::testing::Values(MapCase{"two_rooms.cells", 3, 4}, MapCase{"l_rooms.cells", 3, 4},
                      MapCase{"two_windows.cells", 3, 6}, MapCase{"deep_corridor.cells", 48, 94},
                      MapCase{"two_levels.cells", 3, 4}, MapCase{"attic.cells", 5, 8},
                      MapCase{"lamp_rooms.cells", 18, 54}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the name is cut at the dot:
        // two_rooms.cells becomes two_rooms.
        std::string n = info.param.file;
        return n.substr(0, n.find('.'));
    });

} // namespace

namespace {

// The line is counted from 1 in the text as written. It is 0 when the fault belongs to no line, as
// in a description without cells.
struct Refusal
{
    const char* what;
    const char* text;
    int line;
    const char* message; // a part of the fault's text
};

// The two boxes meet in the plane x = 128, where an opening between them can stand.
constexpr const char* TWO_BOXES =
    "cell a box 0 0 0 128 64 128\nend\ncell b box 128 0 0 256 64 128\nend\n";

const Refusal s_refusals[] = {
    {"an L-shaped solid is not convex",
     "cell l\n corner 0 0 0\n corner 128 0 0\n corner 128 0 64\n corner 64 0 64\n"
     " corner 64 0 128\n corner 0 0 128\n corner 0 64 0\n corner 128 64 0\n corner 128 64 64\n"
     " corner 64 64 64\n corner 64 64 128\n corner 0 64 128\nend\n",
     5, "is not convex"},
    {"a corner inside the solid",
     "cell c\n corner 0 0 0\n corner 64 0 0\n corner 0 64 0\n corner 0 0 64\n corner 8 8 8\nend\n",
     6, "is not convex"},
    {"a solid in one plane",
     "cell f\n corner 0 0 0\n corner 64 0 0\n corner 0 0 64\n corner 64 0 64\nend\n", 1, "is flat"},
    {"a corner listed twice",
     "cell d\n corner 0 0 0\n corner 64 0 0\n corner 0 64 0\n corner 0 0 64\n corner 64 0 0\nend\n",
     6, "twice"},
    {"overlapping cells", "cell a box 0 0 0 128 64 128\nend\ncell b box 64 0 64 192 64 192\nend\n",
     3, "overlaps cell a (line 1)"},
    {"a cell inside another",
     "cell a box 0 0 0 128 64 128\nend\n\ncell b box 32 16 32 64 32 64\nend\n", 4, "overlaps"},
    {"an opening inside a cell, on no face",
     "cell a box 0 0 0 128 64 128\nend\ncell b box 128 0 0 256 64 128\nend\nopening a b rect 64 0 "
     "0 64 32 32\n",
     5, "not on a shared face"},
    {"cells that share no face",
     "cell a box 0 0 0 128 64 128\nend\ncell b box 256 0 0 384 64 128\nend\nopening a b\n", 5,
     "share no face"},
    {"cells touching along an edge only",
     "cell a box 0 0 0 128 64 128\nend\ncell b box 128 64 0 256 128 128\nend\nopening a b\n", 5,
     "share no face"},
    {"an opening whose other cell has no face there",
     "cell a box 0 0 0 128 64 128\nend\ncell b box 256 0 0 384 64 128\nend\n"
     "opening a b rect 128 0 32 128 32 96\n",
     5, "unpaired"},
    {"an opening reaching beyond the other cell's face",
     "cell a box 0 0 0 128 64 128\nend\ncell b box 128 0 0 256 64 64\nend\n"
     "opening a b rect 128 0 16 128 32 112\n",
     5, "unpaired"},
    {"an opening reaching beyond its own cell's face",
     "cell a box 0 0 0 128 64 64\nend\ncell b box 128 0 0 256 64 128\nend\n"
     "opening a b rect 128 0 16 128 32 112\n",
     5, "not on a shared face"},
    {"overlapping openings",
     "cell a box 0 0 0 128 64 128\nend\ncell b box 128 0 0 256 64 128\nend\n"
     "opening a b rect 128 0 16 128 32 64\n\nopening b a rect 128 16 48 128 48 96\n",
     7, "overlaps the opening of line 5"},
    {"a concave opening",
     "cell a box 0 0 0 128 64 128\nend\ncell b box 128 0 0 256 64 128\nend\n"
     "opening a b poly 128 0 0 128 0 64 128 8 32 128 32 32\n",
     5, "not convex"},
    {"an opening off one plane",
     "cell a box 0 0 0 128 64 128\nend\ncell b box 128 0 0 256 64 128\nend\n"
     "opening a b poly 128 0 0 128 0 64 128 32 32 120 32 0\n",
     5, "not in one plane"},
    {"an opening naming an unknown cell", "cell a box 0 0 0 128 64 128\nend\nopening a c\n", 3,
     "unknown cell c"},
    {"a coordinate beyond 65535", "cell a box 0 0 0 65536 64 128\nend\n", 1, "beyond +-65535"},
    {"a negative coordinate beyond 65535", "cell a\n corner 0 0 0\n corner -65536 0 0\nend\n", 3,
     "beyond +-65535"},
    {"texture coordinates beyond 16 bits",
     "surface s texture=wall.tex tile=64,64,0,0\ncell a box -30000 0 0 30000 64 128\n faces "
     "s\nend\n",
     2, "beyond 16 bits"},
    {"a surface never defined", "cell a box 0 0 0 128 64 128\n floor tiles\nend\n", 2,
     "unknown surface tiles"},
    {"a cell without its end", "# one room\ncell a box 0 0 0 128 64 128\n", 2, "has no end"},
    {"a cell too thin for a centre clear of its faces", "cell a box 0 0 0 64 3 64\nend\n", 1,
     "too thin"},
    {"a cell defined twice", "cell a box 0 0 0 64 64 64\nend\n\ncell a box 64 0 0 128 64 64\nend\n",
     4, "defined twice (line 1)"},
    {"a box given corners too", "cell a box 0 0 0 64 64 64\n corner 0 0 0\nend\n", 2,
     "a box takes no corners"},
    {"a statement of a cell outside one", "corner 0 0 0\n", 1, "outside a cell"},
    {"a tile that is no power of two", "surface s texture=a.tex tile=48,64,0,0\n", 1,
     "powers of two"},
    {"a mip-mapped tile off the steps of 8", "surface s texture=a.tex tile=64,64,4,0\n", 1,
     "steps of 8"},
    {"a tile with an empty number", "surface s texture=a.tex tile=64,8,,0\n", 1, "bad tile"},
    {"unterminated quotes", "surface s texture=\"a.tex\n", 1, "unterminated"},
    {"no cells", "# nothing here\n", 0, "no cells"},
    {"a fault inside a repeat names the repeated line",
     "repeat i 0 1\ncell c{i} box 0 0 {64 * i} 64 64 {64 * i + 64}\nend\ncell c{i}\nendrepeat\n", 4,
     "c0"},
    {"a repeat without its end", "repeat i 0 1\ncell a box 0 0 0 64 64 64\nend\n", 1,
     "no endrepeat"},
    {"an end of repeat without its repeat", "endrepeat\n", 1, "without its repeat"},
    {"a repeat inside a repeat", "repeat i 0 1\nrepeat j 0 1\nendrepeat\nendrepeat\n", 2,
     "inside a repeat"},
    {"a repeat with no numbers", "repeat i 0\nendrepeat\n", 1, "repeat wants"},
    {"an expression naming another variable",
     "repeat i 0 1\ncell c{j} box 0 0 0 64 64 64\nend\nendrepeat\n", 2, "bad expression {j}"},
    {"an expression dividing by zero",
     "repeat i 0 1\ncell c box 0 0 0 {64 / (i - i)} 64 64\nend\nendrepeat\n", 2, "division by 0"},
    {"an unclosed brace", "repeat i 0 1\ncell c{i box 0 0 0 64 64 64\nend\nendrepeat\n", 2,
     "without its }"},
    {"a repeat of too many lines", "repeat i 1 2000000000\n# a\nendrepeat\n", 1,
     "more than 100000 lines"},
};

// Parentheses and signs nest 63 deep at most: a run of 100 000 of them once took the whole
// stack.
TEST(MapBuildExpressions, NestAtMostSixtyThreeDeep)
{
    struct Case
    {
        std::string open, close;
        bool ok;
    } cases[] = {
        {std::string(63, '('), std::string(63, ')'), true},
        {std::string(64, '('), std::string(64, ')'), false},
        {std::string(100000, '('), std::string(100000, ')'), false},
        {std::string(63, '-'), "", true},
        {std::string(100000, '-'), "", false},
    };
    for (const Case& c : cases)
    {
        // The square over 64 is 64 whatever the sign.
        std::string v = c.open + "64" + c.close;
        std::string text =
            "repeat i 0 0\ncell c box 0 0 0 {" + v + " * " + v + " / 64} 64 64\nend\nendrepeat\n";
        MapImage image;
        mapbuild::MapError err;
        bool ok = MapBuild_Compile(text.data(), text.size(), &image, &err);
        EXPECT_EQ(ok, c.ok) << c.open.size() << ": " << err.message;
        if (!c.ok)
        {
            EXPECT_EQ(err.line, 2);
            EXPECT_NE(err.message.find("nested more than 64 deep"), std::string::npos)
                << err.message;
        }
    }
}

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class Refusals : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(Refusals, NameTheLine)
{
    const Refusal& r = GetParam();
    MapImage image;
    mapbuild::MapError err;
    std::string text = r.text;
    // The line and message are looked at only after a refusal, so an accepted text ends the test
    // here.
    ASSERT_FALSE(MapBuild_Compile(text.data(), text.size(), &image, &err));
    EXPECT_EQ(err.line, r.line) << err.message;
    EXPECT_NE(err.message.find(r.message), std::string::npos) << err.message;
}

// Builds a valid test name from the description: "a corner listed twice" becomes
// ACornerListedTwice. Two cases must not give the same name, as GoogleTest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Compiler, Refusals, ::testing::ValuesIn(s_refusals), [](const auto& info) {
    // The case's words run together, each capitalised.
    std::string name;
    bool up = true;
    for (const char* c = info.param.what; *c; c++)
    {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can have.
        if (!isalnum((unsigned char)*c))
            up = true;
        else
        {
            name += up ? (char)toupper(*c) : *c;
            up = false;
        }
    }
    return name;
});

// A repeat reads its lines once a value with every expression worked out: the corridor
// written with one equals the same corridor written out.
TEST(MapBuild, RepeatEqualsTheLinesWrittenOut)
{
    // The expressions use integer division, the usual precedence and a leading minus. For i = 3
    // the height is 96 - 3 / 2 * 8 = 96 - 8 = 88, the cell runs from z 128 to 192 and its surface
    // is s1; for i = 1 the division gives 0 and the height stays 96. The surfaces are defined
    // after the cells that use them, which is allowed.
    std::string repeated = "repeat i 1 3\n"
                           "cell c{i} box 0 0 {(i - 1) * 64} 64 {96 - i / 2 * 8} {i * 64}\n"
                           "    faces s{-i + 4}\n"
                           "end\n"
                           "endrepeat\n"
                           "repeat k 1 2\n"
                           "opening c{k} c{k + 1}\n"
                           "endrepeat\n"
                           "surface s1 colour=1\nsurface s2 colour=2\nsurface s3 colour=3\n";
    std::string written = "cell c1 box 0 0 0 64 96 64\n    faces s3\nend\n"
                          "cell c2 box 0 0 64 64 88 128\n    faces s2\nend\n"
                          "cell c3 box 0 0 128 64 88 192\n    faces s1\nend\n"
                          "opening c1 c2\nopening c2 c3\n"
                          "surface s1 colour=1\nsurface s2 colour=2\nsurface s3 colour=3\n";
    MapImage a, b;
    mapbuild::MapError err;
    ASSERT_TRUE(MapBuild_Compile(repeated.data(), repeated.size(), &a, &err))
        << err.line << ": " << err.message;
    ASSERT_TRUE(MapBuild_Compile(written.data(), written.size(), &b, &err))
        << err.line << ": " << err.message;
    // Makes sure that the equality below is not one between two empty images. The count can be
    // read straight from the image because it is no offset.
    EXPECT_EQ(((const Map*)a.bytes.data())->numCells, 3);
    EXPECT_EQ(a.bytes, b.bytes);
}

// Touching cells with no opening between them are fine, and the same cells with a door make
// two windows.
TEST(MapBuild, TouchingCellsNeedNoOpening)
{
    MapImage image;
    mapbuild::MapError err;
    std::string text = TWO_BOXES;
    ASSERT_TRUE(MapBuild_Compile(text.data(), text.size(), &image, &err)) << err.message;
    EXPECT_EQ(((Map*)image.bytes.data())->numWindows, 0);
    // The door is written from b to a although the cells were described the other way round. The
    // same image is compiled into again, and the counts below show that the earlier map was
    // replaced.
    text += "opening b a rect 128 0 32 128 48 96 closed\n";
    ASSERT_TRUE(MapBuild_Compile(text.data(), text.size(), &image, &err)) << err.message;
    const Map* m = (const Map*)image.bytes.data();
    EXPECT_EQ(m->numWindows, 2);
    // In an image that has not been loaded, a reference is still an offset in bytes from the
    // start, so the address is worked out by hand.
    const Window* w = (const Window*)(image.bytes.data() + m->windows.off);
    EXPECT_EQ(w[0].flags, 0u) << "a closed opening is never passed";
    EXPECT_TRUE(image.links.empty());
}

TEST_F(MapBuildTest, SaveWritesATypedLinkFileNamingItsTextures)
{
    // The floor statement replaces the surface that faces gave to the whole cell, so five walls
    // carry the stone texture and one the floor's.
    std::string text = "surface s texture=\"%root%\\tex\\stone.tex\" tile=64,64,0,0\n"
                       "surface f texture=tex\\floor.tex\n"
                       "cell a box 0 0 0 128 64 128\n faces s\n floor f\nend\n";
    MapImage image;
    mapbuild::MapError err;
    ASSERT_TRUE(MapBuild_Compile(text.data(), text.size(), &image, &err)) << err.message;
    std::string why;
    ASSERT_TRUE(MapBuild_Save(image, "room.mbn", &why)) << why;
    EXPECT_FALSE(std::filesystem::exists("room.mbn.tmp"));
    FILE* fp = fopen("room.mbn", "rb");
    ASSERT_NE(fp, nullptr);
    // The type word holds the resource type in its low half and the link version shifted above it.
    // The size read next is that of the image alone, without the link block.
    EXPECT_EQ(ResDB_File_Type(fp), RES_TYPE_MAP | LINK_VERSION << 16);
    EXPECT_EQ(ResDB_File_Size(fp), (dword)image.bytes.size());
    fclose(fp);
    fp = ResDB_Open_Link("room.mbn");
    ASSERT_NE(fp, nullptr);
    std::vector<std::string> names;
    char buf[LINK_NAME_SIZE];
    while (ResDB_Next_Link(buf, fp))
        names.push_back(buf);
    Dos_Close(fp);
    // Six textured walls give just two names: a texture used by several walls is listed once with
    // the places that refer to it.
    EXPECT_EQ(names, (std::vector<std::string>{"%root%\\tex\\stone.tex", "tex\\floor.tex"}));

    // Loaded through a table, every textured wall holds the number of its texture's entry.
    Write_Table("1 : room.mbn 0 -1\n");
    // The table names only the map. The walls' texture numbers must still lead to entries with the
    // right file names, so loading the map has added them.
    Resource_Init_Table("sample.res", 0);
    map = Map_Load(1);
    for (dword i = 0; i < map->numWalls; i++)
    {
        const Wall& w = map->walls[i];
        ASSERT_GT(w.texture, 0);
        std::string file = g_resData[w.texture].filename;
        // Normals face into the cell and y points up, so only the floor has a normal with y above
        // 0.
        EXPECT_EQ(file, w.plane.normal.y > 0 ? "tex\\floor.tex" : "%root%\\tex\\stone.tex");
    }
}

// More texture references than the link memory holds: refused before it runs dry.
TEST_F(MapBuildTest, SaveRefusesMoreLinksThanItsMemoryHolds)
{
    std::string text = "surface s texture=a.tex\n";
    // The cells stand side by side, 16 wide, and end at x = 32000, well inside the coordinate
    // range. Each box has six textured walls, so 2000 cells need 12000 links.
    for (int i = 0; i < 2000; i++)
        text += "cell c" + std::to_string(i) + " box " + std::to_string(i * 16) + " 0 0 " +
                std::to_string(i * 16 + 16) + " 16 16\n faces s\nend\n";
    MapImage image;
    mapbuild::MapError err;
    ASSERT_TRUE(MapBuild_Compile(text.data(), text.size(), &image, &err)) << err.message;
    ASSERT_EQ(image.links.size(), 12000u);
    std::string why;
    EXPECT_FALSE(MapBuild_Save(image, "many.mbn", &why));
    EXPECT_NE(why.find("raise it in engine.set"), std::string::npos) << why;
    // Neither the map nor its temporary file may remain; the test runs in a folder of its own, so
    // it can ask for an empty one.
    EXPECT_TRUE(std::filesystem::is_empty("."));
    // The block was given back: a smaller map still saves.
    image.links.resize(100);
    // The image is the same with 100 links left. A save that works now shows that the refused one
    // gave its memory back.
    EXPECT_TRUE(MapBuild_Save(image, "many.mbn", &why)) << why;
}

TEST_F(MapBuildTest, FailedSaveLeavesNothing)
{
    std::string text = TWO_BOXES;
    MapImage image;
    mapbuild::MapError err;
    ASSERT_TRUE(MapBuild_Compile(text.data(), text.size(), &image, &err));
    std::string why;
    EXPECT_FALSE(MapBuild_Save(image, "missing/room.mbn", &why));
    // The message carries the system's reason for the failed open, not just the name.
    EXPECT_NE(why.find("missing/room.mbn (No such file or directory)"), std::string::npos) << why;
    EXPECT_TRUE(std::filesystem::is_empty("."));
    // A pipe where the map should go is not replaced by a file renamed over it.
    ASSERT_EQ(mkfifo("room.mbn", 0600), 0);
    EXPECT_FALSE(MapBuild_Save(image, "room.mbn", &why));
    EXPECT_NE(why.find("room.mbn is a pipe, not a regular file"), std::string::npos) << why;
    EXPECT_TRUE(std::filesystem::is_fifo("room.mbn"));
    EXPECT_FALSE(std::filesystem::exists("room.mbn.tmp"));
}

} // namespace

namespace {

constexpr Resource STAND_IN_TEXTURE = 1;

// Compiled maps walked by the engine from a camera in their first cell, in the diagnostic
// colours (the textures are not loaded).
class CompiledWalk : public MapTest
{
  protected:
    void SetUp() override
    {
        MapTest::SetUp();
        g_mapRenderMode = MAP_RENDER_FLAT;
    }

    // Does in memory what saving and loading would do with a file. The image is copied because the
    // local one ends with this function, while the map is walked afterwards.
    void Compile(const char* file)
    {
        std::string text = Map_Source(file);
        MapImage image;
        mapbuild::MapError err;
        ASSERT_TRUE(MapBuild_Compile(text.data(), text.size(), &image, &err)) << err.message;
        map = (Map*)Safe_Malloc((udword)image.bytes.size());
        std::memcpy(map, image.bytes.data(), image.bytes.size());
        // Loading would link each texture name to its resource; any number stands in here.
        for (const MapLink& l : image.links)
            std::memcpy((ubyte*)map + l.offset, &STAND_IN_TEXTURE, sizeof STAND_IN_TEXTURE);
        // The check must come before the remap: it reads the references as the compiler wrote
        // them, as offsets, and Map_Remap then turns them into places in engine memory.
        Map_Check(map, (udword)image.bytes.size(), 0);
        Map_Remap(map, (dword)Mem32_Offset(map));
    }
};

// cells and tags run side by side. In the cases below the sort tag rises by 4 with each cell
// reached, so the cell at place n of the list has the tag 4 * (n + 1).
struct WalkCase
{
    const char* file;
    Vec camera;
    dword turn;
    std::vector<dword> cells; // the render list, in order
    std::vector<dword> tags;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.file; }

class CompiledWalks : public CompiledWalk, public ::testing::WithParamInterface<WalkCase>
{
};

TEST_P(CompiledWalks, ReachTheCellsSeen)
{
    const WalkCase& wc = GetParam();
    Compile(wc.file);
    Look_From(wc.camera.x, wc.camera.y, wc.camera.z, wc.turn);
    Sphere s = {wc.camera, 0};
    // The walk starts from cell 0, so the camera must really stand in it; otherwise the list would
    // describe a view from the wrong room.
    ASSERT_EQ(Map_Find_Cell(map, &s), &map->cells[0]);
    Walk(&map->cells[0]);
    std::vector<dword> cells, tags;
    for (Cell* c : List())
    {
        cells.push_back(Index(c));
        tags.push_back(c->clip->sortTag);
    }
    EXPECT_EQ(cells, wc.cells);
    EXPECT_EQ(tags, wc.tags);
    // Every wall reaches the rasterizer clockwise on the screen (y down).
    dword turning = 0;
    for (dword i = 0; i < g_rqCount; i++)
    {
        const Poly2* p = (const Poly2*)g_sortItems[i];
        // Skips queue items with anything set in the second byte of their flags, and those with
        // too few corners to have an area.
        if (((p->flags >> 8) & 0xFF) != 0 || p->numVerts < 3)
            continue;
        int64_t area = 0;
        const Vert2* v = p->verts;
        // Adds up twice the signed area round the ring of vertices. With y down a clockwise
        // outline is positive: (0,0), (10,0), (10,10) gives 0 + 100 + 0 = 100. Zero is let
        // through, as a thin wall can shrink to a line on the screen.
        for (dword k = 0; k < p->numVerts; k++, v = v->next)
            area += (int64_t)v->x * v->next->y - (int64_t)v->next->x * v->y;
        EXPECT_GE(area, 0) << "item " << i;
        turning += area > 0;
    }
    // Without a least number of walls that have an area, an empty queue would pass the loop above.
    EXPECT_GT(turning, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, CompiledWalks,
    ::testing::Values(
        // Down the corridor: nine levels with the default depth limit, the rest unseen.
        WalkCase{"deep_corridor.cells",
                 {0, 48, 8},
                 0,
                 {0, 1, 2, 3, 4, 5, 6, 7, 8},
                 {4, 8, 12, 16, 20, 24, 28, 32, 36}},
        // The room through both windows, reached once; the closed hatch is never passed.
        WalkCase{"two_windows.cells", {192, 64, 16}, 0, {0, 1}, {4, 8}},
        // Up the ramp: the upper room shows through both its openings.
        WalkCase{"two_levels.cells", {128, 64, 40}, 0, {0, 1, 2}, {4, 8, 12}}),
    [](const auto& info) {
        // Cut at the dot, as above, to leave a valid test name.
        std::string n = info.param.file;
        return n.substr(0, n.find('.'));
    });

// The room behind the gallery gets the bounding rectangle of its two windows.
TEST_F(CompiledWalk, TwoWindowsCombineTheirRectangles)
{
    Compile("two_windows.cells");
    Look_From(192, 64, 16);
    Walk(&map->cells[0]);
    const Cell& room = map->cells[1];
    // A cell that the walk did not reach has no clip, so this must hold before its bounds are
    // read.
    ASSERT_NE(room.clip.get(), nullptr);
    const Rect& r = room.clip->bounds;
    // Each window's centre projects inside the combined rectangle, which spans the wall
    // between them as well.
    for (dword k = 0; k < 2; k++)
    {
        const Vec& c = map->cells[0].windows[k].poly.plane.pos;
        dword x, y;
        // Project_Point wants a point relative to the camera, so the camera's position (192, 64,
        // 16) is taken off first.
        Project_Point(c.x - 192, c.y - 64, c.z - 16, &x, &y);
        EXPECT_TRUE(x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1)
            << "window " << k << " at " << x << "," << y;
    }
    dword mid, y;
    // A point straight ahead in the plane z = 192, on the wall between the windows. Neither
    // window's own rectangle needs to hold it; the rectangle around both does.
    Project_Point(0, 0, 192 - 16, &mid, &y);
    EXPECT_TRUE(mid > r.x0 && mid < r.x1);
}

} // namespace

namespace {

// A lamp in the west room: the east room is lit where the ray passes through the door and
// in shadow where it passes beside or above the doorway, stopped by a jamb or by the door's
// ceiling, the walls that the door's window corners name.
TEST_F(CompiledWalk, DoorJambsShadowThroughTheirCornerFlags)
{
    Compile("two_rooms.cells");
    Cell* west = &map->cells[0];
    Cell* east = &map->cells[2];
    constexpr ubyte LIT = 255, DARK = 0;
    const Vec mid = {-168, 64, 0}, high = {-20, 127, 0};
    // Halfway from the lamp at mid, at x = 76, the ray to z 20 is at z 10 and passes the door,
    // while the ray to z 200 is at z 100 and meets the jamb; z -200 tries the other jamb. The ray
    // from high falls 127 over a run of 120, too steep to pass under the door's ceiling.
    struct
    {
        Vec lamp, point;
        ubyte result;
    } cases[] = {
        {mid, {320, 48, 0}, LIT},    {mid, {320, 48, 20}, LIT},    {mid, {320, 125, 0}, LIT},
        {mid, {320, 48, 200}, DARK}, {mid, {320, 48, -200}, DARK}, {high, {100, 0, 0}, DARK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Light_Shadow_Check(&c.point, east, &c.lamp, west), c.result)
            << c.point.x << "," << c.point.y << "," << c.point.z;
}

} // namespace
