#include "engine/anim.h"

#include "engine/groups.h"
#include "render3d/math3d.h"
#include "services/resource.h"
#include "services/safe.h"

static bool Resident(Resource r) { return r > 0 && r < g_numResources && g_resPointers[r]; }

Anim* Anim_Get(Resource r)
{
    bool resident = Resident(r);
    if (!resident)
        Resource_Check_Type(r, RES_TYPE_ANIM, ANIM_TYPE_NAME); // a texture page is no animation
    Anim* a = (Anim*)Resource_Get(r, RES_TYPE_ANIM, ANIM_TYPE_NAME);
    if (!resident)
        Anim_Check(a, (udword)g_resData[r].size, r);
    return a;
}

// The block of a resident animation without moving it in the recently-used list.
static Anim* Block(Resource r) { return Resident(r) ? (Anim*)g_resPointers[r] : Anim_Get(r); }

[[noreturn]] static void Anim_Damaged(Resource r, const char* why)
{
    const char* name =
        r > 0 && r < g_numResources && g_resData[r].filename ? g_resData[r].filename : "?";
    Safe_Abort("Anim_Check(%d : %s) : damaged animation, %s\n%s", r, name, why, Resource_Where(r));
}

// Dwords taken by the frame whose angles dword is `angles`.
static udword Frame_Len(udword angles, udword flags)
{
    if (angles & ANIM_NO_TRANS)
        return 1;
    return flags & ANIM_SMALL ? 2 : 3;
}

// Dwords of frame data a block of `size` bytes holds.
static udword Data_Dwords(const Anim* a, udword size)
{
    udword start = (udword)sizeof(Anim) + (udword)sizeof(CStream) * (udword)(uword)a->numStreams;
    return (size - start) / 4;
}

void Anim_Check(const Anim* a, udword size, Resource r)
{
    if (size < sizeof(Anim))
        Anim_Damaged(r, "block too small");
    if (a->numFrames <= 0)
        Anim_Damaged(r, "no frames");
    if (a->numStreams < 0 ||
        (uint64_t)sizeof(Anim) + (uint64_t)sizeof(CStream) * (udword)a->numStreams > size)
        Anim_Damaged(r, "stream table outside the block");
    Anim* block = (Anim*)a;
    const udword* data = Anim_Frame_Data(block);
    udword count = Data_Dwords(a, size);
    // reach[p]: how many whole frames, up to numFrames, follow one another from dword p
    // without leaving the block. One backward pass serves every stream, however they overlap.
    uword* reach = (uword*)Safe_Msg_Malloc((count + 1) * (udword)sizeof(uword),
                                           "Anim_Check : %u dwords of frames\n", count);
    reach[count] = 0;
    for (udword p = count; p-- > 0;)
    {
        udword len = Frame_Len(data[p], a->flags);
        udword more = p + len <= count ? 1u + reach[p + len] : 0u;
        reach[p] = (uword)(more < (udword)a->numFrames ? more : (udword)a->numFrames);
    }
    const CStream* streams = Anim_Streams(block);
    const char* why = nullptr;
    for (dword i = 0; i < a->numStreams && !why; i++)
    {
        dword off = streams[i].offset;
        if (off < 0 || (udword)off >= count || reach[off] < (udword)a->numFrames)
            why = "stream frames outside the block";
        else if (data[off] & ANIM_NO_TRANS)
            why = "stream without a first translation";
    }
    Safe_Free(reach);
    if (why)
        Anim_Damaged(r, why);
}

void Anim_Decode_Trans(udword flags, const dword* t, Vec* v)
{
    if (flags & ANIM_SMALL)
    {
        udword d = (udword)t[0];
        v->x = Sar32((dword)d, 21);
        v->y = Sar32(Shl32((dword)d, 11), 21);
        v->z = Sar32(Shl32((dword)d, 22), 22);
    }
    else
    {
        udword d = (udword)t[0];
        v->x = (word)(uword)(d >> 16);
        v->y = (word)(uword)(d & 0xFFFF);
        v->z = t[1];
    }
}

// A frame counter moved on by `step` and brought back into the animation: wrapped however
// far it went (cyclic) or clamped to the ends.
static word Bound_Frame(const Anim* a, dword frame)
{
    dword n = a->numFrames;
    if (a->flags & ANIM_CYCLIC)
    {
        frame %= n;
        if (frame < 0)
            frame += n;
    }
    else if (frame < 0)
        frame = 0;
    else if (frame > n - 1)
        frame = n - 1;
    return (word)frame;
}

// The table ends with a null entry.
template <class F> static void For_Table(Group** table, F f)
{
    for (Group** g = table; *g; g++)
        f(*g);
}

void Anim_Assign(Resource anim, Group** group, word startFrame, word streamStep)
{
    Anim* a = Anim_Get(anim);
    For_Table(group, [&](Group* g) {
        if (g->index >= a->numStreams)
        {
            const char* name = g_resData[anim].filename ? g_resData[anim].filename : "?";
            Safe_Abort("Anim_Assign(%d : %s) : group %d has no stream, the animation has %d\n",
                       anim, name, g->index, a->numStreams);
        }
    });
    // Groups hold positions inside the block from now until Anim_Deassign: the memory budget
    // must not free it meanwhile.
    Resource_Lock(anim);
    if (group[0] && group[0]->anim)
        Resource_Unlock(group[0]->anim);
    word start = Bound_Frame(a, startFrame);
    For_Table(group, [&](Group* g) {
        g->anim = anim;
        g->streamFrame = g->lastFrame = start;
        g->streamStep = streamStep;
        if (g->index >= 0)
        {
            Anim_Init_Group(g);
            Anim_Step_Group_Multiple(g, start);
            g->sound = Anim_Streams(a)[g->index].soundResource;
            g->pitch = 11025;
            g->volume = 127; // the top of the 0..127 range
            g->priority = 128;
        }
    });
}

void Anim_Deassign(Group** group)
{
    if (group[0] && group[0]->anim)
        Resource_Unlock(group[0]->anim);
    For_Table(group, [](Group* g) {
        g->anim = 0;
        g->sound = 0;
    });
}

void Anim_Pause(Group** group, uword onOff)
{
    For_Table(group, [&](Group* g) {
        if (onOff)
            g->flags |= GROUP_ANIM_PAUSED;
        else
            g->flags &= ~GROUP_ANIM_PAUSED;
    });
}

void Anim_Set_Frame_Step(Group** skel, word streamStep)
{
    For_Table(skel, [&](Group* g) { g->streamStep = streamStep; });
}

word Anim_Num_Frames(Resource anim) { return Anim_Get(anim)->numFrames; }

void Anim_Get_Offset(Resource anim, Vec* offset) { *offset = Anim_Get(anim)->offset; }

bool Anim_Ended(Group* g)
{
    if (!g->anim)
        return true;
    return g->lastFrame >= Anim_Get(g->anim)->numFrames - 1;
}

void Anim_Init_Group(Group* g)
{
    if (!g || !g->anim)
        return;
    Anim* a = Block(g->anim);
    if (g->index < 0 || g->index >= a->numStreams)
        return;
    udword* first = Anim_Frame_Data(a) + Anim_Streams(a)[g->index].offset;
    g->animAngles = first;
    g->animT = (dword*)(first + 1);
}

// The dword position of p among the block's `count` dwords of frames from `data`, or -1 for
// a position outside them (left in a block freed since).
static dword Position(const void* p, const udword* data, udword count)
{
    uintptr_t a = (uintptr_t)p, lo = (uintptr_t)data;
    if (a < lo || a >= lo + 4 * (uintptr_t)count || (a - lo) % 4 != 0)
        return -1;
    return (dword)((a - lo) / 4);
}

void Anim_Step_Group_Single(Group* g)
{
    if (!g->anim || !g->animAngles)
        return;
    Anim* a = Block(g->anim);
    udword* data = Anim_Frame_Data(a);
    udword count = Data_Dwords(a, (udword)g_resData[g->anim].size);
    dword p = Position(g->animAngles, data, count);
    if (p < 0)
        return;
    // Never past the block, even when stepped beyond the stream's last frame.
    udword q = (udword)p + Frame_Len(data[p], a->flags);
    if (q >= count)
        return;
    udword len = Frame_Len(data[q], a->flags);
    if (q + len > count)
        return;
    g->animAngles = data + q;
    if (len > 1)
        g->animT = (dword*)(data + q + 1);
}

void Anim_Step_Group_Multiple(Group* g, dword n)
{
    for (dword i = 0; i < n; i++)
        Anim_Step_Group_Single(g);
}

// The stream positions lie in the block as it is now; a block freed and read again lies
// elsewhere, and the positions are found again from the frame counter.
static void Rebase(Group* g, Anim* a)
{
    udword* data = Anim_Frame_Data(a);
    udword count = Data_Dwords(a, (udword)g_resData[g->anim].size);
    if (Position(g->animAngles, data, count) >= 0 && Position(g->animT, data, count) >= 0)
        return;
    Anim_Init_Group(g);
    Anim_Step_Group_Multiple(g, g->streamFrame);
}

void Anim_Step_Group(Group* g)
{
    if (!g->anim)
        return;
    Anim* a = Anim_Get(g->anim);
    bool root = (g->flags & GROUP_ANIM_ROOT) != 0;
    bool paused = (g->flags & GROUP_ANIM_PAUSED) != 0;
    if (!root && g->animAngles)
    {
        Rebase(g, a);
        udword angles = *g->animAngles;
        Matrix_From_Angles(angles & 0x3FF, (angles >> 10) & 0x3FF, (angles >> 20) & 0x3FF,
                           g->toParent.m);
        Anim_Decode_Trans(a->flags, g->animT, &g->toParent.t);
        if (!paused && (angles & ANIM_SOUND_CUE))
            g->flags |= GROUP_SOUND_CUE;
    }
    if (paused)
        return;
    g->lastFrame = g->streamFrame;
    g->streamFrame = Bound_Frame(a, (dword)g->streamFrame + g->streamStep);
    if (root)
    {
        // A clamped animation that has stopped at an end carries the root no further.
        dword steps = a->flags & ANIM_CYCLIC ? g->streamStep : g->streamFrame - g->lastFrame;
        Vec d{Mul32(steps, a->offset.x), Mul32(steps, a->offset.y), Mul32(steps, a->offset.z)};
        const Unit* m = g->toParent.m;
        dword* pos = &g->pos.x;
        for (int j = 0; j < 3; j++)
            pos[j] = Add32(pos[j], Sar32(Add32(Add32(Mul32(d.x, m[j]), Mul32(d.y, m[3 + j])),
                                               Mul32(d.z, m[6 + j])),
                                         UNIT_SHIFT));
    }
    else if (g->streamFrame < g->lastFrame)
    {
        Anim_Init_Group(g);
        Anim_Step_Group_Multiple(g, g->streamFrame);
    }
    else
        Anim_Step_Group_Multiple(g, g->streamFrame - g->lastFrame);
}

void Anim_Get_Trans(Resource anim, Group* g, Vec* t)
{
    if (!anim)
        return;
    Anim* a = Anim_Get(anim);
    if (g->index < 0 || g->index >= a->numStreams)
        return;
    const udword* first = Anim_Frame_Data(a) + Anim_Streams(a)[g->index].offset;
    Anim_Decode_Trans(a->flags, (const dword*)(first + 1), t);
}
