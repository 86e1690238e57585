// The map viewer: flies through a stored map with the scene's camera, lit by a static lamp
// that casts shadows through the openings. The mouse turns, A turns it to sliding, Caps Lock
// speeds forward, left Ctrl backward; M shows the cells in their diagnostic colours, = and -
// raise and lower the walk's depth limit, Escape ends. Without a display it runs a fixed
// number of frames and writes the last one to a PNG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "devices/keyboard.h"
#include "devices/video.h"
#include "drivers/native/native.h"
#include "engine/engine.h"
#include "mapworld.h"
#include "platform/pc/host.h"
#include "render3d/map.h"
#include "tools/options.h"
#include "tools/viewer.h"

namespace {

// Shared by the help text and Viewer_Run, so the count the usage prints is the one a run without a
// display gets.
constexpr long HEADLESS_FRAMES = 2;

void Usage(FILE* to)
{
    // The text is a printf format, so %%root%% comes out as %root%, and its one %ld takes
    // HEADLESS_FRAMES, which is why that constant is a long.
    fprintf(to,
            "usage: mapview -map=file [-pos=X,Y,Z] [-angles=RX,RY] [-lamp=X,Y,Z|-nolamp]\n"
            "               [-range=N] [-root=dir] [-colours=file] [-depth=N] [-flat]\n"
            "               [-frames=N] [-shot=path.png] [-data=dir] [-h]\n"
            "  -map=file     the stored map (a \"Map\" link file, as mapbuild writes it)\n"
            "  -pos=X,Y,Z    where the camera starts (default the centre of cell 0)\n"
            "  -angles=RX,RY its pitch and turn, 1024 a turn (default 0,0: looking along +z)\n"
            "  -lamp=X,Y,Z   where the static lamp stands (default 32 over the start);\n"
            "                -nolamp: none\n"
            "  -range=N      how far the lamp reaches (default twice the distance from the\n"
            "                start to cell 0's farthest wall, at least 900)\n"
            "  -root=dir     the folder %%root%% stands for: the map's textures are read\n"
            "                from there (default: patterns made in the data folder)\n"
            "  -colours=file a colour resource (palette and tables, as worldbuild's\n"
            "                world/colours.tab) to show the map in\n"
            "  -depth=N      the walk's depth limit, the largest tag passed (default 32)\n"
            "  -flat         start with the diagnostic colours\n"
            "  -frames=N     stop after N frames, N from 1 up (headless default %ld)\n"
            "  -shot=path    write the last frame to a PNG (headless default mapview.png)\n"
            "  -data=dir     where the table and the texture patterns go (default\n"
            "                mapview.dat)\n"
            "Keys: mouse turns, A slides, Caps Lock forward, left Ctrl back, M diagnostic\n"
            "colours, = and - the depth limit, Escape ends.\n",
            HEADLESS_FRAMES);
}

// `count` comma-separated whole numbers within +-lim.
bool Numbers(const char* v, int count, long lim, long* out)
{
    for (int i = 0; i < count; i++)
    {
        // strtol would skip blanks and take a '+'; testing the first character of each number, not
        // just the first one, refuses "1, 2,3" as well.
        if (!(*v == '-' || (*v >= '0' && *v <= '9')))
            return false;
        char* end;
        out[i] = strtol(v, &end, 10);
        // A comma must follow each number but the last, and the end of the text must follow that
        // one. With count 3, "1,2" fails at the 2 and "1,2,3,4" at the 3. A lone "-" gives end ==
        // v, and a number too big for a long comes back as the extreme long, which lies outside
        // lim.
        if (end == v || out[i] < -lim || out[i] > lim || *end != (i + 1 < count ? ',' : 0))
            return false;
        v = end + 1;
    }
    return true;
}

int Refuse(const char* arg)
{
    // Exit code 2 marks a bad command line; failures after the engine has started return 1.
    fprintf(stderr, "mapview: bad argument %s\n", arg);
    Usage(stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    mapview::Options opt;
    opt.data = "mapview.dat";
    std::string shot;
    long frames = -1, depth = 32;
    bool flat = false;
    // All arguments are read before Engine_Startup, so the help and refusal paths can return
    // without shutting anything down.
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        const char* v;
        long n[3];
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
        {
            Usage(stdout);
            return 0;
        }
        // An empty value makes this test fail, and the argument then falls through the chain to
        // the final Refuse. Options read by Numbers or Option_Number need no such check, since
        // both refuse empty text.
        if ((v = Option_Value(a, "-map=")) && *v)
            opt.map = v;
        else if ((v = Option_Value(a, "-pos=")))
        {
            if (!Numbers(v, 3, 65535, n))
                return Refuse(a);
            opt.pos = {(Scalar)n[0], (Scalar)n[1], (Scalar)n[2]};
        }
        else if ((v = Option_Value(a, "-angles=")))
        {
            if (!Numbers(v, 2, 1023, n))
                return Refuse(a);
            // The mask brings negative angles into 0..1023: -256 becomes 768, the same direction.
            opt.rx = (dword)n[0] & 1023;
            opt.ry = (dword)n[1] & 1023;
        }
        else if ((v = Option_Value(a, "-lamp=")))
        {
            if (!Numbers(v, 3, 65535, n))
                return Refuse(a);
            opt.lampPos = {(Scalar)n[0], (Scalar)n[1], (Scalar)n[2]};
        }
        else if ((v = Option_Value(a, "-range=")))
        {
            long range;
            if (!Option_Number(v, 1, 30000, &range))
                return Refuse(a);
            // Set only when the option is given; an unset lampRange makes Build measure cell 0
            // instead.
            opt.lampRange = (Scalar)range;
        }
        else if ((v = Option_Value(a, "-root=")) && *v)
            opt.root = v;
        else if ((v = Option_Value(a, "-colours=")) && *v)
            opt.colours = v;
        else if (!strcmp(a, "-nolamp"))
            opt.lamp = false;
        else if ((v = Option_Value(a, "-depth=")))
        {
            if (!Option_Number(v, 0, 248, &depth))
                return Refuse(a);
        }
        else if (!strcmp(a, "-flat"))
            flat = true;
        else if ((v = Option_Value(a, "-frames=")))
        {
            if (!Option_Number(v, 1, 1000000000, &frames))
                return Refuse(a);
        }
        else if ((v = Option_Value(a, "-shot=")) && *v)
            shot = v;
        else if ((v = Option_Value(a, "-data=")) && *v)
            opt.data = v;
        else
            return Refuse(a);
    }
    if (opt.map.empty())
        return Refuse("(no -map=file)");

    // Write_Files reads the map through the engine's file layer, so it follows Engine_Startup. It
    // runs before the video mode is set, so an unusable map ends the run here with its reason.
    Engine_Startup();
    std::string why;
    if (!mapview::Write_Files(opt, &why))
    {
        Engine_Shutdown();
        fprintf(stderr, "mapview: %s\n", why.c_str());
        return 1;
    }
    Native_Startup();
    if (!Video_Set_Resolution(320, 200, 1))
    {
        Engine_Shutdown();
        fprintf(stderr, "mapview: the 320x200 mode cannot be set\n");
        return 1;
    }
    // The viewer's own palette and tables come first, because Build may load a colour resource
    // that has to replace them.
    mapview::Palette_And_Tables();
    mapview::World world;
    mapview::Build(&world, opt);
    // The limit is an engine global rather than part of World; the = and - keys go on changing
    // this same value.
    g_mapMaxDepth = (dword)depth;
    if (flat)
        g_mapRenderMode |= MAP_RENDER_FLAT;

    // Keys runs before Frame, so a key press already shows in the picture drawn in the same pass.
    // frames and shot are passed by address, and shot is read again after the run.
    udword frame = Viewer_Run(&frames, &shot, HEADLESS_FRAMES, "mapview.png", [&] {
        mapview::Keys(&world);
        mapview::Frame(&world);
    });
    // The picture is taken while the view and the video mode still exist, so this stays ahead of
    // Unload and Engine_Shutdown. No shot asked for counts as success.
    bool shotOk = shot.empty() || Viewer_Shot(shot);
    mapview::Unload(&world);
    Engine_Shutdown();
    // With -root= the textures are only read, so patterns are mentioned only when no root was
    // given.
    printf("mapview: %u frames, the table%s in %s\n", (unsigned)frame,
           opt.root.empty() ? " and texture patterns" : "", opt.data.c_str());
    return Viewer_Shot_Status("mapview", shot, shotOk);
}
