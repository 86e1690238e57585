#include "engine/groups.h"

#include "services/args.h"
#include "services/memory.h"

Stack* g_groupStack = nullptr;
GroupFunc g_effectFn = nullptr;
ClipRect* g_viewClip = nullptr;
LightSet* g_viewLights = nullptr;

void Group_Startup()
{
    dword size = 256;
    Args_Get_Settings("-groupStack%d", &size);
    g_groupStack = Stack_Make("groupStack", size, sizeof(Group));
    g_viewClip = nullptr;
    g_effectFn = nullptr;
}

void Group_Shutdown()
{
    Stack_Retire(g_groupStack);
    g_groupStack = nullptr;
}
