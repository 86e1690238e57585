// The palette from its text definition, and the colour resource built from it.
#include <cstdio>
#include <cstring>

#include "devices/palette.h"
#include "drivers/native/shader.h"
#include "world.h"

namespace {

struct Rgb
{
    int r, g, b;
};

bool In_Byte(const Rgb& c)
{
    return c.r >= 0 && c.r < 256 && c.g >= 0 && c.g < 256 && c.b >= 0 && c.b < 256;
}

// Adds half the divisor before dividing, so a rising channel rounds to nearest: from 0 to 255 at 3
// of 10 gives (765 + 5) / 10 = 77.
int Blend(int a, int b, int num, int den) { return a + ((b - a) * num + den / 2) / den; }

} // namespace

// Entries go into the global palette as each line is parsed, so a false return can leave it partly
// changed. Later lines overwrite earlier ones, which lets an entry line replace one colour of a
// hue.
bool World_Read_Palette(const std::string& path, std::string* error)
{
    FILE* fp = fopen(path.c_str(), "r");
    if (!fp)
    {
        *error = "cannot open " + path;
        return false;
    }
    bool hueSeen[PALETTE_HUES] = {};
    char line[256];
    int lineNo = 0;
    bool ok = true;
    while (ok && fgets(line, sizeof line, fp))
    {
        lineNo++;
        char* p = line + strspn(line, " \t");
        if (*p == '#' || *p == '\n' || *p == '\r' || *p == 0)
            continue;
        int hue, index, used = 0;
        char name[32];
        Rgb a, b, c;
        // The count of 11 leaves out %n, which stores where matching stopped; with the
        // end-of-string test it rejects trailing text. The space before it takes up the newline.
        if (sscanf(p, "hue %d %31s %d %d %d %d %d %d %d %d %d %n", &hue, name, &a.r, &a.g, &a.b,
                   &b.r, &b.g, &b.b, &c.r, &c.g, &c.b, &used) == 11 &&
            p[used] == 0 && hue >= 0 && hue < PALETTE_HUES && In_Byte(a) && In_Byte(b) &&
            In_Byte(c))
        {
            hueSeen[hue] = true;
            // Levels 0 to 10 go from a to b in tenths, later ones from b to c in fifths: level 12
            // is two fifths of the way to c.
            for (int l = 0; l < PALETTE_LEVELS; l++)
            {
                const Rgb& from = l <= 10 ? a : b;
                const Rgb& to = l <= 10 ? b : c;
                int num = l <= 10 ? l : l - 10, den = l <= 10 ? 10 : 5;
                Palette_Set_Entry(Palette_Colour(hue, l), (ubyte)Blend(from.r, to.r, num, den),
                                  (ubyte)Blend(from.g, to.g, num, den),
                                  (ubyte)Blend(from.b, to.b, num, den));
            }
        }
        else if (sscanf(p, "entry %d %d %d %d %n", &index, &a.r, &a.g, &a.b, &used) == 4 &&
                 p[used] == 0 && index >= 0 && index < 256 && In_Byte(a))
            Palette_Set_Entry(index, (ubyte)a.r, (ubyte)a.g, (ubyte)a.b);
        else
        {
            *error = path + ":" + std::to_string(lineNo) + ": not a hue or an entry line";
            ok = false;
        }
    }
    fclose(fp);
    for (int h = 0; ok && h < PALETTE_HUES; h++)
        if (!hueSeen[h])
        {
            *error = path + ": hue " + std::to_string(h) + " is not defined";
            ok = false;
        }
    // A colour that stands twice would shade into its twin, not itself.
    for (int i = 0; ok && i < 256; i++)
        for (int j = 0; j < i; j++)
            if (memcmp(g_palette + 3 * i, g_palette + 3 * j, 3) == 0)
            {
                *error = path + ": colours " + std::to_string(j) + " and " + std::to_string(i) +
                         " are the same";
                ok = false;
                // This leaves the inner loop only; the cleared ok ends the outer one, so one
                // clashing pair is reported.
                break;
            }
    return ok;
}

std::vector<ubyte> World_Colour_Tables()
{
    Shade_Table_Init(255, 255, 255);
    Trans_Table_Init(0.5f);
    Shade_Init_Fog_Table();
    Shade_Table_Init_Coloured();
    // The palette's 256 RGB triples come first, then four tables of 65536 bytes in the order
    // listed below, 262912 bytes in all.
    std::vector<ubyte> out(g_palette, g_palette + 768);
    for (const ubyte* t : {g_shadeTable, g_transTable, g_fogTable, g_mcLightTable})
        out.insert(out.end(), t, t + 65536);
    return out;
}
