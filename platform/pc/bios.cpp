#include "platform/pc/bios.h"

#include "platform/pc/host.h"
#include "platform/pc/vga.h"
#include "platform/svga/svga.h"

namespace {
int g_mode = 3;
int g_setCount[256];

// The BIOS loads a default palette with the mode: the 16 text colours, then a grey ramp.
void Load_Default_Palette()
{
    static const uint8_t EGA[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    Vga_Port_Write(0x3C8, 0);
    for (int i = 0; i < 256; i++)
    {
        for (int c = 0; c < 3; c++)
        {
            uint8_t v = i < 16 ? EGA[i][c] : (uint8_t)((i - 16) * 63 / 239);
            Vga_Port_Write(0x3C9, v);
        }
    }
}
} // namespace

void Bios_Set_Mode(int mode)
{
    g_mode = mode & 0xFF;
    g_setCount[g_mode]++;
    // A BIOS mode set ends any VESA mode the kit had set.
    Svga_Leave_Mode();
    if (g_mode == 0x13)
    {
        Vga_Set_Mode13();
        Load_Default_Palette();
    }
    else
    {
        Vga_Reset();
    }
    Host_Mode_Changed();
}

int Bios_Get_Mode() { return g_mode; }

int Bios_Mode_Set_Count(int mode) { return g_setCount[mode & 0xFF]; }

void Bios_Reset_Record()
{
    for (int& c : g_setCount)
        c = 0;
}

void Bios_Set_Border(int colour) { Vga_Set_Border((uint8_t)colour); }
