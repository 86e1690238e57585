// The model importer on the public files of the assets folder and on small files of the
// test's own: what it makes loads through the engine's own checks, a static model's corners
// come back where the file puts them, a figure's joints posed by the engine stand where the
// file's own node transforms put them, refusals name the file and the reason and leave
// nothing behind, and pictures of each import match their references.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "animlib.h"
#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "engine/anim.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/skeleton.h"
#include "import.h"
#include "imported.h"
#include "render3d/part.h"
#include "services/resource.h"
#include "support/fatal.h"
#include "support/native_screen.h"
#include "support/png_io.h"
#include "support/ref_image.h"

namespace {

namespace fs = std::filesystem;
using modelimport::Options;

const std::string ASSETS = ASSETS_DIR;
const std::string COLOURS = std::string(WORLD_BUILD_DIR) + "/world/colours.tab";

class ModelImport : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!fs::is_directory(ASSETS))
        {
            skipped = true;
            GTEST_SKIP() << "no assets folder " << ASSETS << " (the public models it reads)";
        }
        back = fs::current_path();
        Engine_Startup();
        screen.Start();
        g_viewRectClear = Native_Video_Clear_Rect;
        animpack::Startup();
        pal = modelimport::Palette_Read(COLOURS);
        root = Test_Temp_Dir() + "/import";
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override
    {
        if (skipped)
            return;
        animpack::Shutdown();
        screen.Stop();
        g_viewRectClear = nullptr;
        Engine_Shutdown();
        fs::current_path(back);
    }

    // Writes the import into a folder of its own with the table "imp.res", numbered from 1,
    // and makes that table the engine's.
    std::vector<modelimport::Written> Write_And_Load(const modelimport::Import& im,
                                                     const std::string& stem)
    {
        dir = root + "/" + stem;
        fs::create_directories(dir);
        Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
        snprintf(g_rootPath, sizeof g_rootPath, "%s", dir.c_str());
        std::vector<modelimport::Written> out = modelimport::Write(im, dir, stem, "%root%/", 1);
        std::ofstream table(dir + "/imp.res");
        table << "imp.res\nroot : .\n";
        for (const auto& w : out)
            table << w.r << " : %root%/" << w.file << " 0 -1\n";
        table.close();
        fs::current_path(dir);
        Resource_Shutdown();
        Resource_Startup();
        char name[] = "imp.res";
        Resource_Init_Table(name, 0);
        return out;
    }

    static Resource Find(const std::vector<modelimport::Written>& w, const std::string& what)
    {
        for (const auto& x : w)
            if (x.what == what)
                return x.r;
        return 0;
    }

    fs::path back;
    bool skipped = false;
    NativeScreen screen;
    modelimport::Palette pal;
    std::string root, dir;
};

// ---- the file's own transforms, sampled here without the importer's code ----

struct FileScene
{
    Assimp::Importer imp;
    const aiScene* s = nullptr;
    explicit FileScene(const std::string& path)
    {
        s = imp.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
    }
};

template <typename K> aiVector3D Lerp(const K* k, unsigned n, double tick)
{
    if (tick <= k[0].mTime || n == 1)
        return k[0].mValue;
    for (unsigned i = 0; i + 1 < n; i++)
        if (tick < k[i + 1].mTime)
        {
            double f = (tick - k[i].mTime) / (k[i + 1].mTime - k[i].mTime);
            return k[i].mValue + (k[i + 1].mValue - k[i].mValue) * (ai_real)f;
        }
    return k[n - 1].mValue;
}

aiQuaternion Slerp(const aiQuatKey* k, unsigned n, double tick)
{
    if (tick <= k[0].mTime || n == 1)
        return k[0].mValue;
    for (unsigned i = 0; i + 1 < n; i++)
        if (tick < k[i + 1].mTime)
        {
            aiQuaternion q;
            aiQuaternion::Interpolate(
                q, k[i].mValue, k[i + 1].mValue,
                (ai_real)((tick - k[i].mTime) / (k[i + 1].mTime - k[i].mTime)));
            return q;
        }
    return k[n - 1].mValue;
}

// Every node's place in the scene at `sec` seconds into animation `a`.
std::map<std::string, aiVector3D> Node_Places(const aiScene* s, const aiAnimation* a, double sec)
{
    double tick = sec * (a->mTicksPerSecond > 0 ? a->mTicksPerSecond : 25);
    std::map<std::string, const aiNodeAnim*> ch;
    for (unsigned c = 0; c < a->mNumChannels; c++)
        ch[a->mChannels[c]->mNodeName.C_Str()] = a->mChannels[c];
    std::map<std::string, aiVector3D> out;
    std::function<void(const aiNode*, const aiMatrix4x4&)> walk = [&](const aiNode* n,
                                                                      const aiMatrix4x4& up) {
        aiMatrix4x4 local = n->mTransformation;
        auto it = ch.find(n->mName.C_Str());
        if (it != ch.end())
        {
            aiVector3D sc, pos;
            aiQuaternion rot;
            local.Decompose(sc, rot, pos);
            const aiNodeAnim* c = it->second;
            if (c->mNumPositionKeys)
                pos = Lerp(c->mPositionKeys, c->mNumPositionKeys, tick);
            if (c->mNumRotationKeys)
                rot = Slerp(c->mRotationKeys, c->mNumRotationKeys, tick);
            if (c->mNumScalingKeys)
                sc = Lerp(c->mScalingKeys, c->mNumScalingKeys, tick);
            local = aiMatrix4x4(sc, rot, pos);
        }
        aiMatrix4x4 g = up * local;
        out[n->mName.C_Str()] = aiVector3D(g.a4, g.b4, g.c4);
        for (unsigned i = 0; i < n->mNumChildren; i++)
            walk(n->mChildren[i], g);
    };
    walk(s->mRootNode, aiMatrix4x4());
    return out;
}

// ---- each file of the assets folder ----

struct AssetCase
{
    const char* file;
    double scale;
    bool limbs;
    bool skeleton;
    int anims;
    int pages;
};

const AssetCase ASSET_CASES[] = {
    {"BoxTextured/BoxTextured.gltf", 200, false, false, 0, 1},
    {"BoxAnimated/BoxAnimated.gltf", 100, false, true, 1, 0},
    {"RiggedSimple/RiggedSimple.gltf", 100, false, true, 1, 0},
    {"RobotExpressive/RobotExpressive.glb", 130, false, true, 14, 0},
    {"CMU131/131_01.bvh", 25, true, true, 1, 0},
};

TEST_F(ModelImport, EachAssetImportsAndLoadsThroughTheEnginesChecks)
{
    for (const AssetCase& c : ASSET_CASES)
    {
        SCOPED_TRACE(c.file);
        Options o;
        o.scale = c.scale;
        o.limbs = c.limbs;
        modelimport::Source src(ASSETS + "/" + c.file);
        modelimport::Import im = modelimport::Import_Any(src, o, pal);
        EXPECT_EQ(im.skeleton, c.skeleton);
        EXPECT_EQ((int)im.anims.size(), c.anims);
        EXPECT_EQ((int)im.pages.size(), c.pages);
        std::vector<modelimport::Written> w = Write_And_Load(im, fs::path(c.file).stem().string());
        int parts = 0, templates = 0, anims = 0;
        for (const auto& x : w)
        {
            if (x.what == "part")
            {
                Part* p = Part_Get(x.r);
                EXPECT_GT(p->numPolys, 0) << x.file;
                EXPECT_LE(p->numPolys, modelimport::PART_MAX_POLYS) << x.file;
                parts++;
            }
            else if (x.what == "template")
            {
                Template* t = Template_Get(x.r);
                EXPECT_EQ(t->numGroups, (dword)im.joints.size());
                templates++;
            }
            else if (x.what.rfind("anim ", 0) == 0)
            {
                Anim* a = Anim_Get(x.r);
                EXPECT_EQ(a->numStreams, (word)im.joints.size()) << x.file;
                EXPECT_GT(a->numFrames, 0) << x.file;
                anims++;
            }
            else
                EXPECT_EQ(fs::file_size(dir + "/" + x.file), 65536u) << x.file;
        }
        EXPECT_EQ(parts, (int)im.parts.size());
        EXPECT_EQ(templates, c.skeleton ? 1 : 0);
        EXPECT_EQ(anims, c.anims);
    }
}

// ---- static models: corners where the file puts them, quads, looks ----

// A small OBJ of the test's own: a flat quad of two triangles with a texture beside it, and a
// tent of two faces at an angle (which must stay two), each material its own look.
void Write_Obj(const std::string& dir, bool withTexture)
{
    std::ofstream(dir + "/tent.obj") << "mtllib tent.mtl\n"
                                        "v 0 0 0\nv 2 0 0\nv 2 0 2\nv 0 0 2\n"
                                        "v 0 1 3\nv 2 1 3\nv 0 0 4\nv 2 0 4\n"
                                        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                        "usemtl floor\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n"
                                        "usemtl roof\nf 4 3 6 5\nf 5 6 8 7\n";
    std::ofstream mtl(dir + "/tent.mtl");
    mtl << "newmtl floor\nKd 1 1 1\n"
        << (withTexture ? "map_Kd checks.png\n" : "") << "newmtl roof\nKd 0.8 0.15 0.1\n";
    mtl.close();
    if (withTexture)
    {
        PngImage img;
        img.width = img.height = 8;
        for (int i = 0; i < 64; i++)
            img.pixels.push_back((ubyte)(((i & 1) ^ ((i >> 3) & 1)) ? 1 : 0));
        img.palette = {255, 255, 255, 20, 40, 200};
        img.palette.resize(768, 0);
        ASSERT_TRUE(Png_Write(dir + "/checks.png", img));
    }
}

TEST_F(ModelImport, StaticCornersComeBackWithinOneUnitOfTheScaledFile)
{
    struct Case
    {
        std::string file;
        double scale;
        bool zUp;
    };
    Write_Obj(root, true);
    const Case cases[] = {
        {ASSETS + "/BoxTextured/BoxTextured.gltf", 200, false},
        {root + "/tent.obj", 150, false},
        {root + "/tent.obj", 77.7, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file + (c.zUp ? " z up" : ""));
        Options o;
        o.scale = c.scale;
        o.zUp = c.zUp;
        modelimport::Source src(c.file);
        modelimport::Import im = modelimport::Import_Static(src, o, pal);
        std::vector<modelimport::Written> w =
            Write_And_Load(im, c.zUp ? "up" : fs::path(c.file).stem().string());

        // The file's corners placed by its own node transforms, scaled and turned to the
        // engine's axes.
        FileScene f(c.file);
        ASSERT_NE(f.s, nullptr);
        std::vector<aiVector3D> want;
        std::function<void(const aiNode*, const aiMatrix4x4&)> walk = [&](const aiNode* n,
                                                                          const aiMatrix4x4& up) {
            aiMatrix4x4 g = up * n->mTransformation;
            for (unsigned i = 0; i < n->mNumMeshes; i++)
            {
                const aiMesh* m = f.s->mMeshes[n->mMeshes[i]];
                for (unsigned v = 0; v < m->mNumVertices; v++)
                {
                    aiVector3D p = g * m->mVertices[v];
                    want.push_back(c.zUp ? aiVector3D(p.x, p.z, p.y) * (ai_real)c.scale
                                         : aiVector3D(p.x, p.y, -p.z) * (ai_real)c.scale);
                }
            }
            for (unsigned i = 0; i < n->mNumChildren; i++)
                walk(n->mChildren[i], g);
        };
        walk(f.s->mRootNode, aiMatrix4x4());
        std::vector<aiVector3D> got;
        for (const auto& x : w)
            if (x.what == "part")
            {
                Part* p = Part_Get(x.r);
                for (dword v = 0; v < p->numVerts; v++)
                    got.push_back(aiVector3D((ai_real)p->verts[v].pos.x, (ai_real)p->verts[v].pos.y,
                                             (ai_real)p->verts[v].pos.z));
            }
        auto nearest = [](const aiVector3D& a, const std::vector<aiVector3D>& set) {
            double best = 1e300;
            for (const aiVector3D& b : set)
                best = std::min(best, (double)(a - b).Length());
            return best;
        };
        for (const aiVector3D& p : want)
            EXPECT_LE(nearest(p, got), 1.0) << "file corner " << p.x << " " << p.y << " " << p.z;
        for (const aiVector3D& p : got)
            EXPECT_LE(nearest(p, want), 1.0) << "part corner " << p.x << " " << p.y << " " << p.z;
    }
}

TEST_F(ModelImport, CoplanarPairsBecomeQuadsAndEachMaterialItsLook)
{
    Write_Obj(root, true);
    Options o;
    o.scale = 100;
    modelimport::Source src(root + "/tent.obj");
    modelimport::Import im = modelimport::Import_Static(src, o, pal);
    ASSERT_EQ(im.parts.size(), 1u);
    ASSERT_EQ(im.pages.size(), 1u);
    // The floor's two triangles share a plane and a texture map: one quad. The roof's two
    // faces meet at an angle and stay two quads (OBJ quads, triangulated and merged back).
    const modelimport::PartMesh& m = im.parts[0];
    ASSERT_EQ(m.polys.size(), 3u);
    int textured = 0;
    for (const modelimport::PartPoly& p : m.polys)
    {
        EXPECT_EQ(p.corners.size(), 4u);
        if (p.page >= 0)
        {
            textured++;
            EXPECT_EQ(p.tiling, modelimport::Tile_Tiling(0));
            // Texels of one repeat run over the tile's 64 texels.
            for (const auto& c : p.corners)
            {
                EXPECT_TRUE(c.s == 0 || c.s == 63) << c.s;
                EXPECT_TRUE(c.t == 0 || c.t == 63) << c.t;
            }
        }
        else
            // The roof's red is matched to the brick ramp of the world's palette.
            EXPECT_EQ(p.colour / 16, 1) << (int)p.colour;
    }
    EXPECT_EQ(textured, 1);
    // The page holds the tile's four levels, each one the checks' two colours.
    const std::vector<ubyte>& page = im.pages[0];
    for (int k = 0; k <= 3; k++)
    {
        modelimport::TileAt at = modelimport::Tile_At(0);
        ubyte c = page[(size_t)(at.t >> k) * 256 + (size_t)(at.s >> k)];
        EXPECT_NE(c, 0) << "level " << k;
    }
}

// A JPEG beside the model, of one colour between the palette's: matched plain, every texel
// of the tile is one colour; dithered, the tile mixes neighbours round it.
TEST_F(ModelImport, JpegTexturesAreReadAndDitheringMixesNeighbouringColours)
{
    {
        FILE* fp = fopen((root + "/flat.jpg").c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, fp);
        c.image_width = c.image_height = 16;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 100, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<ubyte> row(16 * 3);
        for (int x = 0; x < 16; x++)
        {
            row[x * 3] = 150;
            row[x * 3 + 1] = 96;
            row[x * 3 + 2] = 60;
        }
        while (c.next_scanline < c.image_height)
        {
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        fclose(fp);
    }
    std::ofstream(root + "/flat.obj") << "mtllib flat.mtl\nv 0 0 0\nv 1 0 0\nv 1 0 1\n"
                                         "vt 0 0\nvt 1 0\nvt 1 1\nusemtl a\nf 1/1 2/2 3/3\n";
    std::ofstream(root + "/flat.mtl") << "newmtl a\nKd 1 1 1\nmap_Kd flat.jpg\n";
    std::set<ubyte> colours[2];
    for (int dither = 0; dither < 2; dither++)
    {
        Options o;
        o.dither = dither;
        modelimport::Source src(root + "/flat.obj");
        modelimport::Import im = modelimport::Import_Static(src, o, pal);
        ASSERT_EQ(im.pages.size(), 1u);
        modelimport::TileAt at = modelimport::Tile_At(0);
        for (int y = 0; y < modelimport::TILE; y++)
            for (int x = 0; x < modelimport::TILE; x++)
                colours[dither].insert(im.pages[0][(size_t)(at.t + y) * 256 + (size_t)(at.s + x)]);
    }
    ASSERT_EQ(colours[0].size(), 1u);
    const ubyte* rgb = pal.rgb + 3 * *colours[0].begin();
    EXPECT_NEAR(rgb[0], 150, 20);
    EXPECT_NEAR(rgb[1], 96, 20);
    EXPECT_NEAR(rgb[2], 60, 20);
    EXPECT_GT(colours[1].size(), 1u);
    EXPECT_LE(colours[1].size(), 6u);
}

TEST_F(ModelImport, PolygonsOverThePartsLimitsAreSplitWithAMessage)
{
    // A ridge of 1100 triangles, no two in one plane.
    std::ofstream obj(root + "/ridge.obj");
    for (int i = 0; i <= 1100; i++)
        obj << "v " << i << " " << (i % 2) << " " << (i % 3) * 0.5 << "\nv " << i << " 0 5\n";
    for (int i = 0; i < 1100; i++)
        obj << "f " << i + 1 << " " << i + 3 << " " << i + 2 << "\n";
    obj.close();
    Options o;
    o.scale = 50;
    modelimport::Source src(root + "/ridge.obj");
    modelimport::Import im = modelimport::Import_Static(src, o, pal);
    ASSERT_EQ(im.parts.size(), 3u);
    size_t total = 0;
    for (const auto& p : im.parts)
    {
        EXPECT_LE((int)p.polys.size(), modelimport::PART_MAX_POLYS);
        EXPECT_LE((int)p.verts.size(), modelimport::PART_MAX_VERTS);
        total += p.polys.size();
    }
    EXPECT_EQ(total, 1100u);
    ASSERT_EQ(im.messages.size(), 1u);
    EXPECT_NE(im.messages[0].find("split into 3 parts"), std::string::npos) << im.messages[0];
    // Both counts shown, since either limit may be the one passed.
    EXPECT_EQ(im.messages[0].rfind("model: 1100 polygons on ", 0), 0u) << im.messages[0];
    EXPECT_NE(im.messages[0].find(" vertices, more than a part holds"), std::string::npos)
        << im.messages[0];
}

TEST_F(ModelImport, TrianglesTooSmallForTheScaleAreCountedInAMessage)
{
    // One triangle ten units across, one a fifth of a unit: at scale 1 the small one's
    // corners fall together, as a model made in metres does at the default scale.
    std::ofstream(root + "/small.obj") << "v 0 0 0\nv 10 0 0\nv 10 0 10\n"
                                          "v 0 5 0\nv 0.2 5 0\nv 0.2 5 0.2\n"
                                          "f 1 3 2\nf 4 6 5\n";
    struct
    {
        double scale;
        size_t polys;
        const char* message; // nullptr: none
    } cases[] = {
        {1, 1, "1 of 2 triangles are smaller than a unit at this -scale and are left out"},
        {100, 2, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        Options o;
        o.scale = c.scale;
        modelimport::Source src(root + "/small.obj");
        modelimport::Import im = modelimport::Import_Static(src, o, pal);
        ASSERT_EQ(im.parts.size(), 1u);
        EXPECT_EQ(im.parts[0].polys.size(), c.polys);
        if (!c.message)
            EXPECT_TRUE(im.messages.empty()) << im.messages[0];
        else
        {
            ASSERT_EQ(im.messages.size(), 1u);
            EXPECT_EQ(im.messages[0].rfind(c.message, 0), 0u) << im.messages[0];
        }
    }
}

// ---- figures: the engine's pose against the file's ----

struct PoseCase
{
    const char* file;
    double scale;
    bool limbs;
    const char* anim; // the animation compared
    double tolerance; // engine units, for every joint
};

// The tolerance covers a joint's offset from its parent rounded to whole units through the
// engine's truncating fixed-point products (about one unit at worst); rounding is measured
// from where the engine puts the parent, so it does not add up along a limb.
const PoseCase POSE_CASES[] = {
    {"RiggedSimple/RiggedSimple.gltf", 100, false, nullptr, 1.5},
    {"RobotExpressive/RobotExpressive.glb", 130, false, "Walking", 1.5},
    {"CMU131/131_01.bvh", 25, true, nullptr, 1.5},
};

TEST_F(ModelImport, FigureJointsPosedByTheEngineStandWhereTheFilesTransformsPutThem)
{
    for (const PoseCase& c : POSE_CASES)
    {
        SCOPED_TRACE(c.file);
        Options o;
        o.scale = c.scale;
        o.limbs = c.limbs;
        std::string path = ASSETS + "/" + c.file;
        modelimport::Source src(path);
        modelimport::Import im = modelimport::Import_Any(src, o, pal);
        std::vector<std::string> order = animpack::Element_Names(im.skel);
        std::vector<modelimport::Written> w = Write_And_Load(im, fs::path(c.file).stem().string());
        Resource tmpl = Find(w, "template");
        size_t ai = 0;
        FileScene f(path);
        ASSERT_NE(f.s, nullptr);
        const aiAnimation* fa = nullptr;
        for (unsigned a = 0; a < f.s->mNumAnimations; a++)
            if (!c.anim || std::string(f.s->mAnimations[a]->mName.C_Str()) == c.anim)
            {
                fa = f.s->mAnimations[a];
                ai = a;
                break;
            }
        ASSERT_NE(fa, nullptr);
        const modelimport::Anim& an = im.anims[ai];
        Resource anim = Find(w, "anim " + an.name);
        ASSERT_NE(anim, 0);
        double dur = fa->mDuration / (fa->mTicksPerSecond > 0 ? fa->mTicksPerSecond : 25);
        dword n = an.desc.numFrames;
        for (dword frame : {(dword)0, n / 2, n - 1})
        {
            Skeleton* skel = Skeleton_Make(tmpl, nullptr);
            Anim_Assign(anim, skel, (word)frame, 1);
            Group_Update(skel[0]);
            Group_Transform(skel[0]);
            std::map<std::string, aiVector3D> file =
                Node_Places(f.s, fa, std::min(dur, frame / o.rate));
            // The engine's handle stood still; the file's root travelled.
            double hx = an.start.x + (double)an.desc.advance.x * frame,
                   hz = an.start.z + (double)an.desc.advance.z * frame;
            double worst = 0;
            std::string at;
            for (size_t i = 0; i < order.size(); i++)
            {
                std::string node;
                for (const modelimport::Joint& j : im.joints)
                    if (j.name == order[i])
                        node = j.node;
                if (node.empty())
                    continue; // a group that carries a split part, where its joint is
                auto it = file.find(node);
                ASSERT_NE(it, file.end()) << node;
                const aiVector3D& p = it->second;
                double want[3] = {p.x * c.scale, p.y * c.scale, -p.z * c.scale};
                const Vec& g = skel[i + 1]->toWorld.t;
                double d = std::sqrt(std::pow(g.x + hx - want[0], 2) + std::pow(g.y - want[1], 2) +
                                     std::pow(g.z + hz - want[2], 2));
                if (d > worst)
                {
                    worst = d;
                    at = order[i];
                }
            }
            EXPECT_LE(worst, c.tolerance) << "frame " << frame << ": joint " << at;
            Skeleton_Retire(skel);
        }
    }
}

// A capture whose joints carry the names of a figure's drives that figure's skeleton: its
// turns at the joints of the same name, the figure's own limb lengths.
TEST_F(ModelImport, MotionDrivesTheSkeletonWhoseJointsMatchByName)
{
    std::ofstream(root + "/bend.bvh")
        << "HIERARCHY\nROOT Bone\n{\n OFFSET 0 0 0\n"
           " CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
           " JOINT Bone.001\n {\n  OFFSET 0 4 0\n"
           "  CHANNELS 3 Zrotation Xrotation Yrotation\n"
           "  End Site\n  {\n   OFFSET 0 4 0\n  }\n }\n}\n"
           "MOTION\nFrames: 3\nFrame Time: 0.5\n"
           "0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 90 0 0\n0 0 0 0 0 0 0 -90 0\n";
    Options o;
    o.scale = 100;
    o.rate = 2;
    o.onto = ASSETS + "/RiggedSimple/RiggedSimple.gltf";
    modelimport::Source src(root + "/bend.bvh");
    modelimport::Import im = modelimport::Import_Motion(src, o, pal);
    EXPECT_FALSE(im.skeleton) << "the figure's own template is packed from the figure";
    ASSERT_EQ(im.anims.size(), 1u);
    const animpack::AnimDesc& a = im.anims[0].desc;
    ASSERT_EQ(a.numFrames, 3);
    // Mirroring z keeps where x and y go: a quarter turn taking +x to +y is the engine's rz
    // of 768 (its rz of 256 takes x to -y); the capture's quarter turn taking +y to -z takes
    // the engine's y to +z, its rx of 256.
    struct Want
    {
        dword frame, rx, ry, rz;
    };
    const Want wants[] = {{0, 0, 0, 0}, {1, 0, 0, 768}, {2, 256, 0, 0}};
    for (const Want& w : wants)
        for (const animpack::KeyDesc& k : a.keys)
            if (k.part == "Bone_001" && k.frame == w.frame)
            {
                EXPECT_EQ(k.rx, w.rx) << "frame " << w.frame;
                EXPECT_EQ(k.ry, w.ry) << "frame " << w.frame;
                EXPECT_EQ(k.rz, w.rz) << "frame " << w.frame;
            }
    // Packed against the figure's template, through the same packing animpack uses.
    EXPECT_NO_THROW(animpack::Pack(im.skel, a));
}

// ---- refusals ----

TEST_F(ModelImport, RefusalsNameTheFileAndTheReason)
{
    std::ofstream(root + "/junk.gltf") << "{ this is not json";
    std::ofstream(root + "/faceless.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\no a\n";
    std::ofstream(root + "/empty.gltf")
        << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"n"}]})";
    std::ofstream(root + "/lost.obj") << "mtllib lost.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n"
                                         "usemtl a\nf 1/1 2/1 3/1\n";
    std::ofstream(root + "/lost.mtl") << "newmtl a\nmap_Kd nowhere.png\n";
    struct Case
    {
        std::string file;
        std::string onto;
        bool limbs;
        const char* says;
    };
    const Case cases[] = {
        {root + "/missing.glb", "", false, "cannot read the file"},
        {root + "/junk.gltf", "", false, "Assimp refuses it"},
        {root + "/faceless.obj", "", false, "Assimp refuses it"},
        {root + "/empty.gltf", "", false, "no meshes"},
        {root + "/lost.obj", "", false, "cannot read the texture"},
        {ASSETS + "/CMU131/131_01.bvh", "", false, "give -limbs or -onto"},
        {ASSETS + "/CMU131/131_01.bvh", ASSETS + "/RiggedSimple/RiggedSimple.gltf", false,
         "matches nothing in the skeleton of"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        Options o;
        o.onto = c.onto;
        o.limbs = c.limbs;
        try
        {
            modelimport::Source src(c.file);
            modelimport::Import_Any(src, o, pal);
            ADD_FAILURE() << "imported";
        }
        catch (const modelimport::Error& e)
        {
            std::string why = e.what();
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
            EXPECT_NE(why.find(fs::path(c.file).filename().string()), std::string::npos) << why;
        }
    }
}

TEST_F(ModelImport, AWriteThatFailsLeavesNothingBehind)
{
    Options o;
    o.scale = 100;
    modelimport::Source src(ASSETS + "/RiggedSimple/RiggedSimple.gltf");
    modelimport::Import im = modelimport::Import_Any(src, o, pal);
    dir = root + "/taken";
    fs::create_directories(dir);
    Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
    snprintf(g_rootPath, sizeof g_rootPath, "%s", dir.c_str());
    // The template and the animation would take 3 and 4, the parts 5 and 6: 5 is in use.
    Resource_Set_Entry(5, "%root%/other.prt", 0, -1);
    g_numResources = 6;
    try
    {
        modelimport::Write(im, dir, "rs", "%root%/", 3);
        ADD_FAILURE() << "written";
    }
    catch (const modelimport::Error& e)
    {
        EXPECT_NE(std::string(e.what()).find("resource 5 is already in the table"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

// ---- pictures ----

struct PictureCase
{
    const char* file;
    double scale;
    bool limbs;
    const char* anim; // null: the part (or the template at rest)
    int frames;
    const char* ref;
};

const PictureCase PICTURES[] = {
    {"BoxTextured/BoxTextured.gltf", 200, false, nullptr, 20, "modelimport_box_textured.png"},
    {"BoxAnimated/BoxAnimated.gltf", 100, false, "anim0", 75, "modelimport_box_animated.png"},
    {"RiggedSimple/RiggedSimple.gltf", 100, false, "anim0", 25, "modelimport_rigged_simple.png"},
    {"RobotExpressive/RobotExpressive.glb", 130, false, "Walking", 10,
     "modelimport_robot_walking.png"},
    {"RobotExpressive/RobotExpressive.glb", 130, false, "Wave", 30, "modelimport_robot_wave.png"},
    {"CMU131/131_01.bvh", 25, true, "131_01", 120, "modelimport_mocap_walk.png"},
};

TEST_F(ModelImport, PicturesOfEachImportMatchTheirReferences)
{
    for (const PictureCase& c : PICTURES)
    {
        SCOPED_TRACE(c.ref);
        Options o;
        o.scale = c.scale;
        o.limbs = c.limbs;
        modelimport::Source src(ASSETS + "/" + c.file);
        modelimport::Import im = modelimport::Import_Any(src, o, pal);
        std::vector<modelimport::Written> w = Write_And_Load(im, fs::path(c.ref).stem().string());
        sceneview::ImportedOptions opt;
        opt.table = dir + "/imp.res";
        opt.colours = COLOURS;
        if (c.anim)
        {
            opt.skeleton = Find(w, "template");
            opt.anim = Find(w, std::string("anim ") + c.anim);
            ASSERT_NE(opt.anim, 0);
        }
        else
            opt.model = Find(w, "part");
        sceneview::Imported view;
        std::string why;
        ASSERT_TRUE(sceneview::Imported_Load(&view, opt, &why)) << why;
        for (int f = 0; f < c.frames; f++)
        {
            // A page flip would count the frame; the scene graph steps once a counted frame.
            g_videoFrameCount++;
            sceneview::Imported_Frame(&view);
        }
        PngImage frame = screen.Frame();
        sceneview::Imported_Unload(&view);
        ASSERT_NO_FATAL_FAILURE(Check_Reference(std::string(TEST_SOURCE_DIR) + "/tools/ref", c.ref,
                                                frame, "MODELIMPORT_WRITE_REFS"));
    }
}

} // namespace
