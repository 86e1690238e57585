/*
 * Keeps the colour table in memory, apart from the hardware: setting or loading entries changes
 * only the table, and Palette_Assert then hands each index to the driver's hook, or does nothing
 * if none is set.
 */
#include "devices/palette.h"

#include <cmath>

#include "platform/pc/ports.h"

ubyte g_palette[1024];
ubyte g_gamma[256];
void (*g_paletteAssertEntry)(dword index) = nullptr;

void Palette_Startup()
{
    for (int i = 0; i < 256; i++)
        g_gamma[i] = (ubyte)i;
}

void Palette_Shutdown() {}

void Palette_Set_Gamma(float gamma)
{
    // x steps by 1/255 in single precision, as the table was always built; gamma 1.0 still
    // comes out as the identity.
    float x = 0.0f;
    double exponent = 1.0 / (double)gamma;
    for (int i = 0; i < 256; i++)
    {
        float v = (float)std::pow((double)x, exponent);
        // The cast cuts the fraction off: with gamma 2.0, entry 64 has x near 0.251, its root
        // 0.501 gives about 127.7, and 127 is stored.
        g_gamma[i] = (ubyte)(int)(255.0 * (double)v);
        x = (float)((double)x + 0.00392156862745098);
    }
}

void Palette_Set_Entry(dword i, ubyte r, ubyte g, ubyte b)
{
    ubyte* e = &g_palette[(i & 0xFF) * 3];
    e[0] = r;
    e[1] = g;
    e[2] = b;
}

bool Palette_Assert_Entry(ubyte entry)
{
    if (g_paletteAssertEntry)
        g_paletteAssertEntry(entry);
    return true;
}

void Palette_Assert()
{
    for (int i = 0; i < 256; i++)
        Palette_Assert_Entry((ubyte)i);
}

ubyte Palette_Find_RGB(ubyte r, ubyte g, ubyte b)
{
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so entry 0 is always taken
    // first.
    dword best = 1000000;
    ubyte bestEntry = 0;
    for (int i = 0; i < 256; i++)
    {
        const ubyte* e = &g_palette[i * 3];
        dword dr = e[0] - r, dg = e[1] - g, db = e[2] - b;
        dword d = dr * dr + dg * dg + db * db;
        // Strictly less: the first of equally near entries wins.
        if (d < best)
        {
            best = d;
            bestEntry = (ubyte)i;
        }
    }
    return bestEntry;
}

bool Palette_Load(FILE* fp)
{
    if (!fp)
        return false;
    // A short read returns false, but the bytes that did arrive have already replaced their
    // entries.
    return fread(g_palette, 1, 768, fp) == 768;
}

bool Palette_Save(FILE* fp)
{
    if (!fp)
        return false;
    return fwrite(g_palette, 1, 768, fp) == 768;
}

void Palette_Put_Colour(dword index, ubyte r, ubyte g, ubyte b)
{
    outp(0x3C8, (ubyte)index);
    // The DAC takes six bits a component, so 255 becomes 63.
    outp(0x3C9, (ubyte)(r >> 2));
    outp(0x3C9, (ubyte)(g >> 2));
    outp(0x3C9, (ubyte)(b >> 2));
}
