// The palette from its text definition, and the colour resource built from it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "devices/palette.h"
#include "drivers/native/shader.h"
#include "world.h"

namespace {

// Text lines become entries of the global palette, and the palette with its four lookup tables
// then becomes one block of bytes. World_Read_Palette splits each line into words, checks them
// through Numbers and sets colours as it goes, using Blend for the levels of a hue.
// World_Colour_Tables reads the same global palette, so it has to run after a successful read. A
// failed read leaves the entries set so far in place.
struct Rgb
{
    int r, g, b;
};

// `count` words from `from` on, read as whole numbers from lo to hi; false when one is no
// number, and then also *why when it is one out of range (a number too large for an int is
// never taken for what it wraps to).
bool Numbers(const std::vector<std::string>& words, size_t from, size_t count, int lo, int hi,
             const char* what, int* out, std::string* why)
{
    for (size_t i = 0; i < count; i++)
    {
        const std::string& w = words[from + i];
        // strtoll sets errno on overflow but never clears it, so a stale value would reject a good
        // number.
        errno = 0;
        char* end = nullptr;
        long long v = strtoll(w.c_str(), &end, 10);
        // No digits at all, or something after them as in "12x": *why stays untouched, and the
        // caller reports a malformed line instead of a range.
        if (end == w.c_str() || *end)
            return false;
        if (errno || v < lo || v > hi)
        {
            *why = w + " is out of range: " + what + " is " + std::to_string(lo) + " to " +
                   std::to_string(hi);
            return false;
        }
        out[i] = (int)v;
    }
    return true;
}

int Blend(int a, int b, int num, int den) { return a + ((b - a) * num + den / 2) / den; }

} // namespace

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
        std::vector<std::string> words;
        for (char* w = strtok(p, " \t\r\n"); w; w = strtok(nullptr, " \t\r\n"))
            words.push_back(w);
        if (words.empty())
            continue;
        int hue, index, v[9];
        std::string range;
        // Twelve words: the keyword, the hue, one word that is not read, and three colours of
        // three components. The size test comes first because Numbers indexes the words unchecked.
        bool isHue = words[0] == "hue" && words.size() == 12 &&
                     Numbers(words, 1, 1, 0, PALETTE_HUES - 1, "a hue", &hue, &range) &&
                     Numbers(words, 3, 9, 0, 255, "a colour component", v, &range);
        bool isEntry = range.empty() && words[0] == "entry" && words.size() == 5 &&
                       Numbers(words, 1, 1, 0, 255, "a palette index", &index, &range) &&
                       Numbers(words, 2, 3, 0, 255, "a colour component", v, &range);
        if (!range.empty())
        {
            *error = path + ":" + std::to_string(lineNo) + ": " + range;
            ok = false;
        }
        else if (isHue)
        {
            Rgb a{v[0], v[1], v[2]}, b{v[3], v[4], v[5]}, c{v[6], v[7], v[8]};
            hueSeen[hue] = true;
            // Levels up to 10 run from a to b in tenths, later ones from b to c in fifths. With b
            // = 100 and c = 200, level 12 gives 100 + (100 * 2 + 2) / 5 = 140. Lines apply in file
            // order, so a later entry line can replace one level of a hue.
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
        else if (isEntry)
            Palette_Set_Entry(index, (ubyte)v[0], (ubyte)v[1], (ubyte)v[2]);
        else
        {
            *error = path + ":" + std::to_string(lineNo) + ": not a hue or an entry line";
            ok = false;
        }
    }
    fclose(fp);
    // Only hues must be defined; an index no line has set keeps its earlier colour and still takes
    // part in the comparison below.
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
    // Layout: 768 palette bytes, then the shade, translucency, fog and coloured light tables at
    // offsets 768, 66304, 131840 and 197376, 262912 bytes in all. A reader depends on this order,
    // as nothing in the block marks it.
    std::vector<ubyte> out(g_palette, g_palette + 768);
    for (const ubyte* t : {g_shadeTable, g_transTable, g_fogTable, g_mcLightTable})
        out.insert(out.end(), t, t + 65536);
    return out;
}
