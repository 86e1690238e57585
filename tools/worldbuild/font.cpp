// The font resource from its glyph definition: light glyphs with a dark shadow one pixel
// down and right, so that text reads over bright and dark walls alike.
#include <cstdio>
#include <cstring>

#include "render2d/text2d.h"
#include "world.h"

namespace {

constexpr int FIRST_CODE = 32, LAST_CODE = 126;

// A header sets `defined` before any row is read, so a repeated header is caught even if the first
// had no rows.
struct Glyph
{
    bool defined = false;
    std::vector<std::string> rows;
};

std::string Trim_End(const char* s)
{
    std::string r(s);
    while (!r.empty() &&
           (r.back() == '\n' || r.back() == '\r' || r.back() == ' ' || r.back() == '\t'))
        r.pop_back();
    return r;
}

} // namespace

// On failure `error` is set and `font` is left as it was, since it is assigned only after the
// whole definition has been checked.
bool World_Read_Font(const std::string& path, std::vector<ubyte>* font, std::string* error)
{
    FILE* fp = fopen(path.c_str(), "r");
    if (!fp)
    {
        *error = "cannot open " + path;
        return false;
    }
    // Indexed directly by character code, so the entries below 32 stay unused.
    Glyph glyphs[LAST_CODE + 1];
    Glyph* current = nullptr;
    char buf[256];
    int lineNo = 0;
    std::string where;
    bool ok = true;
    while (ok && fgets(buf, sizeof buf, fp))
    {
        lineNo++;
        std::string line = Trim_End(buf);
        where = path + ":" + std::to_string(lineNo) + ": ";
        if (line.empty())
        {
            current = nullptr;
            continue;
        }
        // A row of pixels may also start with '#', so a comment is recognised only outside a
        // glyph: before the first header or after a blank line.
        if (line[0] == '#' && current == nullptr)
            continue;
        if (line.compare(0, 6, "glyph ") == 0)
        {
            std::string name = line.substr(6);
            // The space has to be spelled out because Trim_End would strip a literal one from the
            // header. The cast keeps bytes above 127 from turning negative where char is signed.
            int code = name == "space" ? ' ' : name.size() == 1 ? (ubyte)name[0] : -1;
            if (code < FIRST_CODE || code > LAST_CODE || glyphs[code].defined)
            {
                *error = where + "\"" + name + "\" is not a new character of 32..126";
                ok = false;
                break;
            }
            current = &glyphs[code];
            current->defined = true;
            continue;
        }
        if (!current || line.find_first_not_of("#.") != std::string::npos ||
            (!current->rows.empty() && line.size() != current->rows[0].size()) ||
            current->rows.size() >= 9 || line.size() > 16)
        {
            *error = where +
                     "not a glyph row of at most 16 \"#\" and \".\" matching the rows above, "
                     "nine rows at most";
            ok = false;
            break;
        }
        current->rows.push_back(line);
    }
    fclose(fp);
    for (int c = FIRST_CODE; ok && c <= LAST_CODE; c++)
        if (!glyphs[c].defined || glyphs[c].rows.empty())
        {
            *error = path + ": character " + std::to_string(c) + " has no glyph";
            ok = false;
        }
    if (!ok)
        return false;

    // Records for codes 31..126, then each glyph's pixels; code 31 draws nothing.
    const int records = LAST_CODE - 31 + 1;
    font->assign(records * sizeof(FontChar), 0);
    for (int c = FIRST_CODE; c <= LAST_CODE; c++)
    {
        const std::vector<std::string>& rows = glyphs[c].rows;
        // The width is taken from the untrimmed rows, so a blank glyph such as the space still
        // gets w + 1 in its record, though it has no pixels.
        int w = (int)rows[0].size();
        int h = (int)rows.size();
        while (h > 0 && rows[h - 1].find('#') == std::string::npos)
            h--;
        FontChar fc = {0, 0, 0, 0, (ubyte)(w + 1), 0, 0};
        if (h > 0)
        {
            // The glyph grows by the shadow's row and column.
            int gw = w + 1, gh = h + 1;
            fc.xs = (ubyte)gw;
            fc.ys = (ubyte)gh;
            // The offset counts from the start of the font, records included, so it must be read
            // before this glyph's pixels are appended.
            fc.off = (uword)font->size();
            auto ink = [&](int x, int y) {
                return x >= 0 && y >= 0 && x < w && y < h && rows[y][x] == '#';
            };
            // Ink is tested first, so a shadow never covers the glyph's own strokes. A 5 x 7 glyph
            // gives 6 x 8 = 48 bytes, row by row.
            for (int y = 0; y < gh; y++)
                for (int x = 0; x < gw; x++)
                    font->push_back(ink(x, y) ? COLOUR_LIGHT : ink(x - 1, y - 1) ? COLOUR_FILL : 0);
        }
        // The address is worked out afresh here because push_back may have moved the buffer. 'A'
        // (65) goes to record 34.
        memcpy(font->data() + (c - 31) * sizeof(FontChar), &fc, sizeof fc);
    }
    return true;
}
