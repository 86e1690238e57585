/*
 * Reads the text form of skeletons and animations into a Description and checks that it makes
 * sense. Lines strips comments and splits the text into words, Parse walks the blocks from their
 * heading to "end", and Line hands out one word at a time and reports errors with its number. The
 * Check functions run after all blocks are read, so an animation may stand before its skeleton.
 * Errors travel as exceptions up to Parse_File, which turns them into a message.
 */
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "animlib.h"
#include "services/resource.h"

namespace animpack {

namespace {

// "line N: why", or `why` alone for what was made in code rather than read.
std::string At(int line, const std::string& why)
{
    return line > 0 ? "line " + std::to_string(line) + ": " + why : why;
}

// A reading position over the words of one line. Word 0 is the statement, which Parse looks at
// directly, so reading starts at word 1.
struct Line
{
    int number;
    std::vector<std::string> words;
    size_t at = 1; // next word to read

    [[noreturn]] void Fail(const std::string& why) const
    {
        throw Error("line " + std::to_string(number) + ": " + why);
    }
    bool More() const { return at < words.size(); }
    // Takes the next word and moves past it; what names the expected item in the message if it is
    // missing.
    std::string Word(const char* what)
    {
        if (!More())
            Fail(std::string("missing ") + what);
        // Names end at a zero byte once they are C strings: "lo\0w" would become "lo".
        for (char c : words[at])
            if ((unsigned char)c < 0x20 || c == 0x7F)
                Fail(std::string(what) + " holds a control character");
        return words[at++];
    }
    dword Number(const char* what)
    {
        std::string w = Word(what);
        // strtoll reports overflow only through errno and never clears it, so a stale value would
        // make a good number look bad.
        errno = 0;
        char* end = nullptr;
        long long v = strtoll(w.c_str(), &end, 10);
        // The whole word has to be a decimal number that fits 32 signed bits: "-" has no digits,
        // "12x" leaves a rest, and 3000000000 parses but is too large.
        if (end == w.c_str() || *end || errno || v < INT32_MIN || v > INT32_MAX)
            Fail(std::string("bad ") + what + " \"" + w + "\"");
        return (dword)v;
    }
    // A file the resource table will name: it holds names of RES_PATH_SIZE - 1 characters.
    std::string File(const char* what)
    {
        std::string w = Word(what);
        if (w.size() >= (size_t)RES_PATH_SIZE)
            Fail(std::string(what) + " longer than " + std::to_string(RES_PATH_SIZE - 1) +
                 " characters");
        return w;
    }
    // The braces matter: a braced list is evaluated left to right, so the words land in x, y, z
    // order. Arguments in parentheses would have no such guarantee.
    Vec Triple(const char* what) { return Vec{Number(what), Number(what), Number(what)}; }
    // Called once a statement has read all it knows, so that surplus words are an error and not
    // silently dropped.
    void End() const
    {
        if (More())
            Fail("unexpected \"" + words[at] + "\"");
    }
};

// Counts every line, including the blank and comment lines it drops, so the numbers in messages
// match the text.
std::vector<Line> Lines(const std::string& text)
{
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string s;
    for (int n = 1; std::getline(in, s); n++)
    {
        // A '#' cuts the line wherever it stands, even inside a word: "arm#2" reads as "arm".
        size_t hash = s.find('#');
        if (hash != std::string::npos)
            s.resize(hash);
        // Extraction splits at any white space, which also removes the carriage return of a line
        // ending in CR LF.
        std::istringstream words(s);
        Line l{n, {}};
        for (std::string w; words >> w;)
            l.words.push_back(w);
        // Parse reads words[0] without a test and relies on no empty line being kept.
        if (!l.words.empty())
            lines.push_back(l);
    }
    return lines;
}

// Reads name, parent and file in fixed order, then optional fields in any order. A field given
// twice keeps the later values, and one left out keeps the default of PartDesc.
PartDesc Parse_Part(Line& l)
{
    PartDesc p;
    p.line = l.number;
    p.name = l.Word("part name");
    p.parent = l.Word("parent");
    // A dash stands for "none" and is stored as an empty string, which Check counts as a root.
    if (p.parent == "-")
        p.parent.clear();
    p.part = l.File("part file");
    if (p.part == "-")
        p.part.clear();
    while (l.More())
    {
        std::string k = l.Word("field");
        if (k == "pivot")
            p.pivot = l.Triple("pivot");
        else if (k == "offset")
            p.offset = l.Triple("offset");
        else if (k == "angles")
        {
            p.rx = l.Number("angle");
            p.ry = l.Number("angle");
            p.rz = l.Number("angle");
        }
        else if (k == "radius")
            p.radius = l.Number("radius");
        else
            l.Fail("unknown field \"" + k + "\"");
    }
    return p;
}

// The two flags record what the key really gave, since zero is a valid angle and position. A key
// with neither is accepted and holds the part at rest.
KeyDesc Parse_Key(Line& l)
{
    KeyDesc k;
    k.line = l.number;
    k.part = l.Word("body part");
    k.frame = l.Number("frame");
    while (l.More())
    {
        std::string w = l.Word("field");
        if (w == "angles")
        {
            k.hasAngles = true;
            k.rx = l.Number("angle");
            k.ry = l.Number("angle");
            k.rz = l.Number("angle");
        }
        else if (w == "pos")
        {
            k.hasPos = true;
            k.pos = l.Triple("pos");
        }
        else
            l.Fail("unknown field \"" + w + "\"");
    }
    return k;
}

} // namespace

// No slash or backslash passes, so the name cannot lead into another folder, and refusing a
// leading '.' rules out "." and "..".
bool Plain_File_Name(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-')
        return false;
    for (char c : name)
        if (!isalnum((unsigned char)c) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

// Wraps an angle into 0 to 1023: 1030 becomes 6 and -1 becomes 1023.
dword Key_Angle(dword a) { return (dword)((udword)a & 0x3FF); }

// Null when there is none. The pointer goes stale once another skeleton is added to the vector.
const SkeletonDesc* Description::Find_Skeleton(const std::string& name) const
{
    for (const SkeletonDesc& s : skeletons)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool Parse_File(const std::string& path, Description* d, std::string* error, bool* unreadable)
{
    std::ifstream in(path, std::ios::binary);
    // Written on success as well, so the caller can tell a file that did not open from one that
    // did not parse.
    if (unreadable)
        *unreadable = !in;
    if (!in)
    {
        *error = "cannot read the description " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The assignment happens only after the whole text has parsed and passed its checks; on an
    // error *d keeps its old contents.
    try
    {
        *d = Parse(text.str());
    }
    catch (const Error& e)
    {
        *error = path + ": " + e.what();
        return false;
    }
    return true;
}

Description Parse(const std::string& text)
{
    Description d;
    std::vector<Line> lines = Lines(text);
    // The inner loop advances the same index, so each round of this loop handles one whole block.
    for (size_t i = 0; i < lines.size(); i++)
    {
        Line& head = lines[i];
        const std::string& kind = head.words[0];
        if (kind != "skeleton" && kind != "anim")
            head.Fail("expected \"skeleton\" or \"anim\", found \"" + kind + "\"");
        std::string name = head.Word("name");
        head.End();
        if (!Plain_File_Name(name))
            head.Fail(kind + " name \"" + name +
                      "\" is no plain file name: 1 to 64 letters, digits, '_', '-' or '.', "
                      "not starting with '.' or '-'");
        bool ended = false;
        // Both kinds are prepared, but only the one matching the heading is filled and stored.
        SkeletonDesc s{name, {}, head.number};
        AnimDesc a;
        a.name = name;
        a.line = head.number;
        // Kept apart from the value, so that "frames 0" gets the range message and not the one for
        // a missing statement.
        bool haveFrames = false;
        for (i++; i < lines.size() && !ended; i++)
        {
            Line& l = lines[i];
            const std::string& w = l.words[0];
            if (w == "end")
            {
                l.End();
                ended = true;
                // Makes up for both loops stepping on. With "end" at index 5, i goes to 4, the
                // inner step makes it 5 and the outer one 6, the next heading.
                i--;
            }
            else if (kind == "skeleton" && w == "part")
                s.parts.push_back(Parse_Part(l));
            else if (kind == "anim" && w == "skeleton")
            {
                // A repeated statement replaces the earlier one, and its line number with it.
                a.skeleton = l.Word("skeleton name");
                a.skeletonLine = l.number;
                l.End();
            }
            else if (kind == "anim" && w == "frames")
            {
                a.numFrames = l.Number("frames");
                a.framesLine = l.number;
                haveFrames = true;
                l.End();
            }
            else if (kind == "anim" && w == "cyclic")
            {
                a.cyclic = true;
                l.End();
            }
            else if (kind == "anim" && w == "advance")
            {
                a.advance = l.Triple("advance");
                l.End();
            }
            else if (kind == "anim" && w == "smooth")
            {
                std::string v = l.Word("on or off");
                if (v != "on" && v != "off")
                    l.Fail("smooth is \"on\" or \"off\", not \"" + v + "\"");
                a.smooth = v == "on";
                l.End();
            }
            else if (kind == "anim" && w == "key")
                a.keys.push_back(Parse_Key(l));
            else if (kind == "anim" && w == "cue")
            {
                CueDesc c;
                c.line = l.number;
                c.part = l.Word("body part");
                c.frame = l.Number("frame");
                c.sample = l.File("sample file");
                l.End();
                a.cues.push_back(c);
            }
            else
                l.Fail("unknown statement \"" + w + "\" in " + kind + " " + name);
        }
        // Reported at the heading, because the text has run out and no later line could be named.
        if (!ended)
            head.Fail(kind + " " + name + " has no \"end\"");
        if (kind == "skeleton")
        {
            // Names are unique within a kind only: a skeleton and an animation may share one.
            if (const SkeletonDesc* other = d.Find_Skeleton(name))
                head.Fail("skeleton " + name + " described twice (first on line " +
                          std::to_string(other->line) + ")");
            d.skeletons.push_back(s);
        }
        else
        {
            if (!haveFrames)
                head.Fail("anim " + name + " has no \"frames\"");
            if (a.skeleton.empty())
                head.Fail("anim " + name + " names no skeleton");
            for (const AnimDesc& other : d.anims)
                if (other.name == name)
                    head.Fail("anim " + name + " described twice (first on line " +
                              std::to_string(other.line) + ")");
            d.anims.push_back(a);
        }
    }
    for (const SkeletonDesc& s : d.skeletons)
        Check(s);
    for (const AnimDesc& a : d.anims)
    {
        // The pointer holds here because no skeleton is added any more.
        const SkeletonDesc* s = d.Find_Skeleton(a.skeleton);
        if (!s)
            throw Error(At(a.skeletonLine, "anim " + a.name + ": no skeleton " + a.skeleton));
        Check(*s, a);
    }
    return d;
}

// Walks the parts in order and accepts a parent only if it has been seen. That rules out a part
// being its own parent and any cycle.
void Check(const SkeletonDesc& s)
{
    auto fail = [&](int line, const std::string& why) {
        throw Error(At(line, "skeleton " + s.name + ": " + why));
    };
    std::set<std::string> seen;
    int roots = 0;
    for (const PartDesc& p : s.parts)
    {
        if (seen.count(p.name))
            fail(p.line, "body part " + p.name + " described twice");
        if (p.parent.empty())
            roots++;
        else if (!seen.count(p.parent))
            fail(p.line,
                 "the parent " + p.parent + " of " + p.name + " is not described before it");
        seen.insert(p.name);
    }
    // An empty skeleton fails here too, with 0 roots. Together with the order rule this makes the
    // first part the root, which Build_Groups and its callers count on.
    if (roots != 1)
        fail(s.line,
             "needs exactly one body part with the parent \"-\", has " + std::to_string(roots));
    // The limit also keeps the count within the 16 bits Pack gives the number of streams.
    if (s.parts.size() > 1000)
        fail(s.line, "too many body parts");
}

// Checks the animation against the part names of s, but does not check s itself.
void Check(const SkeletonDesc& s, const AnimDesc& a)
{
    // The lambdas capture this by reference; moving it along before each test makes a failure name
    // the key or cue at hand.
    int line = a.line;
    auto fail = [&](const std::string& why) {
        throw Error(At(line, "anim " + a.name + ": " + why));
    };
    // Pack stores this number in the lower 16 bits of a header word, next to the stream count.
    if (a.numFrames < 1 || a.numFrames > 32767)
    {
        line = a.framesLine;
        fail("frames must be 1 to 32767, not " + std::to_string(a.numFrames));
    }
    std::set<std::string> parts;
    for (const PartDesc& p : s.parts)
        parts.insert(p.name);
    // A key or cue names a body part of the skeleton and a frame of the animation.
    auto place = [&](const char* what, const std::string& part, dword frame) {
        if (!parts.count(part))
            fail("no body part " + part + " in skeleton " + s.name);
        // Frames count from 0, so with 10 frames the last valid one is 9.
        if (frame < 0 || frame >= a.numFrames)
            fail(std::string(what) + " of " + part + " at frame " + std::to_string(frame) +
                 " outside the animation");
    };
    std::set<std::pair<std::string, dword>> keys;
    for (const KeyDesc& k : a.keys)
    {
        line = k.line;
        place("key", k.part, k.frame);
        // The insertion fails if the pair is already there. Two keys at one frame would leave the
        // pose there undecided.
        if (!keys.insert({k.part, k.frame}).second)
            fail("two keys of " + k.part + " at frame " + std::to_string(k.frame));
    }
    std::map<std::string, std::string> samples;
    for (const CueDesc& c : a.cues)
    {
        line = c.line;
        place("cue", c.part, c.frame);
        // The first cue of a part sets its sample and later ones have to repeat it, since a stream
        // has a single sound slot. The same sample may be cued at several frames.
        auto [it, fresh] = samples.insert({c.part, c.sample});
        if (!fresh && it->second != c.sample)
            fail("a body part plays one sample: " + c.part + " has " + it->second + " and " +
                 c.sample);
    }
}

} // namespace animpack
