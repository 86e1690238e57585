#include "engine/motion.h"

#include "services/args.h"
#include "services/memory.h"

Stack* g_motionStack = nullptr;

void Motion_Startup()
{
    dword size = 256;
    Args_Get_Settings("-motionStack%d", &size);
    g_motionStack = Stack_Make("motionStack", size, sizeof(Motion));
}

void Motion_Shutdown()
{
    Stack_Retire(g_motionStack);
    g_motionStack = nullptr;
}
