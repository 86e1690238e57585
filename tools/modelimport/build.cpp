// Matrices, axes and angles; triangles made into parts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "build.h"
#include "render2d/renderq.h"

namespace modelimport {

M4 M4_Identity()
{
    M4 r{};
    for (int i = 0; i < 4; i++)
        r.m[i][i] = 1;
    return r;
}

M4 M4_Mul(const M4& a, const M4& b)
{
    M4 r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

M4 M4_Inverse(const M4& a)
{
    // Affine: invert the 3 x 3 block by its adjugate, then the translation.
    const double(*m)[4] = a.m;
    double c[3][3] = {{m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2],
                       m[0][1] * m[1][2] - m[0][2] * m[1][1]},
                      {m[1][2] * m[2][0] - m[1][0] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
                       m[0][2] * m[1][0] - m[0][0] * m[1][2]},
                      {m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1],
                       m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
    M4 r = M4_Identity();
    if (std::fabs(det) < 1e-300)
        return r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[i][j] = c[i][j] / det;
    for (int i = 0; i < 3; i++)
        r.m[i][3] = -(r.m[i][0] * m[0][3] + r.m[i][1] * m[1][3] + r.m[i][2] * m[2][3]);
    return r;
}

void M4_Point(const M4& a, const double p[3], double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a.m[i][0] * p[0] + a.m[i][1] * p[1] + a.m[i][2] * p[2] + a.m[i][3];
}

void M4_Dir(const M4& a, const double d[3], double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a.m[i][0] * d[0] + a.m[i][1] * d[1] + a.m[i][2] * d[2];
}

M4 From_Ai(const aiMatrix4x4& a)
{
    const double v[4][4] = {{a.a1, a.a2, a.a3, a.a4},
                            {a.b1, a.b2, a.b3, a.b4},
                            {a.c1, a.c2, a.c3, a.c4},
                            {a.d1, a.d2, a.d3, a.d4}};
    M4 r;
    memcpy(r.m, v, sizeof v);
    return r;
}

Frame Frame_Identity()
{
    Frame f{};
    for (int i = 0; i < 3; i++)
        f.r[i][i] = 1;
    return f;
}

void Axes::Point(const double in[3], double out[3]) const
{
    Dir(in, out);
    for (int i = 0; i < 3; i++)
        out[i] *= scale;
}

void Axes::Dir(const double in[3], double out[3]) const
{
    double x = in[0], y = in[1], z = in[2];
    out[0] = x;
    out[1] = zUp ? z : y;
    out[2] = zUp ? y : -z;
}

Frame Axes::Rigid(const M4& m) const
{
    // Gram-Schmidt on the columns: the rotation nearest a scaled one, x kept exact.
    double c[3][3];
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            c[j][i] = m.m[i][j];
    auto norm = [](double* v) {
        double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 1e-300)
            for (int i = 0; i < 3; i++)
                v[i] /= l;
    };
    auto dot = [](const double* a, const double* b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    norm(c[0]);
    double d = dot(c[1], c[0]);
    for (int i = 0; i < 3; i++)
        c[1][i] -= d * c[0][i];
    norm(c[1]);
    // The third axis from the first two keeps the frame right-handed even under a mirror.
    c[2][0] = c[0][1] * c[1][2] - c[0][2] * c[1][1];
    c[2][1] = c[0][2] * c[1][0] - c[0][0] * c[1][2];
    c[2][2] = c[0][0] * c[1][1] - c[0][1] * c[1][0];
    Frame f;
    // F R F, with F the axis flip: column j of the result is F (column j' of R), j' = F(j).
    const int perm[3] = {0, zUp ? 2 : 1, zUp ? 1 : 2};
    const double sign[3] = {1, 1, zUp ? 1.0 : -1.0};
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            f.r[i][j] = sign[i] * sign[j] * c[perm[j]][perm[i]];
    double t[3] = {m.m[0][3], m.m[1][3], m.m[2][3]};
    Point(t, f.p);
    return f;
}

void Rotation_From_Angles(dword rx, dword ry, dword rz, double r[3][3])
{
    const double k = 2 * M_PI / 1024;
    double sx = std::sin(rx * k), cx = std::cos(rx * k), sy = std::sin(ry * k),
           cy = std::cos(ry * k), sz = std::sin(rz * k), cz = std::cos(rz * k);
    // The engine's row-vector matrix; the column-vector rotation is its transpose.
    double m[9] = {cz * cy - sz * sx * sy,
                   -sz * cx,
                   -cz * sy - sz * sx * cy,
                   sz * cy + cz * sx * sy,
                   cz * cx,
                   cz * sx * cy - sz * sy,
                   cx * sy,
                   -sx,
                   cx * cy};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] = m[j * 3 + i];
}

void Angles_From_Rotation(const double r[3][3], dword* rx, dword* ry, dword* rz)
{
    auto m = [&](int n) { return r[n % 3][n / 3]; }; // row-vector element n
    double sx = std::clamp(-m(7), -1.0, 1.0);
    double ax = std::asin(sx), ay, az;
    if (std::sqrt(1 - sx * sx) > 1e-6)
    {
        ay = std::atan2(m(6), m(8));
        az = std::atan2(-m(1), m(4));
    }
    else
    {
        ay = 0;
        az = std::atan2(m(3), m(0));
    }
    auto units = [](double a) { return (dword)(std::lround(a * 1024 / (2 * M_PI)) & 1023); };
    *rx = units(ax);
    *ry = units(ay);
    *rz = units(az);
}

namespace {

struct Key
{
    long p[3];
    long n[3];
    bool operator<(const Key& o) const
    {
        return std::tie(p[0], p[1], p[2], n[0], n[1], n[2]) <
               std::tie(o.p[0], o.p[1], o.p[2], o.n[0], o.n[1], o.n[2]);
    }
};

struct Poly
{
    int look;
    std::vector<int> v; // indices into the part's vertices
    std::vector<std::array<double, 2>> uv;
    std::vector<std::array<double, 3>> p; // positions, for the merge tests
};

void Sub(const std::array<double, 3>& a, const std::array<double, 3>& b, double* out)
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] - b[i];
}

void Cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The unit normal of a triangle in its winding, or false for a sliver.
bool Normal(const std::array<double, 3>& a, const std::array<double, 3>& b,
            const std::array<double, 3>& c, double* n)
{
    double u[3], w[3];
    Sub(b, a, u);
    Sub(c, a, w);
    Cross(u, w, n);
    double l = std::sqrt(Dot(n, n));
    if (l < 1e-9)
        return false;
    for (int i = 0; i < 3; i++)
        n[i] /= l;
    return true;
}

// A quad made of two triangles is drawn as one polygon when it is flat, convex and its
// texture follows one affine map (the rasterizer interpolates the corners' texels).
bool Mergeable(const Poly& q, const Look& look)
{
    double n0[3];
    if (!Normal(q.p[0], q.p[1], q.p[2], n0))
        return false;
    for (int i = 0; i < 4; i++)
    {
        double n[3];
        if (!Normal(q.p[i], q.p[(i + 1) % 4], q.p[(i + 2) % 4], n) || Dot(n, n0) < 0.9995)
            return false;
    }
    if (look.page < 0)
        return true;
    // The fourth corner's texel as the first three's map predicts it.
    double e1[3], e2[3], d[3];
    Sub(q.p[1], q.p[0], e1);
    Sub(q.p[3], q.p[0], e2);
    Sub(q.p[2], q.p[0], d);
    double a11 = Dot(e1, e1), a12 = Dot(e1, e2), a22 = Dot(e2, e2);
    double det = a11 * a22 - a12 * a12;
    if (std::fabs(det) < 1e-12)
        return false;
    double b1 = Dot(d, e1), b2 = Dot(d, e2);
    double x = (b1 * a22 - b2 * a12) / det, y = (a11 * b2 - a12 * b1) / det;
    for (int k = 0; k < 2; k++)
    {
        double want = q.uv[0][k] + x * (q.uv[1][k] - q.uv[0][k]) + y * (q.uv[3][k] - q.uv[0][k]);
        if (std::fabs(want - q.uv[2][k]) * TILE > 0.5)
            return false;
    }
    return true;
}

// Texels of a polygon's corners: 64 a repeat, moved by whole repeats so they start near 0.
std::vector<std::pair<int, int>> Texels(const Poly& p)
{
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const auto& uv : p.uv)
        for (int k = 0; k < 2; k++)
        {
            lo[k] = std::min(lo[k], uv[k]);
            hi[k] = std::max(hi[k], uv[k]);
        }
    std::vector<std::pair<int, int>> out;
    double base[2], per[2];
    for (int k = 0; k < 2; k++)
    {
        // Within one repeat the far edge is the tile's last texel, not the next repeat's first.
        bool inside = lo[k] >= -1e-6 && hi[k] <= 1 + 1e-6;
        per[k] = inside ? TILE - 1 : TILE;
        base[k] = inside ? 0 : std::floor(lo[k]);
    }
    for (const auto& uv : p.uv)
        out.push_back({(int)std::lround((uv[0] - base[0]) * per[0]),
                       (int)std::lround((uv[1] - base[1]) * per[1])});
    return out;
}

} // namespace

std::vector<PartMesh> Build_Parts(const std::vector<SrcTri>& tris, const std::vector<Look>& looks,
                                  const std::string& name, const double pivot[3],
                                  std::vector<std::string>* messages, size_t* lost)
{
    // Corners shared by position and normal; texels stay with the corner.
    std::map<Key, int> index;
    std::vector<PartVert> verts;
    std::vector<Poly> polys;
    auto vert = [&](const SrcCorner& c) {
        // Out of range (or no number at all) is kept just out of range, for the range check
        // to refuse: no conversion may overflow on the way there.
        double p[3];
        for (int i = 0; i < 3; i++)
        {
            double v = c.p[i] - pivot[i];
            p[i] = std::isfinite(v) ? std::clamp(v, -2e6, 2e6) : 2e6;
        }
        Key k{{std::lround(p[0]), std::lround(p[1]), std::lround(p[2])},
              {std::lround(c.n[0] * 1000), std::lround(c.n[1] * 1000), std::lround(c.n[2] * 1000)}};
        auto [it, fresh] = index.insert({k, (int)verts.size()});
        if (fresh)
            verts.push_back(
                {{(Scalar)k.p[0], (Scalar)k.p[1], (Scalar)k.p[2]}, c.n[0], c.n[1], c.n[2]});
        return it->second;
    };
    for (const SrcTri& t : tris)
    {
        Poly p{t.look, {}, {}, {}};
        for (int i = 0; i < 3; i++)
        {
            p.v.push_back(vert(t.c[i]));
            p.uv.push_back({t.c[i].uv[0], t.c[i].uv[1]});
            p.p.push_back({t.c[i].p[0], t.c[i].p[1], t.c[i].p[2]});
        }
        // Corners that fall together at whole units are no polygon to the engine.
        auto at = [&](int k) {
            const Vec& v = verts[(size_t)p.v[(size_t)k]].pos;
            return std::make_tuple(v.x, v.y, v.z);
        };
        if (at(0) == at(1) || at(1) == at(2) || at(0) == at(2))
        {
            if (lost)
                ++*lost;
            continue;
        }
        polys.push_back(p);
    }

    // Neighbours by the positions of a shared edge: a triangle A (x, y, z) and a triangle B
    // holding y then x make the quad (x, w, y, z).
    auto posKey = [&](int v) {
        return std::make_tuple(verts[v].pos.x, verts[v].pos.y, verts[v].pos.z);
    };
    std::map<std::pair<std::tuple<int, int, int>, std::tuple<int, int, int>>, std::vector<int>>
        edges;
    for (size_t i = 0; i < polys.size(); i++)
        for (int e = 0; e < 3; e++)
            edges[{posKey(polys[i].v[e]), posKey(polys[i].v[(e + 1) % 3])}].push_back((int)i);
    std::vector<bool> used(polys.size(), false);
    std::vector<Poly> merged;
    for (size_t i = 0; i < polys.size(); i++)
    {
        if (used[i])
            continue;
        const Poly& a = polys[i];
        bool done = false;
        for (int e = 0; e < 3 && !done; e++)
        {
            auto it = edges.find({posKey(a.v[(e + 1) % 3]), posKey(a.v[e])});
            if (it == edges.end())
                continue;
            for (int j : it->second)
            {
                if (used[j] || j == (int)i || polys[j].look != a.look)
                    continue;
                const Poly& b = polys[j];
                int be = 0;
                while (be < 3 && posKey(b.v[be]) != posKey(a.v[(e + 1) % 3]))
                    be++;
                // B runs y, x, w from be.
                int w = (be + 2) % 3;
                int x = e, y = (e + 1) % 3, z = (e + 2) % 3;
                Poly q{a.look,
                       {a.v[x], b.v[w], a.v[y], a.v[z]},
                       {a.uv[x], b.uv[w], a.uv[y], a.uv[z]},
                       {a.p[x], b.p[w], a.p[y], a.p[z]}};
                // The shared edge must carry the same texels on both sides.
                const int bx = (be + 1) % 3;
                if (looks[(size_t)a.look].page >= 0 &&
                    (std::fabs(b.uv[be][0] - a.uv[y][0]) + std::fabs(b.uv[be][1] - a.uv[y][1]) +
                         std::fabs(b.uv[bx][0] - a.uv[x][0]) + std::fabs(b.uv[bx][1] - a.uv[x][1]) >
                     1e-4))
                    continue;
                if (!Mergeable(q, looks[(size_t)a.look]))
                    continue;
                merged.push_back(q);
                used[i] = used[(size_t)j] = true;
                done = true;
                break;
            }
        }
        if (!done)
        {
            merged.push_back(a);
            used[i] = true;
        }
    }

    // Split at the limits, each part with its own vertices.
    std::vector<PartMesh> parts;
    std::vector<int> remap(verts.size(), -1);
    for (size_t i = 0; i < merged.size(); i++)
    {
        const Poly& p = merged[i];
        if (parts.empty() || (int)parts.back().polys.size() >= PART_MAX_POLYS ||
            (int)(parts.back().verts.size() + p.v.size()) > PART_MAX_VERTS)
        {
            parts.push_back({});
            parts.back().name =
                parts.size() == 1 ? name : name + "#" + std::to_string(parts.size());
            std::fill(remap.begin(), remap.end(), -1);
        }
        PartMesh& m = parts.back();
        const Look& look = looks[(size_t)p.look];
        PartPoly out;
        out.colour = look.colour;
        out.page = look.page;
        out.tiling = look.page >= 0 ? Tile_Tiling(look.slot) : 0;
        out.flags = (ubyte)(POLY_GOURAUD |
                            (look.page >= 0 ? POLY_TEXTURED | POLY_TILED | POLY_PERSPECTIVE : 0));
        std::vector<std::pair<int, int>> st = Texels(p);
        // The file's fronts are counter-clockwise in right-handed axes; turned into the
        // engine's left-handed ones they are listed the other way round.
        for (int k = (int)p.v.size() - 1; k >= 0; k--)
        {
            int v = p.v[(size_t)k];
            if (remap[(size_t)v] < 0)
            {
                remap[(size_t)v] = (int)m.verts.size();
                m.verts.push_back(verts[(size_t)v]);
            }
            out.corners.push_back({remap[(size_t)v], st[(size_t)k].first, st[(size_t)k].second});
        }
        m.polys.push_back(out);
    }
    for (PartMesh& m : parts)
    {
        double r = 0;
        for (const PartVert& v : m.verts)
            r = std::max(r, std::sqrt((double)v.pos.x * v.pos.x + (double)v.pos.y * v.pos.y +
                                      (double)v.pos.z * v.pos.z));
        m.radius = (Scalar)std::ceil(r) + 1;
    }
    if (parts.size() > 1 && messages)
        messages->push_back(name + ": " + std::to_string(merged.size()) + " polygons on " +
                            std::to_string(verts.size()) + " vertices, more than a part holds (" +
                            std::to_string(PART_MAX_POLYS) + " polygons, " +
                            std::to_string(PART_MAX_VERTS) + " vertices): split into " +
                            std::to_string(parts.size()) + " parts");
    return parts;
}

TileAt Tile_At(int slot)
{
    // Level-0 tiles keep out of the top-left quarter, where every level below them lies.
    static const TileAt slots[TILES_A_PAGE] = {
        {128, 0},   {192, 0},   {128, 64}, {192, 64}, {0, 128},   {64, 128},
        {128, 128}, {192, 128}, {0, 192},  {64, 192}, {128, 192}, {192, 192},
    };
    return slots[slot % TILES_A_PAGE];
}

udword Tile_Tiling(int slot)
{
    TileAt at = Tile_At(slot);
    return (udword)(TILE - 1) | (udword)(TILE - 1) << 8 | (udword)at.s << 16 | (udword)at.t << 24;
}

} // namespace modelimport
