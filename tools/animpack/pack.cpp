/*
 * Turns skeleton and animation descriptions into engine data by letting the engine's own groups
 * and loops do the work and recording what they yield. Startup has to run before anything that
 * builds groups or loops. A skeleton becomes a temporary group tree, whose indices fix the order
 * of the streams; each body part's loop is then read frame by frame and the results are bit-packed
 * into one image. The Save functions turn a thrown Error into false and a reason, write to a
 * temporary path and leave the final step to Out_Commit.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "animlib.h"
#include "engine/anim.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/loops.h"
#include "engine/skeleton.h"
#include "platform/pc/outfile.h"
#include "render3d/math3d.h"
#include "services/memory.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"
#include "services/services.h"

namespace animpack {

namespace {

// Records which layers Startup itself brought up, so Shutdown leaves alone those the calling
// program was already running.
bool s_startedServices = false, s_startedGroups = false, s_startedLoops = false;

Resource Part_Resource(const PartDesc& p)
{
    return p.part.empty() ? 0 : Resource_Add(p.part.c_str());
}

// The reference points into s.parts, so it lasts only as long as that vector is left unchanged.
const PartDesc& Find_Part(const SkeletonDesc& s, const std::string& name)
{
    for (const PartDesc& p : s.parts)
        if (p.name == name)
            return p;
    throw Error("skeleton " + s.name + ": no body part " + name);
}

// The stream translation of a placement: toParent.t as Group_Update builds it, so that a
// pose lands exactly where the same placement would put a group that is not animated.
Vec To_Parent_T(const dword v[9])
{
    // The nine values are position in v[0..2], offset in v[3..5] and angles in v[6..8], the same
    // order Rest and Part_Loop use.
    Unit m[9];
    Matrix_From_Angles(v[6], v[7], v[8], m);
    Vec t;
    // Writes x, y and z as three consecutive dwords, so this depends on the member order of Vec.
    dword* out = &t.x;
    // Each axis is the position minus the rotated offset. With position 100, offset 10 and a
    // matrix that leaves the offset unturned, the result is 90.
    for (int j = 0; j < 3; j++)
        out[j] = Sub32(v[j], Sar32(Add32(Add32(Mul32(v[3], m[j]), Mul32(v[4], m[3 + j])),
                                         Mul32(v[5], m[6 + j])),
                                   UNIT_SHIFT));
    return t;
}

// The loop that makes a body part's in-between frames, or null for a part without keys.
Loop* Part_Loop(const PartDesc& p, const AnimDesc& a)
{
    // The loop is made at the first matching key only. The caller owns it and has to retire it.
    Loop* loop = nullptr;
    for (const KeyDesc& k : a.keys)
    {
        if (k.part != p.name)
            continue;
        if (!loop)
            loop = Loop_Make((float)a.numFrames,
                             (a.cyclic ? LOOP_LOOPING : 0) | (a.smooth ? LOOP_ANTI_WOBBLE : 0));
        // A key that omits pos or angles pins that half to the part's rest value; it is not
        // interpolated across. With pos 50 at frame 0 and an angles-only key at frame 10, the part
        // is back at its pivot by frame 10.
        Vec pos = k.hasPos ? k.pos : p.pivot;
        dword v[9] = {pos.x,
                      pos.y,
                      pos.z,
                      p.offset.x,
                      p.offset.y,
                      p.offset.z,
                      Key_Angle(k.hasAngles ? k.rx : p.rx),
                      Key_Angle(k.hasAngles ? k.ry : p.ry),
                      Key_Angle(k.hasAngles ? k.rz : p.rz)};
        Loop_Write_Frame(loop, (float)k.frame, v);
    }
    return loop;
}

// Fills the nine values for a part that is not animated. Callers run it first and let
// Loop_Read_Frame overwrite it, so a part without keys needs no separate path.
void Rest(const PartDesc& p, dword v[9])
{
    const dword rest[9] = {p.pivot.x,  p.pivot.y,    p.pivot.z,    p.offset.x,  p.offset.y,
                           p.offset.z, p.rx & 0x3FF, p.ry & 0x3FF, p.rz & 0x3FF};
    memcpy(v, rest, sizeof rest);
}

// The line that poses a body part at a frame: its last key at or before the frame, else its
// first key, else the part's own line.
int Pose_Line(const PartDesc& p, const AnimDesc& a, dword frame)
{
    // Zero means "none found", which works because parsed lines count from 1.
    int line = 0, first = 0;
    // Starts below frame 0 so that a key at frame 0 can win.
    dword best = -1;
    for (const KeyDesc& k : a.keys)
        if (k.part == p.name)
        {
            // This is the first key in description order, not the one with the lowest frame: keys
            // need not be sorted.
            if (!first)
                first = k.line;
            if (k.frame <= frame && k.frame > best)
            {
                best = k.frame;
                line = k.line;
            }
        }
    return line ? line : first ? first : p.line;
}

bool Fits_16(dword v) { return v >= -32768 && v <= 32767; }

// The ranges are those of signed fields of 11, 11 and 10 bits, which together fill the single word
// Pack writes for a small translation.
bool Fits_Small(const Vec& t)
{
    return t.x >= -1024 && t.x <= 1023 && t.y >= -1024 && t.y <= 1023 && t.z >= -512 && t.z <= 511;
}

// Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put(std::vector<ubyte>& out, udword v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((ubyte)(v >> (8 * i)));
}

} // namespace

// Each layer is tested on its own, so a second call starts nothing twice. Shutdown goes through
// them in the reverse order.
void Startup()
{
    if (!g_servicesStarted)
    {
        Services_Startup();
        s_startedServices = true;
    }
    if (!g_groupStack)
    {
        Engine_Groups_Startup();
        s_startedGroups = true;
    }
    if (!g_loopStack)
    {
        Loop_Startup();
        s_startedLoops = true;
    }
}

void Shutdown()
{
    if (s_startedLoops)
        Loop_Shutdown();
    if (s_startedGroups)
    {
        Engine_Groups_Shutdown();
    }
    if (s_startedServices)
        Services_Shutdown();
    // Clearing the flags makes a repeated Shutdown do nothing and lets a later Startup begin
    // afresh.
    s_startedServices = s_startedGroups = s_startedLoops = false;
}

// Returns the groups in description order, so groups[i] belongs to s.parts[i]. Check demands one
// root and parents before children, hence groups[0] is the root, through which the callers retire
// the tree.
std::vector<Group*> Build_Groups(const SkeletonDesc& s)
{
    Check(s);
    // A pool that runs dry midway stops the program: refuse first, naming the skeleton.
    dword free = g_groupStack ? g_groupStack->stkPtr + 1 : 0;
    // Without a group pool free is 0, so calling this before Startup ends in an Error too, since a
    // checked skeleton has at least one part.
    if ((dword)s.parts.size() > free)
        throw Error("skeleton " + s.name + ": " + std::to_string(s.parts.size()) +
                    " body parts, more than the " + std::to_string(free) +
                    " groups the group pool has free (setting groupStack)");
    std::vector<Group*> groups;
    std::map<std::string, Group*> byName;
    for (const PartDesc& p : s.parts)
    {
        Group* g = Group_Make(Part_Resource(p));
        Group_Name(g, p.name.c_str());
        // The map lookup finds a real group because Check has made sure the parent was described
        // earlier; otherwise it would insert a null one.
        if (!p.parent.empty())
            Group_Connect(byName[p.parent], g, &p.pivot, &p.offset);
        // Set directly for every part, because the root never goes through Group_Connect.
        g->pos = p.pivot;
        g->offset = p.offset;
        g->rx = p.rx;
        g->ry = p.ry;
        g->rz = p.rz;
        g->ownSphere.radius = p.radius;
        byName[p.name] = g;
        groups.push_back(g);
    }
    return groups;
}

// Gives the part names by engine index: if the third part described gets index 1, names[1] is
// s.parts[2].name. Header numbers its tree with the same two calls, so the streams and the header
// agree.
std::vector<std::string> Element_Names(const SkeletonDesc& s)
{
    std::vector<Group*> groups = Build_Groups(s);
    Group_Subtree_Size(groups[0]);
    Group_Index(groups[0], 0);
    std::vector<std::string> names(s.parts.size());
    for (size_t i = 0; i < groups.size(); i++)
        names[(size_t)groups[i]->index] = s.parts[i].name;
    Group_Retire(groups[0]);
    return names;
}

// Gives the raw placement of one part, before To_Parent_T folds the offset in. The frame is not
// range-checked here.
void Pose_At(const SkeletonDesc& s, const AnimDesc& a, const std::string& part, dword frame,
             dword placement[9])
{
    const PartDesc& p = Find_Part(s, part);
    Rest(p, placement);
    if (Loop* loop = Part_Loop(p, a))
    {
        Loop_Read_Frame(loop, (float)frame, placement);
        Loop_Retire(loop);
    }
}

// Works in four passes: sample every stream, check the ranges, encode the frames, then put header
// and table in front. The sound slots stay zero and are listed in out.sounds for the caller to
// fill.
Packed Pack(const SkeletonDesc& s, const AnimDesc& a)
{
    // Has to come first: the cue frames below index the frame vectors without another test.
    Check(s, a);
    std::vector<std::string> order = Element_Names(s);
    const dword n = a.numFrames;
    // Every frame of every stream: the angles with their cue bits, and the translation.
    std::vector<std::vector<StreamFrame>> streams;
    std::vector<std::string> samples;
    // One flag serves the whole animation, so a single translation outside the small ranges
    // switches every stream to full packing.
    bool small = true;
    for (const std::string& name : order)
    {
        const PartDesc& p = Find_Part(s, name);
        Loop* loop = Part_Loop(p, a);
        std::vector<StreamFrame> frames((size_t)n);
        for (dword f = 0; f < n; f++)
        {
            dword v[9];
            Rest(p, v);
            if (loop)
                Loop_Read_Frame(loop, (float)f, v);
            // Ten bits per angle, x lowest: angles 1, 2 and 3 give 0x300801. The flags are added
            // to this word later.
            frames[(size_t)f].angles = ((udword)v[6] & 0x3FF) | ((udword)v[7] & 0x3FF) << 10 |
                                       ((udword)v[8] & 0x3FF) << 20;
            frames[(size_t)f].t = To_Parent_T(v);
            small = small && Fits_Small(frames[(size_t)f].t);
        }
        Loop_Retire(loop);
        std::string sample;
        for (const CueDesc& c : a.cues)
            if (c.part == name)
            {
                frames[(size_t)c.frame].angles |= ANIM_SOUND_CUE;
                // Check allows one sample per part, so several cues merely store the same name
                // again.
                sample = c.sample;
            }
        streams.push_back(frames);
        samples.push_back(sample);
    }

    // Full packing keeps x and y in 16 bits each: a pose beyond them would come back elsewhere.
    for (size_t i = 0; i < streams.size() && !small; i++)
        for (dword f = 0; f < n; f++)
        {
            const Vec& t = streams[i][(size_t)f].t;
            if (Fits_16(t.x) && Fits_16(t.y))
                continue;
            // Looked up only for the message, to point at the key most likely to have caused the
            // pose.
            const PartDesc& p = Find_Part(s, order[i]);
            int line = Pose_Line(p, a, f);
            throw Error((line ? "line " + std::to_string(line) + ": " : std::string()) + "anim " +
                        a.name + ": body part " + p.name + " at frame " + std::to_string(f) +
                        " stands at x " + std::to_string(t.x) + ", y " + std::to_string(t.y) +
                        " from its parent; a stored frame holds x and y from -32768 to 32767");
        }

    Packed out;
    out.small = small;
    std::vector<ubyte> data;
    std::vector<udword> starts;
    for (const std::vector<StreamFrame>& frames : streams)
    {
        // Counted in 32-bit words from the start of the frame data, not in bytes. The division is
        // exact because Put appends four bytes at a time.
        starts.push_back((udword)data.size() / 4);
        for (size_t f = 0; f < frames.size(); f++)
        {
            const StreamFrame& fr = frames[f];
            // A translation equal to the one in force is left out.
            bool same = f > 0 && !memcmp(&fr.t, &frames[f - 1].t, sizeof(Vec));
            // Comparing with the previous frame is enough: if that one was left out as well, it
            // equalled the translation before it. Frame 0 always carries its own.
            Put(data, fr.angles | (same ? ANIM_NO_TRANS : 0));
            if (same)
                continue;
            // x needs no mask since the shift drops its upper bits, while y and z would spill
            // their sign bits into their neighbours. For x 5, y -1, z 3 the word is 0xBFFC03.
            if (small)
                Put(data, (udword)fr.t.x << 21 | ((udword)fr.t.y & 0x7FF) << 10 |
                              ((udword)fr.t.z & 0x3FF));
            else
            {
                // Full packing takes two words: x and y share the first as 16-bit halves, and z
                // has the second to itself.
                Put(data, (udword)fr.t.x << 16 | ((udword)fr.t.y & 0xFFFF));
                Put(data, (udword)fr.t.z);
            }
        }
    }
    std::vector<ubyte>& img = out.image;
    // The header is five words, 20 bytes, followed by two words per stream: sound and start.
    Put(img, (a.cyclic ? ANIM_CYCLIC : 0) | (small ? ANIM_SMALL : 0));
    Put(img, (udword)a.advance.x);
    Put(img, (udword)a.advance.y);
    Put(img, (udword)a.advance.z);
    Put(img, (udword)n | (udword)streams.size() << 16);
    for (size_t i = 0; i < streams.size(); i++)
    {
        // The offset is taken before the slot is written, so it names the slot itself: for stream
        // 2 it is 20 + 2 * 8 = 36.
        if (!samples[i].empty())
            out.sounds.push_back({(udword)img.size(), samples[i]});
        Put(img, 0);
        Put(img, starts[i]);
    }
    img.insert(img.end(), data.begin(), data.end());
    return out;
}

bool Save_Skeleton(const SkeletonDesc& s, const std::string& path, std::string* why)
{
    std::vector<Group*> groups;
    try
    {
        groups = Build_Groups(s);
    }
    catch (const Error& e)
    {
        if (why)
            *why = e.what();
        return false;
    }
    if (!Out_Replaceable(path, why))
    {
        // The tree already exists at this point, so a refused path has to give its groups back.
        Group_Retire(groups[0]);
        return false;
    }
    bool ok = Skeleton_Save(groups[0], Out_Temp(path).c_str());
    int err = errno; // before the retirement below can change it
    Group_Retire(groups[0]);
    return Out_Commit(path, ok, err, why);
}

// Unlike Save_Skeleton this tests the path first, before any groups or loops are made.
bool Save_Anim(const SkeletonDesc& s, const AnimDesc& a, const std::string& path, std::string* why)
{
    if (!Out_Replaceable(path, why))
        return false;
    Packed p;
    try
    {
        p = Pack(s, a);
    }
    catch (const Error& e)
    {
        if (why)
            *why = e.what();
        return false;
    }
    udword size = (udword)p.image.size();
    ubyte* image = (ubyte*)Safe_Msg_Malloc(size, "Save_Anim : %u bytes\n", size);
    memcpy(image, p.image.data(), size);
    ResDB_Start_Link(image, size);
    // Each zero slot gets its resource number and is then registered as a link. This has to happen
    // between ResDB_Start_Link and ResDB_Save, while the image stays at one address.
    for (const auto& [offset, sample] : p.sounds)
    {
        Resource r = Resource_Add(sample.c_str());
        memcpy(image + offset, &r, sizeof r);
        ResDB_Link_Resource(image + offset, r);
    }
    bool ok = ResDB_Save(image, Out_Temp(path).c_str(), RES_TYPE_ANIM);
    int err = errno; // before the retirement below can change it
    if (!ok)
        ResDB_Retire(image);
    Safe_Free(image);
    return Out_Commit(path, ok, err, why);
}

// Every part name becomes a pointer name in the header text, so all names are tested before any
// group is built; a refusal then leaves nothing to retire.
std::string Header(const SkeletonDesc& s)
{
    static const char* const KEYWORDS[] = {
        "auto",    "break",  "case",     "char",     "const",    "continue", "default",
        "do",      "double", "else",     "enum",     "extern",   "float",    "for",
        "goto",    "if",     "inline",   "int",      "long",     "register", "restrict",
        "return",  "short",  "signed",   "sizeof",   "static",   "struct",   "switch",
        "typedef", "union",  "unsigned", "void",     "volatile", "while",    "class",
        "delete",  "new",    "this",     "template", "bool",     "true",     "false"};
    for (const PartDesc& p : s.parts)
    {
        auto refuse = [&](const std::string& why) {
            throw Error((p.line ? "line " + std::to_string(p.line) + ": " : std::string()) +
                        "skeleton " + s.name + ": body part " + p.name + " " + why);
        };
        // The casts matter: isdigit and isalnum are undefined for negative char values, which
        // bytes above 0x7F can be.
        bool ident = !p.name.empty() && !isdigit((unsigned char)p.name[0]);
        for (char c : p.name)
            ident = ident && (isalnum((unsigned char)c) || c == '_');
        if (!ident)
            refuse("is no C identifier (letters, digits and '_', not starting with a digit), so "
                   "it names no pointer of the header");
        if (p.name == "handle")
            refuse("would declare \"handle\" twice: the header's first pointer is the handle");
        // The list also holds C++ words such as class and template, so those names are refused as
        // well.
        for (const char* k : KEYWORDS)
            if (p.name == k)
                refuse("is a C keyword, so it names no pointer of the header");
    }
    std::vector<Group*> groups = Build_Groups(s);
    Group_Subtree_Size(groups[0]);
    Group_Index(groups[0], 0);
    char* buf = nullptr;
    size_t len = 0;
    FILE* fp = open_memstream(&buf, &len);
    Skeleton_Save_Header(groups[0], fp);
    // open_memstream sets buf and len reliably only once the stream is flushed or closed, so the
    // string is built after this. The buffer is then ours to free.
    fclose(fp);
    std::string text(buf, len);
    free(buf);
    Group_Retire(groups[0]);
    return text;
}

} // namespace animpack
