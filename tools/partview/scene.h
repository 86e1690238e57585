// The part viewer's scene, shared by the viewer and its reference-image test: a few parts
// built in memory, saved as link files with their textures and loaded back through the
// resource table, lit by a moving point light, a cone light and a parallel light, and drawn
// through the render queue over a 3D line grid.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/shader.h"
#include "render2d/clip2d.h"
#include "render2d/math2d.h"
#include "render2d/renderq.h"
#include "render3d/lights.h"
#include "render3d/line3d.h"
#include "render3d/math3d.h"
#include "render3d/part.h"
#include "render3d/sprite3d.h"
#include "services/resource.h"
#include "services/safe.h"

namespace partview {

// Eight ramps of 32 levels: grey, red, green, blue, yellow, cyan, purple, orange.
enum Ramp
{
    GREY,
    RED,
    GREEN,
    BLUE,
    YELLOW,
    CYAN,
    PURPLE,
    ORANGE
};

inline ubyte Colour(Ramp ramp, int level) { return (ubyte)(ramp * 32 + level); }

// Sort tags: the grid is drawn first, then the stage, then the models over both.
constexpr ubyte TAG_GRID = 5, TAG_STAGE = 4, TAG_MODELS = 3;

enum Model
{
    STAGE,
    CUBE,
    SPHERE,
    GEM,
    GLASS,
    GRATE,
    GLOW,
    NUM_MODELS
};

const char* const MODEL_FILES[NUM_MODELS] = {"stage.prt", "cube.prt",  "sphere.prt", "gem.prt",
                                             "glass.prt", "grate.prt", "glow.prt"};
const char* const TEXTURE_FILES[] = {"brick.tex", "grate.tex", "glow.tex"};
enum Texture
{
    TEX_BRICK,
    TEX_GRATE,
    TEX_GLOW,
    NUM_TEXTURES
};

struct Scene
{
    std::string dir;
    Resource models[NUM_MODELS];
    Light* point;
    Light* cone;
    Light* sun;
    LightSet* lights;  // point, cone, sun
    LightSet* sunNode; // the last node: prepared on its own as a direction
};

inline void Palette_And_Tables()
{
    static const int base[8][3] = {{255, 255, 255}, {255, 80, 60},  {70, 235, 90},
                                   {80, 120, 255},  {255, 230, 90}, {70, 230, 240},
                                   {200, 100, 255}, {255, 150, 50}};
    for (int k = 0; k < 8; k++)
        for (int j = 0; j < 32; j++)
            Palette_Set_Entry(k * 32 + j, (ubyte)(base[k][0] * (j + 1) / 32),
                              (ubyte)(base[k][1] * (j + 1) / 32),
                              (ubyte)(base[k][2] * (j + 1) / 32));
    Palette_Set_Entry(0, 0, 0, 0);
    Palette_Assert();
    Shade_Table_Init(255, 255, 255);
    Trans_Table_Init(0.5f);
}

inline std::string Path(const Scene& s, const char* file) { return s.dir + "/" + file; }

inline bool Write_Page(const std::string& path, const std::vector<ubyte>& page)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    bool ok = fwrite(page.data(), 1, page.size(), fp) == page.size();
    return fclose(fp) == 0 && ok;
}

// 256 x 256 texture pages, texel (s, t) at t * 256 + s.
inline std::vector<ubyte> Brick_Page()
{
    std::vector<ubyte> page(65536);
    for (int t = 0; t < 256; t++)
        for (int s = 0; s < 256; s++)
        {
            // One 64 x 64 tile of four courses; alternate courses shift by half a brick.
            int ts = s & 63, tt = t & 63, course = tt / 16;
            int bs = (ts + (course & 1) * 16) & 63;
            bool mortar = tt % 16 < 2 || bs % 32 < 2;
            int brick = (course * 7 + bs / 32 * 3) % 5;
            page[t * 256 + s] = mortar ? Colour(GREY, 16) : Colour(RED, 22 + brick * 2);
        }
    return page;
}

// Bars with holes between them; texel 0 is transparent where masked.
inline std::vector<ubyte> Grate_Page()
{
    std::vector<ubyte> page(65536);
    for (int t = 0; t < 256; t++)
        for (int s = 0; s < 256; s++)
        {
            bool bar = s % 32 < 6 || t % 32 < 6 || (s + t) % 64 < 4;
            page[t * 256 + s] = bar ? Colour(ORANGE, 20 + (s + t) % 12) : 0;
        }
    return page;
}

// A round glow in the top-left 64 x 64 texels, transparent around it.
inline std::vector<ubyte> Glow_Page()
{
    std::vector<ubyte> page(65536);
    for (int t = 0; t < 64; t++)
        for (int s = 0; s < 64; s++)
        {
            double r = std::sqrt((s - 31.5) * (s - 31.5) + (t - 31.5) * (t - 31.5));
            if (r < 30.0)
                page[t * 256 + s] = Colour(YELLOW, (int)(31.0 - r));
        }
    return page;
}

// Adds polygon n with corners `v` (vertex numbers) and texture coordinates `st`, turned so
// that its normal points along `out` (positive dot product).
inline Poly* Add_Poly(Part* part, dword n, ubyte flags, Resource tex, udword tiling, int count,
                      const dword* v, const dword (*st)[2], Vec out, ubyte colour)
{
    // Corner order decides the facing: check it with the same cross product the normal uses.
    Vec c = {0, 0, 0};
    for (int i = 0; i < count; i++)
    {
        c.x += part->verts[v[i]].pos.x;
        c.y += part->verts[v[i]].pos.y;
        c.z += part->verts[v[i]].pos.z;
    }
    const Vec& p = part->verts[v[0]].pos;
    const Vec& q = part->verts[v[1]].pos;
    double ax = p.x - c.x / (double)count, ay = p.y - c.y / (double)count,
           az = p.z - c.z / (double)count;
    double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    double nx = ay * dz - az * dy, ny = az * dx - ax * dz, nz = ax * dy - ay * dx;
    bool flip = nx * out.x + ny * out.y + nz * out.z < 0;
    dword o[4], s[4][2];
    for (int i = 0; i < count; i++)
    {
        int k = flip ? count - 1 - i : i;
        o[i] = v[k];
        s[i][0] = st[k][0];
        s[i][1] = st[k][1];
    }
    Poly* poly = count == 3
                     ? Poly_Set(part, n, flags, tex, tiling, 3, o[0], s[0][0], s[0][1], o[1],
                                s[1][0], s[1][1], o[2], s[2][0], s[2][1])
                     : Poly_Set(part, n, flags, tex, tiling, 4, o[0], s[0][0], s[0][1], o[1],
                                s[1][0], s[1][1], o[2], s[2][0], s[2][1], o[3], s[3][0], s[3][1]);
    poly->colour = colour;
    poly->shade = 128;
    return poly;
}

// A textured, tiled, perspective-corrected cube lit per corner with its face normals.
inline Part* Make_Cube(Resource brick)
{
    const Scalar h = 26;
    Part* part = Part_Make(6, 24, 8);
    for (dword i = 0; i < 8; i++)
        Vert_Set(part, i, i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h, i & 1 ? 1 : -1,
                 i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    const ubyte flags = POLY_TEXTURED | POLY_TILED | POLY_PERSPECTIVE | POLY_FLAT | POLY_GOURAUD;
    // The 64 x 64 brick tile at the page's origin repeats twice across each face.
    const udword tiling = 0x00003F3F;
    const dword faces[6][4] = {{2, 3, 1, 0}, {7, 6, 4, 5}, {6, 2, 0, 4},
                               {3, 7, 5, 1}, {6, 7, 3, 2}, {0, 1, 5, 4}};
    const dword st[4][2] = {{0, 0}, {127, 0}, {127, 127}, {0, 127}};
    for (dword f = 0; f < 6; f++)
    {
        const Vert& a = part->verts[faces[f][0]];
        const Vert& b = part->verts[faces[f][2]];
        Vec out = {a.pos.x + b.pos.x, a.pos.y + b.pos.y, a.pos.z + b.pos.z};
        Add_Poly(part, f, flags, brick, tiling, 4, faces[f], st, out, 0);
    }
    part->radius = 46;
    return part;
}

// A sphere-like solid of `bands` latitude bands and `sides` meridians: smooth (vertex normals
// from the centre, Gouraud) or faceted (one shade per face).
inline Part* Make_Ball(Scalar radius, int bands, int sides, ubyte flags, ubyte colour)
{
    int rings = bands - 1;
    dword numVerts = 2 + rings * sides;
    dword numPolys = 2 * sides + (rings - 1) * sides;
    dword numEdges = 2 * sides * 3 + (rings - 1) * sides * 4;
    Part* part = Part_Make(numPolys, numEdges, numVerts);
    Vert_Set(part, 0, 0, radius, 0, 0, 1, 0);
    Vert_Set(part, 1, 0, -radius, 0, 0, -1, 0);
    for (int r = 0; r < rings; r++)
    {
        double lat = M_PI * (r + 1) / bands;
        for (int s = 0; s < sides; s++)
        {
            double lon = 2 * M_PI * s / sides;
            double x = std::sin(lat) * std::cos(lon), y = std::cos(lat),
                   z = std::sin(lat) * std::sin(lon);
            Vert_Set(part, 2 + r * sides + s, (Scalar)std::lround(x * radius),
                     (Scalar)std::lround(y * radius), (Scalar)std::lround(z * radius),
                     (dword)std::lround(x * 1000), (dword)std::lround(y * 1000),
                     (dword)std::lround(z * 1000));
        }
    }
    auto ring = [&](int r, int s) { return (dword)(2 + r * sides + (s + sides) % sides); };
    const dword st[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    dword n = 0;
    for (int s = 0; s < sides; s++)
    {
        dword top[3] = {0, ring(0, s), ring(0, s + 1)};
        dword bottom[3] = {1, ring(rings - 1, s + 1), ring(rings - 1, s)};
        for (const dword* tri : {top, bottom})
        {
            const Vec& a = part->verts[tri[1]].pos;
            const Vec& b = part->verts[tri[2]].pos;
            const Vec& c = part->verts[tri[0]].pos;
            Add_Poly(part, n++, flags, 0, 0, 3, tri, st,
                     {a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z}, colour);
        }
    }
    for (int r = 0; r + 1 < rings; r++)
        for (int s = 0; s < sides; s++)
        {
            dword quad[4] = {ring(r, s), ring(r, s + 1), ring(r + 1, s + 1), ring(r + 1, s)};
            Vec out = {0, 0, 0};
            for (dword v : quad)
            {
                out.x += part->verts[v].pos.x;
                out.y += part->verts[v].pos.y;
                out.z += part->verts[v].pos.z;
            }
            Add_Poly(part, n++, flags, 0, 0, 4, quad, st, out, colour);
        }
    part->radius = radius + radius / 8;
    return part;
}

// The floor under the models: a grid of tiles facing up, smooth-lit so that the cone's pool
// of light shows on it.
inline Part* Make_Stage(int tiles, Scalar size)
{
    int n = tiles + 1;
    Part* part = Part_Make(tiles * tiles, tiles * tiles * 4, n * n);
    Scalar half = tiles * size / 2;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            Vert_Set(part, j * n + i, i * size - half, 0, j * size - half, 0, 1, 0);
    const dword st[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (int j = 0; j < tiles; j++)
        for (int i = 0; i < tiles; i++)
        {
            dword quad[4] = {(dword)(j * n + i), (dword)(j * n + i + 1),
                             (dword)((j + 1) * n + i + 1), (dword)((j + 1) * n + i)};
            ubyte colour = (i + j) % 2 ? Colour(GREY, 25) : Colour(GREY, 20);
            Add_Poly(part, j * tiles + i, POLY_GOURAUD, 0, 0, 4, quad, st, {0, 1, 0}, colour);
        }
    part->radius = half * 3 / 2;
    return part;
}

// A pane seen from both sides: one polygon each way.
inline Part* Make_Pane(Scalar w, Scalar h, ubyte flags, Resource tex, ubyte colour)
{
    Part* part = Part_Make(2, 8, 4);
    Vert_Set(part, 0, -w, h, 0, 0, 0, -1);
    Vert_Set(part, 1, w, h, 0, 0, 0, -1);
    Vert_Set(part, 2, w, -h, 0, 0, 0, -1);
    Vert_Set(part, 3, -w, -h, 0, 0, 0, -1);
    const dword quad[4] = {0, 1, 2, 3};
    const dword st[4][2] = {{0, 0}, {127, 0}, {127, 95}, {0, 95}};
    Add_Poly(part, 0, flags, tex, 0, 4, quad, st, {0, 0, -1}, colour);
    Add_Poly(part, 1, flags, tex, 0, 4, quad, st, {0, 0, 1}, colour);
    part->radius = (w > h ? w : h) * 3 / 2;
    return part;
}

// Writes the textures, the parts (each a link file of type "Part") and the table
// "partview.res" into s->dir; false if a file cannot be written.
inline bool Write_Files(Scene* s)
{
    // The table names the directory as its root, one word of at most 143 characters.
    if (s->dir.empty() || s->dir.size() >= RES_PATH_SIZE - 16 ||
        s->dir.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    std::error_code err;
    std::filesystem::create_directories(s->dir, err);
    const std::vector<ubyte> pages[NUM_TEXTURES] = {Brick_Page(), Grate_Page(), Glow_Page()};
    Resource tex[NUM_TEXTURES];
    for (int i = 0; i < NUM_TEXTURES; i++)
    {
        if (!Write_Page(Path(*s, TEXTURE_FILES[i]), pages[i]))
            return false;
        // The parts refer to the textures by number; saving turns that into the file name.
        tex[i] = Resource_Add(Path(*s, TEXTURE_FILES[i]).c_str());
    }
    // Saved references name their files under "%root%", as the table lists them.
    char oldRoot[RES_PATH_SIZE];
    memcpy(oldRoot, g_rootPath, sizeof oldRoot);
    snprintf(g_rootPath, sizeof g_rootPath, "%s", s->dir.c_str());
    Part* parts[NUM_MODELS] = {
        Make_Stage(10, 30),
        Make_Cube(tex[TEX_BRICK]),
        Make_Ball(22, 7, 14, POLY_GOURAUD, Colour(GREEN, 31)),
        Make_Ball(20, 4, 7, POLY_FLAT, Colour(BLUE, 31)),
        Make_Pane(26, 18, POLY_FLAT | POLY_TRANSLUCENT, 0, Colour(CYAN, 31)),
        Make_Pane(24, 18, POLY_TEXTURED | POLY_MASKED | POLY_FLAT, tex[TEX_GRATE], 0),
        nullptr,
    };
    Sprite* glow = (Sprite*)Safe_Malloc(sizeof(Sprite));
    *glow = {PART_SPRITE, tex[TEX_GLOW], -9, -9, 18, 18, 0, 0, 63, 63};
    parts[GLOW] = (Part*)glow;
    bool ok = true;
    for (int i = 0; i < NUM_MODELS; i++)
    {
        ok = ok && Part_Save(parts[i], Path(*s, MODEL_FILES[i]).c_str());
        Safe_Free(parts[i]);
    }
    memcpy(g_rootPath, oldRoot, sizeof oldRoot);
    FILE* fp = fopen(Path(*s, "partview.res").c_str(), "w");
    if (!fp)
        return false;
    fprintf(fp, "partview.res\nroot : %s\n", s->dir.c_str());
    dword r = 1;
    for (const char* f : TEXTURE_FILES)
        fprintf(fp, "%d : %%root%%/%s 0 -1\n", r++, f);
    for (const char* f : MODEL_FILES)
        fprintf(fp, "%d : %%root%%/%s 0 -1\n", r++, f);
    return fclose(fp) == 0 && ok;
}

// Replaces the resource table with "partview.res" (a texture driver must be installed),
// fetches every part once (checking and remapping it) and makes the lights.
inline void Load(Scene* s)
{
    Resource_Shutdown();
    Resource_Startup();
    std::string table = Path(*s, "partview.res");
    std::vector<char> name(table.begin(), table.end());
    name.push_back(0);
    Resource_Init_Table(name.data(), NUM_TEXTURES);
    for (int i = 0; i < NUM_MODELS; i++)
    {
        std::string file = "%root%/" + std::string(MODEL_FILES[i]);
        s->models[i] = Resource_Find(file.c_str());
        if (s->models[i] == 0)
            Safe_User_Abort("partview : %s missing from the table\n", MODEL_FILES[i]);
        Part_Get(s->models[i]);
    }

    s->lights = nullptr;
    s->sun = Light_Make(0, 0, 84, 90000, 100000, 0, 0);
    s->sun->worldPos = {-12000, 20000, -9000};
    s->sunNode = Light_Add_To_Set(s->sun, &s->lights);
    s->cone = Light_Make(LIGHT_CONE, 0, 100, 300, 600, 40, 72);
    s->cone->worldPos = {10, 170, 20};
    s->cone->worldNormal = {0, -16384, 0};
    Light_Add_To_Set(s->cone, &s->lights);
    s->point = Light_Make(0, 0, 110, 40, 220, 0, 0);
    Light_Add_To_Set(s->point, &s->lights);
}

inline void Unload(Scene* s)
{
    while (s->lights)
        Light_Retire(Light_Remove_From_Set(s->lights, &s->lights));
}

// The camera's to-world transform: orbiting (0, 15, 0) at `dist`, turned by yaw and pitched
// down by pitch (1024 a turn).
inline Transform Camera(dword yaw, dword pitch, Scalar dist)
{
    Transform v;
    Matrix_From_Angles(pitch, yaw, 0, v.m);
    v.t = {-FMul(v.m[6], dist), 15 - FMul(v.m[7], dist), -FMul(v.m[8], dist)};
    return v;
}

// The camera in the model's frame, as group rendering forms it: V times the transpose of G,
// and the camera's offset from the model in the model's axes.
inline void Camera_To_Local(const Transform& v, const Transform& g)
{
    Transform& c = g_camToLocal;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            c.m[i * 3 + j] = Sar32(
                Add32(Add32(Mul32(v.m[i * 3], g.m[j * 3]), Mul32(v.m[i * 3 + 1], g.m[j * 3 + 1])),
                      Mul32(v.m[i * 3 + 2], g.m[j * 3 + 2])),
                UNIT_SHIFT);
    Vec d = {Sub32(v.t.x, g.t.x), Sub32(v.t.y, g.t.y), Sub32(v.t.z, g.t.z)};
    // Offsets through dmul_dword, as a coordinate times a Unit can exceed 32 bits.
    c.t.x = Add32(Add32(dmul_dword(d.x, g.m[0]), dmul_dword(d.y, g.m[1])), dmul_dword(d.z, g.m[2]));
    c.t.y = Add32(Add32(dmul_dword(d.x, g.m[3]), dmul_dword(d.y, g.m[4])), dmul_dword(d.z, g.m[5]));
    c.t.z = Add32(Add32(dmul_dword(d.x, g.m[6]), dmul_dword(d.y, g.m[7])), dmul_dword(d.z, g.m[8]));
}

inline void Draw_Model(Scene* s, const Transform& view, Model m, dword spin, Vec at, ubyte tag)
{
    Transform g;
    Matrix_From_Angles(0, spin, 0, g.m);
    g.t = at;
    // Point and cone stay point lights with their per-point tests; the sun, last in the
    // list, is then turned into one direction for the whole model.
    LightSet_Prepare_Full(s->lights, &g);
    LightSet_Prepare_Simple(s->sunNode, &g);
    g_lightSet = s->lights;
    Camera_To_Local(view, g);
    g_sortTag = tag;
    Part_Render(Part_Get(s->models[m]));
}

inline void Draw_Grid(const Transform& view)
{
    g_sortTag = TAG_GRID;
    const Scalar extent = 420, step = 60;
    for (Scalar a = -extent; a <= extent; a += step)
    {
        Vec ends[2][2] = {{{a, 0, -extent}, {a, 0, extent}}, {{-extent, 0, a}, {extent, 0, a}}};
        for (auto& e : ends)
        {
            Vec p, q;
            Transform_Apply_Inverse(&view, &e[0], &p);
            Transform_Apply_Inverse(&view, &e[1], &q);
            Line3_Add(a == 0 ? Colour(YELLOW, 24) : Colour(BLUE, 20), &p, &q);
        }
    }
}

// One frame into the video buffer: camera at yaw and pitch, the animation at `phase`.
inline void Render(Scene* s, dword yaw, dword pitch, dword phase)
{
    for (dword y = 0; y < g_videoHeight; y++)
        memset(g_videoBuffer + y * g_videoRowBytes, Colour(BLUE, 2), (size_t)g_videoWidth);
    Clip2_Reset_Bounds();
    Clip2_Set_Bounds(0, 0, g_videoWidth - 1, g_videoHeight - 1);
    g_xOrigin = g_videoWidth / 2;
    g_yOrigin = g_videoHeight / 2;
    g_xProject = g_yProject = g_videoWidth * 5 / 8;

    // The point light circles the models; its glow sprite stands where it is.
    dword a = phase * 6;
    s->point->worldPos = {FMul(Cos_Angle(a), 95), 45, FMul(Sin_Angle(a), 95)};

    Transform view = Camera(yaw, pitch, 230);
    g_camToWorld = view;
    RenderQ_Reset();
    Draw_Grid(view);
    Draw_Model(s, view, STAGE, 0, {0, 0, 0}, TAG_STAGE);
    Draw_Model(s, view, CUBE, 40 + phase * 3, {-58, 27, -15}, TAG_MODELS);
    Draw_Model(s, view, SPHERE, 0, {58, 23, -5}, TAG_MODELS);
    Draw_Model(s, view, GEM, 1000 - phase * 4, {5, 21, 55}, TAG_MODELS);
    Draw_Model(s, view, GLASS, 100, {-35, 19, -70}, TAG_MODELS);
    Draw_Model(s, view, GRATE, 930, {40, 19, -62}, TAG_MODELS);
    Draw_Model(s, view, GLOW, 0, s->point->worldPos, TAG_MODELS);
    g_lightSet = nullptr;
    renderq_sort_bin(g_rqCount);
    RenderQ_Render();
}

} // namespace partview
