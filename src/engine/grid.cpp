#include "engine/grid.h"

#include "render3d/line3d.h"

namespace {

Vec Vec_Add(const Vec& a, const Vec& b)
{
    return {Add32(a.x, b.x), Add32(a.y, b.y), Add32(a.z, b.z)};
}

// Rows of 2·n segments stepping `along`, each next row one `across` further. The clip moves
// the endpoints it is given, so the running points are handed over as copies.
void Grid_Lines(Vec start, const Vec& along, const Vec& across, dword n)
{
    for (dword row = 0; row <= 2 * n; row++)
    {
        Vec p = start;
        for (dword seg = 0; seg < 2 * n; seg++)
        {
            Vec q = Vec_Add(p, along);
            Vec a = p, b = q;
            Line3_Add(GRID_COLOUR, &a, &b);
            p = q;
        }
        start = Vec_Add(start, across);
    }
}

} // namespace

void Grid_Draw(Scalar squareSize, dword numSquares, const Transform* gridToWorld,
               const Transform* camToWorld)
{
    if (numSquares <= 0)
        return;
    const Unit* C = camToWorld->m;
    const Unit* G = gridToWorld->m;
    Unit R[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            R[i][j] =
                Sar32(Add32(Add32(Mul32(C[i * 3], G[j * 3]), Mul32(C[i * 3 + 1], G[j * 3 + 1])),
                            Mul32(C[i * 3 + 2], G[j * 3 + 2])),
                      UNIT_SHIFT);

    // The camera's position in grid coordinates.
    Vec d = {Sub32(camToWorld->t.x, gridToWorld->t.x), Sub32(camToWorld->t.y, gridToWorld->t.y),
             Sub32(camToWorld->t.z, gridToWorld->t.z)};
    dword k[3];
    for (int j = 0; j < 3; j++)
        k[j] = Add32(Add32(dmul_dword(d.x, G[j * 3]), dmul_dword(d.y, G[j * 3 + 1])),
                     dmul_dword(d.z, G[j * 3 + 2]));

    // A grid point p lies at R·(p − k) in camera space; the first corner is (−w, 0, −w).
    dword w = Mul32(squareSize, numSquares);
    dword rel[3] = {Sub32(Neg32(w), k[0]), Neg32(k[1]), Sub32(Neg32(w), k[2])};
    dword c[3];
    for (int i = 0; i < 3; i++)
        c[i] = Add32(Add32(dmul_dword(rel[0], R[i][0]), dmul_dword(rel[1], R[i][1])),
                     dmul_dword(rel[2], R[i][2]));
    Vec corner = {c[0], c[1], c[2]};
    Vec X = {FMul(squareSize, R[0][0]), FMul(squareSize, R[1][0]), FMul(squareSize, R[2][0])};
    Vec Z = {FMul(squareSize, R[0][2]), FMul(squareSize, R[1][2]), FMul(squareSize, R[2][2])};

    Grid_Lines(corner, X, Z, numSquares);
    Grid_Lines(corner, Z, X, numSquares);
}
