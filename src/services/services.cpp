#include "services/services.h"

#include "services/safe.h"

dword g_servicesStarted = 0;

void Services_Startup()
{
    if (g_servicesStarted)
        return;
    Safe_Startup();
    g_servicesStarted = 1;
}

void Services_Shutdown()
{
    if (!g_servicesStarted)
        return;
    Safe_Shutdown();
    g_servicesStarted = 0;
}
