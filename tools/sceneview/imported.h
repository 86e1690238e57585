// The scene viewer's second scene: one imported model, or a skeleton with an animation
// playing, from a table modelimport wrote, shown in the colours it was matched to. The model
// turns slowly; the figure walks on the spot, its root's travel taken back every frame.
#pragma once

#include <string>

#include "engine/skeleton.h"
#include "platform/types.h"

struct Camera;
struct Group;
struct Scene;
struct View;

namespace sceneview {

struct ImportedOptions
{
    std::string table;               // the resource table the import went into
    std::string colours;             // the colour resource the import was matched to
    Resource model = 0;              // a part, or
    Resource skeleton = 0, anim = 0; // a template and (0 for none) an animation
    dword yaw = 160;                 // the camera's angle round the object, 1024ths of a turn
};

struct Imported
{
    ImportedOptions opt;
    Scene* scene = nullptr;
    Camera* camera = nullptr;
    View* view = nullptr;
    Group* light = nullptr;
    Group* model = nullptr;
    Skeleton* skel = nullptr;
    udword frame = 0;
};

// Reads the table and the colours and builds the scene; false with the reason when a file or
// a resource is missing (the engine must be started and a video mode set).
bool Imported_Load(Imported* im, const ImportedOptions& opt, std::string* why);
void Imported_Frame(Imported* im);
void Imported_Unload(Imported* im);

} // namespace sceneview
