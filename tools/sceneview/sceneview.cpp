// The scene viewer: a scene graph of groups (a jointed mobile turning under motion records, a lamp
// with its aura carried round a static pedestal, a cone light over a floor, the grid, a ball flying
// past the start position with a tone that follows it) flown with the mouse and keys: the mouse
// turns, A turns it to sliding, Caps Lock speeds forward, left Ctrl backward, the left button picks
// a point (or the grid under the view's centre) and orbits it, with push mode (P) the right button
// turns the picked object and moving pushes it; G shows or hides the grid, F5 and F6 squash and
// stretch the view, F12 takes a screenshot, Escape ends. Without a display it runs a fixed number
// of frames and writes the last one to a PNG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "devices/keyboard.h"
#include "devices/video.h"
#include "drivers/native/native.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "platform/pc/host.h"
#include "tools/options.h"
#include "tools/viewer.h"
#include "world.h"

namespace {

constexpr long HEADLESS_FRAMES = 120;
constexpr ubyte KEY_P = 0x19, KEY_G = 0x22, KEY_F5 = 0x3F, KEY_F6 = 0x40;

void Usage(FILE* to)
{
    fprintf(to,
            "usage: sceneview [-frames=N] [-shot=path.png] [-start=N] [-data=dir] [-h]\n"
            "  -frames=N   stop after N frames, N from 1 up (headless default %ld)\n"
            "  -shot=path  write the last frame to a PNG (headless default sceneview.png)\n"
            "  -start=N    fixed start position 0 to %d (front, spot, lamp, walker)\n"
            "  -data=dir   where the scene's files go (default sceneview.dat)\n"
            "A ball flies past the start position playing a tone; DIG.INI chooses where the\n"
            "sound goes, and ENGINE_AUDIO_WAV=file.wav records it (see the README).\n"
            "Keys: mouse turns, A slides, Caps Lock forward, left Ctrl back, left button\n"
            "picks and orbits, P push mode (right button turns the picked object), G the\n"
            "grid, F5 and F6 squash and stretch, F12 screenshot, Escape ends.\n",
            HEADLESS_FRAMES, sceneview::NUM_START_POSITIONS - 1);
}

int Refuse(const char* arg)
{
    fprintf(stderr, "sceneview: bad argument %s\n", arg);
    Usage(stderr);
    return 2;
}

void Keys(sceneview::World* w)
{
    if (Key_Pressed(KEY_P))
        g_cameraPushMode = !g_cameraPushMode;
    if (Key_Pressed(KEY_G))
        w->scene->flags ^= SCENE_GRID;
    if (Key_Down(KEY_F5))
        w->view->yScale -= 819;
    if (Key_Down(KEY_F6))
        w->view->yScale += 819;
}

} // namespace

int main(int argc, char** argv)
{
    std::string shot, data = "sceneview.dat";
    long frames = -1, start = 0;
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        const char* v;
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
        {
            Usage(stdout);
            return 0;
        }
        if ((v = Option_Value(a, "-shot=")) && *v)
            shot = v;
        else if ((v = Option_Value(a, "-frames=")))
        {
            if (!Option_Number(v, 1, 1000000000, &frames))
                return Refuse(a);
        }
        else if ((v = Option_Value(a, "-start=")))
        {
            if (!Option_Number(v, 0, sceneview::NUM_START_POSITIONS - 1, &start))
                return Refuse(a);
        }
        else if ((v = Option_Value(a, "-data=")) && *v)
            data = v;
        else
            return Refuse(a);
    }

    if (!Option_Replaceable_Dir(data, "sceneview.res"))
    {
        fprintf(stderr,
                "sceneview: %s is not a folder the scene viewer made (it holds no "
                "sceneview.res), so it is left alone: give -data= a new folder\n",
                data.c_str());
        return 1;
    }

    Engine_Startup();
    Native_Startup();
    if (!Video_Set_Resolution(320, 200, 1))
    {
        Engine_Shutdown();
        fprintf(stderr, "sceneview: the 320x200 mode cannot be set\n");
        return 1;
    }
    sceneview::Palette_And_Tables();
    if (!sceneview::Write_Files(data))
    {
        Engine_Shutdown();
        fprintf(stderr, "sceneview: cannot write the scene's files in %s\n", data.c_str());
        return 1;
    }
    sceneview::World world;
    sceneview::Load(&world, data);
    sceneview::Build(&world);
    sceneview::Place_Camera(&world, (int)start);

    udword frame = Viewer_Run(&frames, &shot, HEADLESS_FRAMES, "sceneview.png", [&] {
        Keys(&world);
        sceneview::Frame(&world);
    });
    bool shotOk = shot.empty() || Viewer_Shot(shot);
    sceneview::Unload(&world);
    Engine_Shutdown();
    printf("sceneview: %u frames, the scene's files in %s\n", (unsigned)frame, data.c_str());
    return Viewer_Shot_Status("sceneview", shot, shotOk);
}
