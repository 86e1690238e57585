// The scene viewer's world, shared by the viewer and its reference-image test: parts built
// in memory and saved with their textures, loaded back through the resource table, and hung
// in one scene graph: a jointed mobile whose arms turn under motion records, a lamp carried
// round by a turning group with its aura, a cone light over a floor, a static pedestal and
// the reference grid, seen through a camera flown with the mouse and the keys.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

struct Camera;
struct Group;
struct Scene;
struct View;

namespace sceneview {

enum Model
{
    FLOOR,
    PEDESTAL,
    HUB,
    BAR,
    SHORT_BAR,
    WEIGHT,
    LAMP,
    NUM_MODELS
};

struct World
{
    std::string dir;
    Resource models[NUM_MODELS];
    Scene* scene;
    Camera* camera;
    View* view;
    Group* mobile;    // the hub, turning about its vertical axis
    Group* joints[2]; // at the ends of the long bar, each turning its short bar
    Group* carrier;   // turns round the pedestal, carrying the lamp
    Group* lamp;      // a point light with aura and streak
    Group* spot;      // a cone light pointing down at the floor
    Group* pedestal;  // static
    udword frame;     // frames run since Build
};

// Fixed camera positions: the start position first.
struct StartPos
{
    const char* name;
    Vec pos;
    dword rx, ry;
};
constexpr int NUM_START_POSITIONS = 4;
extern const StartPos START_POSITIONS[NUM_START_POSITIONS];

// Palette, shade, translucency and fog tables.
void Palette_And_Tables();
// Writes the textures, parts and the table "sceneview.res" into dir, through a temporary
// directory renamed into place; false (and nothing left behind) if a file cannot be written.
bool Write_Files(const std::string& dir);
// Makes dir afresh: `fill` writes its files into the temporary directory it is given, which
// then replaces dir; false, and nothing left behind, if the directory or any file fails.
bool Write_Dir(const std::string& dir, const std::function<bool(const std::string& tmp)>& fill);
// Replaces the resource table with dir's and fetches every part once.
void Load(World* w, const std::string& dir);
// Makes the scene, the camera at start position 0, a 320 x 200 view and the groups.
void Build(World* w);
void Place_Camera(World* w, int start);
// One frame: navigation from the frame's mouse and keys, the extras, the view rendered into
// the video buffer. The caller flips.
void Frame(World* w);
void Unload(World* w);

} // namespace sceneview
