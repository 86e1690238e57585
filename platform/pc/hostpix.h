// Pixel values to host colours (pc platform): rows of 8-bit pixels through a 256-entry table
// of 0xAARRGGBB colours, the last step of every present; and the copies of the emulated video
// memory.
#pragma once

#include <cstdint>

// dst[i] = colours[src[i]] for i < n.
void Host_Convert_Pixels(const uint8_t* src, uint32_t* dst, uint32_t n, const uint32_t* colours);

// The frame-sized copies into emulated video memory: the library's memcpy, whose wide moves
// took 10 % off the 1280x1024 present against a loop of 16-byte moves (callgrind counts its
// string moves an instruction a byte, which is not what they cost).
void Host_Copy_Bytes(uint8_t* dst, const uint8_t* src, uint32_t n);
