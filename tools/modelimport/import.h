// The library of modelimport: models and motion from the formats artists use (Wavefront OBJ
// with its MTL, glTF 2.0 as .gltf or .glb, BVH motion capture), read through Assimp and made
// into the engine's own resources: parts with their texture pages, a skeleton template with
// one rigid part per joint, and packed animations (through animpack's packing). A world
// builder calls it directly; the tool writes what it makes into a resource table.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "animlib.h"
#include "platform/types.h"

struct aiScene;

namespace modelimport {

struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The palette textures and untextured materials are matched to, with the shade table that
// says how each colour darkens (the colour resource's first two blocks).
struct Palette
{
    ubyte rgb[768];
    std::vector<ubyte> shade; // 65536 bytes, [level][colour]
};
// Reads a colour resource ("colours.tab"); throws Error naming the file.
Palette Palette_Read(const std::string& path);

enum class Pivot
{
    ORIGIN, // the file's own origin
    CENTRE, // the middle of the bounding box
    BASE,   // the middle of the bounding box's floor
    POINT,  // `pivotAt`, in engine units after scaling
};

enum class Cyclic
{
    AUTO, // when the last frame's pose is the first one's
    YES,
    NO,
};

struct Options
{
    double scale = 1; // engine units per unit of the file
    bool zUp = false; // the file's up axis is +z (otherwise +y)
    Pivot pivot = Pivot::ORIGIN;
    double pivotAt[3] = {0, 0, 0};
    bool dither = false; // ordered dithering of textures before the palette match
    double rate = 30;    // animation frames per second
    Cyclic cyclic = Cyclic::AUTO;
    bool limbs = false; // BVH: a skeleton of box limbs made from the motion's own joints
    std::string onto;   // BVH: the model whose skeleton the motion drives (matched by name)
    // The root's advance a frame for animations that have no travel of their own (walk
    // cycles made on the spot), in the figure's own axes.
    bool hasAdvance = false;
    Vec advance{0, 0, 0};
    ubyte limbColour = 0; // colour of the box limbs (0: the palette's nearest grey)
};

// The polygons and vertices a part may hold: more are split into several parts. A part of
// this size leaves most of the default render queue to the rest of the scene.
constexpr int PART_MAX_POLYS = 512;
constexpr int PART_MAX_VERTS = 1024;

// A texture tile and its page: 64 x 64 texels with mip levels 1..3, twelve to a page, laid
// out as the sample world's pages are.
constexpr int TILE = 64;
constexpr int TILES_A_PAGE = 12;
struct TileAt
{
    int s, t;
};
TileAt Tile_At(int slot);
udword Tile_Tiling(int slot);

// A part ready to be made: engine units, the corners of every polygon clockwise as the
// engine sees its front, textures as indices into the import's pages.
struct PartCorner
{
    int v;
    int s, t;
};
struct PartPoly
{
    ubyte flags;
    ubyte colour;
    int page; // index into Import::pages, -1 untextured
    udword tiling;
    std::vector<PartCorner> corners;
};
struct PartVert
{
    Vec pos;
    double nx, ny, nz;
};
struct PartMesh
{
    std::string name;
    std::vector<PartVert> verts;
    std::vector<PartPoly> polys;
    Scalar radius = 0;
};

// One joint of an imported skeleton, in template order (parents first).
struct Joint
{
    std::string name; // as the template's header names its group
    std::string node; // the file's own name for it, empty for a group that carries a split part
    int parent = -1;  // index into Import::joints
    int part = -1;    // index into Import::parts, -1 for an empty group
};

struct Anim
{
    std::string name;
    double duration = 0; // seconds
    // Where the root stood on the level at the first frame: taken out of the frames, so the
    // figure starts over its skeleton's handle.
    Vec start{0, 0, 0};
    animpack::AnimDesc desc;
};

// What an import makes, before it is numbered and written.
struct Import
{
    std::vector<PartMesh> parts;
    std::vector<std::vector<ubyte>> pages; // 65536 texels each
    bool skeleton = false;
    std::vector<Joint> joints;
    animpack::SkeletonDesc skel; // part fields filled when written
    std::vector<Anim> anims;
    std::vector<std::string> messages; // what was done that the user should hear of
    size_t triangles = 0;              // the file's triangles given to the parts
    size_t lost = 0;                   // of them, those too small for whole units
};

// Adds to `im.messages` how many of its triangles were too small to keep, if any: a model
// made in metres comes out a few units tall and in pieces at the default -scale.
void Note_Lost(Import& im);

// A file read through Assimp. Throws Error "PATH: reason" when Assimp refuses it or it holds
// nothing to import.
class Source
{
  public:
    explicit Source(const std::string& path);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    const aiScene* Scene() const { return m_scene; }
    const std::string& Path() const { return m_path; }
    bool Is_Bvh() const;
    bool Has_Skin() const;

  private:
    std::string m_path;
    const aiScene* m_scene = nullptr;
    void* m_importer = nullptr;
};

// What the file holds, as lines of text: meshes with vertex and triangle counts, materials
// and textures, joints, animations and their durations.
std::string List(const Source& src);

// A static model: every mesh of the scene in one part (split when over the limits). Throws
// Error naming the file and the reason.
Import Import_Static(const Source& src, const Options& o, const Palette& pal);
// A skinned glTF figure: the template and every animation; a BVH: an animation onto the
// skeleton of `o.onto`, or onto box limbs with `o.limbs`.
Import Import_Skinned(const Source& src, const Options& o, const Palette& pal);
Import Import_Motion(const Source& src, const Options& o, const Palette& pal);
// Picks by what the file holds: BVH motion, a skin, or a static model.
Import Import_Any(const Source& src, const Options& o, const Palette& pal);

// The resources written for an import, numbered.
struct Written
{
    Resource r;
    std::string file; // relative to the output folder
    std::string what; // "part", "texture", "template", "anim NAME"
};
// Writes the import's resources into `dir` as `<stem>_*.prt`, `.tex`, `.skl`, `.ani`,
// numbered from `first` on (the template first, then the animations, the pages, the parts), named
// in the table as `prefix` + file. The in-memory resource table gets the entries (the links need
// them) and g_rootPath must make `prefix` reach `dir`. Everything is written through temporaries
// and renamed only at the end: on failure nothing is left and Error says why.
std::vector<Written> Write(const Import& im, const std::string& dir, const std::string& stem,
                           const std::string& prefix, Resource first);

} // namespace modelimport
