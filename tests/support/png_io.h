// Test support: 8-bit palettised frames to and from PNG files, for the reference images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // palette indices, row by row
    std::vector<uint8_t> palette; // 256 RGB triples
};

// Writes the indices with their palette (768 bytes); false on any failure.
bool Png_Write(const std::string& path, const PngImage& image);
// Reads a file written by Png_Write; false if it is missing or not a palettised 8-bit PNG.
bool Png_Read(const std::string& path, PngImage* image);
