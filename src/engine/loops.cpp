#include "engine/loops.h"

#include <cmath>

#include "engine/fixer.h"
#include "services/memory.h"
#include "services/safe.h"

Stack* g_loopStack = nullptr;
Stack* g_keyStack = nullptr;

void Loop_Startup()
{
    g_loopStack = Stack_Make("loopStack", LOOP_STACK_SIZE, sizeof(Loop));
    g_keyStack = Stack_Make("keyStack", KEY_STACK_SIZE, sizeof(Key));
}

void Loop_Shutdown()
{
    if (g_keyStack)
        Stack_Retire(g_keyStack);
    if (g_loopStack)
        Stack_Retire(g_loopStack);
    g_keyStack = g_loopStack = nullptr;
}

Loop* Loop_Make(float numFrames, udword flags)
{
    // Wrapping divides by the length: zero, a negative, an infinite or a NaN length has no
    // frames to wrap into.
    if (!(numFrames > 0.0f) || std::isinf(numFrames))
        Safe_Abort("Loop_Make : %g frames, a loop needs a positive length\n", (double)numFrames);
    Loop* loop = (Loop*)Stack_Pop(g_loopStack);
    loop->flags = flags;
    loop->numFrames = numFrames;
    loop->pseudoFrames = numFrames;
    loop->frames = nullptr;
    loop->offset = Vec{0, 0, 0};
    loop->fixer = nullptr;
    return loop;
}

static void Key_Retire(Key* key)
{
    // The key owns its fixInfo, which must be freed before the slot goes back on the stack.
    if (key->fixInfo)
        Safe_Free(key->fixInfo);
    key->fixInfo = nullptr;
    Stack_Push(key, g_keyStack);
}

void Loop_Retire(Loop* loop)
{
    if (!loop)
        return;
    // The fixer would retire its loop again: break the pair first.
    if (Fixer* fixer = loop->fixer)
    {
        loop->fixer = nullptr;
        fixer->loop = nullptr;
        Fixer_Retire(fixer);
    }
    if (Key* head = loop->frames)
    {
        Key* k = head;
        do
        {
            // Read the link before retiring, because the key's slot is back on the stack
            // afterwards. The head is still needed, but only as an address to stop at.
            Key* next = k->next;
            Key_Retire(k);
            k = next;
        } while (k != head);
    }
    loop->frames = nullptr;
    Stack_Push(loop, g_loopStack);
}

static void Set_Flag(Loop* loop, dword flag, udword bit)
{
    if (flag)
        loop->flags |= bit;
    else
        loop->flags &= ~bit;
}

void Loop_Set_LoopFlag(Loop* loop, dword flag) { Set_Flag(loop, flag, LOOP_LOOPING); }
// Reads and writes look at the root bit only when the looping bit is set too. Changing either flag
// leaves the existing keys where they are.
void Loop_Set_RootFlag(Loop* loop, dword flag) { Set_Flag(loop, flag, LOOP_ROOT); }
void Loop_Set_AntiWobbleFlag(Loop* loop, dword flag) { Set_Flag(loop, flag, LOOP_ANTI_WOBBLE); }

Key* Key_Make(float frame)
{
    Key* key = (Key*)Stack_Pop(g_keyStack);
    for (float& v : key->v)
        v = 0.0f;
    key->frameNo = frame;
    // A lone key is a ring of one, so code that walks or links the ring needs no null test on next
    // or prev.
    key->next = key->prev = key;
    key->sound = false;
    key->fixInfo = nullptr;
    return key;
}

// Finds the last key at or before the frame. When the frame lies before the first key, the walk
// stops at the head and its prev is the last key of the track, so callers that care must compare
// frameNo. Null means no loop, no keys or a negative frame.
Key* Key_Find(Loop* loop, float frame)
{
    if (!loop || !loop->frames || frame < 0.0f)
        return nullptr;
    Key* head = loop->frames;
    Key* k = head;
    do
    {
        if (k->frameNo > frame)
            break;
        k = k->next;
    } while (k != head);
    return k->prev;
}

// In a ring of one the key is its own neighbour, and the equality makes it both first and last.
dword Key_First(Key* f) { return f->prev->frameNo >= f->frameNo ? 1 : 0; }
dword Key_Last(Key* f) { return f->next->frameNo <= f->frameNo ? 1 : 0; }

// A key at exactly numFrames closes a root loop; the curve steps over it to the key that
// stands for the same placement at the start of the next cycle.
Key* Key_Prev(Loop* loop, Key* key)
{
    Key* k = key->prev;
    return k->frameNo == loop->numFrames ? k->prev : k;
}

Key* Key_Next(Loop* loop, Key* key)
{
    Key* k = key->next;
    return k->frameNo == loop->numFrames ? k->next : k;
}

void Key_Copy(Key* f, float* r)
{
    for (int i = 0; i < KEY_VALUES; i++)
        r[i] = f->v[i];
}

Key* Key_Add(Loop* loop, float frame)
{
    if (!loop || !(frame >= 0.0f))
        return nullptr;
    // Null here can only mean an empty track, since the loop and the sign of the frame were
    // checked above.
    Key* found = Key_Find(loop, frame);
    if (found && found->frameNo == frame)
        return found;
    Key* key = Key_Make(frame);
    if (!found)
    {
        loop->frames = key;
        return key;
    }
    key->prev = found;
    key->next = found->next;
    found->next->prev = key;
    found->next = key;
    // Key_Find gave the last key because the new frame precedes them all. Linking after the last
    // key is also linking before the head, so only the head pointer has to move: adding 5 to keys
    // 10 and 20 makes 5 the head.
    if (!(found->frameNo < frame))
        loop->frames = key;
    return key;
}

// Gives the key at or before the frame: with keys at 0 and 10, frame 9 gives the key at 0.
Key* Loop_Nearest_Key(Loop* loop, float frameNo) { return Key_Find(loop, frameNo); }

Key* Loop_Get_Key(Loop* loop, float frameNo)
{
    Key* k = Key_Find(loop, frameNo);
    return k && k->frameNo == frameNo ? k : nullptr;
}

void Loop_Remove_Key(Loop* loop, float frame)
{
    Key* k = Loop_Get_Key(loop, frame);
    if (!k)
        return;
    if (k->next == k)
        loop->frames = nullptr;
    else
    {
        k->prev->next = k->next;
        k->next->prev = k->prev;
        // The head must stay the lowest frame, or Key_Find would stop its walk too early.
        if (loop->frames == k)
            loop->frames = k->next;
    }
    Key_Retire(k);
}

// Wraps frame into [0, n), or into [0, n] when `closed`, and counts the cycles: +1 for every n
// taken off, -1 for every n added. The remainder is exact, so a frame far from the loop wraps
// as well as a near one.
static float Wrap_Frame(float frame, float n, bool closed, float* cycles)
{
    float r;
    if (closed && frame >= 0.0f && frame <= n)
        r = frame;
    else
    {
        r = std::fmod(frame, n);
        if (r < 0.0f)
            r = r + n;
        // A closed range keeps the end apart from the start: with n = 30, frame 60 becomes 30 with
        // one cycle counted, while an open range gives 0 and two cycles.
        if (closed && r == 0.0f && frame > 0.0f)
            r = n;
        // Adding n to a tiny negative remainder can round to n itself, which an open range
        // excludes.
        if (!closed && r >= n)
            r = r - n;
        r = r + 0.0f; // no negative zero
    }
    if (cycles)
        *cycles = std::isfinite(frame) ? (float)std::nearbyint(((double)frame - r) / n) : 0.0f;
    return r;
}

Key* Loop_Write_Frame(Loop* loop, float frame, const dword* data)
{
    if (!loop)
        return nullptr;
    if (loop->flags & LOOP_LOOPING)
    {
        if (!std::isfinite(frame))
            return nullptr;
        // A root loop wraps closed, so a write at numFrames makes the closing key instead of
        // overwriting the key at 0.
        frame = Wrap_Frame(frame, loop->numFrames, (loop->flags & LOOP_ROOT) != 0, nullptr);
    }
    else if (!(frame >= 0.0f && frame < loop->numFrames))
        return nullptr;
    // A frame that already has a key gets that key back, so writing it again replaces the values.
    Key* key = Key_Add(loop, frame);
    for (int i = 0; i < KEY_VALUES; i++)
        key->v[i] = (float)data[i];
    return key;
}

// Casting a NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// settled first: NaN gives 0 and large values clamp to the limits. The rest truncate toward zero.
dword Float_To_Dword(float f)
{
    if (!(f == f))
        return 0;
    if (f >= 2147483648.0f)
        return 2147483647;
    if (f < -2147483648.0f)
        return -2147483647 - 1;
    return (dword)f;
}

// Returns 1 when the frame falls exactly on a key and 0 when the values were worked out between
// keys. An empty track also returns 0, and then data is left untouched. The readers rely on the
// test here, as they use the key they find without a null check.
dword Loop_Read_Frame(Loop* loop, float frame, dword* data)
{
    if (!loop || !loop->frames)
        return 0;
    float v[KEY_VALUES];
    dword exact;
    if (!(loop->flags & LOOP_LOOPING))
        exact = Read_Simple(loop, frame, v);
    else if (loop->flags & LOOP_ROOT)
        exact = Read_Root_Loop(loop, frame, v);
    else
        exact = Read_Simple_Loop(loop, frame, v);
    for (int i = 0; i < KEY_VALUES; i++)
    {
        dword d = Float_To_Dword(v[i]);
        // Interpolated angles can leave the 0 to 1023 range, and the mask brings them back: 1030
        // becomes 6 and -1 becomes 1023.
        data[i] = i < KEY_FIRST_ANGLE ? d : (dword)((udword)d & 0x3FF);
    }
    return exact;
}

// Signed turn from one angle to the other, going the short way round: 1000 to 20 is -980, which
// becomes 44. Only one full turn is corrected.
float shortestArc(float from, float to)
{
    float d = to - from;
    if (std::fabs(d) > 512.0f)
        d = d < 0.0f ? d + 1024.0f : d - 1024.0f;
    return d;
}

// Times and values are relative to key 1, so the curve passes through zero at x = 0 and the caller
// adds key 1's value back. T0 is negative, T2 and T3 positive; they must be nonzero and distinct,
// or the divisions fail.
Cubic coeffs(udword flags, float T0, float T2, float T3, float V0, float V2, float V3)
{
    float T0s = T0 * T0, T2s = T2 * T2, T3s = T3 * T3;
    // The parabolas through keys 0, 1, 2 and through keys 1, 2, 3, blended by x / T2.
    float b0 = (V2 * T0s - V0 * T2s) / (T2 * T0s - T0 * T2s);
    float a0 = (V0 - b0 * T0) / T0s;
    float b1 = (V2 * T3s - V3 * T2s) / (T2 * T3s - T3 * T2s);
    float a1 = (V3 - b1 * T3) / T3s;
    Cubic c;
    c.p3 = (a1 - a0) / T2;
    c.p2 = (b1 - b0) / T2 + a0;
    c.p1 = b0;
    if (flags & LOOP_ANTI_WOBBLE)
    {
        // Key 1 is a turning point when both neighbours lie on the same side of it or level with
        // it; turn2 asks the same of key 2.
        bool turn1 = V0 * V2 >= 0.0f;
        bool turn2 = (V2 - V3) * V2 >= 0.0f;
        if (turn1 || turn2)
        {
            // Still through V2 at T2, but flat at a key that is a turning point.
            float g1 = c.p1;
            float g2 = 3.0f * c.p3 * T2s + 2.0f * c.p2 * T2 + c.p1;
            if (turn1)
                g1 = 0.0f;
            if (turn2)
                g2 = 0.0f;
            g2 = g2 - g1;
            // Solves for the cubic with slopes g1 and g2 at the two keys. With T2 = 10, V2 = 5 and
            // both slopes flat, W = 5 and e = -10, so p3 = -0.01 and p2 = 0.15, which gives 5
            // again at x = 10.
            float W = V2 - g1 * T2;
            float e = g2 * T2 - 2.0f * W;
            c.p3 = e / (T2 * T2s);
            c.p2 = (W - e) / T2s;
            c.p1 = g1;
        }
    }
    return c;
}

Cubic coeffsScalar(udword flags, const float t[4], const float y[4])
{
    return coeffs(flags, t[0] - t[1], t[2] - t[1], t[3] - t[1], y[0] - y[1], y[2] - y[1],
                  y[3] - y[1]);
}

Cubic coeffsAngle(udword flags, const float t[4], const float y[4])
{
    return coeffs(flags, t[0] - t[1], t[2] - t[1], t[3] - t[1], shortestArc(y[1], y[0]),
                  shortestArc(y[1], y[2]), shortestArc(y[1], y[3]));
}

static float Evaluate(const Cubic& c, float x, float y1)
{
    return ((c.p3 * x + c.p2) * x + c.p1) * x + y1;
}

float evaluateScalar(udword flags, float frame, const float t[4], const float y[4])
{
    return Evaluate(coeffsScalar(flags, t, y), frame - t[1], y[1]);
}

float evaluateAngles(udword flags, float frame, const float t[4], const float y[4])
{
    return Evaluate(coeffsAngle(flags, t, y), frame - t[1], y[1]);
}

// The four keys around a frame that falls between keys, their times made increasing across
// the ends of the track.
struct Span
{
    Key* f[4];
    float t[4];
    bool backT0, fwdT2, fwdT3; // times moved by a loop length
};

static Span Choose_Keys(Loop* loop, Key* f1)
{
    Span s;
    s.f[1] = f1;
    s.f[0] = Key_Prev(loop, f1);
    s.f[2] = Key_Next(loop, f1);
    s.f[3] = Key_Next(loop, s.f[2]);
    for (int k = 0; k < 4; k++)
        s.t[k] = s.f[k]->frameNo;
    float n = loop->numFrames;
    // Equality counts as wrapped so that a lone key, its own neighbour, still gets distinct times.
    s.backT0 = s.t[0] >= s.t[1];
    if (s.backT0)
        s.t[0] = s.t[0] - n;
    // With n = 30, keys 0, 10, 20 and f1 at 20, the next two keys move from 0 and 10 to 30 and 40.
    // Key 3 moves along because it follows key 2.
    s.fwdT2 = s.t[2] <= s.t[1];
    if (s.fwdT2)
    {
        s.t[2] = s.t[2] + n;
        s.t[3] = s.t[3] + n;
    }
    s.fwdT3 = s.t[3] <= s.t[2];
    if (s.fwdT3)
        s.t[3] = s.t[3] + n;
    return s;
}

static void Evaluate_Span(udword flags, float frame, const float t[4], const float y[4][KEY_VALUES],
                          float* result)
{
    for (int i = 0; i < KEY_VALUES; i++)
    {
        float yi[4] = {y[0][i], y[1][i], y[2][i], y[3][i]};
        result[i] = i < KEY_FIRST_ANGLE ? evaluateScalar(flags, frame, t, yi)
                                        : evaluateAngles(flags, frame, t, yi);
    }
}

static void Evaluate_Keys(Loop* loop, float frame, const Span& s, float* result)
{
    float y[4][KEY_VALUES];
    for (int k = 0; k < 4; k++)
        Key_Copy(s.f[k], y[k]);
    Evaluate_Span(loop->flags, frame, s.t, y, result);
}

dword Read_Simple(Loop* loop, float frame, float* result)
{
    // The negated test also sends NaN to frame 0.
    if (!(frame >= 0.0f))
        frame = 0.0f;
    else if (frame >= loop->numFrames)
        frame = loop->numFrames - 0.0001f;
    Key* f1 = Key_Find(loop, frame);
    if (f1->frameNo == frame)
    {
        Key_Copy(f1, result);
        return 1;
    }
    // Before its first key a track that plays once holds that key: the curve from the last
    // key would be read far outside its span.
    if (frame < loop->frames->frameNo)
    {
        Key_Copy(loop->frames, result);
        return 0;
    }
    Span s = Choose_Keys(loop, f1);
    // The ends of the track are held flat by repeating the end key.
    if (s.backT0)
        s.f[0] = s.f[1];
    // Only the key is replaced. Its shifted time stays, so the repeat does not put a zero into the
    // divisors of coeffs.
    if (s.fwdT2)
        s.f[2] = s.f[1];
    if (s.fwdT3)
        s.f[3] = s.f[2];
    Evaluate_Keys(loop, frame, s, result);
    return 0;
}

dword Read_Simple_Loop(Loop* loop, float frame, float* result)
{
    if (!std::isfinite(frame))
        frame = 0.0f;
    frame = Wrap_Frame(frame, loop->numFrames, false, nullptr);
    // Before the first key the frame lies in the span from the last key across the seam:
    // read it one cycle on, where that span's times are.
    if (frame < loop->frames->frameNo)
        frame = frame + loop->numFrames;
    Key* f1 = Key_Find(loop, frame);
    if (f1->frameNo == frame)
    {
        Key_Copy(f1, result);
        return 1;
    }
    Evaluate_Keys(loop, frame, Choose_Keys(loop, f1), result);
    return 0;
}

dword Read_Root_Loop(Loop* loop, float frame, float* result)
{
    Key* head = loop->frames;
    Key* last = head->prev;
    // Cycles can be chained only when keys sit at both 0 and numFrames, as their difference is the
    // travel of one cycle.
    if (head->frameNo != 0.0f || last->frameNo != loop->numFrames)
        return Read_Simple_Loop(loop, frame, result);
    if (!std::isfinite(frame))
        frame = 0.0f;
    float n;
    frame = Wrap_Frame(frame, loop->numFrames, false, &n);
    float d[KEY_VALUES];
    for (int i = 0; i < KEY_VALUES; i++)
        d[i] = last->v[i] - head->v[i];
    Key* f1 = Key_Find(loop, frame);
    if (f1->frameNo == frame)
    {
        // If a value goes from 0 to 100 over 30 frames, frame 70 wraps to 10 with n = 2 and reads
        // 200 plus the key at 10.
        for (int i = 0; i < KEY_VALUES; i++)
            result[i] = d[i] * n + f1->v[i];
        return 1;
    }
    Span s = Choose_Keys(loop, f1);
    // Each key stands for its placement in the cycle it falls in.
    float count[4] = {s.backT0 ? n - 1.0f : n, n, s.fwdT2 ? n + 1.0f : n, n};
    // Both steps can apply: with only the keys at 0 and numFrames, all four are the head, standing
    // in cycles n - 1, n, n + 1 and n + 2.
    if (s.fwdT2)
        count[3] = count[3] + 1.0f;
    if (s.fwdT3)
        count[3] = count[3] + 1.0f;
    float y[4][KEY_VALUES];
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < KEY_VALUES; i++)
            y[k][i] = d[i] * count[k] + s.f[k]->v[i];
    Evaluate_Span(loop->flags, frame, s.t, y, result);
    return 0;
}
