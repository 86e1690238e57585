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

namespace {

const char* Option(const char* arg, const char* name)
{
    size_t n = strlen(name);
    return strncmp(arg, name, n) == 0 ? arg + n : nullptr;
}

void Usage()
{
    printf("usage: partview [-angle=N] [-pitch=N] [-shot=path] [-frames=N] [-data=dir]\n");
}

} // namespace

int main(int argc, char** argv)
{
    const char* shot = nullptr;
    const char* data = "partview.dat";
    long frames = -1, angle = -1, pitch = 70;
    for (int i = 1; i < argc; i++)
    {
        const char* v;
        if ((v = Option(argv[i], "-shot=")))
            shot = v;
        else if ((v = Option(argv[i], "-frames=")))
            frames = strtol(v, nullptr, 10);
        else if ((v = Option(argv[i], "-angle=")))
            angle = strtol(v, nullptr, 10);
        else if ((v = Option(argv[i], "-pitch=")))
            pitch = strtol(v, nullptr, 10);
        else if ((v = Option(argv[i], "-data=")))
            data = v;
        else
        {
            Usage();
            return 2;
        }
    }

    Engine_Startup();
    Native_Startup();
    if (!Video_Set_Resolution(320, 200, 1))
    {
        Engine_Shutdown();
        printf("partview: the 320x200 mode cannot be set\n");
        return 1;
    }
    partview::Palette_And_Tables();

    partview::Scene scene;
    scene.dir = data;
    if (!partview::Write_Files(&scene))
    {
        Engine_Shutdown();
        printf("partview: cannot write the scene's files in %s\n", data);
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
    printf("partview: %u frames\n", (unsigned)frame);
    if (!shotOk)
    {
        printf("partview: cannot write %s\n", shot);
        return 1;
    }
    return 0;
}
