/*
 * Brings the service modules up in a fixed order and takes them down in reverse; g_servicesStarted
 * makes a repeated startup or shutdown do nothing.
 */
#include "services/services.h"

#include "services/path.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"

dword g_servicesStarted = 0;

void Services_Startup()
{
    if (g_servicesStarted)
        return;
    Safe_Startup();
    Path_Startup();
    Resource_Startup();
    ResDB_Startup();
    g_servicesStarted = 1;
}

void Services_Shutdown()
{
    if (!g_servicesStarted)
        return;
    ResDB_Shutdown();
    Resource_Shutdown();
    Path_Shutdown();
    Safe_Shutdown();
    g_servicesStarted = 0;
}
