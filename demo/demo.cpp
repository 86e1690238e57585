#include "demo.h"

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "devices/keyboard.h"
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
#include "maptest.h"
#include "platform/ail/ail.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/host.h"
#include "platform/pc/pcsys.h"
#include "render2d/text2d.h"
#include "services/args.h"
#include "services/resource.h"

dword g_cglMode = 0;
Scene* g_scene = nullptr;
View* g_view = nullptr;
Camera* g_camera = nullptr;
Group* g_lightGroup = nullptr;
udword g_demoFrames = 0;

namespace {

const char* const RECORD_FILE = "record.rec";

// What the work of a frame alone would allow, measured over the last 32 frames: with paced
// presentation the fps figure is the display's rate, not the engine's.
using Clock = std::chrono::steady_clock;
Clock::time_point g_workStart;
double g_workSeconds = 0;
int g_workFrames = 0;
dword g_workRate = 0;

void Work_Begin() { g_workStart = Clock::now(); }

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

char g_failure[256] = "";

bool Is_Option(const char* a, const char* name)
{
    return (a[0] == '-' || a[0] == '/') && strcasecmp(a + 1, name) == 0;
}

} // namespace

void Demo_Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(g_failure, sizeof g_failure, format, args);
    va_end(args);
}

void Demo_Say_Failure()
{
    if (g_failure[0])
        fputs(g_failure, stdout);
    g_failure[0] = 0;
}

void Demo_Usage(FILE* to)
{
    fprintf(to,
            "usage: demo3d [-r] [-p] [-cgl] [-h]\n"
            "  -r     record the run's keys and mouse into record.rec (wins over -p)\n"
            "  -p     play record.rec back, then go on live (Escape pressed meanwhile ends\n"
            "         the run once the file is played out)\n"
            "  -cgl   the hardware driver at 640x480 (libcgl.so beside demo3d; without it the\n"
            "         run says so and ends with status 1)\n"
            "  -h     this text\n"
            "options match in any letter case and with / for -. Files: sample.res (or\n"
            "sample.box) from the current directory or ROOT, engine.set (settings; demoWidth\n"
            "and demoHeight choose 640x480, 800x600, 1024x768 or 1280x1024), cam.cam.\n"
            "keys:\n"
            "  mouse          turn; left button picks a point and orbits it\n"
            "  Caps Lock      forward (faster while held)   Ctrl  backward\n"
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
            "  Insert / keypad 0  save the camera and light in cam.cam\n"
            "  F12            screenshot (screenNNNNN.png)  Alt+Enter  fullscreen\n"
            "  Escape         end                           F10  abort at once\n");
}

int Demo_Main(int argc, char** argv)
{
    int status = Demo_Begin(argc, argv);
    return status >= 0 ? status : Map_Test();
}

int Demo_Begin(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        if (Is_Option(a, "h") || Is_Option(a, "?") || !strcmp(a, "--help"))
        {
            Demo_Usage(stdout);
            return 0;
        }
        if ((a[0] == '-' || a[0] == '/') && !Is_Option(a, "r") && !Is_Option(a, "p") &&
            !Is_Option(a, "cgl"))
        {
            fprintf(stderr, "demo3d: unknown option %s\n", a);
            Demo_Usage(stderr);
            return 2;
        }
    }

    // The hardware driver appends its stream errors to this file: start each run afresh.
    remove("debug.txt");
    Engine_Startup();
    Keyboard_Set_Abort(KEY_F10, Pc_Abort);
    char text[160] = "";
    dword record = 0;
    dword playback = 0;
    Args(argc, argv, "%s -r%b -p%b -cgl%b", text, &record, &playback, &g_cglMode);
    if (record)
    {
        if (Record_Start(RECORD_FILE))
            printf("demo3d: recording into %s\n", RECORD_FILE);
        else
            printf("demo3d: cannot create %s; not recording\n", RECORD_FILE);
    }
    else if (playback)
    {
        if (Playback_Start(RECORD_FILE))
            printf("demo3d: playing %s\n", RECORD_FILE);
        else
            printf("demo3d: no %s to play; the input is live\n", RECORD_FILE);
    }
    return -1;
}

bool startup()
{
    // Chosen in "engine.set" and read here, once the engine's own keys are read and freed.
    dword width = DEMO_MODES[0].width, height = DEMO_MODES[0].height;
    Args_Load_Settings("engine.set");
    Args_Get_Settings("-demoWidth%d -demoHeight%d", &width, &height);
    Args_Free_Memory();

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
    FILE* table = Dos_Open("sample.res", "rb");
    if (!table)
        table = Dos_Open("sample.box", "rb");
    if (!table)
    {
        Demo_Fail("demo3d: no sample.res or sample.box in this folder; build the sample world "
                  "(tools/worldbuild) and start demo3d where it lies\n");
        return false;
    }
    Dos_Close(table);
    Resource_Init_Table("sample.res", 16);
    if (!MapTest_Check_Resources())
        return false;
    Shader_Load(MAPTEST_SHADE);
    Text2_Font(MAPTEST_FONT);
    // The overlay draws from the font every frame: the budget must never free it.
    Resource_Lock(MAPTEST_FONT);
    g_scene = Scene_Make();
    View_Assign_Scene(g_view, g_scene);
    View_Assign_Camera(g_view, g_camera);
    g_view->overlay = overlay;
    return true;
}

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

void Demo_Frame()
{
    g_demoFrames++;
    Work_Begin();
    Camera_Navigate(g_camera, g_view);
    View_Render(g_view);
    Work_End();
    Video_Page_Flip();
    // On the manual clock a frame is one tick: replays see the same clock, frame for frame.
    if (AIL_manual_clock())
        AIL_advance(1);
    Sound_Set_Listener(&g_camera->camGroup->toWorld);
    Sound_Update_All();
}
