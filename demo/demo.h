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
// The record file -p plays ("" when nothing plays): the looped playback plays it again.
extern std::string g_demoPlayFile;

// The software driver's modes an "engine.set" may ask for with demoWidth and demoHeight; the
// first is the default. The view and the projection scale with the mode.
struct DemoMode
{
    dword width, height;
};
constexpr DemoMode DEMO_MODES[] = {{320, 200}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

// The whole program: what main does, with the exit status it returns.
int Demo_Main(int argc, char** argv);
void Demo_Usage(FILE* to);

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

// One frame's fixed work before the scene's own: navigation, render, flip, sound.
void Demo_Frame();
