// Texture pages made by generators: each 64 x 64 tile is worked out in full colour, then
// matched to the palette, and its mip levels are averaged down from the full colour before
// they are matched, so that small levels keep the tile's mean colour.
#include <cmath>
#include <cstdint>

#include "devices/palette.h"
#include "world.h"

namespace {

struct Rgb
{
    float r, g, b;
};

Rgb operator*(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb Mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }

// A palette ramp's colour: the surfaces are made from the palette's own hues.
Rgb Hue(int hue, int level)
{
    const ubyte* p = g_palette + 3 * Palette_Colour(hue, level);
    return {(float)p[0], (float)p[1], (float)p[2]};
}

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float Random01(uint32_t x, uint32_t y, uint32_t seed)
{
    return (float)(Hash(x, y, seed) & 0xFFFF) / 65535.0f;
}

// Value noise that repeats every 64 texels: `cells` lattice cells across the tile.
float Noise(float x, float y, int cells, uint32_t seed)
{
    float fx = x * cells / TILE_SIZE, fy = y * cells / TILE_SIZE;
    int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
    float tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto at = [&](int i, int j) {
        return Random01((uint32_t)((i % cells + cells) % cells),
                        (uint32_t)((j % cells + cells) % cells), seed);
    };
    float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Several octaves, 0..1 around 0.5.
float Fractal(float x, float y, int cells, uint32_t seed)
{
    float sum = 0, weight = 0, w = 1;
    for (int o = 0; o < 4 && cells <= TILE_SIZE; o++, cells *= 2, w *= 0.5f)
    {
        sum += Noise(x, y, cells, seed + (uint32_t)o * 101) * w;
        weight += w;
    }
    return sum / weight;
}

enum Kind
{
    BLOCKS, // courses of blocks with mortar between: bricks, ashlar, flagstones
    MOSSY,  // blocks with moss of the second colour in the hollows
    PLANKS, // boards with grain
    TILES,  // glazed square tiles, optionally chequered
    PLATE,  // metal sheets with rivets
    ROUGH,  // noise alone: plaster, rock, sand, grass, skin
    GRATE,  // bars over a dark pit
    WEAVE,  // cloth: a fine weave with a border stripe
    MAIL,   // rings
    FACE,   // skin with eyes and a mouth
    BEAMS,  // dark beams across a plastered ceiling
};

// A tile's recipe. `hue`/`level` is the main colour, `hue2`/`level2` the second one (mortar,
// grout, border, moss); `a` and `b` are the kind's own counts (courses and blocks per course,
// boards, tiles per side); `vary` is how much each block or board differs, `grain` the
// strength of the surface noise.
struct Recipe
{
    const char* name;
    Kind kind;
    int hue, level, hue2, level2;
    int a, b;
    float vary, grain;
    uint32_t seed;
};

// The pages and what their twelve slots hold.
const Recipe WALLS[TILES_PER_PAGE] = {
    {"grey stone blocks", BLOCKS, 14, 9, 14, 4, 3, 2, 0.18f, 0.22f, 1},
    {"red brick", BLOCKS, 1, 9, 15, 11, 4, 2, 0.16f, 0.15f, 2},
    {"sandstone ashlar", BLOCKS, 13, 10, 13, 6, 2, 1, 0.10f, 0.20f, 3},
    {"cream plaster", ROUGH, 15, 12, 15, 10, 5, 0, 0.0f, 0.14f, 4},
    {"oak panelling", PLANKS, 12, 9, 12, 5, 4, 0, 0.15f, 0.30f, 5},
    {"dark rock", ROUGH, 14, 6, 14, 3, 6, 0, 0.0f, 0.45f, 6},
    {"mossy stone", MOSSY, 14, 8, 6, 7, 3, 2, 0.15f, 0.25f, 7},
    {"blue glazed tiles", TILES, 9, 10, 14, 12, 4, 0, 0.10f, 0.06f, 8},
    {"marble", ROUGH, 15, 13, 15, 10, 3, 1, 0.0f, 0.06f, 9},
    {"iron plate", PLATE, 8, 8, 8, 12, 2, 0, 0.08f, 0.12f, 10},
    {"terracotta brick", BLOCKS, 2, 9, 13, 8, 8, 4, 0.15f, 0.12f, 11},
    {"purple tapestry", WEAVE, 10, 8, 4, 11, 0, 0, 0.0f, 0.10f, 12},
};
const Recipe FLOORS[TILES_PER_PAGE] = {
    {"flagstones", BLOCKS, 15, 9, 15, 4, 2, 2, 0.14f, 0.20f, 21},
    {"floorboards", PLANKS, 12, 10, 12, 4, 5, 0, 0.12f, 0.28f, 22},
    {"chequered tiles", TILES, 0, 13, 0, 4, 4, 1, 0.04f, 0.05f, 23},
    {"terracotta tiles", TILES, 2, 9, 13, 7, 2, 0, 0.12f, 0.12f, 24},
    {"iron grate", GRATE, 8, 9, 0, 1, 8, 0, 0.0f, 0.10f, 25},
    {"red carpet", WEAVE, 1, 7, 4, 10, 1, 0, 0.0f, 0.08f, 26},
    {"cobbles", BLOCKS, 14, 8, 14, 3, 4, 4, 0.25f, 0.25f, 27},
    {"grass", ROUGH, 6, 8, 5, 6, 8, 0, 0.0f, 0.45f, 28},
    {"sand", ROUGH, 4, 11, 13, 10, 6, 0, 0.0f, 0.20f, 29},
    {"ceiling plaster", ROUGH, 13, 12, 13, 11, 4, 0, 0.0f, 0.10f, 30},
    {"ceiling beams", BEAMS, 12, 5, 15, 12, 2, 0, 0.1f, 0.2f, 31},
    {"green tiles", TILES, 7, 9, 7, 13, 4, 0, 0.10f, 0.06f, 32},
};
const Recipe FIGURES[TILES_PER_PAGE] = {
    {"skin", ROUGH, 2, 12, 2, 11, 6, 0, 0.0f, 0.08f, 41},
    {"tunic", WEAVE, 6, 8, 4, 11, 0, 0, 0.0f, 0.12f, 42},
    {"leather", ROUGH, 12, 7, 12, 4, 5, 0, 0.0f, 0.30f, 43},
    {"mail", MAIL, 14, 10, 14, 3, 0, 0, 0.0f, 0.10f, 44},
    {"fur", ROUGH, 12, 8, 4, 9, 12, 0, 0.0f, 0.55f, 45},
    {"face", FACE, 2, 12, 2, 11, 6, 0, 0.0f, 0.06f, 46},
    {nullptr, ROUGH, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {nullptr, ROUGH, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {nullptr, ROUGH, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {nullptr, ROUGH, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {nullptr, ROUGH, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {nullptr, ROUGH, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // BLOB_SLOT: the shadow's blob
};

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

Rgb Blocks(const Recipe& k, int x, int y)
{
    int courses = k.a, across = k.b;
    int ch = TILE_SIZE / courses, course = y / ch;
    int bw = TILE_SIZE / across;
    int shift = (course & 1) ? bw / 2 : 0;
    int bx = (x + shift) % TILE_SIZE;
    int block = bx / bw;
    int ly = y % ch, lx = bx % bw;
    int mortar = TILE_SIZE >= 64 && ch >= 16 ? 2 : 1;
    float grain = (Fractal((float)x, (float)y, 8, k.seed) - 0.5f) * 2 * k.grain;
    if (ly < mortar || lx < mortar)
        return (k.kind == MOSSY ? Hue(k.hue, 3) : Hue(k.hue2, k.level2)) * (1 + grain * 0.5f);
    float tone = (Random01((uint32_t)block, (uint32_t)course, k.seed) - 0.5f) * 2 * k.vary;
    // A lit top edge and a shaded lower edge give the blocks some depth.
    float edge = ly == mortar ? 0.12f : ly == ch - 1 ? -0.12f : lx == mortar ? 0.06f : 0;
    Rgb c = Hue(k.hue, k.level);
    if (k.kind == MOSSY && Fractal((float)x, (float)y, 4, k.seed + 7) > 0.58f)
        c = Mix(c, Hue(k.hue2, k.level2), 0.7f); // moss in the hollows
    return c * (1 + tone + grain + edge);
}

Rgb Planks(const Recipe& k, int x, int y)
{
    int boards = k.a, bw = TILE_SIZE / boards, board = x / bw, lx = x % bw;
    if (lx == 0)
        return Hue(k.hue2, k.level2);
    float tone = (Random01((uint32_t)board, 0, k.seed) - 0.5f) * 2 * k.vary;
    // Grain: stretched noise along the board, bent by a slow wave.
    float g = Noise((float)x * 6, (float)y * 0.5f + board * 17, 16, k.seed + (uint32_t)board);
    float line = std::sin((x + g * 6 + Noise((float)x, (float)y, 2, k.seed) * 8) * 1.7f);
    float grain = (line * 0.5f + (g - 0.5f)) * k.grain;
    float edge = lx == 1 ? 0.1f : lx == bw - 1 ? -0.1f : 0;
    return Hue(k.hue, k.level) * (1 + tone + grain + edge);
}

Rgb Tiles(const Recipe& k, int x, int y)
{
    int n = k.a, size = TILE_SIZE / n, ix = x / size, iy = y / size, lx = x % size, ly = y % size;
    if (lx == 0 || ly == 0)
        return Hue(k.hue2, k.level2);
    bool second = k.b && ((ix + iy) & 1);
    Rgb c = second ? Hue(k.hue2, k.level2 + 0) : Hue(k.hue, k.level);
    if (k.b && !second)
        c = Hue(k.hue, k.level);
    float tone = (Random01((uint32_t)ix, (uint32_t)iy, k.seed) - 0.5f) * 2 * k.vary;
    float glaze = (Fractal((float)x, (float)y, 16, k.seed) - 0.5f) * 2 * k.grain;
    // A highlight along the glaze's upper left and a shadow along its lower right.
    float bevel = (lx == 1 || ly == 1) ? 0.15f : (lx == size - 1 || ly == size - 1) ? -0.15f : 0;
    return c * (1 + tone + glaze + bevel);
}

Rgb Plate(const Recipe& k, int x, int y)
{
    int n = k.a, size = TILE_SIZE / n, lx = x % size, ly = y % size;
    float brushed = (Noise((float)x * 0.25f, (float)y * 8, 32, k.seed) - 0.5f) * 2 * k.grain;
    Rgb c = Hue(k.hue, k.level) * (1 + brushed);
    if (lx == 0 || ly == 0)
        return Hue(k.hue, 3);
    if (lx == 1 || ly == 1)
        return Hue(k.hue2, k.level2);
    // Rivets near the corners: a bright cap over a dark rim.
    for (int cx : {5, size - 6})
        for (int cy : {5, size - 6})
        {
            float d = std::hypot((float)(lx - cx), (float)(ly - cy));
            if (d < 1.6f)
                return Hue(k.hue2, k.level2 + 2);
            if (d < 2.6f)
                return Hue(k.hue, 3);
        }
    return c;
}

Rgb Rough(const Recipe& k, int x, int y)
{
    float n = Fractal((float)x, (float)y, k.a, k.seed);
    float fine = Noise((float)x, (float)y, 32, k.seed + 5) - 0.5f;
    Rgb c = Mix(Hue(k.hue, k.level), Hue(k.hue2, k.level2), Clamp01(n * 1.6f - 0.3f));
    if (k.b)
    {
        // Veins: thin bands where a warped coordinate crosses whole numbers.
        float v = std::fabs(
            std::sin((x + y * 0.6f + Fractal((float)x, (float)y, 4, k.seed + 9) * 40) * 0.2f));
        if (v < 0.08f)
            c = Hue(k.hue2, k.level2);
    }
    return c * (1 + (n - 0.5f) * 2 * k.grain + fine * k.grain);
}

Rgb Grate(const Recipe& k, int x, int y)
{
    int n = k.a, size = TILE_SIZE / n, lx = x % size, ly = y % size;
    bool bar = lx < 3 || ly < 3;
    if (!bar)
        return Hue(k.hue2, k.level2) * (1 + (Noise((float)x, (float)y, 8, k.seed) - 0.5f));
    float light = (lx == 0 || ly == 0) ? 0.2f : (lx == 2 || ly == 2) ? -0.2f : 0;
    return Hue(k.hue, k.level) *
           (1 + light + (Noise((float)x, (float)y, 16, k.seed) - 0.5f) * k.grain);
}

Rgb Weave(const Recipe& k, int x, int y)
{
    // Threads alternate over and under every two texels.
    bool over = ((x / 2) + (y / 2)) & 1;
    float thread = over ? 0.08f : -0.08f;
    float n = (Fractal((float)x, (float)y, 8, k.seed) - 0.5f) * 2 * k.grain;
    int band = y % 32;
    Rgb c = Hue(k.hue, k.level);
    if (band < 3 || (k.a == 0 && (x % 32 < 2)))
        c = Hue(k.hue2, k.level2);
    else if (band == 3 || band == 31)
        c = Hue(k.hue, k.level - 3);
    // A diamond motif between the stripes.
    int dx = std::abs((x % 32) - 16), dy = std::abs(band - 17);
    if (dx + dy == 8 || dx + dy == 3)
        c = Hue(k.hue2, k.level2 - 1);
    return c * (1 + thread + n);
}

Rgb Mail(const Recipe& k, int x, int y)
{
    // Rings of radius 3 on a 6 x 6 grid, every other row shifted by half.
    int row = y / 6, ly = y % 6, lx = (x + (row & 1) * 3) % 6;
    float d = std::hypot(lx - 2.5f, ly - 2.5f);
    if (d > 1.4f && d < 3.0f)
        return Hue(k.hue, k.level) * (1 + (ly < 3 ? 0.15f : -0.1f));
    return Hue(k.hue2, k.level2);
}

Rgb Face(const Recipe& k, int x, int y)
{
    Rgb c = Rough(k, x, y);
    auto in_ellipse = [&](float cx, float cy, float rx, float ry) {
        float dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy < 1;
    };
    if (in_ellipse(20, 26, 6, 4) || in_ellipse(44, 26, 6, 4))
        return in_ellipse(20, 26, 2.5f, 3) || in_ellipse(44, 26, 2.5f, 3) ? Hue(8, 2) : Hue(0, 14);
    if (y >= 16 && y <= 18 && ((x >= 13 && x <= 27) || (x >= 37 && x <= 51)))
        return Hue(12, 3); // brows
    if (in_ellipse(32, 48, 10, 2.2f))
        return Hue(1, 6);
    if (x >= 30 && x <= 34 && y >= 28 && y <= 40)
        return c * (x == 34 ? 0.8f : 1.05f); // the nose's shade
    return c;
}

Rgb Beams(const Recipe& k, int x, int y)
{
    int ly = y % 32;
    if (ly < 12)
    {
        float grain = (Noise((float)x * 0.5f, (float)y * 6, 16, k.seed) - 0.5f) * 2 * k.grain;
        float edge = ly == 0 ? 0.15f : ly == 11 ? -0.3f : 0;
        return Hue(k.hue, k.level) * (1 + grain + edge);
    }
    float shadow = ly < 15 ? 0.75f : 1.0f;
    return Hue(k.hue2, k.level2) *
           (shadow + (Fractal((float)x, (float)y, 8, k.seed) - 0.5f) * 0.1f);
}

Rgb Texel(const Recipe& k, int x, int y)
{
    switch (k.kind)
    {
    case BLOCKS:
    case MOSSY:
        return Blocks(k, x, y);
    case PLANKS:
        return Planks(k, x, y);
    case TILES:
        return Tiles(k, x, y);
    case PLATE:
        return Plate(k, x, y);
    case ROUGH:
        return Rough(k, x, y);
    case GRATE:
        return Grate(k, x, y);
    case WEAVE:
        return Weave(k, x, y);
    case MAIL:
        return Mail(k, x, y);
    case FACE:
        return Face(k, x, y);
    case BEAMS:
        return Beams(k, x, y);
    }
    return {0, 0, 0};
}

ubyte Match(Rgb c)
{
    auto byte = [](float v) { return (ubyte)(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    return Palette_Find_RGB(byte(c.r), byte(c.g), byte(c.b));
}

// The shadow's blob: white (which the coloured-light blend leaves as it is) outside a soft
// dark disc.
Rgb Blob(int x, int y)
{
    float r = std::hypot(x - 31.5f, y - 31.5f) / 31.5f;
    float dark = r >= 1 ? 0 : 0.62f * (1 - r * r) * (1 - r * r) + 0.0f;
    float v = 255 * (1 - dark);
    return {v, v, v};
}

void Put_Tile(std::vector<ubyte>& page, int slot, const std::vector<Rgb>& full)
{
    TileSlot at = World_Tile_Slot(slot);
    for (int k = 0; k <= 3; k++)
    {
        int n = TILE_SIZE >> k, step = 1 << k;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
            {
                Rgb sum = {0, 0, 0};
                for (int j = 0; j < step; j++)
                    for (int i = 0; i < step; i++)
                        sum = sum + full[(y * step + j) * TILE_SIZE + x * step + i];
                page[((at.t >> k) + y) * 256 + (at.s >> k) + x] =
                    Match(sum * (1.0f / (step * step)));
            }
    }
}

std::vector<ubyte> Make_Page(const Recipe* recipes, bool blob)
{
    std::vector<ubyte> page(65536, 0);
    std::vector<Rgb> full(TILE_SIZE * TILE_SIZE);
    for (int slot = 0; slot < TILES_PER_PAGE; slot++)
    {
        bool isBlob = blob && slot == BLOB_SLOT;
        if (!recipes[slot].name && !isBlob)
            continue;
        for (int y = 0; y < TILE_SIZE; y++)
            for (int x = 0; x < TILE_SIZE; x++)
                full[y * TILE_SIZE + x] = isBlob ? Blob(x, y) : Texel(recipes[slot], x, y);
        Put_Tile(page, slot, full);
    }
    return page;
}

} // namespace

TileSlot World_Tile_Slot(int slot)
{
    // Level-0 tiles keep out of the top-left quarter, where every level below them lies.
    static const TileSlot slots[TILES_PER_PAGE] = {
        {128, 0},   {192, 0},   {128, 64}, {192, 64}, {0, 128},   {64, 128},
        {128, 128}, {192, 128}, {0, 192},  {64, 192}, {128, 192}, {192, 192},
    };
    return slots[slot];
}

udword World_Tile_Tiling(int slot)
{
    TileSlot at = World_Tile_Slot(slot);
    return (udword)(TILE_SIZE - 1) | (udword)(TILE_SIZE - 1) << 8 | (udword)at.s << 16 |
           (udword)at.t << 24;
}

std::vector<TexturePage> World_Texture_Pages()
{
    std::vector<TexturePage> pages;
    pages.push_back({WORLD_TEX_WALLS, "walls.tex", Make_Page(WALLS, false)});
    pages.push_back({WORLD_TEX_FLOORS, "floors.tex", Make_Page(FLOORS, false)});
    pages.push_back({WORLD_TEX_FIGURES, "figures.tex", Make_Page(FIGURES, true)});
    return pages;
}
