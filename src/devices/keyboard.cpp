// The keyboard module. The handler runs for every byte the keyboard sends and touches only
// the live vector and the last two bytes; everything the engine asks is answered from the
// copy taken once per frame, so a frame never sees half an update.
#include "devices/keyboard.h"

#include "devices/video.h"
#include "platform/pc/host.h"
#include "platform/pc/ports.h"
#include "services/callback.h"

udword g_backgroundKeyVec[KEY_VEC_WORDS];
udword g_keyVec[KEY_VEC_WORDS];
udword g_keyDown[KEY_VEC_WORDS];
udword g_keyUp[KEY_VEC_WORDS];
ubyte g_backgroundKey = 0;
ubyte g_lastKey = 0;
ubyte g_prevKey = 0;
ubyte g_abortKey = 0;
void (*g_keyboardAbortFn)() = nullptr;

namespace {

PcInterruptHandler oldVector = nullptr;

udword Bit(ubyte key) { return 1u << (key & 31); }
int Word(ubyte key) { return key >> 5; }

void Clear(udword* vec)
{
    for (int i = 0; i < KEY_VEC_WORDS; i++)
        vec[i] = 0;
}

// Runs the flip list without a flip, so a wait sees the keyboard change.
void Wait_Pass()
{
    Host_Pump_Events_Throttled();
    CallBack_Call(g_videoVSyncCallBack);
}

} // namespace

void Keyboard_Startup()
{
    oldVector = Pc_Get_Vector(9);
    Clear(g_backgroundKeyVec);
    Clear(g_keyVec);
    Clear(g_keyDown);
    Clear(g_keyUp);
    {
        PcInterruptsOff off;
        Pc_Set_Vector(9, Keyboard_Default_Handler);
    }
    Video_VSync_CallBack(Keyboard_Swap);
    Keyboard_Set_Abort(g_abortKey, nullptr);
}

void Keyboard_Shutdown()
{
    {
        PcInterruptsOff off;
        Pc_Set_Vector(9, oldVector);
    }
    Video_VSync_CallBack_Cancel(Keyboard_Swap);
}

void Keyboard_Default_Handler()
{
    ubyte b = inp(0x60);
    g_backgroundKey = b;
    // Around extended keys the keyboard sends a released shift (E0 AA, E0 B6) that no one
    // pressed; taking it would drop a shift that is really held.
    if (!(g_prevKey == 0xE0 && (b == 0xAA || b == 0xB6)))
    {
        if (b & 0x80)
            g_backgroundKeyVec[Word(b & 0x7F)] &= ~Bit(b & 0x7F);
        else
            g_backgroundKeyVec[Word(b)] |= Bit(b);
    }
    g_prevKey = b;

    ubyte control = inp(0x61);
    outp(0x61, (ubyte)(control | 0x80));
    outp(0x61, control);
    outp(0x20, 0x20);

    // The make byte only: a release byte has bit 7 set and never counts as the abort key.
    if (g_keyboardAbortFn && b == g_abortKey && !(b & 0x80))
    {
        PcInterruptsOff off;
        g_keyboardAbortFn();
    }
}

void Keyboard_Set_Handler(PcInterruptHandler handler)
{
    PcInterruptsOff off;
    Pc_Set_Vector(9, handler);
}

void Keyboard_Set_Abort(ubyte key, void (*func)())
{
    PcInterruptsOff off;
    g_abortKey = key;
    g_keyboardAbortFn = func;
}

void Keyboard_Swap(void*)
{
    PcInterruptsOff off;
    for (int i = 0; i < KEY_VEC_WORDS; i++)
        g_keyVec[i] = g_backgroundKeyVec[i];
    g_lastKey = g_backgroundKey;
}

dword Key_Down(ubyte key) { return (dword)(g_keyVec[Word(key)] & Bit(key)); }

dword Key_Pressed(ubyte key)
{
    udword& latch = g_keyDown[Word(key)];
    if (!Key_Down(key))
    {
        latch &= ~Bit(key);
        return 0;
    }
    if (latch & Bit(key))
        return 0;
    latch |= Bit(key);
    return 1;
}

dword Key_Released(ubyte key)
{
    udword& latch = g_keyUp[Word(key)];
    if (Key_Down(key))
    {
        latch |= Bit(key);
        return 0;
    }
    if (!(latch & Bit(key)))
        return 0;
    latch &= ~Bit(key);
    return 1;
}

// The frame's state decides: a wait it already meets returns without a pass.
void Key_Wait_Press(ubyte key)
{
    while (!Key_Down(key))
        Wait_Pass();
}

void Key_Wait_Release(ubyte key)
{
    while (Key_Down(key))
        Wait_Pass();
}
