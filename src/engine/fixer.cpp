/*
 * Holds one group of a hierarchy in place by solving backwards for the root. fixTrans keeps the
 * held group's placement in the root's frame; Fixer_Apply turns it into a wanted transform and
 * divides out each toParent on the way up, leaving the answer in the root's toParent. Group_Update
 * calls it once the groups below have built theirs. The same state can be saved to and restored
 * from the keys of the attached loop.
 */
#include "engine/fixer.h"

#include "engine/groups.h"
#include "engine/loops.h"
#include "render3d/math3d.h"
#include "services/safe.h"

Fixer* Fixer_Make(Group* root)
{
    Fixer* f = (Fixer*)Safe_Msg_Malloc(sizeof(Fixer), "Fixer_Make : no memory for a fixer\n");
    f->fixOffset = Vec{0, 0, 0};
    Matrix_From_Angles(0, 0, 0, f->fixTrans.m);
    f->fixTrans.t = Vec{0, 0, 0};
    // With the root itself held and an identity fixTrans, Fixer_Apply just reproduces the root's
    // own placement.
    f->fixGroup = root;
    f->root = root;
    f->loop = nullptr;
    return f;
}

void Fixer_Retire(Fixer* fixer)
{
    if (!fixer)
        return;
    // The loop would retire its fixer again: break the pair first.
    if (Loop* loop = fixer->loop)
    {
        fixer->loop = nullptr;
        loop->fixer = nullptr;
        Loop_Retire(loop);
    }
    Safe_Free(fixer);
}

static dword Dot3(dword a0, dword b0, dword a1, dword b1, dword a2, dword b2)
{
    return Sar32(Add32(Add32(Mul32(a0, b0), Mul32(a1, b1)), Mul32(a2, b2)), UNIT_SHIFT);
}

// The root's placement from its own pos, offset and angles, as Group_Update builds toParent,
// with the fix offset added.
static void Root_Placement(const Fixer* fixer, Transform* p)
{
    // Rebuilt from pos and angles rather than read from toParent, because Fixer_Apply overwrites
    // toParent and would otherwise feed its last answer into the next.
    const Group* root = fixer->root;
    Matrix_From_Angles(root->rx, root->ry, root->rz, p->m);
    const Vec& o = root->offset;
    const Unit* m = p->m;
    p->t.x = Sub32(Add32(root->pos.x, fixer->fixOffset.x), Dot3(o.x, m[0], o.y, m[3], o.z, m[6]));
    p->t.y = Sub32(Add32(root->pos.y, fixer->fixOffset.y), Dot3(o.x, m[1], o.y, m[4], o.z, m[7]));
    p->t.z = Sub32(Add32(root->pos.z, fixer->fixOffset.z), Dot3(o.x, m[2], o.y, m[5], o.z, m[8]));
}

void Fixer_FixGroup_Trans(Fixer* fixer, Transform* result)
{
    Transform p;
    Root_Placement(fixer, &p);
    Transform_Compose(&fixer->fixTrans, &p, result);
}

void Fixer_Apply(Fixer* fixer)
{
    // Group_Ancestor answers true for a null ancestor, so the root needs its own test.
    if (!fixer || !fixer->fixGroup || !fixer->root || !Group_Ancestor(fixer->root, fixer->fixGroup))
        return;
    Fixer_FixGroup_Trans(fixer, &fixer->fixGroup->toWorld);
    for (Group* n = fixer->fixGroup; n != fixer->root; n = n->parent)
    {
        // As w is l followed by q, q's rotation is the transpose of l's times w's, and q.t is w.t
        // less l.t turned by q.m, which must therefore be filled first. Unrotated, a child 10
        // along z in its parent and wanted at 50 puts the parent at 40.
        const Transform& l = n->toParent;
        const Transform& w = n->toWorld;
        Transform& q = n->parent->toWorld;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                q.m[i * 3 + j] =
                    Dot3(l.m[i], w.m[j], l.m[3 + i], w.m[3 + j], l.m[6 + i], w.m[6 + j]);
        dword* qt = &q.t.x;
        const dword* wt = &w.t.x;
        for (int j = 0; j < 3; j++)
            qt[j] =
                Sub32(wt[j], Add32(Add32(dmul_dword(l.t.x, q.m[j]), dmul_dword(l.t.y, q.m[3 + j])),
                                   dmul_dword(l.t.z, q.m[6 + j])));
    }
    fixer->root->toParent = fixer->root->toWorld;
}

void Fixer_Set_Group(Fixer* fixer, Group* group)
{
    if (!fixer || !group || !Group_Ancestor(fixer->root, group))
        return;
    // Both world placements must be current: the new fixTrans chains the new group's placement
    // relative to the old one with the old one's placement in the root's frame.
    Group_Update(fixer->root);
    Group_Transform(fixer->root);
    const Transform& o = fixer->fixGroup->toWorld;
    const Transform& w = group->toWorld;
    Transform r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[i * 3 + j] = Dot3(w.m[i * 3], o.m[j * 3], w.m[i * 3 + 1], o.m[j * 3 + 1],
                                  w.m[i * 3 + 2], o.m[j * 3 + 2]);
    Vec d{Sub32(w.t.x, o.t.x), Sub32(w.t.y, o.t.y), Sub32(w.t.z, o.t.z)};
    dword* rt = &r.t.x;
    for (int j = 0; j < 3; j++)
        rt[j] = Add32(Add32(dmul_dword(d.x, o.m[j * 3]), dmul_dword(d.y, o.m[j * 3 + 1])),
                      dmul_dword(d.z, o.m[j * 3 + 2]));
    Transform_Compose(&r, &fixer->fixTrans, &fixer->fixTrans);
    fixer->fixGroup = group;
}

void Fixer_Set_Offset(Fixer* fixer, const Vec* newFixOffset)
{
    if (!fixer)
        return;
    const Group* root = fixer->root;
    Unit m[9];
    Matrix_From_Angles(root->rx, root->ry, root->rz, m);
    Vec d{Sub32(fixer->fixOffset.x, newFixOffset->x), Sub32(fixer->fixOffset.y, newFixOffset->y),
          Sub32(fixer->fixOffset.z, newFixOffset->z)};
    // The root's placement moves by (new - old); the fixed group's placement in the root's
    // frame moves back by the same amount turned into that frame, so it stays put.
    Transform& f = fixer->fixTrans;
    // With zero angles, going from offset 0 to (100, 0, 0) gives d.x = -100, so f.t.x drops by 100
    // while the root's placement rises by 100.
    f.t.x = Add32(f.t.x, Dot3(d.x, m[0], d.y, m[1], d.z, m[2]));
    f.t.y = Add32(f.t.y, Dot3(d.x, m[3], d.y, m[4], d.z, m[5]));
    f.t.z = Add32(f.t.z, Dot3(d.x, m[6], d.y, m[7], d.z, m[8]));
    fixer->fixOffset = *newFixOffset;
}

bool Fixer_Write_Frame(Fixer* fixer, float frame)
{
    if (!fixer)
        return false;
    Key* key = Key_Add(fixer->loop, frame);
    if (!key)
        return false;
    FixInfo* info = (FixInfo*)Safe_Msg_Malloc(sizeof(FixInfo),
                                              "Fixer_Write_Frame : no memory for a snapshot\n");
    info->fixOffset = fixer->fixOffset;
    info->fixTrans = fixer->fixTrans;
    info->fixGroup = fixer->fixGroup;
    // A key already at this frame may hold an earlier snapshot, which must be freed before its
    // pointer is overwritten.
    if (key->fixInfo)
        Safe_Free(key->fixInfo);
    key->fixInfo = info;
    return true;
}

bool Fixer_Read_Frame(Fixer* fixer, float frame)
{
    if (!fixer)
        return false;
    Key* key = Key_Find(fixer->loop, frame);
    if (!key || !key->fixInfo)
        return false;
    const FixInfo* info = key->fixInfo;
    // The snapshot's group may have been moved out of the hierarchy since it was written.
    if (!info->fixGroup || !Group_Ancestor(fixer->root, info->fixGroup))
        return false;
    // Nothing is written until the checks have passed, so a false return leaves the fixer as it
    // was.
    fixer->fixOffset = info->fixOffset;
    fixer->fixTrans = info->fixTrans;
    fixer->fixGroup = info->fixGroup;
    return true;
}
