/*
 * Works on 32-bit fixed-point values with points as row vectors: a forward transform dots the
 * point with the matrix columns, an inverse with its rows, which holds only while the matrix is a
 * pure rotation. A model's point reaches the screen through Transform_To_Camera and then
 * Project_Point, so g_camToLocal must be set for that model first. Math3d_Startup gives the
 * projection globals and both camera transforms their starting values.
 */
#include "render3d/math3d.h"

#include "render2d/math2d.h"

dword g_xOrigin;
dword g_yOrigin;
Scalar g_xProject;
Scalar g_yProject;
Scalar g_nearClipDistance;
Scalar g_farClipDistance;
uword g_renderCount;
Transform g_camToLocal;
Transform g_camToWorld;

void Math3d_Startup()
{
    g_xOrigin = 160;
    g_yOrigin = 100;
    g_xProject = 200;
    g_yProject = 200;
    g_nearClipDistance = 16;
    g_farClipDistance = 65536;
    // Starts above 0, the stamp Vert_Set gives, so that a new vertex does not pass for one already
    // visited.
    g_renderCount = 1;
    Matrix_From_Angles(0, 0, 0, g_camToLocal.m);
    g_camToLocal.t = {0, 0, 0};
    // The camera sets its own on every frame; identity until then.
    g_camToWorld = g_camToLocal;
}

void Math3d_Shutdown() {}

Scalar Approx_Length(Scalar dx, Scalar dy, Scalar dz)
{
    Scalar a = dx <= 0 ? Neg32(dx) : dx;
    Scalar b = dy <= 0 ? Neg32(dy) : dy;
    Scalar c = dz <= 0 ? Neg32(dz) : dz;
    Scalar t;
    // Two swaps are enough: only the largest must be singled out, as the other two are summed. For
    // 300, 400 and 0 the result is 400 + 300 / 4 = 475, against a true length of 500.
    if (a < b)
    {
        t = a;
        a = b;
        b = t;
    }
    if (a < c)
    {
        t = a;
        a = c;
        c = t;
    }
    return Add32(a, Div32(Add32(b, c), 4));
}

void Matrix_From_Angles(dword rx, dword ry, dword rz, Unit m[9])
{
    Unit sx = Sin_Angle(rx), cx = Cos_Angle(rx);
    Unit sy = Sin_Angle(ry), cy = Cos_Angle(ry);
    Unit sz = Sin_Angle(rz), cz = Cos_Angle(rz);
    // Each product is rounded on its own, in this order, so the matrix matches bit for bit.
    Unit a = FMul(sz, sx);
    Unit b = FMul(cz, sx);
    m[0] = Sub32(FMul(cz, cy), FMul(a, sy));
    m[1] = Neg32(FMul(sz, cx));
    m[2] = Sub32(Neg32(FMul(cz, sy)), FMul(a, cy));
    m[3] = Add32(FMul(sz, cy), FMul(b, sy));
    m[4] = FMul(cz, cx);
    m[5] = Sub32(FMul(b, cy), FMul(sz, sy));
    m[6] = FMul(cx, sy);
    m[7] = Neg32(sx);
    m[8] = FMul(cx, cy);
}

// Sum of three wrapping 32-bit products, shifted once.
static dword Dot3(dword a0, dword b0, dword a1, dword b1, dword a2, dword b2)
{
    // A partial sum may wrap without harm if the full sum fits 32 bits, since the wraps cancel.
    return Sar32(Add32(Add32(Mul32(a0, b0), Mul32(a1, b1)), Mul32(a2, b2)), UNIT_SHIFT);
}

void Transform_Apply(const Transform* tr, const Vec* p, Vec* r)
{
    const Unit* m = tr->m;
    // Built apart from r, so that r may be the same vector as p.
    Vec q;
    q.x = Add32(Dot3(p->x, m[0], p->y, m[3], p->z, m[6]), tr->t.x);
    q.y = Add32(Dot3(p->x, m[1], p->y, m[4], p->z, m[7]), tr->t.y);
    q.z = Add32(Dot3(p->x, m[2], p->y, m[5], p->z, m[8]), tr->t.z);
    *r = q;
}

void Transform_Apply_Inverse(const Transform* tr, const Vec* p, Vec* r)
{
    const Unit* m = tr->m;
    Scalar dx = Sub32(p->x, tr->t.x);
    Scalar dy = Sub32(p->y, tr->t.y);
    Scalar dz = Sub32(p->z, tr->t.z);
    r->x = Dot3(dx, m[0], dy, m[1], dz, m[2]);
    r->y = Dot3(dx, m[3], dy, m[4], dz, m[5]);
    r->z = Dot3(dx, m[6], dy, m[7], dz, m[8]);
}

void Transform_Rotate_Inverse(const Transform* tr, const UVec* n, UVec* r)
{
    const Unit* m = tr->m;
    UVec q;
    q.x = Dot3(n->x, m[0], n->y, m[1], n->z, m[2]);
    q.y = Dot3(n->x, m[3], n->y, m[4], n->z, m[5]);
    q.z = Dot3(n->x, m[6], n->y, m[7], n->z, m[8]);
    *r = q;
}

// t times column j of m, each product at 64 bits before its shift (dmul_dword).
static dword Column_Dot(const Vec* t, const Unit* m, int j)
{
    return Add32(Add32(dmul_dword(t->x, m[j]), dmul_dword(t->y, m[3 + j])),
                 dmul_dword(t->z, m[6 + j]));
}

void Transform_Compose(const Transform* a, const Transform* b, Transform* r)
{
    Transform q;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            q.m[i * 3 + j] = Dot3(a->m[i * 3], b->m[j], a->m[i * 3 + 1], b->m[3 + j],
                                  a->m[i * 3 + 2], b->m[6 + j]);
    // The translation of a is carried through b like a point: 10 along x, with b unrotated and
    // shifted by 5, gives 15.
    q.t.x = Add32(Column_Dot(&a->t, b->m, 0), b->t.x);
    q.t.y = Add32(Column_Dot(&a->t, b->m, 1), b->t.y);
    q.t.z = Add32(Column_Dot(&a->t, b->m, 2), b->t.z);
    *r = q;
}

void Transform_Relative(const Transform* a, const Transform* b, Transform* r)
{
    Transform q;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            q.m[i * 3 + j] = Dot3(a->m[i * 3], b->m[j * 3], a->m[i * 3 + 1], b->m[j * 3 + 1],
                                  a->m[i * 3 + 2], b->m[j * 3 + 2]);
    Vec d = {Sub32(a->t.x, b->t.x), Sub32(a->t.y, b->t.y), Sub32(a->t.z, b->t.z)};
    // The index steps from x to y and z, which must therefore stay consecutive fields.
    for (int j = 0; j < 3; j++)
        (&q.t.x)[j] = Add32(Add32(dmul_dword(d.x, b->m[j * 3]), dmul_dword(d.y, b->m[j * 3 + 1])),
                            dmul_dword(d.z, b->m[j * 3 + 2]));
    *r = q;
}

void Transform_To_Camera(const Vec* p, Vec* c) { Transform_Apply_Inverse(&g_camToLocal, p, c); }

void Project_Point(Scalar x, Scalar y, Scalar z, dword* sx, dword* sy)
{
    // The scale at this depth is found first, with fraction bits kept. With the startup values, x
    // = 50 at z = 100 is scaled by 200 / 100 = 2 and lands on 160 + 100 = 260. y is subtracted, so
    // a larger camera y gives a smaller screen y.
    Acc qx = Div32(Shl32(g_xProject, UNIT_SHIFT), z);
    Acc qy = Div32(Shl32(g_yProject, UNIT_SHIFT), z);
    *sx = Add32(g_xOrigin, FMul(x, qx));
    *sy = Sub32(g_yOrigin, FMul(y, qy));
}
