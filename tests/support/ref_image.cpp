/*
 * Copies a raw frame into a PngImage and holds it against a stored PNG, or stores it as the new
 * reference; sizes are matched first because the pixel loop indexes both images with one counter.
 */
#include "support/ref_image.h"

#include <gtest/gtest.h>

#include <cstdlib>

PngImage Png_Frame(const uint8_t* pixels, int width, int height, const uint8_t* palette)
{
    PngImage img;
    img.width = width;
    img.height = height;
    img.pixels.assign(pixels, pixels + (size_t)width * height);
    img.palette.assign(palette, palette + 768);
    return img;
}

void Check_Reference(const std::string& dir, const char* file, const PngImage& frame,
                     const char* rewrite)
{
    std::string path = dir + "/" + file;
    if (getenv(rewrite) != nullptr)
    {
        ASSERT_TRUE(Png_Write(path, frame)) << path;
        return;
    }
    PngImage ref;
    ASSERT_TRUE(Png_Read(path, &ref)) << "missing reference " << path;
    ASSERT_EQ(ref.width, frame.width);
    ASSERT_EQ(ref.height, frame.height);
    EXPECT_EQ(ref.palette, frame.palette) << file;
    // The index of the first mismatch is kept while differ is still 0; in a frame 320 wide, index
    // 650 reads as x 10, y 2.
    uint32_t differ = 0, first = -1;
    for (size_t i = 0; i < frame.pixels.size(); i++)
        if (frame.pixels[i] != ref.pixels[i] && differ++ == 0)
            first = (uint32_t)i;
    EXPECT_EQ(differ, 0u) << file << ": first difference at x " << first % frame.width << ", y "
                          << first / frame.width;
}
