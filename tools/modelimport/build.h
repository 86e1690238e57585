// What the importer's modules share: the source's matrices in double precision, the turn
// from the file's right-handed axes into the engine's, and the builder that makes triangles
// into parts (vertices shared, coplanar pairs merged into quads, split at the limits).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <assimp/scene.h>

#include "import.h"

namespace modelimport {

// A 4 x 4 matrix for column vectors: p' = M p, translation in the last column.
struct M4
{
    double m[4][4];
};
M4 M4_Identity();
M4 M4_Mul(const M4& a, const M4& b);
M4 M4_Inverse(const M4& a); // general (affine) inverse
void M4_Point(const M4& a, const double p[3], double out[3]);
void M4_Dir(const M4& a, const double d[3], double out[3]);

// A rigid frame in engine coordinates: a column-vector rotation and a position.
struct Frame
{
    double r[3][3];
    double p[3];
};
Frame Frame_Identity();

// The file's axes into the engine's: x right, y up, z forward (a left-handed frame); `zUp`
// files have z up. Points are scaled; a rotation R becomes F R F (F the axis flip).
struct Axes
{
    bool zUp;
    double scale;
    void Point(const double in[3], double out[3]) const;
    void Dir(const double in[3], double out[3]) const;
    // The rigid frame of a source matrix (scale and shear taken out), in engine axes.
    Frame Rigid(const M4& m) const;
};

// The engine's angles (1024ths of a turn) nearest to a column-vector rotation, and the
// rotation those angles make (as the engine builds it, in double precision).
void Angles_From_Rotation(const double r[3][3], dword* rx, dword* ry, dword* rz);
void Rotation_From_Angles(dword rx, dword ry, dword rz, double r[3][3]);

// One corner of a source triangle in engine coordinates (before the pivot).
struct SrcCorner
{
    double p[3];
    double n[3];
    double uv[2];
};
struct SrcTri
{
    SrcCorner c[3]; // in the file's winding (front counter-clockwise)
    int look;       // index into the builder's looks
};

// How a polygon looks: a flat colour, or a tile of one of the import's texture pages.
struct Look
{
    ubyte colour;
    int page = -1;
    int slot = -1;
};

// Materials of the scene made into looks: textures resampled into tiles of new pages,
// untextured colours matched to the palette's nearest ramp.
struct Looks
{
    std::vector<Look> looks; // by material index
    std::vector<std::vector<ubyte>> pages;
};
Looks Make_Looks(const aiScene* scene, const std::string& path, const Palette& pal, bool dither);
// The palette colour whose shading follows `rgb` best over the shade levels.
ubyte Nearest_Ramp(const Palette& pal, const double rgb[3]);
ubyte Nearest_Colour(const Palette& pal, const double rgb[3]);

// Triangles into parts: the first named `name`, further ones (past the limits) "name#2"...
// `pivot` is subtracted from every position. Triangles whose corners fall together at whole
// units are left out and counted into `*lost` when given.
std::vector<PartMesh> Build_Parts(const std::vector<SrcTri>& tris, const std::vector<Look>& looks,
                                  const std::string& name, const double pivot[3],
                                  std::vector<std::string>* messages, size_t* lost = nullptr);

// The pivot `o` asks for, from the bounds of the triangles; a part too large for the
// engine's arithmetic is refused.
void Pivot_Point(const std::vector<SrcTri>& tris, const Options& o, double pivot[3]);
void Check_Range(const std::string& path, const std::vector<PartMesh>& parts);

// Assimp's matrix as ours.
M4 From_Ai(const aiMatrix4x4& a);

} // namespace modelimport
