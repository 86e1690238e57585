// The 256-colour palette (devices layer): the entries, the gamma map applied on upload, the
// nearest-colour search, load and save, and the upload to the VGA DAC through the driver.
#pragma once

#include <cstdio>

#include "platform/types.h"

void Palette_Startup();
void Palette_Shutdown();

// Entries 0..255 as red, green, blue (0..255); only the first 768 bytes are used.
extern ubyte g_palette[1024];
// Maps a colour component to the value sent to the hardware.
extern ubyte g_gamma[256];
// The driver's upload of one entry to the hardware.
extern void (*g_paletteAssertEntry)(dword index);

void Palette_Set_Gamma(float gamma);
void Palette_Set_Entry(dword i, ubyte r, ubyte g, ubyte b);
bool Palette_Assert_Entry(ubyte entry);
void Palette_Assert();
ubyte Palette_Find_RGB(ubyte r, ubyte g, ubyte b);
bool Palette_Load(FILE* fp);
bool Palette_Save(FILE* fp);
// Writes one DAC entry: the index to port 0x3C8, then the components >> 2 to port 0x3C9.
void Palette_Put_Colour(dword index, ubyte r, ubyte g, ubyte b);
