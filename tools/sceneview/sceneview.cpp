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
#include "imported.h"
#include "platform/pc/host.h"
#include "tools/options.h"
#include "tools/viewer.h"
#include "world.h"

namespace {

// A long, since Usage prints it with %ld and both modes pass it to Viewer_Run as the default frame
// count.
constexpr long HEADLESS_FRAMES = 120;
constexpr ubyte KEY_P = 0x19, KEY_G = 0x22, KEY_F5 = 0x3F, KEY_F6 = 0x40;

// The caller picks the stream: stdout when help was asked for, stderr after a bad command line.
// The two values at the end fill %ld and %d in that order. The highest start number follows
// NUM_START_POSITIONS, but the names in brackets are typed by hand and must be kept in step with
// START_POSITIONS.
void Usage(FILE* to)
{
    fprintf(to,
            "usage: sceneview [-frames=N] [-shot=path.png] [-start=N] [-data=dir] [-h]\n"
            "       sceneview -table=FILE.res (-model=N | -skeleton=N [-anim=N])\n"
            "                 [-colours=FILE] [-yaw=N] [-frames=N] [-shot=path.png]\n"
            "  -frames=N   stop after N frames, N from 1 up (headless default %ld)\n"
            "  -shot=path  write the last frame to a PNG (headless default sceneview.png)\n"
            "  -start=N    fixed start position 0 to %d (front, spot, lamp, walker)\n"
            "  -data=dir   where the scene's files go (default sceneview.dat)\n"
            "  -table=FILE  a table modelimport wrote: shows its part N (turning), or its\n"
            "               template N with animation N playing on the spot, in the colours\n"
            "               of -colours (default world/colours.tab beside the program);\n"
            "               -yaw=N is the camera's angle round it (0 to 1023)\n"
            "A ball flies past the start position playing a tone; DIG.INI chooses where the\n"
            "sound goes, and ENGINE_AUDIO_WAV=file.wav records it (see the README).\n"
            "Keys: mouse turns, A slides, Caps Lock forward, left Ctrl back, left button\n"
            "picks and orbits, P push mode (right button turns the picked object), G the\n"
            "grid, F5 and F6 squash and stretch, F12 screenshot, Escape ends.\n",
            HEADLESS_FRAMES, sceneview::NUM_START_POSITIONS - 1);
}

// Returns the exit status 2, so that main can end with "return Refuse(a)"; a run that fails later
// ends with 1 instead.
int Refuse(const char* arg)
{
    fprintf(stderr, "sceneview: bad argument %s\n", arg);
    Usage(stderr);
    return 2;
}

// Runs before sceneview::Frame in each pass of the loop, so a change made here already shows in
// the picture that pass renders.
void Keys(sceneview::World* w)
{
    if (Key_Pressed(KEY_P))
        g_cameraPushMode = !g_cameraPushMode;
    // Build sets this flag, so the first press hides the grid; the exclusive or leaves the scene's
    // other flags alone.
    if (Key_Pressed(KEY_G))
        w->scene->flags ^= SCENE_GRID;
    // Tested as held keys, so the change adds up frame by frame: ten frames of F5 take off 8190.
    // With F5 and F6 both down the two steps cancel out.
    if (Key_Down(KEY_F5))
        w->view->yScale -= 819;
    if (Key_Down(KEY_F6))
        w->view->yScale += 819;
}

// Runs the imported scene from engine start to shutdown and returns the exit status. It relies on
// main having checked the number ranges and that exactly one of model and skeleton is nonzero.
int Show_Imported(const std::string& table, std::string colours, long model, long skeleton,
                  long anim, long yaw, long frames, std::string shot)
{
    std::error_code err;
    // The default is found from the running program, not the current directory: a program at
    // /opt/tools/sceneview gives /opt/tools/world/colours.tab.
    if (colours.empty())
        colours = (std::filesystem::canonical("/proc/self/exe", err).parent_path() / "world" /
                   "colours.tab")
                      .string();
    // An empty path stays empty, because that is how the code below tells that there is no shot to
    // take.
    std::string shotPath = shot.empty() ? "" : std::filesystem::absolute(shot, err).string();
    Engine_Startup();
    Native_Startup();
    // From here on the engine is running, so each early return has to shut it down first.
    if (!Video_Set_Resolution(320, 200, 1))
    {
        Engine_Shutdown();
        fprintf(stderr, "sceneview: the 320x200 mode cannot be set\n");
        return 1;
    }
    sceneview::ImportedOptions opt;
    opt.table = std::filesystem::absolute(table, err).string();
    opt.colours = std::filesystem::absolute(colours, err).string();
    opt.model = (Resource)model;
    opt.skeleton = (Resource)skeleton;
    opt.anim = (Resource)anim;
    opt.yaw = (dword)yaw;
    sceneview::Imported im;
    std::string why;
    if (!sceneview::Imported_Load(&im, opt, &why))
    {
        Engine_Shutdown();
        fprintf(stderr, "sceneview: %s\n", why.c_str());
        return 1;
    }
    // Both frames and shotPath go in by address, so shotPath must be read again after the call and
    // not assumed to be what the user gave.
    udword frame = Viewer_Run(&frames, &shotPath, HEADLESS_FRAMES, "sceneview.png",
                              [&] { sceneview::Imported_Frame(&im); });
    // Taken while the scene and the engine are still up. The result is kept and turned into the
    // exit status only after both are gone; having no path counts as success.
    bool shotOk = shotPath.empty() || Viewer_Shot(shotPath);
    sceneview::Imported_Unload(&im);
    Engine_Shutdown();
    printf("sceneview: %u frames of %s\n", (unsigned)frame, opt.table.c_str());
    return Viewer_Shot_Status("sceneview", shotPath, shotOk);
}

} // namespace

int main(int argc, char** argv)
{
    std::string shot, data = "sceneview.dat";
    // The starting values of frames, model, skeleton and anim lie outside what their options
    // accept, so they mean "not given": -1 for frames, 0 for the other three.
    long frames = -1, start = 0, model = 0, skeleton = 0, anim = 0, yaw = 160;
    std::string table, colours;
    // Arguments are handled from left to right: a repeated option overrides the earlier one, and
    // the first bad argument ends the program.
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        const char* v;
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
        {
            Usage(stdout);
            return 0;
        }
        // An option that needs text and has none, such as "-shot=", fails the *v test, matches no
        // later branch and ends in Refuse.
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
        else if ((v = Option_Value(a, "-table=")) && *v)
            table = v;
        else if ((v = Option_Value(a, "-colours=")) && *v)
            colours = v;
        else if ((v = Option_Value(a, "-model=")) || (v = Option_Value(a, "-skeleton=")) ||
                 (v = Option_Value(a, "-anim=")))
        {
            // One of the three prefixes has matched, so the letter after the dash is enough to
            // tell them apart: "-skeleton=7" has 's' and stores 7 in skeleton. A new option
            // sharing this branch needs a different first letter.
            long* to = a[1] == 'm' ? &model : a[1] == 's' ? &skeleton : &anim;
            if (!Option_Number(v, 1, 16383, to))
                return Refuse(a);
        }
        else if ((v = Option_Value(a, "-yaw=")))
        {
            if (!Option_Number(v, 0, 1023, &yaw))
                return Refuse(a);
        }
        else
            return Refuse(a);
    }

    // Either a table or a resource number selects the imported scene; -colours or -yaw alone does
    // not, and the built-in scene ignores them.
    if (!table.empty() || model || skeleton || anim)
    {
        // !model == !skeleton holds when both are given or both are missing. With model 5 and
        // skeleton 0 it compares false with true, so the pair is accepted.
        if (table.empty() || (!model == !skeleton) || (anim && !skeleton))
        {
            fprintf(stderr, "sceneview: -table= with either -model= or -skeleton= (and -anim=)\n");
            Usage(stderr);
            return 2;
        }
        return Show_Imported(table, colours, model, skeleton, anim, yaw, frames, shot);
    }

    // Must come before Write_Files, which replaces the whole directory, deleting what was in it.
    // Done before the engine starts, so refusing needs no shutdown.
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
    // Also fails, before writing anything, when the directory name is empty, too long or contains
    // white space, since the resource table stores it as one word.
    if (!sceneview::Write_Files(data))
    {
        Engine_Shutdown();
        fprintf(stderr, "sceneview: cannot write the scene's files in %s\n", data.c_str());
        return 1;
    }
    sceneview::World world;
    // The order matters: Load fills in the models that Build hangs in the scene, and Build makes
    // the camera that Place_Camera moves. Build has already put it at position 0, so the last call
    // applies -start.
    sceneview::Load(&world, data);
    sceneview::Build(&world);
    sceneview::Place_Camera(&world, (int)start);

    udword frame = Viewer_Run(&frames, &shot, HEADLESS_FRAMES, "sceneview.png", [&] {
        Keys(&world);
        sceneview::Frame(&world);
    });
    // Has to precede Unload, which retires the view, the scene and the camera.
    bool shotOk = shot.empty() || Viewer_Shot(shot);
    sceneview::Unload(&world);
    Engine_Shutdown();
    printf("sceneview: %u frames, the scene's files in %s\n", (unsigned)frame, data.c_str());
    return Viewer_Shot_Status("sceneview", shot, shotOk);
}
