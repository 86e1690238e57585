#include "engine/engine.h"

#include "platform/pc/bios.h"
#include "render3d/render3d.h"
#include "services/safe.h"

dword g_engineStarted = 0;

void Engine_Startup()
{
    if (g_engineStarted)
        return;
    Render3d_Startup();
    g_engineStarted = 1;
}

void Engine_Shutdown()
{
    bool videoSet = g_safeVideoSet && g_safeVideoSet();
    if (!g_engineStarted)
        return;
    Render3d_Shutdown();
    if (videoSet)
        Bios_Set_Mode(3);
    g_engineStarted = 0;
}
