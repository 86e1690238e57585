#include "engine/collide.h"

#include <initializer_list>

#include "engine/groups.h"
#include "platform/pc/mem32.h"
#include "render3d/math3d.h"
#include "services/args.h"
#include "services/safe.h"

// The square of a value of at most 2^32 - 2 in magnitude.
static uint64_t Square(int64_t v)
{
    uint64_t m = v < 0 ? (uint64_t)-v : (uint64_t)v;
    return m * m;
}

bool Collision_Test(const Sphere* a, const Sphere* b)
{
    // Extents and squares are taken at 64 bits: the squared distance overflows 32 bits as
    // soon as the radius sum passes 26754, and far-apart extents must not wrap into overlap.
    int64_t r0 = a->radius, r1 = b->radius;
    int64_t x0 = a->centre.x, y0 = a->centre.y, z0 = a->centre.z;
    int64_t x1 = b->centre.x, y1 = b->centre.y, z1 = b->centre.z;
    // The box rejection comes before any multiplication; z first, as depth separates most.
    if (z0 - r0 > z1 + r1 || z0 + r0 < z1 - r1)
        return false;
    if (x0 - r0 > x1 + r1 || x0 + r0 < x1 - r1)
        return false;
    if (y0 - r0 > y1 + r1 || y0 + r0 < y1 - r1)
        return false;
    // Past the box every |d| is at most the radius sum, itself below 2^32, so each square
    // fits 64 unsigned bits; their sum need not, so each is taken off what is left of the
    // squared sum instead of being added up.
    uint64_t left = Square(r0 + r1);
    for (int64_t d : {x1 - x0, y1 - y0, z1 - z0})
    {
        uint64_t sq = Square(d);
        if (sq > left)
            return false;
        left -= sq;
    }
    return true;
}

void Collision_Combine(const Sphere* a, const Sphere* b, Sphere* r)
{
    // Every case reads its inputs fully before writing r, which may alias a or b.
    if (a->radius == 0)
    {
        *r = *b;
        return;
    }
    if (b->radius == 0)
    {
        *r = *a;
        return;
    }
    Scalar ra = a->radius, rb = b->radius;
    Vec d = {Sub32(b->centre.x, a->centre.x), Sub32(b->centre.y, a->centre.y),
             Sub32(b->centre.z, a->centre.z)};
    if (d.x == 0 && d.y == 0 && d.z == 0)
    {
        Vec c = a->centre;
        r->centre = c;
        r->radius = ra > rb ? ra : rb;
        return;
    }
    int64_t dist = Approx_Length(d.x, d.y, d.z);
    int64_t diff = (int64_t)ra - rb;
    // dist can only fail to be positive when the centres lie 2^31 apart and their difference
    // wrapped; take the larger sphere then rather than divide by it.
    if (dist <= 0 || dist + (diff < 0 ? -diff : diff) > 2 * dist)
    {
        // One sphere lies inside the other.
        *r = ra > rb ? *a : *b;
        return;
    }
    // alpha (Unit) is where the new centre sits back from b along d. The dividend is formed
    // at 64 bits and the offsets through dmul_dword, so the merge stays exact when the
    // spheres lie more than 131072 units apart.
    Unit alpha = (Unit)((dist + ra - rb) * UNIT_ONE / (2 * dist));
    Sphere q;
    q.centre.x = Sub32(b->centre.x, dmul_dword(alpha, d.x));
    q.centre.y = Sub32(b->centre.y, dmul_dword(alpha, d.y));
    q.centre.z = Sub32(b->centre.z, dmul_dword(alpha, d.z));
    q.radius = (Scalar)((dist + ra + rb) / 2);
    *r = q;
}

Group** g_collisionA = nullptr;
Group** g_collisionB = nullptr;
dword g_numCollisions = 0;
dword g_maxCollisions = 0;

// The raw allocator: a buffer too large for engine memory is reported under this module's
// own name rather than as a bare allocation failure.
static Group** Buffer_Alloc(dword count)
{
    if (count < 0)
        return nullptr;
    uint64_t size = (uint64_t)(count > 0 ? count : 1) * sizeof(Group*);
    if (size > UINT32_MAX)
        return nullptr;
    return (Group**)Mem32_Alloc((uint32_t)size);
}

void Collision_Startup()
{
    g_maxCollisions = 64;
    Args_Get_Settings("-collisionBuffer%d", &g_maxCollisions);
    g_numCollisions = 0;
    g_collisionA = Buffer_Alloc(g_maxCollisions);
    g_collisionB = Buffer_Alloc(g_maxCollisions);
    if (!g_collisionA || !g_collisionB)
    {
        Mem32_Free(g_collisionA);
        Mem32_Free(g_collisionB);
        g_collisionA = g_collisionB = nullptr;
        Safe_Abort("Collision_Init_System : malloc failed\n");
    }
}

void Collision_Shutdown()
{
    Mem32_Free(g_collisionA);
    Mem32_Free(g_collisionB);
    g_collisionA = g_collisionB = nullptr;
    g_numCollisions = 0;
}

dword Collision_Parts(const Group* a, const Group* b)
{
    return Collision_Test(&a->ownSphere, &b->ownSphere);
}

dword Collision_Groups(const Group* a, const Group* b)
{
    return Collision_Test(&a->subTreeSphere, &b->subTreeSphere);
}

// False once the buffer is full: the walk that found the pair stops there.
static bool Record_Pair(Group* a, Group* b)
{
    if (g_numCollisions >= g_maxCollisions)
        return false;
    g_collisionA[g_numCollisions] = a;
    g_collisionB[g_numCollisions] = b;
    g_numCollisions++;
    return true;
}

void Collision_Check_Part(Group* a, Group* b)
{
    if (b->part && Collision_Test(&a->ownSphere, &b->ownSphere) && !Record_Pair(a, b))
        return;
    for (Group* k = b->children; k; k = k->next)
        if (Collision_Test(&a->ownSphere, &k->subTreeSphere))
            Collision_Check_Part(a, k);
}

void Collision_Check_Groups(Group* a, Group* b)
{
    if (a->part)
        Collision_Check_Part(a, b);
    if (b->part)
        for (Group* k = a->children; k; k = k->next)
            if (Collision_Test(&k->subTreeSphere, &b->ownSphere))
                Collision_Check_Part(b, k);
    for (Group* k = a->children; k; k = k->next)
        for (Group* e = b->children; e; e = e->next)
            if (Collision_Test(&k->subTreeSphere, &e->subTreeSphere))
                Collision_Check_Groups(k, e);
}

void Collision_Check_All(Group* g)
{
    g_numCollisions = 0;
    for (Group* c1 = g->children; c1; c1 = c1->next)
        for (Group* c2 = c1->next; c2; c2 = c2->next)
            if (Collision_Test(&c1->subTreeSphere, &c2->subTreeSphere))
                Collision_Check_Groups(c1, c2);
}
