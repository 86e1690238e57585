// The demonstration program: its entry, the start of one driver with the scene, view and
// camera, the overlay, and the fixed first steps of every frame. The map test scene that it
// runs is in maptest.h.
#pragma once

#include <cstdio>
#include <string>

#include "platform/types.h"

struct Scene;
struct View;
struct Camera;
struct Group;

extern dword g_cglMode;
extern Scene* g_scene;
extern View* g_view;
extern Camera* g_camera;
extern Group* g_lightGroup; // the moving light, whose range the overlay shows
extern udword g_demoFrames; // passes of the main loop since Map_Test began

// The software driver's modes an "engine.set" may ask for with demoWidth and demoHeight; the
// first is the default. The view and the projection scale with the mode.
struct DemoMode
{
    dword width, height;
};
constexpr DemoMode DEMO_MODES[] = {{320, 200}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

constexpr const char* RECORD_FILE = "record.rec";

// The command line. `file` is the record -r writes or -p and -timedemo play.
struct DemoOptions
{
    bool help, version, record, play, timedemo, cgl;
    const char* recordFile;
    const char* playFile;
    const char* file;
    dword width, height; // -res, 0 when not given
};
extern DemoOptions g_demoOptions; // of the run under way

// The whole program: what main does, with the exit status it returns.
int Demo_Main(int argc, char** argv);
// -1 when the run goes on; otherwise the status to end with (2 for a refused argument, said
// with the usage on stderr).
int Demo_Parse_Args(int argc, char** argv, DemoOptions* o);
// The whole program in three steps, for a host whose own loop drives the frames (a browser
// page): the command line read, the engine started, recording or playback begun (-1 when the
// map test is to run next, else the exit status); then Map_Test, or its steps; then the end,
// which gives the clock and the pacing back as they were.
int Demo_Begin(int argc, char** argv);
void Demo_End();
void Demo_Usage(FILE* to);
bool Demo_Mode_Known(dword width, dword height);

// The driver, the view and camera, the resource table, shade tables, font and scene. False
// (nothing left to run, a line said why) when no driver could be started.
bool startup();
void overlay(View* view);
// Lets the hardware driver go (its library and texture buffers) before the engine shuts down.
void Demo_Driver_Shutdown();
// Why start-up failed, said once the screen is back in text mode.
void Demo_Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Demo_Say_Failure();

// The folder the world is read from, with its trailing slash: the one ROOT names, else the
// first of the program's folder, its installed data folder (../share/engine3d) and the
// current folder ("./") that holds "sample.res" or "sample.box". "" when none does, and
// `looked` (if given) lists where it looked.
std::string Demo_World_Dir(std::string* looked = nullptr);

// Where the program writes a file it names as `name` (in the current folder), spelled out for
// the line that says so.
std::string Demo_Output_Path(const char* name);

// No one can press a key: no display is named or it would not open, or SDL is asked for its
// headless drivers.
bool Demo_Headless();

// The settings read by startup() put to work: gamma, the mouse's feel, the flying keys, free
// flight.
void Demo_Apply_Settings();
// The demonstration's own keys, beside the scene's: F free flight, O the overlay, F11 the
// next gamma, F12 (while a record plays) the shot the record's run took.
constexpr ubyte DEMO_KEY_FREE_FLIGHT = 0x21, DEMO_KEY_OVERLAY = 0x18, DEMO_KEY_GAMMA = 0x57,
                DEMO_KEY_SHOT = 0x58;
void Demo_Keys();
// Clears the screen above and below the view, where the overlay's lines may stand.
void Demo_Clear_Band();
// One frame's fixed work before the scene's own: navigation (inside the map unless the
// flight is free), render, flip, sound.
void Demo_Frame();
