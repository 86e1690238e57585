#include "demo.h"

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "devices/keyboard.h"
#include "devices/palette.h"
#include "devices/playback.h"
#include "devices/timer.h"
#include "devices/video.h"
#include "drivers/cgl/cglrend.h"
#include "drivers/native/native.h"
#include "drivers/native/shader.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/sound3d.h"
#include "engine/view.h"
#include "flight.h"
#include "maptest.h"
#include "platform/ail/ail.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/host.h"
#include "platform/pc/mousedrv.h"
#include "platform/pc/pcsys.h"
#include "platform/pc/progdir.h"
#include "render2d/text2d.h"
#include "services/args.h"
#include "services/resource.h"
#include "settings.h"
#include "timedemo.h"

dword g_cglMode = 0;
Scene* g_scene = nullptr;
View* g_view = nullptr;
Camera* g_camera = nullptr;
Group* g_lightGroup = nullptr;
udword g_demoFrames = 0;
DemoOptions g_demoOptions;

#ifndef ENGINE_VERSION
#define ENGINE_VERSION "0"
#endif

namespace {

// What the work of a frame alone would allow, measured over the last 32 frames: with paced
// presentation the fps figure is the display's rate, not the engine's.
using Clock = std::chrono::steady_clock;
// Set by Work_Begin and read by Work_End; a steady clock keeps a change of the system time out of
// the sum.
Clock::time_point g_workStart;
double g_workSeconds = 0;
int g_workFrames = 0;
// Stays 0 until the first 32 frames are measured, and the overlay leaves its line out while it is
// 0.
dword g_workRate = 0;

void Work_Begin() { g_workStart = Clock::now(); }

// Sums the work time and turns it into a rate once per 32 frames, then starts a new sum: 32 frames
// that took 0.08 s together give 400. A sum of zero gives 0 instead of a division by zero.
void Work_End()
{
    g_workSeconds += std::chrono::duration<double>(Clock::now() - g_workStart).count();
    if (++g_workFrames == 32)
    {
        g_workRate = g_workSeconds > 0 ? (dword)(32 / g_workSeconds) : 0;
        g_workFrames = 0;
        g_workSeconds = 0;
    }
}

char g_failure[2048] = "";

// Compares without regard to case after one leading - or /. An empty argument fails on its first
// character, so a + 1 is not read beyond its end. "--help" does not match "help" here, because
// "-help" is left after the first dash; Demo_Main compares it whole.
bool Is_Option(const char* a, const char* name)
{
    return (a[0] == '-' || a[0] == '/') && strcasecmp(a + 1, name) == 0;
}

bool Has_World(const std::string& dir)
{
    return Program_File_Exists(dir + "sample.res") || Program_File_Exists(dir + "sample.box");
}

// The settings are read by the driver's start-up too ("-renderThreads"): they are kept
// until it has run, and let go on every way out.
struct Demo_Settings_Text
{
    Demo_Settings_Text() { Args_Load_Settings("engine.set"); }
    ~Demo_Settings_Text() { Args_Free_Memory(); }
};

// The record -p plays when it names none: the current folder's, else the fly-through that
// lies with the world.
std::string g_playPath;

} // namespace

std::string Demo_World_Dir(std::string* looked)
{
    const char* root = getenv("ROOT");
    std::vector<std::string> places;
    if (root && *root)
    {
        std::string r = root;
        places.push_back(r.back() == '/' ? r : r + "/");
    }
    else
    {
        std::string self = Program_Dir();
        places = {self, self + "../share/engine3d/", ""};
    }
    if (looked)
        looked->clear();
    for (const std::string& p : places)
    {
        if (Has_World(p))
        {
            // "./" alone normalises to ".": the folder keeps its slash, so names append to it.
            std::string dir = std::filesystem::path(p.empty() ? "./" : p).lexically_normal();
            return dir.back() == '/' ? dir : dir + "/";
        }
        if (looked)
            *looked +=
                (looked->empty() ? "" : ", ") + (p.empty() ? std::string("the current folder") : p);
    }
    return "";
}

std::string Demo_Output_Path(const char* name)
{
    std::error_code e;
    std::filesystem::path p = std::filesystem::absolute(name, e);
    return e ? std::string(name) : p.lexically_normal().string();
}

// Formats into a fixed buffer: text beyond 255 characters is cut, and a later call replaces an
// earlier one.
void Demo_Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(g_failure, sizeof g_failure, format, args);
    va_end(args);
}

// Clears the text after printing, so a second call prints nothing. The text goes out through fputs
// because it is already formatted and a percent sign in it must not be read as a format.
void Demo_Say_Failure()
{
    if (g_failure[0])
        fputs(g_failure, stdout);
    g_failure[0] = 0;
}

void Demo_Usage(FILE* to)
{
    fprintf(to,
            "usage: demo3d [-r [FILE]] [-p [FILE]] [-timedemo FILE] [-res WxH] [-cgl] [-h]\n"
            "              [--version]\n"
            "  -r [FILE]       record the run's keys and mouse into FILE (record.rec); wins\n"
            "                  over -p\n"
            "  -p [FILE]       play FILE (record.rec, else the world's fly-through) back, then\n"
            "                  go on live (Escape pressed meanwhile ends the run once the\n"
            "                  file is played out)\n"
            "  -timedemo FILE  play FILE as fast as it goes on the manual clock and end with\n"
            "                  one line: timedemo: frames=N seconds=S fps=F slowest_ms=A\n"
            "                  fastest_ms=B slowest1pct_ms=C (C: the fastest of the slowest\n"
            "                  1 %% of frames); status 1 when FILE has no whole record\n"
            "  -res WxH        the software driver's mode: 320x200, 640x480, 800x600,\n"
            "                  1024x768 or 1280x1024 (over engine.set's demoWidth, demoHeight)\n"
            "  -cgl            the hardware driver at 640x480 (libcgl.so beside demo3d or\n"
            "                  installed in ../lib/engine3d; without it the run says so and\n"
            "                  ends with status 1)\n"
            "  -h              this text\n"
            "  --version       the program's version\n"
            "options match in any letter case and with / for -. The world (sample.res or\n"
            "sample.box) is read from the folder ROOT names, else from the program's folder,\n"
            "its installed data folder (../share/engine3d) or the current folder. engine.set\n"
            "(settings, see engine.set.example), cam.cam and the records are the current\n"
            "folder's.\n"
            "keys:\n"
            "  mouse          turn; left button picks a point and orbits it\n"
            "  Caps Lock, Up  forward (faster while held)   Ctrl, Down  backward\n"
            "  Left, Right    turn                          F  free flight (through walls)\n"
            "  A              the mouse slides instead of turning\n"
            "  right button   with a picked object, turns it; moving pushes it\n"
            "  C              the light stops following the camera and orbits (again: follows)\n"
            "  , .            the moving light's aura colour down, up\n"
            "  S              the lamp's light off and on\n"
            "  H              skeleton 1 into the scene and out\n"
            "  V              skeleton 2 into the scene and out (shares S's switch)\n"
            "  Z              skeleton 1 walks (animation 8)\n"
            "  K (held)       skeleton 1's body parts light up and flicker\n"
            "  PgUp PgDn      skeleton 4 up, down          Home End  its cell tracking off, on\n"
            "  M              diagnostic wall colours on and off\n"
            "  = -            the nearest cells drawn: fewer, more (map minimum depth)\n"
            "  F5 F6          squash, stretch the view     F7 F8  roll left, right\n"
            "  Tab            the cone light static or moving\n"
            "  O              the overlay shown or hidden  F11  the next gamma\n"
            "  Insert / keypad 0  save the camera and light in cam.cam\n"
            "  F12            screenshot (screenNNNNN.png)  Alt+Enter  fullscreen\n"
            "  Escape         end                           F10  abort at once\n");
}

namespace {

int Refuse(const char* format, const char* what)
{
    fprintf(stderr, "demo3d: ");
    fprintf(stderr, format, what);
    fputc('\n', stderr);
    Demo_Usage(stderr);
    return 2;
}

bool Is_Demo_Option(const char* a)
{
    for (const char* name : {"h", "?", "r", "p", "cgl", "timedemo", "res", "version"})
        if (Is_Option(a, name))
            return true;
    return !strcmp(a, "--help") || !strcmp(a, "--version");
}

} // namespace

int Demo_Parse_Args(int argc, char** argv, DemoOptions* o)
{
    *o = DemoOptions{};
    o->file = RECORD_FILE;
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        // A file may follow -r and -p; whatever is not one of the options is taken for it.
        const char* next = i + 1 < argc && !Is_Demo_Option(argv[i + 1]) ? argv[i + 1] : nullptr;
        if (Is_Option(a, "h") || Is_Option(a, "?") || !strcmp(a, "--help"))
            o->help = true;
        else if (!strcmp(a, "--version") || Is_Option(a, "version"))
            o->version = true;
        else if (Is_Option(a, "r") || Is_Option(a, "p"))
        {
            bool rec = Is_Option(a, "r");
            (rec ? o->record : o->play) = true;
            if (next)
            {
                (rec ? o->recordFile : o->playFile) = next;
                i++;
            }
        }
        else if (Is_Option(a, "timedemo"))
        {
            if (!next)
                return Refuse("%s needs a record file", a);
            o->timedemo = true;
            o->playFile = next;
            i++;
        }
        else if (Is_Option(a, "res"))
        {
            int w = 0, h = 0;
            char tail = 0;
            if (!next || sscanf(next, "%dx%d%c", &w, &h, &tail) != 2 || !Demo_Mode_Known(w, h))
                return Refuse("bad -res %s (320x200, 640x480, 800x600, 1024x768 or 1280x1024)",
                              next ? next : "(nothing)");
            o->width = w;
            o->height = h;
            i++;
        }
        else if (Is_Option(a, "cgl"))
            o->cgl = true;
        else if (a[0] == '-' || a[0] == '/')
            return Refuse("unknown option %s", a);
    }
    if (o->timedemo && (o->record || o->play))
        return Refuse("%s plays its own file: leave out -r and -p", "-timedemo");
    if (o->cgl && o->width && !(o->width == 640 && o->height == 480))
        return Refuse("%s: the hardware driver runs at 640x480 only", "-res");
    o->file = o->record ? (o->recordFile ? o->recordFile : RECORD_FILE)
                        : (o->playFile ? o->playFile : RECORD_FILE);
    return -1;
}

namespace {
// What a run changes of the clock and the pacing, given back when it ends.
int g_wasManual = 0;
bool g_wasPaced = true;
} // namespace

int Demo_Main(int argc, char** argv)
{
    int status = Demo_Begin(argc, argv);
    if (status >= 0)
        return status;
    status = Map_Test();
    Demo_End();
    return status;
}

int Demo_Begin(int argc, char** argv)
{
    DemoOptions o;
    int status = Demo_Parse_Args(argc, argv, &o);
    if (status >= 0)
        return status;
    if (o.help)
    {
        Demo_Usage(stdout);
        return 0;
    }
    if (o.version)
    {
        printf("demo3d %s\n", ENGINE_VERSION);
        return 0;
    }
    if (o.play && !o.playFile && !Program_File_Exists(o.file))
    {
        std::string dir = Demo_World_Dir();
        if (!dir.empty() && dir != "./" && Program_File_Exists(dir + RECORD_FILE))
        {
            g_playPath = dir + RECORD_FILE;
            o.file = g_playPath.c_str();
        }
    }
    g_demoOptions = o;
    if (o.timedemo)
    {
        // Said before anything starts: an unplayable record is the whole answer.
        if (Record_File_Check(o.file, "nothing to time") <= 0)
            return 1;
    }
    // Restored afterwards: a test runs the program more than once in one process.
    g_wasManual = AIL_manual_clock();
    g_wasPaced = Host_Paced();
    if (o.timedemo)
    {
        AIL_set_manual_clock(1);
        Host_Set_Paced(false);
    }

    // The hardware driver appends its stream errors to this file: start each run afresh.
    remove("debug.txt");
    Engine_Startup();
    Keyboard_Set_Abort(KEY_F10, Pc_Abort);
    g_cglMode = o.cgl;
    if (o.record)
    {
        std::string where = Demo_Output_Path(o.file);
        if (Record_Start(o.file))
            printf("demo3d: recording into %s\n", where.c_str());
        else
            printf("demo3d: cannot create %s; not recording\n", where.c_str());
    }
    else if (o.play || o.timedemo)
    {
        if (!o.timedemo && Record_File_Check(o.file, "the input is live") <= 0)
            ;
        else if (Playback_Start(o.file))
            printf("demo3d: playing %s\n", o.file);
        else
            printf("demo3d: cannot open %s; the input is live\n", o.file);
    }
    return -1;
}

void Demo_End()
{
    AIL_set_manual_clock(g_wasManual);
    Host_Set_Paced(g_wasPaced);
    g_demoOptions = DemoOptions{};
}

bool Demo_Mode_Known(dword width, dword height)
{
    for (const DemoMode& m : DEMO_MODES)
        if (m.width == width && m.height == height)
            return true;
    return false;
}

bool startup()
{
    // Chosen in "engine.set" and read here, once the engine's own keys are read; -res on the
    // command line goes over the settings' mode. The text stays until the driver has read
    // its own keys.
    Demo_Settings_Text settings;
    Demo_Read_Settings();
    dword width = g_demoSettings.width, height = g_demoSettings.height;
    if (g_demoOptions.width)
    {
        width = g_demoOptions.width;
        height = g_demoOptions.height;
    }

    if (g_cglMode)
    {
        // A library that is missing or cannot make its screen ends the run with status 1
        // inside, the devices shut down first.
        CGL_Startup();
        Video_Set_Resolution(640, 480, 0);
        g_view = View_Make(0, 50, 640, 300);
        g_camera = Camera_Make();
        g_camera->projection = 280;
    }
    else
    {
        bool known = false;
        for (const DemoMode& m : DEMO_MODES)
            known = known || (m.width == width && m.height == height);
        if (!known)
        {
            Demo_Fail("demo3d: engine.set asks for %dx%d, which the software driver does not "
                      "have (320x200, 640x480, 800x600, 1024x768, 1280x1024)\n",
                      width, height);
            return false;
        }
        Native_Startup();
        bool vesa = width != 320;
        if (!Video_Set_Resolution((udword)width, (udword)height, vesa ? 0 : 1))
        {
            Demo_Fail("demo3d: the video mode %dx%d cannot be set\n", width, height);
            return false;
        }
        // 320x200: rows 25 to 174 and a focal length of 140; other modes in proportion, but
        // 640x480 takes the hardware driver's view so that the two drivers draw one picture.
        dword top = 25 * height / 200, rows = 150 * height / 200;
        if (width == 640 && height == 480)
            top = 50, rows = 300;
        g_view = View_Make(0, top, width, rows);
        g_camera = Camera_Make();
        g_camera->projection = 140 * width / 320;
    }
    // The table's own stop would name the file but not what to do about it.
    std::string looked;
    std::string dir = Demo_World_Dir(&looked);
    if (dir.empty())
    {
        Demo_Fail("demo3d: no sample.res or sample.box in %s; build the sample world "
                  "(tools/worldbuild), install it, or name its folder in ROOT\n",
                  looked.c_str());
        return false;
    }
    if (!MapTest_Open_World(dir))
        return false;
    Shader_Load(MAPTEST_SHADE);
    Text2_Font(MAPTEST_FONT);
    // The overlay draws from the font every frame: the budget must never free it.
    Resource_Lock(MAPTEST_FONT);
    g_scene = Scene_Make();
    View_Assign_Scene(g_view, g_scene);
    View_Assign_Camera(g_view, g_camera);
    g_view->overlay = g_demoSettings.overlay ? overlay : nullptr;
    Demo_Apply_Settings();
    return true;
}

void Demo_Apply_Settings()
{
    const DemoSettings& s = g_demoSettings;
    Palette_Set_Gamma(s.gamma);
    Palette_Assert();
    MouseDrv_Set_Feel((int)s.mouseSpeed, s.mouseInvert != 0);
    Camera_Reset_Keys();
    // The arrows fly besides the camera's own keys; then whatever the settings add.
    Camera_Bind_Key(CAM_FORWARD, KEY_UP);
    Camera_Bind_Key(CAM_BACK, KEY_DOWN);
    Camera_Bind_Key(CAM_TURN_LEFT, KEY_LEFT);
    Camera_Bind_Key(CAM_TURN_RIGHT, KEY_RIGHT);
    for (int a = 0; a < CAM_ACTIONS; a++)
        if (s.keys[a])
            Camera_Bind_Key((CamAction)a, s.keys[a]);
    g_flightFree = s.freeFlight != 0;
}

// Does nothing for the software driver. Map_Test calls it both after a failed start and after the
// main loop.
void Demo_Driver_Shutdown()
{
    if (g_cglMode)
        CGL_Shutdown();
}

void overlay(View*)
{
    Text2_Add(1, 0, 60, 0, "%d fps : frameTime=%d  minFps= %d", (dword)g_frameRate.load(),
              g_frameTime, (dword)g_minFrameRate.load());
    Text2_Add(1, 0, 25, 0, "dist=%d\n",
              g_lightGroup && g_lightGroup->light ? g_lightGroup->light->maxDist : 0);
    if (Host_Paced() && !AIL_manual_clock() && g_workRate)
        Text2_Add(1, 0, 70, 0, "(%d fps unpaced)", g_workRate);
    if (g_flightFree)
        Text2_Add(1, 0, 35, 0, "free flight");
}

bool Demo_Headless()
{
#ifdef __EMSCRIPTEN__
    // A page is always looked at by someone who can press a key.
    return false;
#endif
    if (Host_Display_Failed())
        return true;
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (!strcasecmp(driver, "offscreen") || !strcasecmp(driver, "dummy")))
        return true;
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return !Host_Window_Open() || ((!x || !*x) && (!wayland || !*wayland));
}

void Demo_Keys()
{
    if (Key_Pressed(DEMO_KEY_FREE_FLIGHT))
        g_flightFree = !g_flightFree;
    if (Key_Pressed(DEMO_KEY_OVERLAY))
        g_view->overlay = g_view->overlay ? nullptr : overlay;
    if (Key_Pressed(DEMO_KEY_GAMMA))
    {
        g_demoSettings.gamma = Demo_Next_Gamma(g_demoSettings.gamma);
        Palette_Set_Gamma(g_demoSettings.gamma);
        Palette_Assert();
        printf("demo3d: gamma %.2f\n", g_demoSettings.gamma);
    }
    // Live, the monitor took the shot as the key went down; a record holds the press, and
    // its playback takes the same frame again.
    if (Key_Pressed(DEMO_KEY_SHOT) && g_playbackFn)
        Host_Screen_Shot();
}

void Demo_Clear_Band()
{
    // The overlay's lines stand above and below the view in the larger modes, where nothing
    // else would ever paint over last frame's figures.
    if (!g_viewRectClear)
        return;
    const Rect& v = g_view->rect;
    Rect bands[2] = {{0, 0, (dword)g_videoWidth - 1, v.y0 - 1},
                     {0, v.y1 + 1, (dword)g_videoWidth - 1, (dword)g_videoHeight - 1}};
    for (Rect& b : bands)
        if (b.y1 >= b.y0 && b.x1 >= b.x0)
            g_viewRectClear(0, &b);
}

void Demo_Frame()
{
    g_demoFrames++;
    Work_Begin();
    Group* cam = g_camera->camGroup;
    Vec from = cam->pos;
    // Records replay frame for frame: their ramp counts frames, not the clock.
    Flight_Pace(g_flightFree || AIL_manual_clock() || g_demoOptions.record || g_playbackFn);
    Camera_Navigate(g_camera, g_view);
    Flight_Constrain(cam, g_scene->map, from);
    Demo_Clear_Band();
    View_Render(g_view);
    Work_End();
    Video_Page_Flip();
    // On the manual clock a frame is one tick: replays see the same clock, frame for frame.
    if (AIL_manual_clock())
        AIL_advance(1);
    Sound_Set_Listener(&g_camera->camGroup->toWorld);
    Sound_Update_All();
}
