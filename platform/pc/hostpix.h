// Pixel values to host colours (pc platform): rows of 8-bit pixels through a 256-entry table
// of 0xAARRGGBB colours, the last step of every present.
#pragma once

#include <cstdint>

// dst[i] = colours[src[i]] for i < n.
void Host_Convert_Pixels(const uint8_t* src, uint32_t* dst, uint32_t n, const uint32_t* colours);
