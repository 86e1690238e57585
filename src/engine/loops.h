// Key-frame loops (engine layer): editable tracks of nine-value keys at fractional frame
// numbers, read back through a cubic that blends the parabolas of neighbouring keys. The only
// floating point of the scene graph: every intermediate is a single-precision value, and this
// module is built without fused multiply-adds so that the curves are the same everywhere.
#pragma once

#include "platform/types.h"

struct Stack;
struct FixInfo;
struct Fixer;

void Loop_Startup();
void Loop_Shutdown();

constexpr udword LOOP_ANTI_WOBBLE = 0x1; // flatten the curve at keys that are turning points
constexpr udword LOOP_ROOT = 0x2;        // values advance by (last key - first key) per cycle
constexpr udword LOOP_LOOPING = 0x4;     // frames outside [0, numFrames) wrap

constexpr dword LOOP_STACK_SIZE = 2048;
constexpr dword KEY_STACK_SIZE = 102400;
constexpr int KEY_VALUES = 9; // pos x y z, offset x y z, rx ry rz: a Group's first nine fields
constexpr int KEY_FIRST_ANGLE = 6;

struct Key
{
    float v[KEY_VALUES];
    float frameNo;
    Key* next; // ring in increasing frameNo; a single key links to itself
    Key* prev;
    bool sound;       // marker for the caller
    FixInfo* fixInfo; // snapshot owned by the key, or null
};

struct Loop
{
    udword flags;
    float numFrames;
    float pseudoFrames; // the length given at creation
    Key* frames;        // the key with the lowest frameNo, or null
    Vec offset;
    Fixer* fixer; // retired with the loop
};

// The cubic p3*x^3 + p2*x^2 + p1*x through key 1 at x = 0.
struct Cubic
{
    float p3, p2, p1;
};

extern Stack* g_loopStack;
extern Stack* g_keyStack;

// numFrames must be positive and finite: any other length is a fatal stop.
Loop* Loop_Make(float numFrames, udword flags);
void Loop_Retire(Loop* loop);
void Loop_Set_LoopFlag(Loop* loop, dword flag);
void Loop_Set_RootFlag(Loop* loop, dword flag);
void Loop_Set_AntiWobbleFlag(Loop* loop, dword flag);

Key* Key_Make(float frame);
// The last key at or before frame; the ring's last key when frame precedes them all.
Key* Key_Find(Loop* loop, float frame);
dword Key_First(Key* f);
dword Key_Last(Key* f);
Key* Key_Prev(Loop* loop, Key* key);
Key* Key_Next(Loop* loop, Key* key);
void Key_Copy(Key* f, float* r);
// The key at exactly frame (>= 0), made when absent; null for a negative frame.
Key* Key_Add(Loop* loop, float frame);

Key* Loop_Nearest_Key(Loop* loop, float frameNo);
Key* Loop_Get_Key(Loop* loop, float frameNo);
void Loop_Remove_Key(Loop* loop, float frame);
Key* Loop_Write_Frame(Loop* loop, float frame, const dword* data);
dword Loop_Read_Frame(Loop* loop, float frame, dword* data);

dword Read_Simple(Loop* loop, float frame, float* result);
dword Read_Simple_Loop(Loop* loop, float frame, float* result);
dword Read_Root_Loop(Loop* loop, float frame, float* result);

// Interpolation of one channel from keys (t[k], y[k]), k = 0..3, t[1] the key at or before
// the frame.
float shortestArc(float from, float to);
Cubic coeffs(udword flags, float T0, float T2, float T3, float V0, float V2, float V3);
Cubic coeffsScalar(udword flags, const float t[4], const float y[4]);
Cubic coeffsAngle(udword flags, const float t[4], const float y[4]);
float evaluateScalar(udword flags, float frame, const float t[4], const float y[4]);
float evaluateAngles(udword flags, float frame, const float t[4], const float y[4]);

// Float to dword truncating toward zero; values beyond the dword range saturate, NaN gives 0.
dword Float_To_Dword(float f);
