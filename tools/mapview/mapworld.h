// The map viewer's world, shared by the viewer and its reference-image test: a stored map
// shown in a scene through a camera flown with the mouse and keys, lit by a static lamp that
// casts shadows through the map's openings. The textures the map names are made here as
// patterns, so that any map can be viewed without its artwork.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

struct Camera;
struct Group;
struct Scene;
struct View;

namespace mapview {

struct Options
{
    std::string map;        // the stored map ("Map" link file)
    std::string data;       // where the table and the textures go
    std::string root;       // what "%root%" stands for; empty: patterns are made for its textures
    std::string colours;    // a colour resource (palette and tables); empty: the viewer's own
    std::optional<Vec> pos; // unset: the centre of cell 0, where a map's start lies
    dword rx = 0, ry = 0;   // 1024 a turn
    bool lamp = true;
    std::optional<Vec> lampPos; // unset: over the camera's start
    dword lampBright = 200;
    std::optional<Scalar> lampRange; // unset: reaching the walls of cell 0, at least 900
};

struct World
{
    Options opt;
    Resource mapRes;
    Scene* scene;
    Camera* camera;
    View* view;
    Group* lamp; // a static light with shadows, or null
};

// Palette, shade and translucency tables.
void Palette_And_Tables();
// Writes a pattern page for every texture the map names and the table "mapview.res" (the map
// and the pages) into opt.data through a temporary directory renamed into place; false with
// the reason, nothing left behind.
bool Write_Files(const Options& opt, std::string* why);
// Replaces the resource table with the data directory's, makes the scene with the map, the
// camera at the start position, a 320 x 200 view and the lamp.
void Build(World* w, const Options& opt);
void Place_Camera(World* w, Vec pos, dword rx, dword ry);
// The viewer's keys: M the diagnostic colours, = and - the walk's depth limit.
void Keys(World* w);
// One frame: navigation, the view rendered into the video buffer. The caller flips.
void Frame(World* w);
void Unload(World* w);

} // namespace mapview
