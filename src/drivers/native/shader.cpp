/*
 * Builds, edits, loads and saves four 64 KB tables, each turning a pair of bytes into a palette
 * index. The builders mix colours read from g_palette and let Palette_Find_RGB choose the entry
 * for the result, so the palette must be in place first and a changed one needs the tables
 * rebuilt.
 */
#include "drivers/native/shader.h"

#include "devices/palette.h"
#include "platform/pc/dosfile.h"
#include "services/resource.h"

ubyte g_shadeTable[65536];
ubyte g_transTable[65536];
ubyte g_fogTable[65536];
ubyte g_mcLightTable[65536];

namespace {

// This order is the file layout after the palette: Shader_Save writes by it and Shader_Load reads
// by it.
ubyte* const tables[4] = {g_shadeTable, g_transTable, g_fogTable, g_mcLightTable};

ubyte R(int j) { return g_palette[j * 3]; }
ubyte G(int j) { return g_palette[j * 3 + 1]; }
ubyte B(int j) { return g_palette[j * 3 + 2]; }

ubyte Clamp255(int v) { return (ubyte)(v > 255 ? 255 : v); }

// trunc(opacity * (f - b) + b), kept inside a byte for opacities outside 0..1. In double
// precision the product of a float and a 9-bit integer and the sum are exact, so a blend just
// below a whole number is not rounded up to it before the truncation.
ubyte Mix(float opacity, int f, int b)
{
    double v = (double)opacity * (double)(f - b) + (double)b;
    // Negated so that a NaN also gives 0 instead of reaching the cast.
    if (!(v >= 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return (ubyte)v;
}

} // namespace

void Shader_Startup() {}

void Shader_Shutdown() {}

void Shade_Table_Init(ubyte rl, ubyte gl, ubyte bl)
{
    // Rows 0..127 multiply by the light and rows 128..255 add it. With rl 255 and i 64, fr is 127:
    // a red of 200 becomes 99 in row 64 and clamps to 255 in row 192.
    for (int i = 0; i < 128; i++)
    {
        int fr = (ubyte)((i * rl) >> 7), fg = (ubyte)((i * gl) >> 7), fb = (ubyte)((i * bl) >> 7);
        for (int j = 0; j < 256; j++)
        {
            g_shadeTable[i * 256 + j] = Palette_Find_RGB(
                (ubyte)((fr * R(j)) >> 8), (ubyte)((fg * G(j)) >> 8), (ubyte)((fb * B(j)) >> 8));
            g_shadeTable[(128 + i) * 256 + j] =
                Palette_Find_RGB(Clamp255(R(j) + fr), Clamp255(G(j) + fg), Clamp255(B(j) + fb));
        }
    }
}

void Shade_Init_Fog_Table()
{
    // A sum is the same either way round, so each pair is searched once and stored twice.
    for (int i = 0; i < 256; i++)
        for (int j = i; j < 256; j++)
        {
            ubyte v = Palette_Find_RGB(Clamp255(R(i) + R(j)), Clamp255(G(i) + G(j)),
                                       Clamp255(B(i) + B(j)));
            g_fogTable[i * 256 + j] = v;
            g_fogTable[j * 256 + i] = v;
        }
}

void Shade_Table_Init_Coloured()
{
    for (int i = 0; i < 256; i++)
        for (int j = 0; j < 256; j++)
            g_mcLightTable[j * 256 + i] =
                Palette_Find_RGB((ubyte)((R(i) * R(j)) >> 8), (ubyte)((G(i) * G(j)) >> 8),
                                 (ubyte)((B(i) * B(j)) >> 8));
}

void Trans_Table_Init(float opacity)
{
    // Column i is the foreground, row j the background: opacity 0.25 with 200 over 100 gives 125.
    for (int i = 0; i < 256; i++)
        for (int j = 0; j < 256; j++)
            g_transTable[j * 256 + i] = Palette_Find_RGB(
                Mix(opacity, R(i), R(j)), Mix(opacity, G(i), G(j)), Mix(opacity, B(i), B(j)));
}

void Shade_Table_Set(ubyte colour, ubyte shade, ubyte result)
{
    g_shadeTable[shade * 256 + colour] = result;
}

void Trans_Table_Set(ubyte fore, ubyte back, ubyte result)
{
    g_transTable[back * 256 + fore] = result;
}

bool Shader_Load(Resource r)
{
    FILE* fp = Resource_Try_Open(r, "rb");
    if (!fp)
        return false;
    // A short file leaves what it did not reach as it was.
    if (Palette_Load(fp))
        for (ubyte* t : tables)
            if (fread(t, 1, 65536, fp) != 65536)
                break;
    Palette_Assert();
    Dos_Close(fp);
    return true;
}

// The caller keeps ownership of fp, and a failure can leave it partly written.
bool Shader_Save(FILE* fp)
{
    if (!fp || !Palette_Save(fp))
        return false;
    for (ubyte* t : tables)
        if (fwrite(t, 1, 65536, fp) != 65536)
            return false;
    return true;
}
