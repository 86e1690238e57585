#include "platform/pc/bios.h"

namespace
{
int g_mode = 3;
int g_setCount[256];
} // namespace

void Bios_Set_Mode(int mode)
{
    g_mode = mode & 0xFF;
    g_setCount[g_mode]++;
}

int Bios_Get_Mode() { return g_mode; }

int Bios_Mode_Set_Count(int mode) { return g_setCount[mode & 0xFF]; }

void Bios_Reset_Record()
{
    for (int& c : g_setCount)
        c = 0;
}
