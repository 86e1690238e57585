// The sample world as the build made it: every resource of "sample.res" and "sample.box"
// loads through the resource table with its type and version checks, the colour resource
// holds the palette the demonstration's colours rely on, the font covers 32..126, and
// pictures of the palette, the font and the texture pages match the reference images under
// ref/. Run with WORLD_WRITE_REFS=1 to write the pictures afresh (then look at them).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/shader.h"
#include "drivers/native/textrend.h"
#include "drivers/native/texture.h"
#include "engine/anim.h"
#include "engine/skeleton.h"
#include "render2d/clip2d.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"
#include "render3d/lights.h"
#include "render3d/map.h"
#include "render3d/math3d.h"
#include "render3d/part.h"
#include "render3d/render3d.h"
#include "services/path.h"
#include "services/resource.h"
#include "services/services.h"
#include "services/textures.h"
#include "support/fatal.h"
#include "support/png_io.h"
#include "support/ref_image.h"
#include "tools/partview/scene.h"
#include "tools/worldbuild/world.h"

namespace {

namespace fs = std::filesystem;

class World : public ::testing::Test
{
  protected:
    fs::path back;

    void SetUp() override
    {
        back = fs::current_path();
        fs::current_path(WORLD_BUILD_DIR);
        Services_Startup();
        Native_Texture_Startup();
        Text2_Startup();
    }
    void TearDown() override
    {
        Native_Texture_Shutdown();
        Services_Shutdown();
        fs::current_path(back);
    }

    static void Open_Text()
    {
        Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
        Resource_Init_Text("sample.res");
        ASSERT_TRUE(Texture_Init(16));
    }
    static void Open_Box()
    {
        Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
        ASSERT_TRUE(Resource_Init_Box((char*)"sample.box"));
        ASSERT_TRUE(Texture_Init(16));
    }

    static bool Is(Resource r, const char* ext) { return Path_Same_Name(Resource_Ext(r), ext); }

    // Every entry of the table loaded as what its name says, the bytes as they came from the
    // file (textures as their page, parts before their first use).
    static std::map<Resource, std::string> Load_All()
    {
        std::map<Resource, std::string> out;
        for (Resource r = 1; r < g_numResources; r++)
        {
            if (!g_resData[r].filename)
                continue;
            SCOPED_TRACE("resource " + std::to_string(r) + " : " + g_resData[r].filename);
            if (Is(r, ".tex"))
            {
                const char* page = (const char*)Resource_Get(r, 0, "Texture");
                out[r] = std::string(page, TEXTURE_PAGE_SIZE);
            }
            else if (Is(r, ".prt"))
            {
                Part* part = (Part*)Resource_Get(r, RES_TYPE_PART, PART_TYPE_NAME);
                udword size = (udword)g_resData[r].size;
                out[r] = std::string((const char*)part, size);
                Part_Check(part, size, r);
                Part_Remap(part, (dword)Mem32_Offset(part));
                EXPECT_GT(part->numPolys, 0);
                for (dword i = 0; i < part->numPolys; i++)
                {
                    Resource tex = part->polys[i].texture;
                    if (part->polys[i].flags & POLY_TEXTURED)
                    {
                        EXPECT_TRUE(tex > 0 && tex < g_numResources && Is(tex, ".tex"))
                            << "polygon " << i << " has texture " << tex;
                    }
                }
            }
            else if (Is(r, ".mbn"))
            {
                Map* map = (Map*)Resource_Get(r, RES_TYPE_MAP, MAP_TYPE_NAME);
                udword size = (udword)g_resData[r].size;
                out[r] = std::string((const char*)map, size);
                Map_Check(map, size, r);
                Map_Remap(map, (dword)Mem32_Offset(map));
                for (dword i = 0; i < map->numWalls; i++)
                {
                    Resource tex = map->walls[i].texture;
                    if (map->walls[i].flags & POLY_TEXTURED)
                    {
                        EXPECT_TRUE(tex > 0 && tex < g_numResources && Is(tex, ".tex"))
                            << "wall " << i << " has texture " << tex;
                    }
                }
            }
            else if (Is(r, ".skl"))
            {
                Template* t = (Template*)Resource_Get(r, RES_TYPE_TEMPLATE, TEMPLATE_TYPE_NAME);
                udword size = (udword)g_resData[r].size;
                out[r] = std::string((const char*)t, size);
                Template_Check(t, size, r);
                const TemplateElement* e = (const TemplateElement*)(t + 1);
                // An imported figure's joint that carries no triangle is an empty group.
                bool imported = r == WORLD_ROBOT || r == WORLD_MOCAP;
                dword parts = 0;
                for (dword i = 0; i < t->numGroups; i++)
                {
                    parts += e[i].part != 0;
                    if (e[i].part != 0 || !imported)
                    {
                        EXPECT_TRUE(e[i].part > 0 && e[i].part < g_numResources &&
                                    Is(e[i].part, ".prt"))
                            << "element " << i << " has part " << e[i].part;
                    }
                }
                EXPECT_GT(parts, t->numGroups / 2) << "template " << r;
            }
            else if (Is(r, ".ani"))
            {
                Anim* anim = (Anim*)Resource_Get(r, RES_TYPE_ANIM, ANIM_TYPE_NAME);
                udword size = (udword)g_resData[r].size;
                out[r] = std::string((const char*)anim, size);
                Anim_Check(anim, size, r);
            }
            else
            {
                const char* data = (const char*)Resource_Get(r, 0, "Untyped");
                out[r] = std::string(data, (size_t)g_resData[r].size);
            }
            // Loading may not add entries: every reference names a resource of the table.
            EXPECT_LE(r, g_numResources);
        }
        return out;
    }
};

TEST_F(World, TableAndBoxLoadEveryResourceAlike)
{
    Open_Text();
    dword count = g_numResources;
    // The resources the demonstration fetches by number, with their kinds.
    const struct
    {
        Resource r;
        const char* ext;
    } fixed[] = {
        {WORLD_MAP, ".mbn"},       {WORLD_COLOURS, ".tab"},    {WORLD_FONT, ".fnt"},
        {WORLD_LAMP, ".prt"},      {WORLD_SHADOW, ".prt"},     {WORLD_STATUE, ".prt"},
        {WORLD_TEX_WALLS, ".tex"}, {WORLD_TEX_FLOORS, ".tex"}, {WORLD_TEX_FIGURES, ".tex"}};
    for (const auto& f : fixed)
    {
        ASSERT_LT(f.r, g_numResources);
        ASSERT_NE(g_resData[f.r].filename, nullptr) << "resource " << f.r;
        EXPECT_TRUE(Is(f.r, f.ext)) << "resource " << f.r << " is " << g_resData[f.r].filename;
    }
    std::map<Resource, std::string> fromTable = Load_All();
    EXPECT_EQ(g_numResources, count) << "a part refers to a file the table does not name";
    EXPECT_GE(fromTable.size(), 40u);

    Services_Shutdown();
    Services_Startup();
    Open_Box();
    EXPECT_EQ(g_numResources, count);
    std::map<Resource, std::string> fromBox = Load_All();
    ASSERT_EQ(fromBox.size(), fromTable.size());
    for (const auto& [r, bytes] : fromTable)
        EXPECT_TRUE(fromBox[r] == bytes) << "resource " << r << " differs in the box";
}

TEST_F(World, ColourResourceHoldsThePaletteAndTables)
{
    Open_Text();
    EXPECT_EQ(Resource_Find_Size(WORLD_COLOURS), (dword)SHADER_FILE_SIZE);
    EXPECT_EQ(SHADER_FILE_SIZE, 262912u);
    ASSERT_TRUE(Shader_Load(WORLD_COLOURS));
    auto rgb = [](int i) {
        return std::vector<int>{g_palette[3 * i], g_palette[3 * i + 1], g_palette[3 * i + 2]};
    };
    auto light = [&](int i) { return rgb(i)[0] + rgb(i)[1] + rgb(i)[2]; };

    std::vector<int> fill = rgb(COLOUR_FILL);
    EXPECT_TRUE(light(COLOUR_FILL) > 0 && fill[0] < 32 && fill[1] < 32 && fill[2] < 32)
        << "colour 1 is the near-black of filled openings";
    EXPECT_EQ(rgb(COLOUR_LIGHT), (std::vector<int>{255, 255, 255})) << "colour 15, the light";
    std::vector<int> up = rgb(COLOUR_LIGHT_UP);
    EXPECT_TRUE(up[0] > 200 && up[0] > up[1] && up[1] > up[2]) << "colour 8, a warm flame";
    std::vector<int> sky = rgb(COLOUR_BACKGROUND);
    EXPECT_TRUE(sky[2] > sky[0] && light(COLOUR_BACKGROUND) > 450) << "colour 62, a pale sky";
    EXPECT_EQ(rgb(0), (std::vector<int>{0, 0, 0}));

    // Wall colours (low four bits 2..15) are surfaces a light can brighten and darken: none
    // black, none white, each ramp rising.
    for (int hue = 0; hue < PALETTE_HUES; hue++)
        for (int level = 2; level < PALETTE_LEVELS; level++)
        {
            int c = Palette_Colour(hue, level);
            if (c == COLOUR_LIGHT_UP || c == COLOUR_LIGHT)
                continue;
            EXPECT_GT(light(c), 40) << "colour " << c;
            EXPECT_LT(light(c), 3 * 250) << "colour " << c;
            int prev = c - 1 == COLOUR_LIGHT_UP ? c - 2 : c - 1;
            EXPECT_GT(light(c), light(prev)) << "colour " << c << " is not lighter than " << prev;
        }
    // Distinct colours: shading by 128 leaves every colour as it is, row 0 is black.
    for (int c = 0; c < 256; c++)
    {
        EXPECT_EQ(g_shadeTable[128 * 256 + c], c) << "colour " << c;
        EXPECT_EQ(g_shadeTable[c], 0) << "colour " << c;
    }
    // The tables are the builders' own: translucency blends halfway, light white is neutral.
    EXPECT_EQ(g_transTable[COLOUR_LIGHT * 256 + COLOUR_LIGHT], COLOUR_LIGHT);
    EXPECT_EQ(g_mcLightTable[COLOUR_LIGHT * 256 + COLOUR_BACKGROUND], COLOUR_BACKGROUND);
    EXPECT_EQ(g_fogTable[0 * 256 + COLOUR_BACKGROUND], COLOUR_BACKGROUND);
}

TEST_F(World, FontCoversEveryPrintableCode)
{
    Open_Text();
    Text2_Font(WORLD_FONT);
    ASSERT_NE(g_font, nullptr);
    ASSERT_GE(Text2_Font_Records(g_font), 127 - 31);
    const FontChar* chars = (const FontChar*)g_font;
    dword size = g_resData[WORLD_FONT].size;
    for (int c = 32; c <= 126; c++)
    {
        const FontChar& fc = chars[c - 31];
        EXPECT_GT(fc.xo, 0) << "code " << c;
        if (c == ' ')
            continue;
        EXPECT_TRUE(fc.xs > 0 && fc.ys > 0) << "code " << c << " draws nothing";
        EXPECT_LE(fc.off + fc.xs * fc.ys, size) << "code " << c;
        EXPECT_LE(fc.ys, 10) << "code " << c << " is taller than a line of the overlay";
        int ink = 0;
        for (int i = 0; i < fc.xs * fc.ys; i++)
            ink += g_font[fc.off + i] == COLOUR_LIGHT;
        EXPECT_GT(ink, 0) << "code " << c;
    }
    // The overlay's figures line up: every digit is as wide as the next.
    for (int c = '0'; c <= '9'; c++)
        EXPECT_EQ(Text2_Char_Width((ubyte)c), Text2_Char_Width('0')) << "digit " << (char)c;
}

// A world whose sources are at fault is refused with the file and line, and leaves nothing
// in the output folder: neither a table, nor a box, nor its staging folder.
TEST(WorldBuild, BadSourcesLeaveNothingBehind)
{
    struct Case
    {
        const char* file;
        const char* from;
        const char* to;
        const char* says;
    };
    const Case cases[] = {
        {"palette.txt", "hue  3   sky", "hue  3   sky 4",
         "palette.txt:10: not a hue or an entry line"},
        {"palette.txt", "hue  15", "# hue 15", "hue 15 is not defined"},
        // Numbers beyond 32 bits are refused, not taken for what they wrap to (3 and 0).
        {"palette.txt", "hue  3   sky", "hue  4294967299   sky",
         "palette.txt:10: 4294967299 is out of range: a hue is 0 to 15"},
        {"palette.txt", "sky          4 ", "sky          4294967296 ",
         "palette.txt:10: 4294967296 is out of range: a colour component is 0 to 255"},
        {"font.txt", "glyph ~", "glyph \x7f", "is not a new character of 32..126"},
        {"font.txt", "glyph q", "# glyph q", "not a glyph row"},
        {"sample.cells", "opening atrium col1", "opening atrium nowhere", "sample.cells("},
        {"figures.txt", "skeleton guard", "skeleton watchman", "no skeleton guard"},
    };
    std::string dir = Test_Temp_Dir();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file + std::string(": ") + c.to);
        std::string data = dir + "/data", out = dir + "/out";
        fs::remove_all(data);
        fs::remove_all(out);
        fs::create_directories(out);
        fs::copy(WORLD_DATA_DIR, data);
        std::string path = data + "/" + c.file;
        FILE* fp = fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        std::string text;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, fp)) > 0;)
            text.append(buf, n);
        fclose(fp);
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(c.from), c.to);
        fp = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);

        std::string error;
        testing::internal::CaptureStdout();
        bool ok = World_Build(data, out, &error);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(fs::is_empty(out)) << "something was left in " << out;
    }
}

// The world folder is replaced whole, so a "world" folder in the output without the table
// beside it, one that worldbuild did not make, is left as it was and the build refused.
TEST(WorldBuild, AWorldFolderItDidNotMakeIsLeftAlone)
{
    std::string out = Test_Temp_Dir() + "/home";
    fs::create_directories(out + "/world");
    std::ofstream(out + "/world/letter.txt") << "mine";
    std::string error;
    testing::internal::CaptureStdout();
    bool ok = World_Build(WORLD_DATA_DIR, out, &error);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("world is not a world made here"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(out + "/world/letter.txt"));
    EXPECT_FALSE(fs::exists(out + "/sample.res"));

    // The table and the box are renamed into place: a pipe or a folder there is not replaced.
    fs::remove_all(out);
    fs::create_directories(out + "/sample.res");
    ASSERT_EQ(mkfifo((out + "/sample.box").c_str(), 0600), 0);
    testing::internal::CaptureStdout();
    ok = World_Build(WORLD_DATA_DIR, out, &error);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("sample.res is a folder, not a regular file"), std::string::npos) << error;
    fs::remove(out + "/sample.res");
    testing::internal::CaptureStdout();
    ok = World_Build(WORLD_DATA_DIR, out, &error);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("sample.box is a pipe, not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_fifo(out + "/sample.box"));
    EXPECT_FALSE(fs::exists(out + "/world"));
}

// Every fixed placement of the demonstration stands inside a cell of the map, over a floor at
// the height the thing is made for, with room around it.
TEST_F(World, MapHoldsEveryPlacementOverAFloor)
{
    Open_Text();
    Map* map = (Map*)Resource_Get(WORLD_MAP, RES_TYPE_MAP, MAP_TYPE_NAME);
    Map_Check(map, (udword)g_resData[WORLD_MAP].size, WORLD_MAP);
    Map_Remap(map, (dword)Mem32_Offset(map));
    const struct
    {
        const char* what;
        Vec at;
        Scalar height; // of the origin over the floor
        Scalar room;   // clear space around the thing's middle
    } places[] = {
        {"the lamp", {13569, 3695, 5447}, 695, 250},
        {"skeleton 1", {-4304, 6000, -16819}, 0, 250},
        {"skeleton 2", {14510, 3000, 5733}, 0, 250},
        {"the cone light", {-4447, 6584, -17238}, 584, 250},
        {"skeleton 4", {12450, 0, 2700}, 0, 250},
        {"the statue", {-9649, 6280, -4737}, 280, 250},
        {"skeleton 5", {-13827, 0, -4232}, 0, 250},
        {"skeleton 6", {-4300, 6000, -15760}, 0, 250},
    };
    for (const auto& p : places)
    {
        SCOPED_TRACE(p.what);
        // The thing's middle, a figure's some 300 units over its feet.
        Sphere middle = {{p.at.x, p.at.y - p.height + 300, p.at.z}, 0};
        Cell* cell = Map_Find_Cell(map, &middle);
        ASSERT_NE(cell, nullptr);
        Scalar d;
        middle.radius = p.room;
        EXPECT_LT(Wall_Collision(cell, 0, &middle, &d), 0) << "a wall is nearer than " << p.room;
        // The floor under it: the nearest upward-facing wall below the origin.
        Scalar below = 1 << 30;
        for (dword i = 0; i < cell->numWalls; i++)
        {
            const Wall& w = cell->walls[i];
            Scalar h = Poly_Point_Dist(&w, &p.at);
            if (w.plane.normal.y > UNIT_ONE * 9 / 10 && h >= 0 && h < below)
                below = h;
        }
        EXPECT_EQ(below, p.height);
    }
    // The camera starts in cell 0 and sees the long colonnade beyond the depth limit.
    Vec centre;
    Cell_Centroid(&centre, &map->cells[0]);
    Sphere eye = {centre, 0};
    EXPECT_EQ(Map_Find_Cell(map, &eye), &map->cells[0]);
    EXPECT_GT(map->numCells, 39);
    // Every kind of window is there.
    udword kinds = 0;
    for (dword i = 0; i < map->numWindows; i++)
        kinds |= 1u << (map->windows[i].flags & WINDOW_FILLED      ? 0
                        : map->windows[i].flags & WINDOW_FULL_CLIP ? 1
                                                                   : 2);
    EXPECT_EQ(kinds, 7u) << "filled, full-clip and open windows";
}

class WorldPictures : public World
{
  protected:
    static constexpr int W = 320, H = 200;
    std::vector<ubyte> screen = std::vector<ubyte>(W * H, 0);

    void Check(const char* file) { Check(file, screen, W, H); }
    void Check(const char* file, const std::vector<ubyte>& pixels, int w, int h)
    {
        Check_Reference(std::string(TEST_SOURCE_DIR) + "/tools/ref", file,
                        Png_Frame(pixels.data(), w, h, g_palette), "WORLD_WRITE_REFS");
    }

    void SetUp() override
    {
        World::SetUp();
        g_videoWidth = W;
        g_videoHeight = H;
    }
    void TearDown() override
    {
        g_videoWidth = g_videoHeight = 0;
        World::TearDown();
    }

    void Print(int x, int y, const char* text)
    {
        std::vector<ubyte> s(text, text + strlen(text) + 1);
        Native_Text2_Print_Mask(screen.data(), W, x, y, s.data(), g_font);
    }
};

TEST_F(WorldPictures, PaletteFontAndTexturePagesMatchTheReferences)
{
    Open_Text();
    ASSERT_TRUE(Shader_Load(WORLD_COLOURS));
    Text2_Font(WORLD_FONT);

    // The palette: hue by row, level by column, over the background colour.
    memset(screen.data(), COLOUR_BACKGROUND, screen.size());
    for (int c = 0; c < 256; c++)
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 16; x++)
                screen[(20 + (c / 16) * 11 + y) * W + 30 + (c % 16) * 17 + x] = (ubyte)c;
    Print(30, 4, "palette: hue by row, level by column");
    Check("world_palette.png");

    // The font as the overlay shows it, over a dark and a bright band.
    memset(screen.data(), COLOUR_FILL, screen.size());
    for (int y = 100; y < H; y++)
        memset(&screen[y * W], Palette_Colour(13, 13), W);
    const char* lines[] = {
        "60 fps : frameTime=16  minFps= 58", "dist=5000",
        " !\"#$%&'()*+,-./0123456789:;<=>?", "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
        "`abcdefghijklmnopqrstuvwxyz{|}~",   "The quick brown fox jumps over the lazy dog."};
    for (int band = 0; band < 2; band++)
        for (int i = 0; i < 6; i++)
            Print(4, 4 + band * 100 + i * 15, lines[i]);
    Check("world_font.png");

    // Each texture page: its twelve tiles with their mip levels in the top-left quarter.
    for (Resource r : {WORLD_TEX_WALLS, WORLD_TEX_FLOORS, WORLD_TEX_FIGURES})
    {
        const ubyte* page = (const ubyte*)Resource_Get(r, 0, "Texture");
        std::string file = fs::path(g_resData[r].filename).stem().string();
        Check(("world_" + file + ".png").c_str(),
              std::vector<ubyte>(page, page + TEXTURE_PAGE_SIZE), 256, 256);
    }
}

// The parts in a row under a warm point light and a cool fill from the camera's side: the
// lamp, the statue, a figure of each body-part set put together at its joints (its shadow
// blob at its feet) and the beast.
class WorldParts : public WorldPictures
{
  protected:
    LightSet* lights = nullptr;

    void SetUp() override
    {
        WorldPictures::SetUp();
        Render3d_Startup();
        Native_Poly2_Startup();
        Native_Line2_Startup();
        Native_Sprite2_Startup();
        g_videoWidth = W;
        g_videoHeight = H;
        g_videoBuffer = screen.data();
        g_videoRowBytes = W;
    }
    void TearDown() override
    {
        while (lights)
            Light_Retire(Light_Remove_From_Set(lights, &lights));
        g_videoBuffer = nullptr;
        Render3d_Shutdown();
        WorldPictures::TearDown();
    }

    void Draw(const Transform& view, Resource r, Vec at, dword ry, dword rz = 0)
    {
        Transform g;
        Matrix_From_Angles(0, ry, rz, g.m);
        g.t = at;
        LightSet_Prepare_Full(lights, &g);
        g_lightSet = lights;
        partview::Camera_To_Local(view, g);
        g_sortTag = 3;
        Part_Render(Part_Get(r));
    }

    // A humanoid of body-part set `set` standing at `at`, facing +z.
    void Figure(const Transform& view, int set, Vec at)
    {
        Resource b = WORLD_BODY_FIRST + 10 * set;
        auto put = [&](int part, Scalar x, Scalar y) {
            Draw(view, b + part, {at.x + x, at.y + y, at.z}, 0);
        };
        put(0, 0, 535);
        put(1, 0, 365);
        put(2, 0, 365);
        for (Scalar side : {-1, 1})
        {
            put(3, side * 95, 520);
            put(4, side * 95, 370);
            put(5, side * 32, 305);
            put(6, side * 32, 155);
            put(7, side * 32, 25);
        }
        Draw(view, WORLD_SHADOW, at, 0, 512);
    }
};

TEST_F(WorldParts, PartsMatchTheReference)
{
    Open_Text();
    ASSERT_TRUE(Shader_Load(WORLD_COLOURS));
    memset(screen.data(), COLOUR_BACKGROUND, screen.size());
    for (int y = 120; y < H; y++)
        memset(&screen[y * W], Palette_Colour(14, 5), W);
    Clip2_Reset_Bounds();
    Clip2_Set_Bounds(0, 0, W - 1, H - 1);
    g_xOrigin = W / 2;
    g_yOrigin = H / 2;
    g_xProject = g_yProject = 250;
    Light_Set_Horizon(9000, 12000);

    Light* warm = Light_Make(0, 0, 127, 1800, 3500, 0, 0);
    warm->worldPos = {-300, 900, 800};
    Light_Add_To_Set(warm, &lights);
    Light* fill = Light_Make(0, 0, 80, 4000, 9000, 0, 0);
    fill->worldPos = {1500, 900, 3000};
    Light_Add_To_Set(fill, &lights);

    Transform view;
    Matrix_From_Angles(40, 512, 0, view.m);
    const Scalar dist = 2500;
    view.t = {-FMul(view.m[6], dist), 330 - FMul(view.m[7], dist), -FMul(view.m[8], dist)};
    g_camToWorld = view;
    RenderQ_Reset();
    Draw(view, WORLD_LAMP, {-1150, 695, 0}, 0);
    Draw(view, WORLD_STATUE, {-750, 280, 0}, 100);
    Figure(view, 0, {-300, 0, 0});
    Figure(view, 1, {150, 0, 0});
    Figure(view, 2, {600, 0, 0});
    // The beast side on, nose to the right: body, head, four legs with their paws, tail.
    Resource beast = WORLD_BODY_FIRST + 30;
    const Scalar bx = 1150;
    Draw(view, beast, {bx, 270, 0}, 256);
    Draw(view, beast + 1, {bx + 150, 300, 0}, 256);
    for (Scalar x : {-110, 110})
        for (Scalar z : {-40, 40})
        {
            Draw(view, beast + 2, {bx + x, 240, z}, 256);
            Draw(view, beast + 3, {bx + x, 120, z}, 256);
        }
    Draw(view, beast + 4, {bx - 160, 300, 0}, 256);
    EXPECT_GT(g_rqCount, 200);
    renderq_sort_bin(g_rqCount);
    RenderQ_Render();
    Check("world_parts.png");
}

// The map as the walk draws it, lit only by the ambient level: the start view from the centre
// of cell 0 looking north down the colonnade (whose far end shows the fill beyond the depth
// limit), and the lamp room seen from the gallery through its doorway.
TEST_F(WorldParts, MapViewsMatchTheReferences)
{
    Open_Text();
    ASSERT_TRUE(Shader_Load(WORLD_COLOURS));
    Map_Startup();
    Map* map = Map_Load(WORLD_MAP);
    g_xOrigin = W / 2;
    g_yOrigin = H / 2;
    g_xProject = g_yProject = 140;
    Light_Set_Horizon(6000, 8000);
    g_mapMaxDepth = 39;
    g_ambient = 100;
    g_mapRestrict = 255;
    Vec start;
    Cell_Centroid(&start, &map->cells[0]);
    const struct
    {
        const char* file;
        Vec at;
        dword ry, rx;
    } views[] = {
        {"world_map_start.png", start, 0, 0},
        {"world_map_lamproom.png", {9000, 3700, 4200}, 256, 0},
    };
    for (const auto& v : views)
    {
        memset(screen.data(), COLOUR_BACKGROUND, screen.size());
        Clip2_Reset_Bounds();
        Clip2_Set_Bounds(0, 0, W - 1, H - 1);
        Matrix_From_Angles(v.rx, v.ry, 0, g_camToLocal.m);
        g_camToLocal.t = v.at;
        g_camToWorld = g_camToLocal;
        Sphere eye = {v.at, 0};
        Cell* from = Map_Find_Cell(map, &eye);
        ASSERT_NE(from, nullptr) << v.file;
        RenderQ_Reset();
        Rect rect = {0, 0, W - 1, H - 1};
        Map_Render_Request_New(map, from, &rect);
        EXPECT_GT(g_rqCount, 10) << v.file;
        renderq_sort_bin(g_rqCount);
        RenderQ_Render();
        Check(v.file);
    }
    Map_Forget_Render(nullptr);
    Map_Unload(map, WORLD_MAP);
    Map_Shutdown();
}

} // namespace
