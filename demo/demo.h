// The demonstration program: its entry, the start of one driver with the scene, view and
// camera, the overlay, and the fixed first steps of every frame. The map test scene that it
// runs is in maptest.h.
#pragma once

#include <cstdio>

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

// The whole program: what main does, with the exit status it returns.
int Demo_Main(int argc, char** argv);
// Its first half: the command line read, the engine started, recording or playback begun.
// -1 when the map test is to run next, else the exit status (-h, a bad option).
int Demo_Begin(int argc, char** argv);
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

// No one can press a key: no display is named or it would not open, or SDL is asked for its
// headless drivers.
bool Demo_Headless();

// One frame's fixed work before the scene's own: navigation, render, flip, sound.
void Demo_Frame();
