// The world's parts, built from simple solids (tapered prisms, boxes, balls) and saved as
// "Part" link files. Body parts hang from their joint: a limb's origin is at its upper
// joint and it extends down -y, a torso rises from the waist, a head from the neck; figures
// face +z.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render3d/part.h"
#include "services/safe.h"
#include "world.h"

namespace {

struct MeshVert
{
    double x, y, z;
    double nx, ny, nz; // for smooth shading: away from the solid's axis
};

struct Corner
{
    int v;
    int s, t;
};

struct MeshPoly
{
    ubyte flags;
    ubyte colour;
    Resource texture;
    udword tiling;
    std::vector<Corner> corners;
};

// What a surface looks like: a flat colour, or a tile of a texture page.
struct Look
{
    ubyte flags;
    ubyte colour;
    Resource texture;
    int slot; // tile of the page, -1 for none
};

constexpr ubyte FACETED = POLY_FLAT | POLY_GOURAUD;

Look Colour(ubyte colour, ubyte flags = FACETED) { return {flags, colour, 0, -1}; }
Look Tile(int slot)
{
    return {(ubyte)(POLY_TEXTURED | POLY_TILED | FACETED), 0, WORLD_TEX_FIGURES, slot};
}

struct Mesh
{
    std::vector<MeshVert> verts;
    std::vector<MeshPoly> polys;

    int Vert(double x, double y, double z, double nx, double ny, double nz)
    {
        verts.push_back({x, y, z, nx, ny, nz});
        return (int)verts.size() - 1;
    }

    // A polygon whose front faces `out`: the corner order is turned if the normal the engine
    // will compute from it points the other way.
    void Face(std::vector<Corner> c, double ox, double oy, double oz, const Look& look)
    {
        double cx = 0, cy = 0, cz = 0;
        for (const Corner& k : c)
        {
            cx += verts[k.v].x;
            cy += verts[k.v].y;
            cz += verts[k.v].z;
        }
        size_t n = c.size();
        cx /= (double)n;
        cy /= (double)n;
        cz /= (double)n;
        const MeshVert& p = verts[c[0].v];
        const MeshVert& q = verts[c[1].v];
        double ax = p.x - cx, ay = p.y - cy, az = p.z - cz;
        double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        double nx = ay * dz - az * dy, ny = az * dx - ax * dz, nz = ax * dy - ay * dx;
        if (nx * ox + ny * oy + nz * oz < 0)
            std::reverse(c.begin(), c.end());
        udword tiling = look.slot >= 0 ? World_Tile_Tiling(look.slot) : 0;
        polys.push_back({look.flags, look.colour, look.texture, tiling, c});
    }

    // A prism of `sides` sides around the y axis from y0 to y1, its radii r0 (at y0) and r1
    // (at y1) across x and squeezed by `depth` across z, centred at (x, z), with end caps.
    void Prism(int sides, double x, double z, double y0, double y1, double r0, double r1,
               double depth, const Look& side, const Look& cap, bool caps = true)
    {
        int base = (int)verts.size();
        for (int end = 0; end < 2; end++)
            for (int i = 0; i < sides; i++)
            {
                double a = 2 * M_PI * (i + 0.5) / sides;
                double r = end ? r1 : r0;
                Vert(x + std::cos(a) * r, end ? y1 : y0, z + std::sin(a) * r * depth, std::cos(a),
                     0, std::sin(a));
            }
        double h = std::fabs(y1 - y0);
        int tMax = (int)std::lround(h / 90.0 * 63) < 63 ? 63 : (int)std::lround(h / 90.0 * 63);
        for (int i = 0; i < sides; i++)
        {
            int j = (i + 1) % sides;
            double a = 2 * M_PI * (i + 1.0) / sides;
            Face({{base + i, 0, y1 > y0 ? tMax : 0},
                  {base + j, 63, y1 > y0 ? tMax : 0},
                  {base + sides + j, 63, y1 > y0 ? 0 : tMax},
                  {base + sides + i, 0, y1 > y0 ? 0 : tMax}},
                 std::cos(a), 0, std::sin(a) * depth, side);
        }
        if (!caps)
            return;
        for (int end = 0; end < 2; end++)
        {
            std::vector<Corner> c;
            for (int i = 0; i < sides; i++)
            {
                double a = 2 * M_PI * (i + 0.5) / sides;
                c.push_back({base + end * sides + i, (int)std::lround(31.5 + std::cos(a) * 31.5),
                             (int)std::lround(31.5 + std::sin(a) * 31.5)});
            }
            double up = (end == 1) == (y1 > y0) ? 1 : -1;
            Face(c, 0, up, 0, cap);
        }
    }

    // An axis-aligned box; `front` is the look of its +z face.
    void Box(double x0, double x1, double y0, double y1, double z0, double z1, const Look& look,
             const Look& front)
    {
        int b = (int)verts.size();
        for (int i = 0; i < 8; i++)
        {
            double x = i & 1 ? x1 : x0, y = i & 2 ? y1 : y0, z = i & 4 ? z1 : z0;
            Vert(x, y, z, i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
        }
        struct F
        {
            int v[4];
            double ox, oy, oz;
        };
        const F faces[6] = {{{6, 7, 5, 4}, 0, 0, 1}, {{3, 2, 0, 1}, 0, 0, -1},
                            {{7, 3, 1, 5}, 1, 0, 0}, {{2, 6, 4, 0}, -1, 0, 0},
                            {{2, 3, 7, 6}, 0, 1, 0}, {{4, 5, 1, 0}, 0, -1, 0}};
        const int st[4][2] = {{0, 0}, {63, 0}, {63, 63}, {0, 63}};
        for (int f = 0; f < 6; f++)
            Face({{b + faces[f].v[0], st[0][0], st[0][1]},
                  {b + faces[f].v[1], st[1][0], st[1][1]},
                  {b + faces[f].v[2], st[2][0], st[2][1]},
                  {b + faces[f].v[3], st[3][0], st[3][1]}},
                 faces[f].ox, faces[f].oy, faces[f].oz, f == 0 ? front : look);
    }

    // A ball of `bands` latitude bands and `sides` meridians centred at (x, y, z).
    void Ball(double x, double y, double z, double radius, int bands, int sides, const Look& look)
    {
        int top = Vert(x, y + radius, z, 0, 1, 0);
        int bottom = Vert(x, y - radius, z, 0, -1, 0);
        int ring0 = (int)verts.size();
        for (int r = 1; r < bands; r++)
            for (int s = 0; s < sides; s++)
            {
                double lat = M_PI * r / bands, lon = 2 * M_PI * s / sides;
                double nx = std::sin(lat) * std::cos(lon), ny = std::cos(lat),
                       nz = std::sin(lat) * std::sin(lon);
                Vert(x + nx * radius, y + ny * radius, z + nz * radius, nx, ny, nz);
            }
        auto ring = [&](int r, int s) { return ring0 + (r - 1) * sides + (s + sides) % sides; };
        auto out = [&](std::initializer_list<int> vs, int s, int t) {
            double ox = 0, oy = 0, oz = 0;
            std::vector<Corner> c;
            for (int v : vs)
            {
                ox += verts[v].x - x;
                oy += verts[v].y - y;
                oz += verts[v].z - z;
                c.push_back({v, s, t});
            }
            Face(c, ox, oy, oz, look);
        };
        for (int s = 0; s < sides; s++)
        {
            out({top, ring(1, s), ring(1, s + 1)}, 32, 0);
            out({bottom, ring(bands - 1, s + 1), ring(bands - 1, s)}, 32, 63);
            for (int r = 1; r + 1 < bands; r++)
                out({ring(r, s), ring(r, s + 1), ring(r + 1, s + 1), ring(r + 1, s)}, 32, 32);
        }
    }
};

Part* To_Part(const Mesh& m)
{
    dword corners = 0;
    for (const MeshPoly& p : m.polys)
        corners += (dword)p.corners.size();
    Part* part = Part_Make((dword)m.polys.size(), corners, (dword)m.verts.size());
    double radius = 0;
    for (size_t i = 0; i < m.verts.size(); i++)
    {
        const MeshVert& v = m.verts[i];
        Vert_Set(part, (dword)i, (Scalar)std::lround(v.x), (Scalar)std::lround(v.y),
                 (Scalar)std::lround(v.z), (dword)std::lround(v.nx * 1000),
                 (dword)std::lround(v.ny * 1000), (dword)std::lround(v.nz * 1000));
        radius = std::fmax(radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    }
    for (size_t i = 0; i < m.polys.size(); i++)
    {
        const MeshPoly& p = m.polys[i];
        Poly* poly =
            Poly_Init(part, (dword)i, p.flags, p.texture, p.tiling, (dword)p.corners.size());
        for (size_t k = 0; k < p.corners.size(); k++)
            Poly_Add_Vert(part, poly, (dword)k, p.corners[k].v, p.corners[k].s, p.corners[k].t);
        Poly_Compute_Normal(poly);
        poly->colour = p.colour;
        poly->shade = 128;
    }
    part->radius = (dword)std::ceil(radius) + 1;
    return part;
}

// The standing lamp: its origin is the bulb, where the group's light stands, 695 units over
// the floor. The bulb glows unshaded; the shade's inside and the foot's top face the bulb and
// catch its light.
Mesh Lamp()
{
    Mesh m;
    const Look metal = Colour(Palette_Colour(8, 6)), brass = Colour(Palette_Colour(4, 8));
    m.Prism(8, 0, 0, -695, -670, 95, 85, 1, brass, brass);
    m.Prism(8, 0, 0, -670, -640, 40, 22, 1, metal, metal, false);
    m.Prism(6, 0, 0, -640, -45, 11, 9, 1, metal, metal, false);
    m.Ball(0, 0, 0, 26, 4, 8, Colour(Palette_Colour(4, 15), 0));
    // The shade, open at both ends: its outside and its lit inside.
    const Look cloth = Colour(Palette_Colour(2, 11)), inside = Colour(Palette_Colour(4, 13));
    int before = (int)m.polys.size();
    m.Prism(8, 0, 0, -60, 70, 120, 65, 1, cloth, cloth, false);
    int after = (int)m.polys.size();
    for (int i = before; i < after; i++)
    {
        MeshPoly in = m.polys[i];
        std::reverse(in.corners.begin(), in.corners.end());
        in.colour = inside.colour;
        m.polys.push_back(in);
    }
    return m;
}

// The shadow blob: one quad, modelled upside down (the demonstration turns the group half a
// turn about z). Vertices 0 and 1 are its far edge, which the demonstration moves each frame;
// the near edge lies just behind the feet.
Mesh Shadow()
{
    Mesh m;
    m.Vert(-60, -2, -100, 0, -1, 0);
    m.Vert(60, -2, -100, 0, -1, 0);
    m.Vert(60, -2, 30, 0, -1, 0);
    m.Vert(-60, -2, 30, 0, -1, 0);
    TileSlot at = World_Tile_Slot(BLOB_SLOT);
    const ubyte flags = POLY_TEXTURED | POLY_TRANSLUCENT | POLY_FOG;
    m.Face({{0, at.s, at.t}, {1, at.s + 63, at.t}, {2, at.s + 63, at.t + 63}, {3, at.s, at.t + 63}},
           0, -1, 0, {flags, 0, WORLD_TEX_FIGURES, -1});
    return m;
}

// The statue: a robed figure with a sphere raised over its head, on a pedestal; its origin
// is 280 units over the floor.
Mesh Statue()
{
    Mesh m;
    const Look plinth = Colour(Palette_Colour(14, 7)), stone = Colour(Palette_Colour(13, 12));
    m.Prism(4, 0, 0, -280, -250, 130, 130, 1, plinth, plinth);
    m.Prism(4, 0, 0, -250, -120, 100, 95, 1, plinth, plinth);
    m.Prism(8, 0, 0, -120, 120, 75, 45, 0.8, stone, stone);
    m.Prism(8, 0, 0, 120, 190, 45, 55, 0.7, stone, stone);
    m.Ball(0, 240, 0, 42, 4, 8, stone);
    m.Prism(4, 40, 0, 170, 330, 14, 11, 1, stone, stone);
    m.Ball(40, 380, 0, 48, 5, 10, Colour(Palette_Colour(4, 11)));
    return m;
}

// A humanoid's parts in one set of looks.
struct BodyLooks
{
    Look skin, face, torso, pelvis, arm, forearm, leg, foot;
};

const char* const BODY_NAMES[] = {"head",    "torso", "pelvis", "upperarm",
                                  "forearm", "thigh", "shin",   "foot"};

std::vector<Mesh> Humanoid(const BodyLooks& k, bool boxHead)
{
    std::vector<Mesh> parts(8);
    if (boxHead)
    {
        parts[0].Prism(6, 0, 0, 0, 22, 16, 14, 1, k.skin, k.skin);
        parts[0].Box(-40, 40, 22, 110, -40, 40, k.skin, k.face);
    }
    else
    {
        parts[0].Prism(6, 0, 0, 0, 22, 16, 14, 1, k.skin, k.skin);
        parts[0].Ball(0, 65, 0, 45, 5, 8, k.skin);
        parts[0].Ball(-15, 70, 38, 7, 2, 4, k.face);
        parts[0].Ball(15, 70, 38, 7, 2, 4, k.face);
    }
    parts[1].Prism(8, 0, 0, 0, 170, 58, 82, 0.5, k.torso, k.torso);
    parts[2].Prism(8, 0, 0, -60, 0, 58, 60, 0.55, k.pelvis, k.pelvis);
    parts[3].Prism(6, 0, 0, 0, -150, 22, 17, 1, k.arm, k.arm);
    parts[4].Prism(6, 0, 0, 0, -125, 17, 14, 1, k.forearm, k.forearm);
    parts[4].Box(-14, 14, -165, -125, -9, 9, k.skin, k.skin);
    parts[5].Prism(6, 0, 0, 0, -150, 30, 22, 1, k.leg, k.leg);
    parts[6].Prism(6, 0, 0, 0, -130, 22, 16, 1, k.leg, k.leg);
    parts[7].Box(-18, 18, -25, 0, -18, 55, k.foot, k.foot);
    return parts;
}

const char* const BEAST_NAMES[] = {"body", "head", "leg", "paw", "tail"};

// A four-legged beast, nose toward +z: the body's origin is its middle, legs hang from the
// hips and shoulders, the tail leaves the body's back end toward -z.
std::vector<Mesh> Beast()
{
    std::vector<Mesh> parts(5);
    const Look fur = Colour(Palette_Colour(12, 8)), dark = Colour(Palette_Colour(12, 4)),
               eye = Colour(Palette_Colour(4, 14), 0);
    parts[0].Box(-55, 55, -45, 55, -160, 150, fur, fur);
    parts[1].Box(-40, 40, -35, 45, 0, 80, fur, fur);
    parts[1].Box(-22, 22, -35, 5, 80, 135, dark, dark);
    parts[1].Ball(-22, 25, 80, 7, 2, 4, eye);
    parts[1].Ball(22, 25, 80, 7, 2, 4, eye);
    parts[2].Prism(6, 0, 0, 0, -120, 24, 17, 1, fur, fur);
    parts[3].Prism(6, 0, 0, 0, -100, 17, 13, 1, fur, fur);
    parts[3].Box(-18, 18, -120, -100, -14, 26, dark, dark);
    parts[4].Prism(4, 0, 0, 0, -180, 12, 4, 1, dark, dark);
    return parts;
}

bool Save(const Mesh& m, const std::string& dir, const std::string& name, Resource r,
          std::vector<PartFile>* saved, std::string* error)
{
    Part* part = To_Part(m);
    std::string file = "world/" + name + ".prt";
    bool ok = Part_Save(part, (dir + "/" + file).c_str());
    Safe_Free(part);
    if (!ok)
        *error = "cannot write " + dir + "/" + file;
    else
        saved->push_back({r, file});
    return ok;
}

} // namespace

bool World_Save_Parts(const std::string& dir, std::vector<PartFile>* saved, std::string* error)
{
    bool ok = Save(Lamp(), dir, "lamp", WORLD_LAMP, saved, error) &&
              Save(Shadow(), dir, "shadow", WORLD_SHADOW, saved, error) &&
              Save(Statue(), dir, "statue", WORLD_STATUE, saved, error);
    const ubyte skin = Palette_Colour(2, 12);
    const BodyLooks sets[] = {
        // A: red tunic and brown breeches.
        {Colour(skin), Colour(Palette_Colour(0, 2)), Colour(Palette_Colour(1, 8)),
         Colour(Palette_Colour(12, 6)), Colour(Palette_Colour(1, 8)), Colour(skin),
         Colour(Palette_Colour(12, 6)), Colour(Palette_Colour(12, 3))},
        // B: blue coat and grey hose.
        {Colour(Palette_Colour(13, 11)), Colour(Palette_Colour(0, 2)), Colour(Palette_Colour(9, 8)),
         Colour(Palette_Colour(14, 6)), Colour(Palette_Colour(9, 8)),
         Colour(Palette_Colour(13, 11)), Colour(Palette_Colour(14, 6)),
         Colour(Palette_Colour(0, 4))},
        // T: textured, a mailed guard.
        {Tile(FIG_SKIN), Tile(FIG_FACE), Tile(FIG_MAIL), Tile(FIG_LEATHER), Tile(FIG_TUNIC),
         Tile(FIG_SKIN), Tile(FIG_LEATHER), Tile(FIG_LEATHER)},
    };
    const char* const setNames[] = {"a", "b", "t"};
    for (int s = 0; ok && s < 3; s++)
    {
        std::vector<Mesh> parts = Humanoid(sets[s], s == 2);
        for (int i = 0; ok && i < 8; i++)
            ok = Save(parts[i], dir, std::string("body_") + setNames[s] + "_" + BODY_NAMES[i],
                      WORLD_BODY_FIRST + 10 * s + i, saved, error);
    }
    std::vector<Mesh> beast = Beast();
    for (int i = 0; ok && i < 5; i++)
        ok = Save(beast[i], dir, std::string("beast_") + BEAST_NAMES[i], WORLD_BODY_FIRST + 30 + i,
                  saved, error);
    return ok;
}
