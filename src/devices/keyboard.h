// The keyboard (devices layer): the engine's own int 9 handler keeps every key's state as a
// bit vector; once per displayed frame the live vector is copied into the one all queries
// read, so every query within a frame sees the same keyboard. Keys are set-1 make codes.
#pragma once

#include "platform/pc/interrupts.h"
#include "platform/types.h"

void Keyboard_Startup();
void Keyboard_Shutdown();

// Make codes the engine and its tools name.
enum
{
    KEY_ESCAPE = 0x01,
    KEY_TAB = 0x0F,
    KEY_ENTER = 0x1C,
    KEY_CTRL = 0x1D,
    KEY_LSHIFT = 0x2A,
    KEY_RSHIFT = 0x36,
    KEY_ALT = 0x38,
    KEY_SPACE = 0x39,
    KEY_F1 = 0x3B,
    KEY_F10 = 0x44,
    KEY_HOME = 0x47,
    KEY_UP = 0x48,
    KEY_PAGE_UP = 0x49,
    KEY_LEFT = 0x4B,
    KEY_RIGHT = 0x4D,
    KEY_END = 0x4F,
    KEY_DOWN = 0x50,
    KEY_PAGE_DOWN = 0x51,
    KEY_INSERT = 0x52,
    KEY_DELETE = 0x53,
};

// Key k is bit (k mod 32) of word (k div 32).
constexpr int KEY_VEC_WORDS = 8;

extern udword g_backgroundKeyVec[KEY_VEC_WORDS]; // live, written by the interrupt handler
extern udword g_keyVec[KEY_VEC_WORDS];           // the frame's state, read by every query
extern udword g_keyDown[KEY_VEC_WORDS];          // Key_Pressed latches
extern udword g_keyUp[KEY_VEC_WORDS];            // Key_Released latches
extern ubyte g_backgroundKey;                    // last byte from the keyboard
extern ubyte g_lastKey;                          // its copy taken with the frame's state
extern ubyte g_prevKey;                          // the byte before g_backgroundKey
extern ubyte g_abortKey;
extern void (*g_keyboardAbortFn)();

void Keyboard_Default_Handler();
void Keyboard_Set_Handler(PcInterruptHandler handler);
// A null function disables aborting. The function runs inside the interrupt with interrupts
// off and must not return into the engine (the demonstration gives it Pc_Abort).
void Keyboard_Set_Abort(ubyte key, void (*func)());
// In the flip list: takes the frame's keyboard from the live one.
void Keyboard_Swap(void* ignored);

dword Key_Down(ubyte key);
dword Key_Pressed(ubyte key);
dword Key_Released(ubyte key);
// Wait without page flips, running the flip list on every pass so the frame state follows.
void Key_Wait_Press(ubyte key);
void Key_Wait_Release(ubyte key);
