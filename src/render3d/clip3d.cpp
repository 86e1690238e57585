#include "render3d/clip3d.h"

#include "render2d/renderq.h"
#include "render3d/math3d.h"

// Texture coordinates reach the queue at the chosen mip level, with 14 fraction bits.
static dword Texel_Coord(dword c) { return Shl32(Sar32(c, g_mipMapShift), UNIT_SHIFT); }

// The point where the side from corner eb (behind the near plane) to corner ef (in front)
// crosses it, interpolated from the one behind.
static void Emit_Crossing(const Edge* eb, const Edge* ef)
{
    const Vec& b = eb->vert->cameraPos;
    const Vec& f = ef->vert->cameraPos;
    Scalar n = g_nearClipDistance;
    dword r = ddiv_dword(Sub32(n, b.z), Sub32(f.z, b.z));
    Scalar x = Add32(b.x, dmul_dword(r, Sub32(f.x, b.x)));
    Scalar y = Add32(b.y, dmul_dword(r, Sub32(f.y, b.y)));
    word s = (word)Add32(eb->s, dmul_dword(r, Sub32(ef->s, eb->s)));
    word t = (word)Add32(eb->t, dmul_dword(r, Sub32(ef->t, eb->t)));
    ubyte g = (ubyte)Add32(eb->g, dmul_dword(r, Sub32(ef->g, eb->g)));
    dword sx, sy;
    Project_Point(x, y, n, &sx, &sy);
    Poly2_Add_Vert(sx, sy, n, Texel_Coord(s), Texel_Coord(t), (dword)g << 8);
}

void Clip3_Clip_Segment(const Edge* e0, const Edge* e1)
{
    const Vert* p = e0->vert;
    const Vert* q = e1->vert;
    Scalar n = g_nearClipDistance;
    bool pFront = p->cameraPos.z >= n;
    bool qFront = q->cameraPos.z >= n;
    if (pFront)
    {
        Poly2_Add_Vert(p->sx, p->sy, p->cameraPos.z, Texel_Coord(e0->s), Texel_Coord(e0->t),
                       (dword)e0->g << 8);
        if (!qFront)
            Emit_Crossing(e1, e0);
    }
    else if (qFront)
        Emit_Crossing(e0, e1);
}

bool Clip3_Line(Vec* p, Vec* q)
{
    Scalar n = g_nearClipDistance;
    bool pBehind = p->z < n;
    bool qBehind = q->z < n;
    if (pBehind && qBehind)
        return false;
    if (!pBehind && !qBehind)
        return true;
    // The fraction always runs from P, whichever endpoint moves.
    dword r = Div32(Shl32(Sub32(n, p->z), UNIT_SHIFT), Sub32(q->z, p->z));
    Vec c = {Add32(p->x, dmul_dword(r, Sub32(q->x, p->x))),
             Add32(p->y, dmul_dword(r, Sub32(q->y, p->y))), n};
    if (pBehind)
        *p = c;
    else
        *q = c;
    return true;
}
