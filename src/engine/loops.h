// Key-frame loops (engine layer): editable tracks of a group's nine placement values, read
// back smoothly interpolated at any frame. The only floating-point part of the scene graph.
#pragma once

#include "types.h"

struct FixInfo;
struct Fixer;

void Loop_Startup();
void Loop_Shutdown();

constexpr udword LOOP_ANTI_WOBBLE = 0x1;
constexpr udword LOOP_ROOT = 0x2;
constexpr udword LOOP_LOOPING = 0x4;

struct Key
{
    float v[9]; // pos, offset, then the three angles
    float frameNo;
    Key* next; // ring in increasing frameNo
    Key* prev;
    bool sound;
    FixInfo* fixInfo;
};

struct Loop
{
    udword flags;
    float numFrames;
    float pseudoFrames;
    Key* frames; // the key with the lowest frameNo
    Vec offset;
    Fixer* fixer;
};
