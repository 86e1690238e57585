/*
 * Moves group fields by repeated addition in fixed point: a step adds each later row of a record
 * to the row before it and writes the value row, shifted down, into the field. Records come from
 * one pool and sit in Group::m, one slot per target, with GROUP_MOBILE set while a slot is filled.
 * Once a record exists it holds the true value: Motion_Set and Motion_Read go to it, and the field
 * follows at the next Motion_Step. Motion_Startup must create the pool before a record is
 * assigned.
 */
#include "engine/motion.h"

#include "engine/groups.h"
#include "services/args.h"
#include "services/memory.h"

Stack* g_motionStack = nullptr;

void Motion_Startup()
{
    dword size = 256;
    Args_Get_Settings("-motionStack%d", &size);
    g_motionStack = Stack_Make("motionStack", size, sizeof(Motion));
}

void Motion_Shutdown()
{
    Stack_Retire(g_motionStack);
    g_motionStack = nullptr;
}

Motion* Motion_Assign(Scalar* dest)
{
    Motion* m = (Motion*)Stack_Pop(g_motionStack);
    m->dest = dest;
    for (int k = 0; k < 12; k++)
        m->v[k] = 0;
    // The record takes over from where the field stands; with the other rows zero it holds the
    // field still until a rate is set.
    for (int axis = 0; axis < 3; axis++)
        m->v[axis] = Shl32(dest[axis], UNIT_SHIFT);
    return m;
}

void Motion_Deassign(Motion* m)
{
    if (m)
        Stack_Push(m, g_motionStack);
}

void Motion_Step(Motion* m)
{
    if (!m || !m->dest)
        return;
    Acc* v = m->v;
    // With value 0, velocity 2 and acceleration 1, the first step gives value 2 and velocity 3,
    // the second value 5 and velocity 4.
    for (int axis = 0; axis < 3; axis++)
    {
        // Each row moves by the next row's value before that one moves itself.
        v[axis] = Add32(v[axis], v[3 + axis]);
        v[3 + axis] = Add32(v[3 + axis], v[6 + axis]);
        v[6 + axis] = Add32(v[6 + axis], v[9 + axis]);
        // The fraction stays in v, so speeds below one unit per step still add up. A value written
        // straight to the field lasts only until this line.
        m->dest[axis] = Sar32(v[axis], UNIT_SHIFT);
    }
}

// The group field a target drives; only targets 0 to 2 exist.
static Scalar* Motion_Field(Group* g, udword target)
{
    switch (target)
    {
    case MOTION_POS:
        return &g->pos.x;
    case MOTION_OFFSET:
        return &g->offset.x;
    default:
        return &g->rx;
    }
}

void Motion_Make_Mobile(Group* g, udword type)
{
    udword target = type & 3;
    // Target 3 has no record slot: Group::m holds three.
    if (!g || target > MOTION_ANGLES || g->m[target])
        return;
    g->m[target] = Motion_Assign(Motion_Field(g, target));
    g->flags |= GROUP_MOBILE;
}

void Motion_Cancel(Group* g, udword type)
{
    udword target = type & 3;
    if (!g || target > MOTION_ANGLES)
        return;
    if (g->m[target])
    {
        Motion_Deassign(g->m[target]);
        g->m[target] = nullptr;
    }
    if (!g->m[0] && !g->m[1] && !g->m[2])
        g->flags &= ~GROUP_MOBILE;
}

void Motion_Set(Group* g, udword type, Acc x, Acc y, Acc z)
{
    udword target = type & 3;
    if (!g || target > MOTION_ANGLES)
        return;
    // For example, type 0x16 means the angles (2), the velocity row (1) and x alone, which is
    // entry 3 of v.
    udword row = (type >> 2) & 3;
    udword select = type & (MOTION_X | MOTION_Y | MOTION_Z);
    if (!select)
        select = MOTION_X | MOTION_Y | MOTION_Z;
    Acc in[3] = {x, y, z};
    // A value can go straight into the field, but a rate needs a record to hold it.
    if (row != 0 && !g->m[target])
        Motion_Make_Mobile(g, target);
    Motion* m = g->m[target];
    Scalar* field = Motion_Field(g, target);
    for (int axis = 0; axis < 3; axis++)
    {
        if (!(select & (MOTION_X << axis)))
            continue;
        if (m)
            m->v[row * 3 + axis] = in[axis];
        else
            field[axis] = Sar32(in[axis], UNIT_SHIFT);
    }
}

void Motion_Read(Group* g, udword type, Acc* x, Acc* y, Acc* z)
{
    udword target = type & 3;
    if (!g)
        return;
    if (target > MOTION_ANGLES)
    {
        *x = *y = *z = 0; // nothing is driven there
        return;
    }
    udword row = (type >> 2) & 3;
    Motion* m = g->m[target];
    Acc out[3];
    for (int axis = 0; axis < 3; axis++)
    {
        if (m)
            out[axis] = m->v[row * 3 + axis];
        else if (row == 0)
            out[axis] = Shl32(Motion_Field(g, target)[axis], UNIT_SHIFT);
        else
            out[axis] = 0;
    }
    *x = out[0];
    *y = out[1];
    *z = out[2];
}

void Motion_Move_Group(Group* g, Scalar x, Scalar y, Scalar z)
{
    // The three products are summed before the one shift, so their fractions count together.
    const Unit* m = g->toParent.m;
    for (int j = 0; j < 3; j++)
        (&g->pos.x)[j] =
            Add32((&g->pos.x)[j],
                  Sar32(Add32(Add32(Mul32(x, m[j]), Mul32(y, m[3 + j])), Mul32(z, m[6 + j])),
                        UNIT_SHIFT));
}
