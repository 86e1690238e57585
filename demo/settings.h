// The demonstration's own settings in "engine.set", beside the engine's: the mode, gamma, the
// mouse's speed and vertical sense, keys added to the flying actions, free flight and the
// overlay. engine.set.example documents each. A bad value keeps the default with one warning.
#pragma once

#include "engine/camera.h"
#include "platform/types.h"

struct DemoSettings
{
    dword width, height;
    float gamma;             // through the palette: 1.0 as drawn, higher is brighter
    dword mouseSpeed;        // percent of the host's motion
    dword mouseInvert;       // 1: the mouse's vertical sense turned over
    dword freeFlight;        // 1: the camera flies through walls
    dword overlay;           // 1: the frame-rate lines shown
    ubyte keys[CAM_ACTIONS]; // one more key per flying action, 0 for none
};

constexpr float GAMMA_MIN = 0.5f, GAMMA_MAX = 3.0f;
constexpr dword MOUSE_SPEED_MIN = 10, MOUSE_SPEED_MAX = 1000;
// F11 steps through these and round again.
constexpr float GAMMA_LEVELS[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f};

extern DemoSettings g_demoSettings;

// The defaults, then whatever "engine.set" in the current folder says: read from the settings
// text loaded (Args_Load_Settings), which startup() keeps until its driver has started.
void Demo_Read_Settings();
// The gamma level after `gamma` in GAMMA_LEVELS, the first after the last.
float Demo_Next_Gamma(float gamma);
// The keys the demonstration reads itself: a flying action cannot take one of them.
bool Demo_Key_Taken(ubyte code);
