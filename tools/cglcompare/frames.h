// The hardware and software drivers side by side: the part viewer's scene and a row of
// hand-made items that use every way of drawing (fog, the coloured-light darkening,
// perspective, tiles, sprites, lines, text) drawn at 640 x 480 by either driver into a
// true-colour picture.
#pragma once

#include <string>

#include "compare.h"
#include "platform/types.h"

namespace cglcompare {

constexpr int WIDTH = 640, HEIGHT = 480;

// Swatches of the hand-made row whose blends the palette cannot come near, so that the
// software's nearest entries and the board's true colours differ across them as a whole:
// the orange Gouraud fog glow added over the grey floor (peach on the board; the palette's
// nearest entries are yellow and grey) and the red glass over it (pink on the board; nearest
// orange).
struct Swatch
{
    const char* name;
    PixelRect rect;
};
constexpr Swatch FOG_GLOW = {"fog glow", {20, 380, 120, 460}};
constexpr Swatch RED_GLASS = {"red glass", {520, 400, 620, 440}};

// Full-screen textured walls drawn under the scene in every frame (0 by default), for a
// frame as full as a map's.
extern int g_wallLayers;

// Builds the palette, the four colour tables and the scene's files under `dir`.
bool Setup(const std::string& dir);
void Teardown();

// One driver at a time: start, draw any number of frames, stop.
void Software_Start();
void Software_Stop();
// False (with the reason on stderr) when libcgl.so or its screen cannot be had.
bool Hardware_Start();
void Hardware_Stop();

// The frame at camera yaw and pitch and animation phase (part viewer's units), shown.
RgbFrame Software_Frame(dword yaw, dword pitch, dword phase);
RgbFrame Hardware_Frame(dword yaw, dword pitch, dword phase);

} // namespace cglcompare
