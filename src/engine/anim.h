// Animations (engine layer): resources that pose every group of a skeleton frame by frame
// from packed streams, cue the groups' sounds and carry the skeleton's root forward in its
// own axes.
#pragma once

#include <cstddef>

#include "platform/types.h"

struct Group;

constexpr udword ANIM_CYCLIC = 0x1; // the frame counter wraps; otherwise it stops at the ends
constexpr udword ANIM_SMALL = 0x2;  // translations packed into one dword

// Bits of a frame's angles dword above the three 10-bit angles rx, ry, rz.
constexpr udword ANIM_NO_TRANS = 0x40000000; // the previous translation stays in force
constexpr udword ANIM_SOUND_CUE = 0x80000000;
constexpr udword ANIM_ANGLES_MASK = 0x3FFFFFFF;

constexpr const char* ANIM_TYPE_NAME = "Anim";

// The stored block: the header, numStreams stream records, then the packed frames.
struct CStream
{
    Resource soundResource; // a resource reference of the link file
    dword offset;           // first frame, in dwords from the end of the stream table
};

struct Anim
{
    udword flags;
    Vec offset; // root advance per frame, in the root's axes
    word numFrames;
    word numStreams;
};

static_assert(sizeof(CStream) == 8 && offsetof(CStream, offset) == 4);
static_assert(sizeof(Anim) == 20 && offsetof(Anim, offset) == 4 &&
              offsetof(Anim, numFrames) == 16 && offsetof(Anim, numStreams) == 18);

// One frame unpacked.
struct StreamFrame
{
    udword angles; // rx | ry << 10 | rz << 20, with the no-translation and cue bits
    Vec t;
};

inline CStream* Anim_Streams(Anim* a) { return (CStream*)((ubyte*)a + sizeof(Anim)); }
inline udword* Anim_Frame_Data(Anim* a)
{
    return (udword*)((ubyte*)a + sizeof(Anim) + sizeof(CStream) * (udword)(uword)a->numStreams);
}

// Fetches an animation, checking a freshly read block before anything reads it.
Anim* Anim_Get(Resource r);
// Stops with a message naming r unless the stream table and every stream's numFrames frames
// lie inside the size bytes of the block.
void Anim_Check(const Anim* anim, udword size, Resource r);
// Decodes the translation at t, packed small or full as `flags` says.
void Anim_Decode_Trans(udword flags, const dword* t, Vec* v);

// Skeleton operations take the skeleton's group table: the root first, then the groups in
// stream order, ended by a null entry (as Skeleton_Make builds it).
void Anim_Assign(Resource anim, Group** group, word startFrame, word streamStep);
void Anim_Deassign(Group** group);
void Anim_Pause(Group** group, uword onOff);
void Anim_Set_Frame_Step(Group** skel, word streamStep);
word Anim_Num_Frames(Resource anim);
void Anim_Get_Offset(Resource anim, Vec* offset);
bool Anim_Ended(Group* g);
void Anim_Init_Group(Group* g);
void Anim_Step_Group_Single(Group* g);
void Anim_Step_Group_Multiple(Group* g, dword n);
// One update of an animated group: pose it, then move its frame counter on.
void Anim_Step_Group(Group* g);
void Anim_Get_Trans(Resource anim, Group* g, Vec* t);
