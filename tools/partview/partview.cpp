// The part viewer: builds a few parts in memory, saves them with their textures and loads
// them back through the resource table, then shows them lit by a moving point light, a cone
// light and a parallel light over a 3D line grid, the camera turning under the mouse.
// "-angle=N" fixes the camera's turn (1024 a turn) and ignores the mouse, "-pitch=N" its
// tilt, "-shot=path" writes the last frame to a PNG, "-frames=N" stops after N frames,
// "-data=dir" is where the files go (default "partview.dat").
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "devices/video.h"
#include "drivers/native/native.h"
#include "engine/engine.h"
#include "platform/pc/host.h"
#include "scene.h"
#include "tools/options.h"

namespace {

void Usage(FILE* out)
{
    fprintf(out, "usage: partview [-angle=N] [-pitch=N] [-shot=path] [-frames=N] [-data=dir]\n"
                 "  -angle=N    fixed turn of the camera, 0..1023 (1024 a turn); without it the\n"
                 "              mouse turns it\n"
                 "  -pitch=N    tilt of the camera, 10..220 (default 70)\n"
                 "  -shot=path  write the last frame to a PNG file\n"
                 "  -frames=N   stop after N frames (N from 1 up); without it, Escape stops\n"
                 "  -data=dir   where the scene's files are written (default partview.dat)\n");
}

int Refuse(const char* why, const char* arg)
{
    fprintf(stderr, "partview: %s %s\n", why, arg);
    Usage(stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* shot = nullptr;
    const char* data = "partview.dat";
    long frames = -1, angle = -1, pitch = 70;
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        const char* v;
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
        {
            Usage(stdout);
            return 0;
        }
        if ((v = Option_Value(a, "-shot=")))
        {
            if (!*v)
                return Refuse("no file name in", a);
            shot = v;
        }
        else if ((v = Option_Value(a, "-frames=")))
        {
            if (!Option_Number(v, 1, 0x7FFFFFFF, &frames))
                return Refuse("not a frame count from 1 up:", a);
        }
        else if ((v = Option_Value(a, "-angle=")))
        {
            if (!Option_Number(v, 0, 1023, &angle))
                return Refuse("not an angle from 0 to 1023:", a);
        }
        else if ((v = Option_Value(a, "-pitch=")))
        {
            if (!Option_Number(v, 10, 220, &pitch))
                return Refuse("not a pitch from 10 to 220:", a);
        }
        else if ((v = Option_Value(a, "-data=")))
        {
            if (!*v)
                return Refuse("no folder name in", a);
            data = v;
        }
        else
            return Refuse("unknown argument", a);
    }

    Engine_Startup();
    Native_Startup();
    if (!Video_Set_Resolution(320, 200, 1))
    {
        Engine_Shutdown();
        printf("partview: the 320x200 mode cannot be set\n");
        return 1;
    }
    // Headless, nothing could ever press Escape: a run without a frame count would not end.
    if (frames < 0 && Host_Headless())
    {
        Engine_Shutdown();
        fprintf(stderr, "partview: no window shows the run (none opened, or the video "
                        "driver is offscreen or dummy), so nothing could end it; "
                        "give -frames=N to run headless\n");
        return 3;
    }
    partview::Palette_And_Tables();

    partview::Scene scene;
    scene.dir = data;
    if (!partview::Write_Files(&scene))
    {
        Engine_Shutdown();
        fprintf(stderr, "partview: cannot write the scene's files in %s\n", data);
        return 1;
    }
    partview::Load(&scene);

    udword frame = 0;
    dword yaw = angle >= 0 ? (dword)angle : 0;
    dword tilt = (dword)pitch;
    Mouse_Set_Pos(160, 100);
    while (!Key_Down(KEY_ESCAPE) && (frames < 0 || frame < (udword)frames))
    {
        if (angle < 0)
        {
            // The scene turns under the mouse: sideways turns it, up and down tilts it. The
            // pointer goes back to the centre so it never stops at the screen's edge.
            yaw = (yaw + (g_mouseX - 160) * 2) & 0x3FF;
            tilt += g_mouseY - 100;
            tilt = tilt < 10 ? 10 : (tilt > 220 ? 220 : tilt);
            Mouse_Set_Pos(160, 100);
        }
        partview::Render(&scene, yaw, tilt, frame);
        Video_Page_Flip();
        frame++;
    }
    bool shotOk = !shot || Host_Screenshot(shot);
    partview::Unload(&scene);
    Engine_Shutdown();
    if (shot && shotOk)
        printf("partview: %u frames, the scene's files in %s, the last one written to %s\n",
               (unsigned)frame, data, shot);
    else
        printf("partview: %u frames, the scene's files in %s\n", (unsigned)frame, data);
    if (!shotOk)
    {
        fprintf(stderr, "partview: cannot write %s\n", shot);
        return 1;
    }
    return 0;
}
