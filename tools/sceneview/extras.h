// Extras of the scene viewer: pieces that other parts of the engine add to the world, each in
// a file of its own with a make, a per-frame update and a retire function. An extra joins the
// viewer by one line in the list in extras.cpp.
#pragma once

#include "platform/types.h"

struct Group;

namespace sceneview {

struct World;

struct Extra
{
    const char* name;
    void (*make)(World* w);                 // after the world's groups are built
    void (*update)(World* w, udword frame); // before each frame is rendered; may be null
    void (*retire)(World* w);               // before the world is taken down; may be null
};

extern const Extra* const EXTRAS[];
extern const int NUM_EXTRAS;

// The cone light's visible beam (beam.cpp).
extern const Extra BEAM_EXTRA;
// A skeleton walking under its animation's root advance and one in its idle (walker.cpp).
extern const Extra WALKER_EXTRA;
// A sounding group flying past the start position (sound.cpp), and that group.
extern const Extra SOUND_EXTRA;
Group* Sound_Source();

} // namespace sceneview
