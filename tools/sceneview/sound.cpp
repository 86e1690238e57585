// A sounding group: the lamp's ball flies to and fro past the start position, a little in
// front of the camera, playing a looped tone, so its pan sweeps from left to right and its
// volume peaks as it passes. The tone is made here and saved beside the scene's other files.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/sound3d.h"
#include "extras.h"
#include "platform/pc/outfile.h"
#include "services/resource.h"
#include "world.h"

namespace sceneview {

namespace {

constexpr dword TONE_RATE = 11025;
constexpr int TONE_HZ = 440; // whole cycles in a second: the loop has no seam
constexpr dword PASS_FRAMES = 300;
constexpr Scalar PASS_FROM = -960, PASS_STEP = 6; // world x, per frame
constexpr Vec PASS_LINE = {0, 220, -270};         // y and z of the path
constexpr word SOURCE_VOLUME = 40;

Group* g_source = nullptr;

// One second of a tone with its octave, 8-bit unsigned, written under a temporary name.
bool Write_Tone(const std::string& path)
{
    std::vector<ubyte> tone(TONE_RATE);
    for (size_t i = 0; i < tone.size(); i++)
    {
        double t = 2 * M_PI * TONE_HZ * (double)i / TONE_RATE;
        tone[i] = (ubyte)(128 + std::lround(80 * std::sin(t) + 20 * std::sin(2 * t)));
    }
    return Out_Write(path, nullptr, [&](const std::string& tmp) {
        FILE* fp = fopen(tmp.c_str(), "wb");
        if (!fp)
            return false;
        bool ok = fwrite(tone.data(), 1, tone.size(), fp) == tone.size();
        return fclose(fp) == 0 && ok;
    });
}

Scalar Path_X(udword frame) { return PASS_FROM + PASS_STEP * (Scalar)(frame % PASS_FRAMES); }

void Make(World* w)
{
    std::string path = w->dir + "/tone.raw";
    g_source = Group_Make(w->models[LAMP]);
    Vec pos = {Path_X(0), PASS_LINE.y, PASS_LINE.z}, zero = {0, 0, 0};
    Group_Connect(w->scene->tree, g_source, &pos, &zero);
    g_source->volume = SOURCE_VOLUME;
    // Far from the lamp, it is kept in sight by an ambient floor of its own.
    g_source->ambient = 100;
    if (Write_Tone(path))
        g_source->sound = Resource_Add(path.c_str());
    else
        fprintf(stderr, "sceneview: cannot write %s; the flying ball is silent\n", path.c_str());
}

// The listener is the camera as the last frame left it, so the sound starts once a frame has
// given the groups their world transforms; it starts again whenever it lost its channel.
void Update(World* w, udword frame)
{
    g_source->pos.x = Path_X(frame);
    Sound_Set_Listener(&w->camera->camGroup->toWorld);
    if (frame > 0 && !(g_source->flags & GROUP_SOUNDING))
        Sound_Start(g_source, 0, nullptr, nullptr);
    Sound_Update_All();
}

// The listener goes with the camera, which is retired after this.
void Retire(World*)
{
    Sound_Stop(g_source);
    Sound_Set_Listener(nullptr);
    g_source = nullptr;
}

} // namespace

const Extra SOUND_EXTRA = {"sound", Make, Update, Retire};

Group* Sound_Source() { return g_source; }

} // namespace sceneview
