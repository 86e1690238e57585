// The keyboard controller. Host keys are turned into the bytes a PC/AT keyboard sends in
// scan code set 1 and queued; each queued byte is one IRQ 1, run through vector 9 with the
// byte latched in port 0x60. Like the real interrupt controller, no further byte is delivered
// until the handler has ended the interrupt at port 0x20.
#include "platform/pc/kbc.h"

#include <SDL_scancode.h>

#include <array>

namespace {

// A code's low byte is the make code; EXTENDED sends 0xE0 first; GREY marks the keys of the
// separate cursor block (and keypad /), around which a held shift is faked released.
constexpr uword EXTENDED = 0x100;
constexpr uword GREY = 0x200;
constexpr uword PAUSE = 0x400;

struct KeyCode
{
    int scancode;
    uword code;
};

constexpr KeyCode KEY_CODES[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, EXTENDED | 0x1C},
    {SDL_SCANCODE_RCTRL, EXTENDED | 0x1D},
    {SDL_SCANCODE_KP_DIVIDE, EXTENDED | GREY | 0x35},
    {SDL_SCANCODE_RALT, EXTENDED | 0x38},
    {SDL_SCANCODE_HOME, EXTENDED | GREY | 0x47},
    {SDL_SCANCODE_UP, EXTENDED | GREY | 0x48},
    {SDL_SCANCODE_PAGEUP, EXTENDED | GREY | 0x49},
    {SDL_SCANCODE_LEFT, EXTENDED | GREY | 0x4B},
    {SDL_SCANCODE_RIGHT, EXTENDED | GREY | 0x4D},
    {SDL_SCANCODE_END, EXTENDED | GREY | 0x4F},
    {SDL_SCANCODE_DOWN, EXTENDED | GREY | 0x50},
    {SDL_SCANCODE_PAGEDOWN, EXTENDED | GREY | 0x51},
    {SDL_SCANCODE_INSERT, EXTENDED | GREY | 0x52},
    {SDL_SCANCODE_DELETE, EXTENDED | GREY | 0x53},
    {SDL_SCANCODE_LGUI, EXTENDED | 0x5B},
    {SDL_SCANCODE_RGUI, EXTENDED | 0x5C},
    {SDL_SCANCODE_APPLICATION, EXTENDED | 0x5D},
    // Print Screen in the form a keyboard sends while a modifier is held: the plain form wraps
    // it in a fake left shift whose release the engine filters, leaving left shift held.
    {SDL_SCANCODE_PRINTSCREEN, EXTENDED | 0x37},
    {SDL_SCANCODE_PAUSE, PAUSE},
};

constexpr int SCANCODES = SDL_NUM_SCANCODES;

constexpr std::array<uword, SCANCODES> Build_Table()
{
    std::array<uword, SCANCODES> t{};
    for (const KeyCode& k : KEY_CODES)
        t[k.scancode] = k.code;
    return t;
}

constexpr std::array<uword, SCANCODES> g_codes = Build_Table();

// A keyboard sends at most six bytes for one key; a full queue drops whole keys.
constexpr int QUEUE_SIZE = 1024;
constexpr int MAX_KEY_BYTES = 6;

ubyte g_queue[QUEUE_SIZE];
int g_head = 0;
int g_count = 0;
bool g_held[SCANCODES];

ubyte g_data = 0;   // port 0x60
ubyte g_port61 = 0; // port 0x61
bool g_inService = false;
bool g_delivering = false;
udword g_acks = 0;
udword g_eois = 0;

void Push(ubyte b)
{
    g_queue[(g_head + g_count) % QUEUE_SIZE] = b;
    g_count++;
}

void Push_Code(ubyte code, bool extended)
{
    if (extended)
        Push(0xE0);
    Push(code);
}

// The bytes of one key event, in the order a keyboard with Num Lock off sends them.
void Push_Key(uword code, bool down)
{
    ubyte make = (ubyte)(code & 0x7F);
    bool extended = (code & EXTENDED) != 0;
    if (code & PAUSE)
    {
        // Pause sends its whole make and break on the press and nothing on release.
        if (down)
        {
            for (ubyte b : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5})
                Push(b);
        }
        return;
    }
    bool grey = (code & GREY) != 0;
    bool lshift = grey && g_held[SDL_SCANCODE_LSHIFT];
    bool rshift = grey && g_held[SDL_SCANCODE_RSHIFT];
    if (down)
    {
        // A grey key pressed with shift held: the keyboard first fakes the shift released.
        if (lshift)
            Push_Code(0xAA, true);
        if (rshift)
            Push_Code(0xB6, true);
        Push_Code(make, extended);
    }
    else
    {
        Push_Code((ubyte)(make | 0x80), extended);
        if (lshift)
            Push_Code(0x2A, true);
        if (rshift)
            Push_Code(0x36, true);
    }
}

} // namespace

void Kbc_Startup()
{
    PcInterruptsOff off;
    g_head = 0;
    g_count = 0;
    for (bool& h : g_held)
        h = false;
    g_data = 0;
    g_port61 = 0;
    g_inService = false;
    g_acks = 0;
    g_eois = 0;
}

void Kbc_Shutdown() { Kbc_Startup(); }

ubyte Kbc_Port_Read(uword port)
{
    PcInterruptsOff off;
    switch (port)
    {
    case 0x60:
        return g_data;
    case 0x61:
        return g_port61;
    default:
        return 0xFF;
    }
}

void Kbc_Port_Write(uword port, ubyte value)
{
    PcInterruptsOff off;
    switch (port)
    {
    case 0x61:
        if ((value & 0x80) && !(g_port61 & 0x80))
            g_acks++;
        g_port61 = value;
        break;
    case 0x20:
        // The non-specific end of interrupt; other controller commands are of no use here.
        if (value == 0x20)
        {
            g_inService = false;
            g_eois++;
        }
        break;
    default:
        break;
    }
}

void Kbc_Host_Key(int sdlScancode, int down)
{
    if (sdlScancode <= 0 || sdlScancode >= SCANCODES)
        return;
    uword code = g_codes[sdlScancode];
    PcInterruptsOff off;
    bool isDown = down != 0;
    // Auto-repeat downs of a held key, and ups of a key never seen down, send nothing.
    if (g_held[sdlScancode] == isDown)
        return;
    // A full queue drops new presses but keeps room for releases, so no key sticks down.
    int room = QUEUE_SIZE - g_count;
    if (code != 0 && room < (isDown ? 2 : 1) * MAX_KEY_BYTES)
        return;
    g_held[sdlScancode] = isDown;
    if (code != 0)
        Push_Key(code, isDown);
}

void Kbc_Queue_Byte(ubyte value)
{
    PcInterruptsOff off;
    if (g_count < QUEUE_SIZE)
        Push(value);
}

void Kbc_Deliver()
{
    // With interrupts off on this thread, or inside a handler, the bytes wait.
    if (!Pc_Interrupts_Enabled())
        return;
    for (;;)
    {
        PcInterruptsOff off;
        if (g_delivering || g_inService || g_count == 0)
            return;
        g_data = g_queue[g_head];
        g_head = (g_head + 1) % QUEUE_SIZE;
        g_count--;
        g_inService = true;
        PcInterruptHandler handler = Pc_Get_Vector(9);
        if (!handler)
        {
            g_inService = false;
            continue;
        }
        g_delivering = true;
        struct Done
        {
            ~Done() { g_delivering = false; }
        } done;
        handler();
    }
}

int Kbc_Queued()
{
    PcInterruptsOff off;
    return g_count;
}

udword Kbc_Acknowledge_Count()
{
    PcInterruptsOff off;
    return g_acks;
}

udword Kbc_End_Interrupt_Count()
{
    PcInterruptsOff off;
    return g_eois;
}

void Kbc_Bios_Handler()
{
    (void)Kbc_Port_Read(0x60);
    ubyte v = Kbc_Port_Read(0x61);
    Kbc_Port_Write(0x61, (ubyte)(v | 0x80));
    Kbc_Port_Write(0x61, v);
    Kbc_Port_Write(0x20, 0x20);
}
