// The host monitor and input in a browser page (Emscripten): the picture goes to the page's
// canvas through putImageData once a frame, the page's key and mouse handlers call the Web_*
// functions below between frames, and the waiting points serve the sound library's timers,
// since a page has no thread to run them. The page itself (the canvas's 4:3 shape, pointer
// lock, fullscreen) is the JavaScript of the program that uses this host.
#include "platform/pc/host.h"

#include <emscripten.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ail/ail.h"
#include "platform/pc/bios.h"
#include "platform/pc/hostpix.h"
#include "platform/pc/kbc.h"
#include "platform/pc/mousedrv.h"
#include "platform/pc/pcsys.h"
#include "platform/pc/vga.h"
#include "platform/svga/svga.h"

// The page's side: Module.engineShow(pixels, width, height, frame, border) draws RGBA pixels,
// Module.engineShow(0, 0, 0, ...) says there is no picture (text mode). Absent, nothing shows.
EM_JS(void, Web_Show, (const uint8_t* rgba, int width, int height, uint32_t frame, uint32_t border),
      {
          if (Module.engineShow)
              Module.engineShow(rgba, width, height, frame, border);
      });

namespace {
using Clock = std::chrono::steady_clock;

std::vector<uint32_t> g_picture; // 0xAARRGGBB, the engine's colours
std::vector<uint32_t> g_rgba;    // the same in the canvas's byte order
int g_directWidth = 0, g_directHeight = 0;
HostPictureReader g_directReader = nullptr;

int g_paced = -1;
uint32_t g_presentCount = 0;
uint32_t g_frameCount = 0;
bool g_inModeSet = false;
Clock::time_point g_lastPump;

constexpr int KEYS = 512;  // USB HID usage codes the page may send
bool g_held[KEYS];         // keys handed to the keyboard controller as held
int g_buttons = 0;

bool Picture_Size(int* width, int* height)
{
    if (g_directWidth > 0)
    {
        *width = g_directWidth;
        *height = g_directHeight;
        return true;
    }
    int pitch;
    if (Svga_Visual_Page(width, height, &pitch))
        return true;
    if (Bios_Get_Mode() != 0x13)
        return false;
    *width = 320;
    *height = 200;
    return true;
}

bool Compose(int* width, int* height)
{
    if (!Picture_Size(width, height))
        return false;
    if (g_directWidth > 0)
    {
        if (g_directReader)
        {
            HostPictureReader reader = g_directReader;
            g_directReader = nullptr;
            reader(g_picture.data(), g_directWidth, g_directHeight);
        }
        return true;
    }
    g_picture.resize((size_t)*width * *height);
    int w = 0, h = 0, rowBytes = 0;
    const uint8_t* page = Svga_Visual_Page(&w, &h, &rowBytes);
    if (!page)
    {
        Vga_Scan_Out_Host(g_picture.data(), (uint32_t)*width);
        return true;
    }
    const uint32_t* colours = Vga_Host_Colours();
    for (int y = 0; y < h; y++)
        Host_Convert_Pixels(page + (size_t)y * rowBytes, &g_picture[(size_t)y * w], (uint32_t)w,
                            colours);
    return true;
}

// 0xAARRGGBB lies in memory as B, G, R, A; the canvas takes R, G, B, A, always opaque.
uint32_t To_Rgba(uint32_t argb)
{
    return 0xFF000000u | ((argb & 0xFFu) << 16) | (argb & 0xFF00u) | ((argb >> 16) & 0xFFu);
}

// The shown picture straight into the canvas's order: video memory through the DAC's colours
// turned once a frame, rather than every pixel turned after the conversion.
void Show(int width, int height)
{
    size_t n = (size_t)width * height;
    g_rgba.resize(n);
    int w = 0, h = 0, rowBytes = 0;
    const uint8_t* page = g_directWidth > 0 ? nullptr : Svga_Visual_Page(&w, &h, &rowBytes);
    if (g_directWidth > 0)
    {
        Compose(&w, &h);
        for (size_t i = 0; i < n; i++)
            g_rgba[i] = To_Rgba(g_picture[i]);
    }
    else
    {
        uint32_t colours[256];
        const uint32_t* argb = Vga_Host_Colours();
        for (int i = 0; i < 256; i++)
            colours[i] = To_Rgba(argb[i]);
        if (!page)
            Vga_Scan_Out_Colours(g_rgba.data(), (uint32_t)width, colours);
        else
            for (int y = 0; y < h; y++)
                Host_Convert_Pixels(page + (size_t)y * rowBytes, &g_rgba[(size_t)y * w],
                                    (uint32_t)w, colours);
    }
    Web_Show((const uint8_t*)g_rgba.data(), width, height, g_frameCount,
             To_Rgba(Vga_Dac_Argb(Vga_Border())));
}

} // namespace

void Host_Mode_Changed()
{
    int w, h;
    if (!Picture_Size(&w, &h))
        Web_Show(nullptr, 0, 0, g_frameCount, 0xFF000000u);
}

void Host_Present()
{
    int w, h;
    if (Picture_Size(&w, &h))
    {
        g_presentCount++;
        // The frame a mode set shows of its own is not one the program drew.
        if (!g_inModeSet)
            g_frameCount++;
        Show(w, h);
    }
    Host_Pump_Events();
}

void Host_Pump_Events()
{
    g_lastPump = Clock::now();
    AIL_serve();
    Kbc_Deliver();
}

void Host_Pump_Events_Throttled()
{
    if (Clock::now() - g_lastPump >= std::chrono::milliseconds(2))
        Host_Pump_Events();
    else
        Kbc_Deliver();
}

uint32_t* Host_Direct_Picture(int width, int height)
{
    if (width <= 0 || height <= 0)
    {
        g_directReader = nullptr;
        g_directWidth = g_directHeight = 0;
        return nullptr;
    }
    if (width != g_directWidth || height != g_directHeight)
    {
        g_directWidth = width;
        g_directHeight = height;
        g_picture.assign((size_t)width * height, 0xFF000000u);
    }
    return g_picture.data();
}

void Host_Direct_Changed(HostPictureReader reader)
{
    if (g_directWidth > 0)
        g_directReader = reader;
}

void Host_Leave_Gl_To_Accelerator() {}

void Host_Set_Paced(bool paced) { g_paced = paced ? 1 : 0; }

bool Host_Paced()
{
    if (g_paced < 0)
    {
        const char* v = getenv("ENGINE_UNPACED");
        g_paced = v && *v && strcmp(v, "0") != 0 ? 0 : 1;
    }
    return g_paced == 1;
}

bool Host_Picture(uint32_t* argb, uint32_t capacity, int* width, int* height)
{
    int w, h;
    if (!Compose(&w, &h))
        return false;
    *width = w;
    *height = h;
    if (argb && capacity >= (uint32_t)(w * h))
        memcpy(argb, g_picture.data(), (size_t)w * h * 4);
    return true;
}

// The page has no PNG writer; its own canvas is the picture to save.
bool Host_Screenshot(const char*) { return false; }
bool Host_Screen_Shot() { return false; }
void Host_Set_Shots(const char*, int) {}

uint32_t Host_Present_Count() { return g_presentCount; }
uint32_t Host_Frame_Count() { return g_frameCount; }
void Host_Set_Mode_Setting(bool setting) { g_inModeSet = setting; }
bool Host_Display_Failed() { return false; }
// The canvas is the window, and whoever opened the page can press a key.
bool Host_Window_Open() { return true; }
bool Host_Headless() { return false; }

void Host_Release()
{
    for (int s = 0; s < KEYS; s++)
        if (g_held[s])
        {
            g_held[s] = false;
            Kbc_Host_Key(s, 0);
        }
}

// The page's handlers. Keys come as USB HID usage codes (the page turns KeyboardEvent.code
// into them); a repeated down adds nothing.
extern "C" {

EMSCRIPTEN_KEEPALIVE void Web_Key(int usage, int down)
{
    if (usage <= 0 || usage >= KEYS || g_held[usage] == (down != 0))
        return;
    g_held[usage] = down != 0;
    Kbc_Host_Key(usage, down ? 1 : 0);
}

// Motion in canvas pixels while the pointer is locked; buttons as a mask (1 left, 2 right,
// 4 middle).
EMSCRIPTEN_KEEPALIVE void Web_Mouse_Motion(int dx, int dy) { MouseDrv_Host_Motion(dx, dy); }

EMSCRIPTEN_KEEPALIVE void Web_Mouse_Buttons(int mask)
{
    g_buttons = mask & 7;
    MouseDrv_Host_Buttons(g_buttons);
}

// The page lost the focus: whatever was held is let go, as no key up will come.
EMSCRIPTEN_KEEPALIVE void Web_Release_Input()
{
    Host_Release();
    if (g_buttons)
        Web_Mouse_Buttons(0);
}

} // extern "C"
