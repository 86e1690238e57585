/*
 * Turns a map's text into a MapDesc, line by line, stopping at the first fault. MapDesc_Parse cuts
 * the text into lines, copies out the body of each repeat with its brace expressions worked out by
 * Expr, and passes the lines to Parser::Split and then Parser::Statement, which chooses by the
 * first word and by whether a cell block is open. The Parser lives through the whole text, so an
 * open cell carries over from line to line and through repeats. Surface and cell names that faces
 * and openings refer to are stored unresolved. After a failure the MapDesc may hold the statements
 * read before it.
 */
#include "mapdesc.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

namespace mapbuild {

// Indexed by Side, so the order must match that enum. In_Cell compares a statement's first word
// with these and uses the index found as the side, which makes them keywords of the text format
// too.
const char* const g_sideNames[NUM_SIDES] = {"west", "east", "floor", "ceiling", "south", "north"};

namespace {

// State shared by the statement readers. The caller sets `line` and fills `tok` through Split
// before each Statement; the readers take their words from `tok` by position, so each checks the
// word count before indexing.
struct Parser
{
    MapDesc* desc;
    MapError* err;
    int line = 0;
    std::vector<std::string> tok;
    CellDesc* cell = nullptr; // the cell block being read
    // Where each cell name was first stated, so that a duplicate can be reported with the earlier
    // line.
    std::map<std::string, int> cellLines;

    Parser(MapDesc* d, MapError* e) : desc(d), err(e) {}

    // Returns false in every case, so a reader can report and leave in one statement. The line
    // blamed is whatever `line` holds at that moment; a later call overwrites the earlier message.
    bool Fail(const std::string& msg)
    {
        err->line = line;
        err->message = msg;
        return false;
    }

    // Splits one line into words; a word in double quotes may hold spaces and '#'.
    bool Split(const char* p, const char* end)
    {
        tok.clear();
        while (p < end)
        {
            if (*p == ' ' || *p == '\t' || *p == '\r')
            {
                p++;
                continue;
            }
            if (*p == '#')
                break;
            std::string w;
            // A '#' ends a word even without a space before it: wall#note gives the word wall, and
            // the outer loop then drops the rest as a comment.
            while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '#')
            {
                if (*p == '"')
                {
                    // Quotes may open in the middle of a word and only their content is kept, so
                    // texture="old wall.tex" becomes the single word texture=old wall.tex. An
                    // empty pair "" still makes a word, an empty one.
                    const char* q = (const char*)memchr(p + 1, '"', (size_t)(end - p - 1));
                    if (!q)
                        return Fail("unterminated quotes");
                    w.append(p + 1, q);
                    p = q + 1;
                }
                else if (*p == '\0' || (unsigned char)*p < 0x20)
                    return Fail("control character in the text");
                else
                    w += *p++;
            }
            tok.push_back(w);
        }
        return true;
    }

    // Strict decimal reading: an optional sign, then digits to the end of the word. `what` only
    // names the value in the message, and `out` is written only on success.
    bool Number(const std::string& s, long* out, const char* what)
    {
        size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
        // Refuses an empty word and a lone sign. The limit of 12 characters counts the sign.
        if (i >= s.size() || s.size() > 12)
            return Fail(std::string("bad ") + what + " \"" + s + "\"");
        long v = 0;
        for (; i < s.size(); i++)
        {
            if (s[i] < '0' || s[i] > '9')
                return Fail(std::string("bad ") + what + " \"" + s + "\"");
            v = v * 10 + (s[i] - '0');
        }
        *out = s[0] == '-' ? -v : v;
        return true;
    }

    bool Coord(const std::string& s, int64_t* out)
    {
        long v;
        if (!Number(s, &v, "coordinate"))
            return false;
        // The exact integer geometry of mapgeom.h counts on coordinates of at most 17 bits to keep
        // its products within 64 bits, so this bound can't be raised on its own.
        if (v < -MAP_COORD_LIMIT || v > MAP_COORD_LIMIT)
            return Fail("coordinate " + s + " beyond +-65535");
        *out = v;
        return true;
    }

    // Reads three words from `at` on; the caller must have made sure that tok[at + 2] exists. The
    // first bad coordinate stops the reading, so the message names that one.
    bool Point(size_t at, IVec* p)
    {
        return Coord(tok[at], &p->x) && Coord(tok[at + 1], &p->y) && Coord(tok[at + 2], &p->z);
    }

    // "a,b,..." into exactly n numbers within [lo, hi].
    bool List(const std::string& key, const std::string& s, int n, long lo, long hi, int* out)
    {
        size_t start = 0;
        for (int i = 0; i < n; i++)
        {
            size_t comma = s.find(',', start);
            // The comma may be missing only after the last number, and must be missing there. With
            // n = 4, "64,64" fails at i = 1 for want of a comma; with n = 2, "1,2,3" fails at i =
            // 1 for having one.
            if ((comma == std::string::npos) != (i == n - 1))
                return Fail(key + " wants " + std::to_string(n) + " numbers separated by commas");
            std::string part =
                s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            long v;
            if (!Number(part, &v, key.c_str()))
                return false;
            if (v < lo || v > hi)
                return Fail(key + " value " + part + " outside " + std::to_string(lo) + ".." +
                            std::to_string(hi));
            out[i] = (int)v;
            start = comma + 1;
        }
        return true;
    }

    // Refusing '=' catches a forgotten name: in "surface texture=x" the setting would otherwise be
    // taken for the name.
    bool Name(const std::string& s, const char* what)
    {
        if (s.empty() || s.find('=') != std::string::npos)
            return Fail(std::string("bad ") + what + " name \"" + s + "\"");
        return true;
    }

    // v - 1 flips the lowest set bit and those below it, so the AND is 0 only when one bit is set:
    // 64 & 63 = 0, but 96 & 95 = 64. The test v > 0 keeps 0 out, which List lets through for tile
    // sizes.
    static bool Power_Of_Two(int v) { return v > 0 && (v & (v - 1)) == 0; }

    bool Surface()
    {
        if (tok.size() < 2 || !Name(tok[1], "surface"))
            return Fail("surface wants a name");
        for (const SurfaceDesc& s : desc->surfaces)
            if (s.name == tok[1])
                return Fail("surface " + tok[1] + " defined twice (line " + std::to_string(s.line) +
                            ")");
        SurfaceDesc s;
        s.name = tok[1];
        s.line = line;
        // Settings may come in any order, and a repeated one replaces the earlier. Each that takes
        // a value also tests `eq`, so a bare word such as "tile" ends up as an unknown setting
        // instead of one with an empty value.
        for (size_t i = 2; i < tok.size(); i++)
        {
            const std::string& t = tok[i];
            size_t eq = t.find('=');
            std::string key = t.substr(0, eq),
                        val = eq == std::string::npos ? "" : t.substr(eq + 1);
            if (t == "nomip")
                s.mip = false;
            else if (key == "texture" && eq != std::string::npos)
            {
                if (val.empty() || val.size() > MAP_NAME_LIMIT)
                    return Fail("texture name empty or longer than 143 characters");
                s.texture = val;
            }
            else if (key == "tile" && eq != std::string::npos)
            {
                int v[4];
                if (!List(key, val, 4, 0, 256, v))
                    return false;
                if (!Power_Of_Two(v[0]) || !Power_Of_Two(v[1]))
                    return Fail("tile sizes must be powers of two");
                // Offset plus size may reach 256 but not pass it: 64,64,192,0 ends at 192 + 64 =
                // 256 and fits, while 128,64,192,0 would end at 320.
                if (v[2] + v[0] > 256 || v[3] + v[1] > 256)
                    return Fail("tile reaches beyond the 256 x 256 texture page");
                s.tileW = v[0], s.tileH = v[1], s.tileX = v[2], s.tileY = v[3];
            }
            else if (key == "scale" && eq != std::string::npos)
            {
                // Without a slash the whole value is N and D stays 1. "1/2" gives half a texel per
                // world unit, "2" gives two.
                size_t slash = val.find('/');
                long num, den = 1;
                if (!Number(val.substr(0, slash), &num, "scale") ||
                    (slash != std::string::npos && !Number(val.substr(slash + 1), &den, "scale")))
                    return false;
                if (num < 1 || num > 256 || den < 1 || den > 256)
                    return Fail("scale wants N or N/D with N and D in 1..256");
                s.scaleNum = (int)num, s.scaleDen = (int)den;
            }
            else if (key == "shift" && eq != std::string::npos)
            {
                int v[2];
                if (!List(key, val, 2, -4096, 4096, v))
                    return false;
                s.shiftS = v[0], s.shiftT = v[1];
            }
            else if ((key == "colour" || key == "color") && eq != std::string::npos)
            {
                int v;
                // A list of one number: this brings the range check and also refuses a comma.
                if (!List(key, val, 1, 0, 255, &v))
                    return false;
                s.colour = v;
            }
            else
                return Fail("unknown surface setting \"" + t + "\"");
        }
        // Level k of a mip-mapped texture lies at coordinates shifted right by k, up to 3.
        if (s.mip && !s.texture.empty() &&
            (s.tileW < 8 || s.tileH < 8 || s.tileX % 8 != 0 || s.tileY % 8 != 0))
            return Fail("a mip-mapped tile needs sizes of at least 8 and offsets in steps of 8 "
                        "(or nomip)");
        // Added only after the mip test, which has to wait for the end of the line because nomip
        // may follow tile. At level 3 a tile of 8 shrinks to 8 >> 3 = 1 texel, and an offset of 8
        // stays whole, where 12 would fall between texels.
        desc->surfaces.push_back(s);
        return true;
    }

    bool Cell()
    {
        if (tok.size() < 2 || !Name(tok[1], "cell"))
            return Fail("cell wants a name");
        auto seen = cellLines.find(tok[1]);
        if (seen != cellLines.end())
            return Fail("cell " + tok[1] + " defined twice (line " + std::to_string(seen->second) +
                        ")");
        cellLines[tok[1]] = line;
        CellDesc c;
        c.name = tok[1];
        c.line = line;
        if (tok.size() > 2)
        {
            if (tok[2] != "box" || tok.size() != 9)
                return Fail("cell wants only a name, or a name and box X0 Y0 Z0 X1 Y1 Z1");
            IVec lo, hi;
            if (!Point(3, &lo) || !Point(6, &hi))
                return false;
            c.box = true;
            if (lo.x >= hi.x || lo.y >= hi.y || lo.z >= hi.z)
                return Fail("box wants its low corner below its high corner on every axis");
            // Bits 0, 1 and 2 of i choose the high x, y and z: corner 5 (binary 101) is hi.x,
            // lo.y, hi.z. The strict low-below-high test above keeps the eight corners distinct.
            for (int i = 0; i < 8; i++)
            {
                c.corners.push_back(
                    {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
                c.cornerLines.push_back(line);
            }
        }
        desc->cells.push_back(c);
        // Points into the vector, so it holds only until cells grows. That is kept by Statement,
        // which sends all lines to In_Cell while a cell is open, so no other cell can be added
        // before "end" clears it. A box needs its "end" too.
        cell = &desc->cells.back();
        return true;
    }

    bool In_Cell()
    {
        const std::string& k = tok[0];
        if (k == "end")
        {
            if (tok.size() != 1)
                return Fail("end takes nothing more");
            if (cell->corners.empty())
                return Fail("cell " + cell->name + " has neither a box nor corners");
            cell = nullptr;
            return true;
        }
        if (k == "corner")
        {
            if (tok.size() != 4)
                return Fail("corner wants X Y Z");
            if (cell->box)
                return Fail("a box takes no corners");
            if ((int)cell->corners.size() >= MAP_MAX_CORNERS)
                return Fail("more than 64 corners");
            IVec p;
            if (!Point(1, &p))
                return false;
            cell->corners.push_back(p);
            cell->cornerLines.push_back(line);
            return true;
        }
        int side = -1;
        for (int s = 0; s < NUM_SIDES; s++)
            if (k == g_sideNames[s])
                side = s;
        if (side >= 0 || k == "faces")
        {
            if (tok.size() != 2)
                return Fail(k + " wants a surface name");
            // "faces" leaves `side` at -1 and sets all six sides; a side's own name sets just that
            // one. The last statement wins, so "faces" belongs before the exceptions: after "north
            // brick" it would overwrite the brick.
            for (int s = 0; s < NUM_SIDES; s++)
                if (s == side || side < 0)
                {
                    cell->surface[s] = tok[1];
                    cell->surfaceLine[s] = line;
                }
            return true;
        }
        // These words can only mean that the block was left open, so the message points back to
        // the line where the cell began.
        if (k == "surface" || k == "cell" || k == "opening")
            return Fail("cell " + cell->name + " (line " + std::to_string(cell->line) +
                        ") has no end before this");
        return Fail("unknown statement \"" + k + "\" in cell " + cell->name);
    }

    bool Opening()
    {
        if (tok.size() < 3)
            return Fail("opening wants two cell names");
        OpeningDesc o;
        o.a = tok[1];
        o.b = tok[2];
        o.line = line;
        size_t i = 3;
        if (i < tok.size() && tok[i] == "rect")
        {
            if (tok.size() < i + 7)
                return Fail("rect wants X0 Y0 Z0 X1 Y1 Z1");
            IVec lo, hi;
            if (!Point(i + 1, &lo) || !Point(i + 4, &hi))
                return false;
            o.shape = OPENING_RECT;
            // Kept as written: neither the order of the two corners nor their flatness along an
            // axis is tested here.
            o.points = {lo, hi};
            i += 7;
        }
        else if (i < tok.size() && tok[i] == "poly")
        {
            o.shape = OPENING_POLY;
            i++;
            // Takes corners three words at a time until a setting or fewer than three words are
            // left. Leftover numbers fall through to the settings loop: with 0 0 after the last
            // full corner, the first 0 is reported as an unknown setting.
            while (i + 2 < tok.size() && tok[i].find('=') == std::string::npos &&
                   tok[i] != "closed" && tok[i] != "filled" && tok[i] != "fullclip")
            {
                if ((int)o.points.size() >= MAP_MAX_CORNERS)
                    return Fail("more than 64 corners");
                IVec p;
                if (!Point(i, &p))
                    return false;
                o.points.push_back(p);
                i += 3;
            }
            if (o.points.size() < 3)
                return Fail("poly wants at least three corners X Y Z");
        }
        for (; i < tok.size(); i++)
        {
            const std::string& t = tok[i];
            if (t == "closed")
                o.closed = true;
            else if (t == "filled")
                o.filled = true;
            else if (t == "fullclip")
                o.fullClip = true;
            else if (t.compare(0, 8, "surface=") == 0 && t.size() > 8)
                o.surface = t.substr(8);
            else
                return Fail("unknown opening setting \"" + t + "\"");
        }
        desc->openings.push_back(o);
        return true;
    }

    // Expects Split to have filled `tok`. A blank or comment-only line has no words and passes,
    // inside a cell as well as outside.
    bool Statement()
    {
        if (tok.empty())
            return true;
        if (cell)
            return In_Cell();
        const std::string& k = tok[0];
        if (k == "surface")
            return Surface();
        if (k == "cell")
            return Cell();
        if (k == "opening")
            return Opening();
        if (k == "end" || k == "corner" || k == "faces")
            return Fail(k + " outside a cell");
        return Fail("unknown statement \"" + k + "\"");
    }
};

// Whole-number expressions in braces inside a repeat: + - * / (truncating) and parentheses
// over numbers and the repeat's variable. Values stay far inside 64 bits, so nothing wraps.
struct Expr
{
    // `s` and `var` are references, so both strings must outlive the Expr. MapDesc_Parse
    // initialises the fields by position, so their order matters.
    const std::string& s;
    size_t at = 0;
    const std::string& var;
    int64_t value;
    std::string fault;

    static constexpr int64_t LIMIT = int64_t(1) << 40;

    void Blank()
    {
        while (at < s.size() && s[at] == ' ')
            at++;
    }
    bool Check(int64_t v, int64_t* out)
    {
        if (v < -LIMIT || v > LIMIT)
        {
            fault = "value out of range";
            return false;
        }
        *out = v;
        return true;
    }
    // Parentheses and signs nest through Primary: a limit keeps a long run of them from
    // taking the whole stack.
    static constexpr int MAX_NESTING = 64;
    int nesting = 0;

    // Counts the Primary calls active at once, the innermost number included: 63 parentheses
    // around a number pass, 64 fail. The count drops again on return, so terms side by side don't
    // add up.
    bool Primary(int64_t* out)
    {
        if (nesting == MAX_NESTING)
            return fault = "expression nested more than " + std::to_string(MAX_NESTING) + " deep",
                   false;
        nesting++;
        bool ok = Nested_Primary(out);
        nesting--;
        return ok;
    }
    bool Nested_Primary(int64_t* out)
    {
        Blank();
        if (at < s.size() && s[at] == '(')
        {
            at++;
            if (!Sum(out))
                return false;
            Blank();
            if (at >= s.size() || s[at] != ')')
                return fault = "missing )", false;
            at++;
            return true;
        }
        // A sign binds to the primary right after it, so -2*3 is (-2)*3 and 2--3 is 5. There is no
        // unary plus.
        if (at < s.size() && s[at] == '-')
        {
            at++;
            int64_t v;
            return Primary(&v) && Check(-v, out);
        }
        if (at < s.size() && s[at] >= '0' && s[at] <= '9')
        {
            int64_t v = 0;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9')
                if (!Check(v * 10 + (s[at++] - '0'), &v))
                    return false;
            *out = v;
            return true;
        }
        // Matches the variable as a prefix. With i as the variable, "i2" takes the i and leaves
        // the 2, which the caller refuses as unread text. An empty variable would match anywhere,
        // but Name has refused it.
        if (s.compare(at, var.size(), var) == 0)
        {
            at += var.size();
            *out = value;
            return true;
        }
        return fault = "a number or " + var + " expected", false;
    }
    // Works from left to right on a running value in *out, truncating at each division: 7/2*2 is
    // 6, while 7*2/2 is 7.
    bool Product(int64_t* out)
    {
        if (!Primary(out))
            return false;
        for (;;)
        {
            Blank();
            if (at >= s.size() || (s[at] != '*' && s[at] != '/'))
                return true;
            char op = s[at++];
            int64_t r;
            if (!Primary(&r))
                return false;
            if (op == '/' && r == 0)
                return fault = "division by 0", false;
            if (!Check(op == '*' ? *out * r : *out / r, out))
                return false;
        }
    }
    // The entry point, and the lowest precedence: it adds whole Products, so 1+2*3 is 7. It stops
    // at the first character it can't use and still succeeds, so the caller must check that
    // everything was read.
    bool Sum(int64_t* out)
    {
        if (!Product(out))
            return false;
        for (;;)
        {
            Blank();
            if (at >= s.size() || (s[at] != '+' && s[at] != '-'))
                return true;
            char op = s[at++];
            int64_t r;
            if (!Product(&r) || !Check(op == '+' ? *out + r : *out - r, out))
                return false;
        }
    }
};

constexpr int64_t REPEAT_LINE_LIMIT = 100000; // lines one description may expand to

struct Line
{
    const char* s;
    const char* eol;
};

// The first word of a line, without reading quotes or comments.
std::string First_Word(const char* s, const char* eol)
{
    // Lets the repeat keywords be found in lines that aren't ready for Split because their braces
    // are still unexpanded.
    while (s < eol && (*s == ' ' || *s == '\t' || *s == '\r'))
        s++;
    const char* w = s;
    while (s < eol && *s != ' ' && *s != '\t' && *s != '\r' && *s != '#')
        s++;
    return std::string(w, s);
}

} // namespace

// Clears `desc` first. `err` is written only on failure.
bool MapDesc_Parse(const char* text, size_t size, MapDesc* desc, MapError* err)
{
    *desc = MapDesc();
    Parser p(desc, err);
    std::vector<Line> lines;
    for (const char* s = text; s < text + size;)
    {
        const char* eol = (const char*)memchr(s, '\n', (size_t)(text + size - s));
        if (!eol)
            eol = text + size;
        // The pointers refer to the caller's text, which must stay in place during the parse. A
        // newline at the very end adds no empty line.
        lines.push_back({s, eol});
        s = eol + 1;
    }
    int64_t expanded = 0;
    for (size_t i = 0; i < lines.size(); i++)
    {
        p.line = (int)i + 1;
        std::string first = First_Word(lines[i].s, lines[i].eol);
        if (first == "endrepeat")
            return p.Fail("endrepeat without its repeat");
        if (first != "repeat")
        {
            if (!p.Split(lines[i].s, lines[i].eol) || !p.Statement())
                return false;
            continue;
        }
        // "repeat VAR FROM TO": the lines up to "endrepeat" once for each VAR from FROM to
        // TO, every {expression} in them replaced by its value.
        if (!p.Split(lines[i].s, lines[i].eol))
            return false;
        long from, to;
        if (p.tok.size() != 4 || !p.Name(p.tok[1], "repeat variable") ||
            p.tok[1].find_first_of("{}()+-*/0123456789") != std::string::npos)
            return p.Fail("repeat wants a variable name and two numbers: repeat i 1 10");
        // A copy, since `tok` is overwritten by the first body line that is split. Digits,
        // operators, braces and parentheses were refused in the name because Expr would read them
        // as something else.
        std::string var = p.tok[1];
        if (!p.Number(p.tok[2], &from, "repeat start") || !p.Number(p.tok[3], &to, "repeat end"))
            return false;
        size_t body = i + 1, stop = body;
        // Finds the end of the body before anything is expanded, so that its length is known for
        // the limit below.
        while (stop < lines.size() && First_Word(lines[stop].s, lines[stop].eol) != "endrepeat")
        {
            if (First_Word(lines[stop].s, lines[stop].eol) == "repeat")
            {
                p.line = (int)stop + 1;
                return p.Fail("a repeat inside a repeat");
            }
            stop++;
        }
        if (stop == lines.size())
            return p.Fail("repeat has no endrepeat");
        // Tested before any copying, against what earlier repeats have left. Blank and comment
        // lines count too: a body of 10 lines for 1 to 100 takes 1000 of the 100000. With `to`
        // below `from` the body is skipped.
        if (to >= from && (to - from + 1) * (int64_t)(stop - body) > REPEAT_LINE_LIMIT - expanded)
            return p.Fail("repeat makes more than " + std::to_string(REPEAT_LINE_LIMIT) + " lines");
        for (long v = from; v <= to; v++)
            for (size_t k = body; k < stop; k++)
            {
                // Faults are blamed on the line in the source, which all copies share. A cell in
                // the body whose name lacks the variable therefore fails on the second round as
                // defined twice, on its own line.
                p.line = (int)k + 1;
                std::string out;
                // Braces are replaced before the line is split, so {i * 2} may hold spaces and
                // room{i} becomes room1. This also reaches into quotes and comments, where a stray
                // brace is a fault as well.
                for (const char* c = lines[k].s; c < lines[k].eol; c++)
                {
                    if (*c == '}')
                        return p.Fail("} without its {");
                    if (*c != '{')
                    {
                        out += *c;
                        continue;
                    }
                    // The first '}' closes the expression, so braces don't nest.
                    const char* close = (const char*)memchr(c, '}', (size_t)(lines[k].eol - c));
                    if (!close)
                        return p.Fail("{ without its }");
                    std::string e(c + 1, close);
                    Expr x{e, 0, var, v, {}};
                    int64_t r;
                    if (!x.Sum(&r) || (x.Blank(), x.at != e.size()))
                        return p.Fail("bad expression {" + e + "}" +
                                      (x.fault.empty() ? "" : ": " + x.fault));
                    // A negative result brings its own sign: with i = -5, -{i} would become --5,
                    // which Number refuses, while {-i} gives 5.
                    out += std::to_string(r);
                    c = close;
                }
                expanded++;
                if (!p.Split(out.data(), out.data() + out.size()) || !p.Statement())
                    return false;
            }
        // Leaves i on the endrepeat line, and the loop's own step moves past it. Without this the
        // body would be read again unexpanded.
        i = stop;
    }
    p.line = (int)lines.size();
    // The end of the text can't close a cell; the fault is put on the line where the cell began.
    if (p.cell)
    {
        p.line = p.cell->line;
        return p.Fail("cell " + p.cell->name + " has no end");
    }
    if (desc->cells.empty())
    {
        p.line = 0;
        return p.Fail("no cells");
    }
    return true;
}

} // namespace mapbuild
