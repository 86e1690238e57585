// The same frame drawn by the software driver and by the hardware driver on the real
// accelerator library (OpenGL through EGL, headless), as true-colour pictures, and how far
// two such pictures are apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbFrame
{
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

struct FrameDiff
{
    int worst = 0;    // greatest difference of a colour component
    double mean = 0;  // mean of the per-pixel greatest component difference
    double share = 0; // share of pixels differing by more than the threshold
    int threshold = 0;
};

FrameDiff Frame_Diff(const RgbFrame& a, const RgbFrame& b, int threshold);
// The one rule of both of cglcompare's modes: two pictures are the same frame drawn by two
// drivers when at most 2.5 % of the pixels differ by more than the threshold and the mean
// greatest component difference is at most 8.
constexpr double FRAMES_MAX_SHARE = 0.025, FRAMES_MAX_MEAN = 8.0;
bool Frames_Agree(const FrameDiff& d);

// A rectangle of pixels, corners included.
struct PixelRect
{
    int x0, y0, x1, y1;
};
// The difference over the pixels inside any of `rects` (inside true) or outside all of them.
FrameDiff Frame_Diff_Regions(const RgbFrame& a, const RgbFrame& b, int threshold,
                             const std::vector<PixelRect>& rects, bool inside);
bool Rgb_Write(const std::string& path, const RgbFrame& f);
bool Rgb_Read(const std::string& path, RgbFrame* f);
// a | b | the difference (brighter where they differ more), side by side.
RgbFrame Side_By_Side(const RgbFrame& a, const RgbFrame& b);
