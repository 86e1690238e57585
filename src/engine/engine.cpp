/*
 * Brings the engine's modules up in layer order and takes them down in the reverse order, so a
 * module can rely on those started before it. g_engineStarted makes a repeated start or stop do
 * nothing. The shorter groups pair leaves that flag alone and starts just the tables, lights and
 * pools.
 */
#include "engine/engine.h"

#include "devices/video.h"
#include "engine/collide.h"
#include "engine/groups.h"
#include "engine/motion.h"
#include "engine/sound3d.h"
#include "platform/pc/bios.h"
#include "render2d/math2d.h"
#include "render3d/lights.h"
#include "render3d/math3d.h"
#include "render3d/render3d.h"
#include "services/args.h"
#include "services/safe.h"

dword g_engineStarted = 0;

void Engine_Startup()
{
    if (g_engineStarted)
        return;
    // Every module reads its settings during its own start-up, between these two calls.
    Args_Load_Settings("engine.set");
    Render3d_Startup();
    Group_Startup();
    Collision_Startup();
    Motion_Startup();
    Sound_Startup();
    Args_Free_Memory();
    g_engineStarted = 1;
}

void Engine_Shutdown()
{
    if (!g_engineStarted)
        return;
    // Read before the layers shut down: the video shutdown forgets the mode.
    bool videoSet = Add32(g_videoWidth, g_videoHeight) > 0;
    Sound_Shutdown();
    Motion_Shutdown();
    Collision_Shutdown();
    Group_Shutdown();
    Render3d_Shutdown();
    // BIOS mode 3 is the 80x25 colour text screen; it is set only if a video mode was active.
    if (videoSet)
        Bios_Set_Mode(3);
    g_engineStarted = 0;
}

void Engine_Groups_Startup()
{
    Math2_Startup();
    Math3d_Startup();
    Lights_Startup();
    Group_Startup();
    Collision_Startup();
    Motion_Startup();
}

void Engine_Groups_Shutdown()
{
    Motion_Shutdown();
    Collision_Shutdown();
    Group_Shutdown();
    Lights_Shutdown();
}
