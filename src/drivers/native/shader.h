// The software driver's colour tables (native driver): shading, translucency, fog and
// coloured-light blends as 256 x 256 lookups of palette indices, their builders, and the
// shade resource that carries the palette and all four tables.
#pragma once

#include <cstdio>

#include "platform/types.h"

void Shader_Startup();
void Shader_Shutdown();

// Each is read as table[high][low] = byte at high * 256 + low.
extern ubyte g_shadeTable[65536];   // [shade level][colour]; row 128 is the colour itself
extern ubyte g_transTable[65536];   // [background][foreground]
extern ubyte g_fogTable[65536];     // [colour][colour], additive
extern ubyte g_mcLightTable[65536]; // [colour][colour], multiplicative

// Size of the shade resource: the palette's 768 bytes and the four tables.
constexpr udword SHADER_FILE_SIZE = 768 + 4 * 65536;

// Builders for the tools that make the shade resource; rl, gl, bl is the light colour.
void Shade_Table_Init(ubyte rl, ubyte gl, ubyte bl);
void Shade_Init_Fog_Table();
void Shade_Table_Init_Coloured();
void Trans_Table_Init(float opacity);

void Shade_Table_Set(ubyte colour, ubyte shade, ubyte result);
void Trans_Table_Set(ubyte fore, ubyte back, ubyte result);

// Palette and tables from a shade resource; false (nothing changed) if it cannot be opened.
bool Shader_Load(Resource r);
bool Shader_Save(FILE* fp);
