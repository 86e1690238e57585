#include "drivers/native/native.h"

#include "drivers/native/nvideo.h"

void Native_Startup()
{
    Native_Video_Startup();
}

void Native_Shutdown()
{
    Native_Video_Unset_Mode();
}
