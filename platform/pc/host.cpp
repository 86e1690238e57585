#include "platform/pc/host.h"

#include <SDL.h>
#include <png.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/bios.h"
#include "platform/pc/hostpix.h"
#include "platform/pc/kbc.h"
#include "platform/pc/mousedrv.h"
#include "platform/pc/outfile.h"
#include "platform/pc/pcsys.h"
#include "platform/pc/vga.h"
#include "platform/svga/svga.h"

// SDL's session bus link keeps a buffer that it never frees; it is not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {
using Clock = std::chrono::steady_clock;

bool g_sdlVideo = false;
bool g_sdlFailed = false;
bool g_displayFailed = false; // a display was named in the environment but would not open
SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
// The window is drawn without OpenGL: an accelerator library's context is the thread's own, and
// a thread holds one current context of one API at a time (GLX refuses a second with BadAccess).
bool g_rendererWithoutGl = false;
SDL_Texture* g_texture = nullptr;
int g_texWidth = 0, g_texHeight = 0;
int g_shownWidth = 0, g_shownHeight = 0; // picture size the window was last shaped for

// The picture of the last present without a window, or of a shot; the accelerator's own
// while it has set one.
std::vector<uint32_t> g_picture;
int g_directWidth = 0, g_directHeight = 0; // the accelerator's picture, when set
HostPictureReader g_directReader = nullptr; // reads it while it is out of date

int g_paced = -1; // -1: not yet read from the environment
Clock::time_point g_nextPresent;
Clock::time_point g_lastPump;
uint32_t g_presentCount = 0;
uint32_t g_frameCount = 0; // presents outside mode sets: the program's own frames
bool g_inModeSet = false;

int g_buttons = 0;
bool g_passedDown[SDL_NUM_SCANCODES];  // keys handed to the keyboard controller as held
bool g_hostKeyDown[SDL_NUM_SCANCODES]; // keys the host kept for itself (F12, Alt+Enter)
int g_escapeHold = 0;                  // presents left before a close's Escape is let go
// F12 reaches the program for at least this many presents, so the frame's keyboard snapshot
// (and a record of it) cannot miss a quick tap; its release waits until then.
int g_shotHold = 0;
bool g_shotReleased = false;
bool g_shotPending = false;

// The size of the picture shown: the accelerator's while it has set one, else the one the CRTC
// or the VESA visual page shows; false in text mode.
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

// Brings the accelerator's picture up to the frame it shows.
void Direct_Fetch()
{
    if (!g_directReader)
        return;
    HostPictureReader reader = g_directReader;
    g_directReader = nullptr;
    reader(g_picture.data(), g_directWidth, g_directHeight);
}

// The picture in the monitor's colours, rows `pitch` pixels apart: video memory goes through
// the DAC's table of host colours straight into place, with no picture of indices between.
void Convert_Picture(uint32_t* argb, uint32_t pitch)
{
    if (g_directWidth > 0)
    {
        Direct_Fetch();
        for (int y = 0; y < g_directHeight; y++)
            memcpy(argb + (size_t)y * pitch, &g_picture[(size_t)y * g_directWidth],
                   (size_t)g_directWidth * 4);
        return;
    }
    int w = 0, h = 0, rowBytes = 0;
    const uint8_t* page = Svga_Visual_Page(&w, &h, &rowBytes);
    if (!page)
    {
        Vga_Scan_Out_Host(argb, pitch);
        return;
    }
    const uint32_t* colours = Vga_Host_Colours();
    for (int y = 0; y < h; y++)
        Host_Convert_Pixels(page + (size_t)y * rowBytes, argb + (size_t)y * pitch, (uint32_t)w,
                            colours);
}

bool Compose(int* width, int* height)
{
    if (g_directWidth > 0)
    {
        Direct_Fetch();
        *width = g_directWidth;
        *height = g_directHeight;
        return true;
    }
    if (!Picture_Size(width, height))
        return false;
    g_picture.resize((size_t)*width * *height);
    Convert_Picture(g_picture.data(), (uint32_t)*width);
    return true;
}

bool Env_Set(const char* name)
{
    const char* v = getenv(name);
    return v && *v && strcmp(v, "0") != 0;
}

bool Init_Sdl()
{
    if (g_sdlVideo)
        return true;
    if (g_sdlFailed)
        return false;
    bool up = false;
    g_displayFailed = false;
    if (!getenv("SDL_VIDEODRIVER"))
    {
        // The displays the environment names come first. One that will not open is said
        // once, here, rather than leaving a program running for a window nobody sees.
        const char* x11 = getenv("DISPLAY");
        const char* wayland = getenv("WAYLAND_DISPLAY");
        std::string drivers, names;
        if (x11 && *x11)
        {
            drivers = "x11";
            names = std::string("DISPLAY=") + x11;
        }
        if (wayland && *wayland)
        {
            drivers += drivers.empty() ? "wayland" : ",wayland";
            names +=
                (names.empty() ? "WAYLAND_DISPLAY=" : ", WAYLAND_DISPLAY=") + std::string(wayland);
        }
        if (!drivers.empty())
        {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
            up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
            if (!up)
            {
                fprintf(stderr,
                        "host: cannot open the display (%s: %s); running headless, no "
                        "window\n",
                        names.c_str(), SDL_GetError());
                g_displayFailed = true;
            }
        }
        if (!up)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    if (!up && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        fprintf(stderr, "host: no video (%s); running headless\n", SDL_GetError());
        g_sdlFailed = true;
        return false;
    }
    g_sdlVideo = true;
    Pc_Add_Release(Host_Release);
    return true;
}

// The window keeps the 4:3 shape of the monitor whatever the mode's pixel count.
void Default_Window_Size(int width, int* ww, int* wh)
{
    int w = width <= 640 ? 960 : (width <= 800 ? 800 : 1024);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
    {
        if (w > usable.w)
            w = usable.w;
        if (w * 3 / 4 > usable.h)
            w = usable.h * 4 / 3;
    }
    *ww = w;
    *wh = w * 3 / 4;
}

void Close_Window()
{
    if (g_window)
        SDL_SetRelativeMouseMode(SDL_FALSE);
    if (g_texture)
        SDL_DestroyTexture(g_texture);
    if (g_renderer)
        SDL_DestroyRenderer(g_renderer);
    if (g_window)
        SDL_DestroyWindow(g_window);
    g_texture = nullptr;
    g_renderer = nullptr;
    g_window = nullptr;
    g_texWidth = g_texHeight = 0;
    g_shownWidth = g_shownHeight = 0;
}

void Make_Renderer()
{
    g_renderer =
        SDL_CreateRenderer(g_window, -1, g_rendererWithoutGl ? SDL_RENDERER_SOFTWARE : 0);
    if (!g_renderer)
        fprintf(stderr, "host: no renderer (%s); running headless\n", SDL_GetError());
}

void Open_Window(int width, int height)
{
    if (!Init_Sdl())
        return;
    if (!g_window)
    {
        int ww, wh;
        Default_Window_Size(width, &ww, &wh);
        g_window = SDL_CreateWindow("engine3d", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww,
                                    wh, SDL_WINDOW_RESIZABLE);
        if (!g_window)
        {
            fprintf(stderr, "host: no window (%s); running headless\n", SDL_GetError());
            g_sdlFailed = true;
            return;
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        // Headless drivers keep the window (its events) but draw nothing: the pixels come
        // from the same composed picture either way.
        const char* driver = SDL_GetCurrentVideoDriver();
        bool headless = driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy"));
        if (!headless)
            Make_Renderer();
        if (SDL_GetKeyboardFocus() == g_window)
            SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    else if (width != g_shownWidth)
    {
        int ww, wh;
        Default_Window_Size(width, &ww, &wh);
        if (!(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN_DESKTOP))
            SDL_SetWindowSize(g_window, ww, wh);
    }
    g_shownWidth = width;
    g_shownHeight = height;
    if (!g_renderer)
        return;
    if (g_texture && (g_texWidth != width || g_texHeight != height))
    {
        SDL_DestroyTexture(g_texture);
        g_texture = nullptr;
    }
    if (!g_texture)
    {
        g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, width, height);
        g_texWidth = width;
        g_texHeight = height;
    }
}

void Show()
{
    if (!g_renderer || !g_texture)
        return;
    void* pixels;
    int pitch;
    if (SDL_LockTexture(g_texture, nullptr, &pixels, &pitch) == 0)
    {
        Convert_Picture((uint32_t*)pixels, (uint32_t)pitch / 4);
        SDL_UnlockTexture(g_texture);
    }
    uint32_t border = Vga_Dac_Argb(Vga_Border());
    SDL_SetRenderDrawColor(g_renderer, (border >> 16) & 0xFF, (border >> 8) & 0xFF, border & 0xFF,
                           0xFF);
    SDL_RenderClear(g_renderer);
    // The picture fills the largest 4:3 area of the window, so 320x200 pixels come out 1.2
    // times taller than wide; the rest shows the border colour. (A renderer logical size
    // would do the same but would also scale the relative mouse motion.)
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(g_renderer, &ow, &oh);
    SDL_Rect dst = {0, 0, ow, oh};
    if ((int64_t)ow * 3 > (int64_t)oh * 4)
        dst.w = oh * 4 / 3;
    else
        dst.h = ow * 3 / 4;
    dst.x = (ow - dst.w) / 2;
    dst.y = (oh - dst.h) / 2;
    SDL_RenderCopy(g_renderer, g_texture, nullptr, &dst);
    SDL_RenderPresent(g_renderer);
}

double Refresh_Rate()
{
    SDL_DisplayMode mode;
    int display = g_window ? SDL_GetWindowDisplayIndex(g_window) : 0;
    if (g_sdlVideo && SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 &&
        mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 60.0;
}

void Pace()
{
    if (!Host_Paced())
        return;
    auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / Refresh_Rate()));
    Clock::time_point now = Clock::now();
    // A frame that comes late starts a new schedule rather than letting later ones rush.
    if (g_nextPresent < now - period)
        g_nextPresent = now;
    std::this_thread::sleep_until(g_nextPresent);
    g_nextPresent += period;
}

bool Write_Png_File(const char* path, const uint32_t* argb, int width, int height)
{
    FILE* fp = fopen(path, "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info)
    {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return false;
    }
    std::vector<uint8_t> row((size_t)width * 3);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++)
    {
        for (int x = 0; x < width; x++)
        {
            uint32_t c = argb[(size_t)y * width + x];
            row[x * 3 + 0] = (uint8_t)(c >> 16);
            row[x * 3 + 1] = (uint8_t)(c >> 8);
            row[x * 3 + 2] = (uint8_t)c;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(fp) == 0;
}

// Written under a temporary name and renamed, so a failed write leaves no half picture.
bool Write_Png(const char* path, const uint32_t* argb, int width, int height)
{
    return Out_Write(path, nullptr, [&](const std::string& temp) {
        return Write_Png_File(temp.c_str(), argb, width, height);
    });
}

// A folder that takes no screenshots is said once, not at every frame.
std::string g_refusedShotDir;
void Shot_Failed(const char* path)
{
    std::filesystem::path p(path);
    std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
    if (dir == g_refusedShotDir)
        return;
    g_refusedShotDir = dir;
    fprintf(stderr, "host: cannot write screenshots in %s (%s)\n", dir.c_str(), strerror(errno));
}

// Set by Host_Set_Shots; empty leaves the periodic shots to the environment.
std::string g_shotDir;
long g_shotEvery = 1;

const char* Shot_Dir() { return g_shotDir.empty() ? getenv("ENGINE_SHOT_DIR") : g_shotDir.c_str(); }

void Shot_Path(char* path, size_t size, const char* stem, int number)
{
    const char* dir = Shot_Dir();
    if (dir && *dir)
        snprintf(path, size, "%s/%s%05d.png", dir, stem, number);
    else
        snprintf(path, size, "%s%05d.png", stem, number);
}

// The picture is composed again only where a window took it straight into its texture.
void Periodic_Shot(int width, int height, bool composed)
{
    const char* dir = Shot_Dir();
    if (!dir || !*dir)
        return;
    const char* every = getenv("ENGINE_SHOT_EVERY");
    long n = !g_shotDir.empty() ? g_shotEvery : every ? strtol(every, nullptr, 10) : 1;
    if (n <= 0)
        n = 1;
    if (g_frameCount % (uint32_t)n != 0)
        return;
    if (!composed && !Compose(&width, &height))
        return;
    char path[1024];
    Shot_Path(path, sizeof path, "frame", (int)g_frameCount);
    if (!Write_Png(path, g_picture.data(), width, height))
        Shot_Failed(path);
}

// F12 numbers go on after the highest "screenNNNNN.png" already in the folder, so a new run
// never writes over the shots of an earlier one. The folder is read at every press: it may have
// changed, or another run may share it.
int Next_Screen_Number()
{
    int next = 0;
    const char* dir = Shot_Dir();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir && *dir ? dir : ".", ec))
    {
        std::string name = e.path().filename().string();
        int n = 0;
        char tail = 0;
        if (name.size() == 15 && name.compare(0, 6, "screen") == 0 &&
            sscanf(name.c_str() + 6, "%5d.pn%c", &n, &tail) == 2 && tail == 'g' && n >= next)
            next = n + 1;
    }
    return next;
}

void Release_Held_Input()
{
    for (int s = 0; s < SDL_NUM_SCANCODES; s++)
        if (g_passedDown[s])
        {
            g_passedDown[s] = false;
            Kbc_Host_Key(s, 0);
        }
    if (g_buttons)
    {
        g_buttons = 0;
        MouseDrv_Host_Buttons(0);
    }
}

void Host_Key(const SDL_KeyboardEvent& key)
{
    SDL_Scancode s = key.keysym.scancode;
    if (s < 0 || s >= SDL_NUM_SCANCODES || key.repeat)
        return;
    bool down = key.type == SDL_KEYDOWN;
    if (down &&
        (s == SDL_SCANCODE_F12 ||
         ((s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER) && (key.keysym.mod & KMOD_ALT))))
    {
        if (s == SDL_SCANCODE_F12)
        {
            // Taken as the next frame is shown: the frame whose keyboard holds the press, so
            // a record of the run can take the same shot again when it is played.
            g_shotPending = true;
            g_passedDown[s] = true;
            Kbc_Host_Key(s, 1);
            g_shotHold = 2;
            g_shotReleased = false;
            return;
        }
        g_hostKeyDown[s] = true;
        if (g_window)
        {
            bool full = SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(g_window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        return;
    }
    if (!down && g_hostKeyDown[s])
    {
        g_hostKeyDown[s] = false;
        return;
    }
    if (!down && s == SDL_SCANCODE_F12 && g_shotHold > 0)
    {
        g_shotReleased = true;
        return;
    }
    g_passedDown[s] = down;
    Kbc_Host_Key(s, down ? 1 : 0);
}

int Button_Bit(int button)
{
    switch (button)
    {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    default:
        return 0;
    }
}

void Close_Pressed()
{
    // Held for a couple of frames so the per-frame keyboard snapshot cannot miss it.
    if (!g_passedDown[SDL_SCANCODE_ESCAPE])
    {
        g_passedDown[SDL_SCANCODE_ESCAPE] = true;
        Kbc_Host_Key(SDL_SCANCODE_ESCAPE, 1);
    }
    g_escapeHold = 3;
}
} // namespace

void Host_Mode_Changed()
{
    int w, h;
    if (!Picture_Size(&w, &h))
    {
        Close_Window();
        return;
    }
    Open_Window(w, h);
}

void Host_Present()
{
    int w, h;
    if (Picture_Size(&w, &h))
    {
        if (g_renderer && (w != g_texWidth || h != g_texHeight))
            Open_Window(w, h);
        // Without a window the host's picture is the one Host_Picture and the shots read; the
        // accelerator's is read from the board only when one of them asks.
        bool composed = !g_texture && g_directWidth == 0 && Compose(&w, &h);
        Pace();
        Show();
        g_presentCount++;
        if (g_shotPending)
        {
            g_shotPending = false;
            Host_Screen_Shot();
        }
        // The frame a mode set shows of its own is not one the program drew.
        if (!g_inModeSet)
        {
            g_frameCount++;
            Periodic_Shot(w, h, composed);
        }
        if (g_shotHold > 0 && --g_shotHold == 0 && g_shotReleased && g_passedDown[SDL_SCANCODE_F12])
        {
            g_shotReleased = false;
            g_passedDown[SDL_SCANCODE_F12] = false;
            Kbc_Host_Key(SDL_SCANCODE_F12, 0);
        }
        if (g_escapeHold > 0 && --g_escapeHold == 0 && g_passedDown[SDL_SCANCODE_ESCAPE])
        {
            g_passedDown[SDL_SCANCODE_ESCAPE] = false;
            Kbc_Host_Key(SDL_SCANCODE_ESCAPE, 0);
        }
    }
    Host_Pump_Events();
}

void Host_Pump_Events()
{
    g_lastPump = Clock::now();
    if (SDL_WasInit(SDL_INIT_EVENTS))
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
        {
            switch (e.type)
            {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                Host_Key(e.key);
                break;
            case SDL_MOUSEMOTION:
                MouseDrv_Host_Motion(e.motion.xrel, e.motion.yrel);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int bit = Button_Bit(e.button.button);
                g_buttons = e.type == SDL_MOUSEBUTTONDOWN ? (g_buttons | bit) : (g_buttons & ~bit);
                MouseDrv_Host_Buttons(g_buttons);
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                {
                    // Not fatal where relative mode is missing (offscreen).
                    SDL_SetRelativeMouseMode(SDL_TRUE);
                }
                else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                {
                    SDL_SetRelativeMouseMode(SDL_FALSE);
                    Release_Held_Input();
                }
                else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                {
                    Close_Pressed();
                }
                break;
            case SDL_QUIT:
                Close_Pressed();
                break;
            default:
                break;
            }
        }
    }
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
        if (g_directWidth > 0)
        {
            g_directWidth = g_directHeight = 0;
            Host_Mode_Changed();
        }
        return nullptr;
    }
    if (width != g_directWidth || height != g_directHeight)
    {
        g_directWidth = width;
        g_directHeight = height;
        g_picture.assign((size_t)width * height, 0xFF000000u);
        Host_Mode_Changed();
    }
    return g_picture.data();
}

void Host_Direct_Changed(HostPictureReader reader)
{
    if (g_directWidth > 0)
        g_directReader = reader;
}

void Host_Leave_Gl_To_Accelerator()
{
    if (g_rendererWithoutGl)
        return;
    g_rendererWithoutGl = true;
    // The software renderer draws into the window's surface, which SDL would otherwise back
    // with an OpenGL renderer of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_RendererInfo info;
    if (!g_renderer || (SDL_GetRendererInfo(g_renderer, &info) == 0 &&
                        (info.flags & SDL_RENDERER_SOFTWARE)))
        return;
    // Destroying the renderer lets its context go; the window is drawn by software from now on.
    if (g_texture)
        SDL_DestroyTexture(g_texture);
    SDL_DestroyRenderer(g_renderer);
    g_texture = nullptr;
    g_texWidth = g_texHeight = 0;
    Make_Renderer();
    if (g_renderer)
        Open_Window(g_shownWidth, g_shownHeight);
}

void Host_Set_Paced(bool paced) { g_paced = paced ? 1 : 0; }

void Host_Set_Shots(const char* dir, int every)
{
    g_shotDir = dir ? dir : "";
    g_shotEvery = every > 0 ? every : 1;
}

bool Host_Paced()
{
    if (g_paced < 0)
        g_paced = Env_Set("ENGINE_UNPACED") ? 0 : 1;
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

bool Host_Screen_Shot()
{
    char path[1024];
    Shot_Path(path, sizeof path, "screen", Next_Screen_Number());
    if (Host_Screenshot(path))
    {
        fprintf(stderr, "host: screenshot %s\n", path);
        return true;
    }
    Shot_Failed(path);
    return false;
}

bool Host_Screenshot(const char* path)
{
    int w, h;
    if (!Compose(&w, &h))
        return false;
    return Write_Png(path, g_picture.data(), w, h);
}

uint32_t Host_Present_Count() { return g_presentCount; }

uint32_t Host_Frame_Count() { return g_frameCount; }

void Host_Set_Mode_Setting(bool setting) { g_inModeSet = setting; }

bool Host_Display_Failed() { return g_displayFailed; }

bool Host_Window_Open() { return g_window != nullptr; }

bool Host_Headless()
{
    if (!g_window || g_displayFailed)
        return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy"));
}

void Host_Release()
{
    Close_Window();
    if (g_sdlVideo)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_sdlVideo = false;
    }
}
