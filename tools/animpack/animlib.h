// The library of animpack: skeleton templates and packed animations made from a readable
// description. A skeleton is a list of named body parts (parent, part resource, pivot, offset,
// rest angles, radius); an animation is key poses of body parts at frame numbers, made into
// every in-between frame by the engine's own key-frame loops, a root advance per frame,
// cyclic or not, and sound cues on chosen frames. A world builder calls it directly.
//
// The description, one statement a line ('#' starts a comment; numbers are integers, angles
// in 1024ths of a turn):
//
//   skeleton <name>
//   part <name> <parent or -> <part file or -> [pivot x y z] [offset x y z]
//        [angles rx ry rz] [radius r]
//   end
//   anim <name>
//   skeleton <name>         the skeleton it poses
//   frames <n>
//   cyclic                  the frame counter wraps (otherwise it stops at the last frame)
//   advance x y z           the root's advance per frame, in its own axes
//   smooth off              no anti-wobble: curves may overshoot at turning points
//   key <part> <frame> [angles rx ry rz] [pos x y z]
//   cue <part> <frame> <sample file>
//   end
//
// One body part has the parent "-": it becomes the template's element 0, hung from the
// skeleton's handle. A part's parent must be described before it. A key leaves out what
// stays at rest: the angles, or the pivot's position in the parent. Key angles are reduced to
// one turn, and the curve takes the shorter way round between keys; skeleton and animation names
// become file names and must be plain ones. tools/animpack/README.md has the whole language and a
// worked example.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/types.h"

struct Group;

namespace animpack {

struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct PartDesc
{
    std::string name, parent; // parent empty for the root body part
    std::string part;         // part resource file, empty for none
    Vec pivot{0, 0, 0};       // pos: the pivot in the parent's frame
    Vec offset{0, 0, 0};      // the pivot in the part's own frame
    dword rx = 0, ry = 0, rz = 0;
    Scalar radius = 0;
    int line = 0; // where the description gives it; 0 for one made in code
};

struct SkeletonDesc
{
    std::string name;
    std::vector<PartDesc> parts;
    int line = 0;
};

struct KeyDesc
{
    std::string part;
    dword frame = 0;
    bool hasAngles = false, hasPos = false;
    dword rx = 0, ry = 0, rz = 0;
    Vec pos{0, 0, 0};
    int line = 0;
};

struct CueDesc
{
    std::string part;
    dword frame = 0;
    std::string sample;
    int line = 0;
};

struct AnimDesc
{
    std::string name, skeleton;
    dword numFrames = 0;
    bool cyclic = false;
    bool smooth = true; // anti-wobble
    Vec advance{0, 0, 0};
    std::vector<KeyDesc> keys;
    std::vector<CueDesc> cues;
    int line = 0, skeletonLine = 0, framesLine = 0;
};

struct Description
{
    std::vector<SkeletonDesc> skeletons;
    std::vector<AnimDesc> anims;
    const SkeletonDesc* Find_Skeleton(const std::string& name) const;
};

// Parses a description; a bad statement throws Error naming the line.
Description Parse(const std::string& text);
// Reads and parses the description in the file `path`. False with *error when it cannot:
// "cannot read the description PATH" (then *unreadable, when given, is set) or "PATH: why".
bool Parse_File(const std::string& path, Description* d, std::string* error,
                bool* unreadable = nullptr);
// Checks what parsing alone cannot: parents, body parts and frames that exist, one sample a
// part. Throws Error naming the line, when known, and the skeleton or animation.
void Check(const SkeletonDesc& s);
void Check(const SkeletonDesc& s, const AnimDesc& a);

// The engine layers the library uses (services, groups, loops), started once; Shutdown undoes
// only what Startup started.
void Startup();
void Shutdown();

// The skeleton's body parts as groups, named, the root body part first in `groups` and the
// rest in description order; retire groups[0] when done.
std::vector<Group*> Build_Groups(const SkeletonDesc& s);
// The names of the body parts in template order (the order Skeleton_Save numbers them and
// streams follow).
std::vector<std::string> Element_Names(const SkeletonDesc& s);

// The animation block as stored, with the stream table's sound references (byte offset of
// each soundResource field and its sample file).
struct Packed
{
    std::vector<ubyte> image;
    std::vector<std::pair<udword, std::string>> sounds;
    bool small = false;
};
// Throws Error, naming the line of the key (or the body part) that poses it, when a full-packed
// translation does not fit: x and y are kept in 16 bits.
Packed Pack(const SkeletonDesc& s, const AnimDesc& a);
// The placement a body part has at a frame: its nine group values (pos, offset, angles), read
// through the key-frame loop made from its keys.
void Pose_At(const SkeletonDesc& s, const AnimDesc& a, const std::string& part, dword frame,
             dword placement[9]);

// Writes through a temporary that is renamed at the end; false (and nothing on disk) on
// failure, with the reason in *why.
bool Save_Skeleton(const SkeletonDesc& s, const std::string& path, std::string* why);
bool Save_Anim(const SkeletonDesc& s, const AnimDesc& a, const std::string& path, std::string* why);
// The lines of Skeleton_Save_Header for the skeleton's template. Throws Error when a body part's
// name is no C identifier, is a C keyword or is "handle" (the header's own first pointer).
std::string Header(const SkeletonDesc& s);
// Whether a skeleton or animation name can be a file name of its own: 1 to 64 letters, digits,
// '_', '-' and '.', not starting with '.' or '-' (so never "..", a folder or an option).
bool Plain_File_Name(const std::string& name);
// A key angle as the loops take it: reduced to one turn (0 to 1023) as rest angles are. The
// loops ease between two keys along the shorter arc only when they lie within a turn of each
// other, so a key of 5000 easing to 0 would otherwise spin almost five times.
dword Key_Angle(dword a);

} // namespace animpack
