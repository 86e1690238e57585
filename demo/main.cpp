// The demonstration program: starts the engine, reads its command line and runs the map test.
// Until the map test exists it runs the engine's start-up and shutdown chain and says so.
#include <cstdio>

#include "devices/keyboard.h"
#include "engine/engine.h"
#include "platform/pc/pcsys.h"
#include "services/args.h"

dword g_cglMode = 0;

int main(int argc, char** argv)
{
    // The hardware driver appends its stream errors to this file: start each run afresh.
    remove("debug.txt");
    Engine_Startup();
    Keyboard_Set_Abort(0x44, Pc_Abort);

    // The map test's options: until it exists, only the driver line below reports them.
    char text[160] = "";
    dword record = 0;
    dword playback = 0;
    Args(argc, argv, "%s -r%b -p%b -cgl%b", text, &record, &playback, &g_cglMode);

    printf("demo3d: engine started (services, devices, 2D and 3D layers)\n");
    printf("demo3d: driver %s, recording %s, playback %s\n", g_cglMode ? "hardware" : "software",
           record ? "on" : "off", record ? "off" : (playback ? "on" : "off"));
    printf("demo3d: the map test is not part of this build; shutting down\n");
    Engine_Shutdown();
    printf("demo3d: engine stopped\n");
    return 0;
}
