// Pixel values to host colours (pc platform): rows of 8-bit pixels through a 256-entry table
// of 0xAARRGGBB colours, the last step of every present; and the copies of the emulated video
// memory.
#pragma once

#include <cstdint>

// dst[i] = colours[src[i]] for i < n.
void Host_Convert_Pixels(const uint8_t* src, uint32_t* dst, uint32_t n, const uint32_t* colours);

// memcpy for the frame-sized copies into emulated video memory, 64 bytes a step: the library's
// string-move loop costs about an instruction a byte on the machines that count them.
void Host_Copy_Bytes(uint8_t* dst, const uint8_t* src, uint32_t n);
