// Reading a file through Assimp, listing it, static models into parts, and writing what an
// import makes into numbered resources.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>

#include "build.h"
#include "render3d/part.h"
#include "services/resource.h"
#include "services/safe.h"

namespace fs = std::filesystem;

namespace modelimport {

// Reads a model file through Assimp, reports what it holds, turns it into an Import of parts and
// texture pages, and writes an Import out as numbered engine resources. A Source owns the Assimp
// importer and the scene, and the other functions borrow that scene, so the Source must outlive
// their use of it. Import_Any picks the kind of import; the static one walks the node tree,
// gathers triangles in engine axes, finds the pivot, builds the parts and checks their range.
// Write then reserves numbers, registers names in the global resource table and saves the files,
// removing those files again if a step throws.
Source::Source(const std::string& path) : m_path(path)
{
    // The importer owns the scene that ReadFile returns, so it has to live as long as m_scene is
    // used.
    auto* imp = new Assimp::Importer;
    m_importer = imp;
    // Lines and points are dropped, so a mesh of them leaves no triangles.
    imp->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // Sorting by primitive type splits mixed meshes, which lets the removal set above drop points
    // and lines whole. Smooth normals are made just for meshes that bring none, and the UV flip
    // puts v = 0 at the top row of the image.
    m_scene = imp->ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                      aiProcess_GenSmoothNormals | aiProcess_FlipUVs |
                                      aiProcess_SortByPType | aiProcess_ValidateDataStructure);
    if (!m_scene || !m_scene->mRootNode)
    {
        // The text is copied out before the importer goes, since it belongs to the importer. A
        // constructor that throws gets no destructor call, so the importer must be deleted here.
        std::string why = imp->GetErrorString();
        delete imp;
        m_importer = nullptr;
        m_scene = nullptr;
        std::error_code ec;
        // Tells a missing file or a folder from a file Assimp cannot parse. The error_code form
        // keeps the test itself from throwing.
        if (!fs::is_regular_file(path, ec))
            throw Error(path + ": cannot read the file");
        throw Error(path + ": Assimp refuses it: " + (why.empty() ? "unknown format" : why));
    }
    // Either one is enough: a file with motion and no meshes passes here, and it is Import_Static
    // that later insists on triangles.
    if (m_scene->mNumMeshes == 0 && m_scene->mNumAnimations == 0)
    {
        delete imp;
        m_importer = nullptr;
        m_scene = nullptr;
        throw Error(path + ": holds no meshes and no motion");
    }
}

// The cast is needed because the member is a void pointer, which keeps Assimp's class out of the
// header; the right destructor runs only through the real type. The scene goes with the importer.
Source::~Source() { delete (Assimp::Importer*)m_importer; }

// Judged by the extension alone, in any letter case, so "walk.BVH" counts. List, Has_Skin and
// Import_Any all branch on this answer.
bool Source::Is_Bvh() const
{
    std::string ext = fs::path(m_path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".bvh";
}

// Motion capture is never a skin here, whatever meshes Assimp returns with it. Otherwise one mesh
// with bones is enough to make the whole file a skinned figure.
bool Source::Has_Skin() const
{
    if (Is_Bvh())
        return false;
    for (unsigned i = 0; i < m_scene->mNumMeshes; i++)
        if (m_scene->mMeshes[i]->mNumBones > 0)
            return true;
    return false;
}

namespace {

// The attribute has the compiler check the arguments against the format; they count from 2 because
// this is a free function whose first parameter is `out`. One call adds at most 511 characters.
__attribute__((format(printf, 2, 3))) void Add(std::string& out, const char* fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    out += line;
}

} // namespace

// Builds the text section by section from the scene without importing anything. For motion capture
// the mesh, material and texture sections are left out and the joints come from the nodes.
std::string List(const Source& src)
{
    const aiScene* s = src.Scene();
    std::string out;
    Add(out, "%s\n", src.Path().c_str());
    if (!src.Is_Bvh())
    {
        Add(out, "meshes %u\n", s->mNumMeshes);
        for (unsigned i = 0; i < s->mNumMeshes; i++)
        {
            const aiMesh* m = s->mMeshes[i];
            Add(out, "  mesh %u \"%s\": %u vertices, %u triangles, material %u, %u joints\n", i,
                m->mName.C_Str(), m->mNumVertices, m->mNumFaces, m->mMaterialIndex, m->mNumBones);
        }
        Add(out, "materials %u\n", s->mNumMaterials);
        for (unsigned i = 0; i < s->mNumMaterials; i++)
        {
            const aiMaterial* m = s->mMaterials[i];
            aiString name, tex;
            m->Get(AI_MATKEY_NAME, name);
            // The light grey stays when the material has neither colour key. Make_Looks uses the
            // same default and the same order of keys, so the listing shows the colour an import
            // would start from.
            aiColor4D c(0.8f, 0.8f, 0.8f, 1);
            if (m->Get(AI_MATKEY_BASE_COLOR, c) != AI_SUCCESS)
                m->Get(AI_MATKEY_COLOR_DIFFUSE, c);
            Add(out, "  material %u \"%s\": colour %.3f %.3f %.3f", i, name.C_Str(), c.r, c.g, c.b);
            if (m->GetTexture(aiTextureType_BASE_COLOR, 0, &tex) == AI_SUCCESS ||
                m->GetTexture(aiTextureType_DIFFUSE, 0, &tex) == AI_SUCCESS)
                Add(out, ", texture \"%s\"", tex.C_Str());
            Add(out, "\n");
        }
        Add(out, "embedded textures %u\n", s->mNumTextures);
        for (unsigned i = 0; i < s->mNumTextures; i++)
        {
            const aiTexture* t = s->mTextures[i];
            // Assimp marks a still compressed texture by a height of 0, and its width is then the
            // size in bytes.
            if (t->mHeight == 0)
                Add(out, "  texture %u: %u bytes of %s\n", i, t->mWidth, t->achFormatHint);
            else
                Add(out, "  texture %u: %u x %u texels\n", i, t->mWidth, t->mHeight);
        }
    }
    // Joints: the skins' bones, or every node of a motion capture.
    std::vector<std::string> joints;
    if (src.Is_Bvh())
    {
        // End sites only mark where a limb stops, so they are not listed as joints, but the walk
        // still goes through their children. Parents come before their children in the list.
        std::function<void(const aiNode*)> walk = [&](const aiNode* n) {
            if (strncmp(n->mName.C_Str(), "EndSite", 7) != 0)
                joints.push_back(n->mName.C_Str());
            for (unsigned i = 0; i < n->mNumChildren; i++)
                walk(n->mChildren[i]);
        };
        walk(s->mRootNode);
    }
    else
        for (unsigned i = 0; i < s->mNumMeshes; i++)
            for (unsigned b = 0; b < s->mMeshes[i]->mNumBones; b++)
            {
                std::string n = s->mMeshes[i]->mBones[b]->mName.C_Str();
                // A bone that moves several meshes appears in each of them and is listed once, at
                // its first place.
                if (std::find(joints.begin(), joints.end(), n) == joints.end())
                    joints.push_back(n);
            }
    Add(out, "joints %zu\n", joints.size());
    for (const std::string& j : joints)
        Add(out, "  joint \"%s\"\n", j.c_str());
    Add(out, "animations %u\n", s->mNumAnimations);
    for (unsigned i = 0; i < s->mNumAnimations; i++)
    {
        const aiAnimation* a = s->mAnimations[i];
        // Assimp leaves the rate at 0 when the file gives none, and 25 stands in for it: a
        // duration of 50 ticks is then listed as 2.000 s.
        double tps = a->mTicksPerSecond > 0 ? a->mTicksPerSecond : 25;
        Add(out, "  animation %u \"%s\": %.3f s, %u channels\n", i, a->mName.C_Str(),
            a->mDuration / tps, a->mNumChannels);
    }
    return out;
}

namespace {

// A mesh's triangles placed by `m` (vertices as points, normals by the inverse transpose).
void Mesh_Triangles(const aiMesh* mesh, const M4& m, const Axes& axes, int look,
                    std::vector<SrcTri>* out)
{
    // Inverted once for the whole mesh, since every normal below uses the same matrix.
    M4 inv = M4_Inverse(m);
    for (unsigned f = 0; f < mesh->mNumFaces; f++)
    {
        const aiFace& face = mesh->mFaces[f];
        // The corner loop reads three indices, so a face of another size must not reach it.
        if (face.mNumIndices != 3)
            continue;
        SrcTri t;
        t.look = look;
        for (int k = 0; k < 3; k++)
        {
            unsigned v = face.mIndices[k];
            const aiVector3D& p = mesh->mVertices[v];
            double in[3] = {p.x, p.y, p.z}, w[3];
            M4_Point(m, in, w);
            axes.Point(w, t.c[k].p);
            // Up in engine axes, used when the mesh has no normals; it is not passed through
            // axes.Dir because it is already in the engine's frame.
            double n[3] = {0, 1, 0};
            if (mesh->mNormals)
            {
                const aiVector3D& q = mesh->mNormals[v];
                // The inverse transpose keeps normals square to the surface under scaling.
                double nn[3] = {inv.m[0][0] * q.x + inv.m[1][0] * q.y + inv.m[2][0] * q.z,
                                inv.m[0][1] * q.x + inv.m[1][1] * q.y + inv.m[2][1] * q.z,
                                inv.m[0][2] * q.x + inv.m[1][2] * q.y + inv.m[2][2] * q.z};
                axes.Dir(nn, n);
            }
            double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Scaling changes a normal's length, so it is brought back to 1 here. One too short to
            // divide by becomes straight up, (0, 1, 0).
            for (int i = 0; i < 3; i++)
                t.c[k].n[i] = l > 1e-12 ? n[i] / l : (i == 1);
            t.c[k].uv[0] = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0][v].x : 0;
            t.c[k].uv[1] = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0][v].y : 0;
        }
        out->push_back(t);
    }
}

// With no triangles `lo` stays at 1e300 and `hi` at -1e300, so a caller has to test for an empty
// list before using them.
void Bounds(const std::vector<SrcTri>& tris, double lo[3], double hi[3])
{
    for (int i = 0; i < 3; i++)
    {
        lo[i] = 1e300;
        hi[i] = -1e300;
    }
    for (const SrcTri& t : tris)
        for (const SrcCorner& c : t.c)
            for (int i = 0; i < 3; i++)
            {
                lo[i] = std::min(lo[i], c.p[i]);
                hi[i] = std::max(hi[i], c.p[i]);
            }
}

} // namespace

// Works on corners already scaled and turned, so the pivot is in engine units and axes. For a box
// whose y runs from 2 to 10, CENTRE gives y = 6 and BASE gives y = 2, both with the middle in x
// and z. An empty list gives 0 in place of the bounds.
void Pivot_Point(const std::vector<SrcTri>& tris, const Options& o, double pivot[3])
{
    double lo[3], hi[3];
    Bounds(tris, lo, hi);
    for (int i = 0; i < 3; i++)
    {
        double mid = tris.empty() ? 0 : (lo[i] + hi[i]) / 2;
        switch (o.pivot)
        {
        case Pivot::ORIGIN:
            pivot[i] = 0;
            break;
        case Pivot::CENTRE:
            pivot[i] = mid;
            break;
        case Pivot::BASE:
            pivot[i] = i == 1 ? (tris.empty() ? 0 : lo[1]) : mid;
            break;
        case Pivot::POINT:
            pivot[i] = o.pivotAt[i];
            break;
        }
    }
}

// Runs on finished parts, after the pivot is subtracted, so a model far from its file's origin can
// still pass with a pivot nearer to it. The first value out of range ends the import.
void Check_Range(const std::string& path, const std::vector<PartMesh>& parts)
{
    // Corner texels are 16-bit and positions are squared in 32 bits by the lighting.
    for (const PartMesh& m : parts)
    {
        for (const PartVert& v : m.verts)
            for (Scalar c : {v.pos.x, v.pos.y, v.pos.z})
                if (c < -1000000 || c > 1000000)
                    throw Error(path + ": a vertex lies " + std::to_string(c) +
                                " units from the pivot, more than 1000000: use a smaller -scale");
        for (const PartPoly& p : m.polys)
            for (const PartCorner& c : p.corners)
                if (c.s < -32768 || c.s > 32767 || c.t < -32768 || c.t > 32767)
                    throw Error(path +
                                ": texture coordinates repeat too often for a corner's texel");
    }
}

// Flattens the node tree into one list of triangles and hands it to Build_Parts as a single model.
// Looks are made first because each triangle carries an index into them.
Import Import_Static(const Source& src, const Options& o, const Palette& pal)
{
    const aiScene* s = src.Scene();
    Axes axes{o.zUp, o.scale};
    Looks looks = Make_Looks(s, src.Path(), pal, o.dither);
    std::vector<SrcTri> tris;
    std::function<void(const aiNode*, const M4&)> walk = [&](const aiNode* n, const M4& parent) {
        // With column vectors the parent's matrix stands on the left, so a point goes through the
        // node's own transform first. A mesh that several nodes refer to is added once for each,
        // in each place.
        M4 g = M4_Mul(parent, From_Ai(n->mTransformation));
        for (unsigned i = 0; i < n->mNumMeshes; i++)
        {
            const aiMesh* mesh = s->mMeshes[n->mMeshes[i]];
            // Looks are numbered by material. An index past the end falls back to look 0, which
            // exists because Make_Looks returns at least one.
            int look = mesh->mMaterialIndex < looks.looks.size() ? (int)mesh->mMaterialIndex : 0;
            Mesh_Triangles(mesh, g, axes, look, &tris);
        }
        for (unsigned i = 0; i < n->mNumChildren; i++)
            walk(n->mChildren[i], g);
    };
    walk(s->mRootNode, M4_Identity());
    if (tris.empty())
        throw Error(src.Path() + ": holds no meshes");
    double pivot[3];
    Pivot_Point(tris, o, pivot);
    Import im;
    im.parts = Build_Parts(tris, looks.looks, "model", pivot, &im.messages, &im.lost);
    // Triangles were found but none survived the rounding to whole units, which is a matter of
    // scale and so gets its own message.
    if (im.parts.empty())
        throw Error(src.Path() + ": every triangle is too small at this -scale");
    Check_Range(src.Path(), im.parts);
    im.pages = looks.pages;
    // Must be set before Note_Lost, which quotes it beside the number lost.
    im.triangles = tris.size();
    Note_Lost(im);
    return im;
}

// Reads both counts from the import, so they have to be final when it is called. With nothing lost
// it adds no message.
void Note_Lost(Import& im)
{
    if (im.lost == 0)
        return;
    im.messages.push_back(std::to_string(im.lost) + " of " + std::to_string(im.triangles) +
                          " triangles are smaller than a unit at this -scale and are left out; "
                          "a larger -scale keeps them");
}

// The order matters: a BVH has animations too and would otherwise be taken by the second test. A
// file with animations but no bones also goes to Import_Skinned.
Import Import_Any(const Source& src, const Options& o, const Palette& pal)
{
    if (src.Is_Bvh())
        return Import_Motion(src, o, pal);
    if (src.Has_Skin() || src.Scene()->mNumAnimations > 0)
        return Import_Skinned(src, o, pal);
    return Import_Static(src, o, pal);
}

namespace {

// Makes an engine part in memory from a PartMesh; the caller frees it with Safe_Free. `pages`
// turns the import's page index into the resource number that page was given, so the pages must be
// numbered first.
Part* To_Part(const PartMesh& m, const std::vector<Resource>& pages)
{
    // Part_Make takes the total number of corners over all polygons up front, so they are summed
    // before anything is made.
    dword corners = 0;
    for (const PartPoly& p : m.polys)
        corners += (dword)p.corners.size();
    Part* part = Part_Make((dword)m.polys.size(), corners, (dword)m.verts.size());
    for (size_t i = 0; i < m.verts.size(); i++)
    {
        const PartVert& v = m.verts[i];
        // Normals are stored in fixed point with 16384 for 1, so a component of 0.5 becomes 8192.
        Vert_Set(part, (dword)i, v.pos.x, v.pos.y, v.pos.z, (dword)std::lround(v.nx * 16384),
                 (dword)std::lround(v.ny * 16384), (dword)std::lround(v.nz * 16384));
    }
    for (size_t i = 0; i < m.polys.size(); i++)
    {
        const PartPoly& p = m.polys[i];
        Resource tex = p.page >= 0 ? pages[(size_t)p.page] : 0;
        Poly* poly = Poly_Init(part, (dword)i, p.flags, tex, p.tiling, (dword)p.corners.size());
        for (size_t k = 0; k < p.corners.size(); k++)
            Poly_Add_Vert(part, poly, (dword)k, p.corners[k].v, p.corners[k].s, p.corners[k].t);
        // Both take only the polygon, so its corners have to be in place before these calls.
        Poly_Compute_Normal(poly);
        Poly_Compute_Centroid(poly);
        poly->colour = p.colour;
        // The same level that Nearest_Ramp in looks.cpp takes as full light.
        poly->shade = 128;
    }
    part->radius = m.radius;
    return part;
}

// Each byte other than a letter, digit, '-' or '_' becomes '_', so "arm.01" gives "arm_01".
// Different names can end up the same, which Write has to sort out. The cast matters because
// isalnum is undefined for negative values.
std::string File_Safe(const std::string& name)
{
    std::string out;
    for (char c : name)
        out += (isalnum((unsigned char)c) || c == '-' || c == '_') ? c : '_';
    return out.empty() ? "_" : out;
}

} // namespace

std::vector<Written> Write(const Import& im, const std::string& dir, const std::string& stem,
                           const std::string& prefix, Resource first)
{
    std::vector<Written> out;
    Resource next = first;
    // Registers one file under its number and notes it for the result. The table gets the name
    // with its prefix, the result the bare file name. g_numResources only grows here, so lower
    // numbers given out later do not shrink it.
    auto name = [&](Resource r, const std::string& file, const std::string& what) {
        if (r >= g_maxResources)
            throw Error("resource " + std::to_string(r) + " is past the end of the table");
        if (!Resource_Set_Entry(r, (prefix + file).c_str(), 0, -1))
            throw Error("resource " + std::to_string(r) + " is already in the table");
        g_numResources = std::max(g_numResources, r + 1);
        out.push_back({r, file, what});
    };
    // Every number is checked before the table or the folder is touched.
    Resource count =
        (Resource)(im.pages.size() + im.parts.size() + im.anims.size()) + (im.skeleton ? 1 : 0);
    for (Resource r = first; r < first + count; r++)
    {
        if (r <= 0 || r >= g_maxResources)
            throw Error("resource " + std::to_string(r) + " is past the end of the table");
        // A number below g_numResources is still free when its slot has no filename, so gaps in
        // the table can be filled.
        if (r < g_numResources && g_resData[r].filename)
            throw Error("resource " + std::to_string(r) + " is already in the table");
    }
    std::vector<std::string> done; // files written, removed again on failure
    try
    {
        // The template and the animations come first, so their numbers do not depend on how
        // many parts the figure has.
        Resource skelAt = 0, animAt = 0;
        if (im.skeleton)
            skelAt = next++;
        // Numbers are reserved here and used later, as the template needs the part files' names.
        // With first = 100, a skeleton, two animations, one page and three parts, the template is
        // 100, the animations 101 and 102, the page 103 and the parts 104 to 106.
        animAt = next;
        next += (Resource)im.anims.size();
        std::vector<Resource> pages;
        for (size_t i = 0; i < im.pages.size(); i++)
        {
            std::string file = stem + "_" + std::to_string(i) + ".tex";
            pages.push_back(next);
            name(next++, file, "texture");
            std::string path = dir + "/" + file;
            // Listed before the file is opened, so that one written halfway is removed too.
            done.push_back(path);
            FILE* fp = fopen(path.c_str(), "wb");
            bool ok = fp && fwrite(im.pages[i].data(), 1, 65536, fp) == 65536;
            // fclose comes before `ok` in the test so that the file is closed even after a short
            // write. Its result counts because buffered bytes may fail only then.
            ok = fp && fclose(fp) == 0 && ok;
            if (!ok)
                throw Error("cannot write " + path + ": " + strerror(errno));
        }
        std::vector<std::string> partFiles;
        for (const PartMesh& m : im.parts)
        {
            std::string file = stem + "_" + File_Safe(m.name) + ".prt";
            // Two meshes may share a name once made safe for a file.
            for (int k = 2; std::find(partFiles.begin(), partFiles.end(), file) != partFiles.end();
                 k++)
                file = stem + "_" + File_Safe(m.name) + "_" + std::to_string(k) + ".prt";
            partFiles.push_back(file);
            name(next++, file, "part");
            std::string path = dir + "/" + file;
            done.push_back(path);
            Part* part = To_Part(m, pages);
            bool ok = Part_Save(part, path.c_str());
            Safe_Free(part);
            if (!ok)
                throw Error("cannot write " + path);
        }
        if (im.skeleton)
        {
            // A copy, since the import is const and its part names are known only now. Entry i of
            // the skeleton's parts belongs to joint i, and a joint without a part gets an empty
            // name.
            animpack::SkeletonDesc skel = im.skel;
            for (size_t i = 0; i < im.joints.size(); i++)
                skel.parts[i].part =
                    im.joints[i].part >= 0 ? prefix + partFiles[(size_t)im.joints[i].part] : "";
            std::string file = stem + ".skl";
            name(skelAt, file, "template");
            std::string path = dir + "/" + file, why;
            done.push_back(path);
            if (!animpack::Save_Skeleton(skel, path, &why))
                throw Error(why);
        }
        for (const Anim& a : im.anims)
        {
            std::string file = stem + "_" + File_Safe(a.name) + ".ani";
            name(animAt++, file, "anim " + a.name);
            std::string path = dir + "/" + file, why;
            done.push_back(path);
            if (!animpack::Save_Anim(im.skel, a.desc, path, &why))
                throw Error(why);
        }
        // Files are made in the order pages, parts, template, animations, so the list is put back
        // into the order of the numbers.
        std::sort(out.begin(), out.end(),
                  [](const Written& a, const Written& b) { return a.r < b.r; });
    }
    catch (const animpack::Error& e)
    {
        for (const std::string& p : done)
            remove(p.c_str());
        throw Error(e.what());
    }
    catch (const Error&)
    {
        for (const std::string& p : done)
            remove(p.c_str());
        throw;
    }
    return out;
}

} // namespace modelimport
