// Test support: whole frames compared pixel for pixel with reference PNGs committed under
// tests/, or written afresh as the references when an environment variable asks for it.
#pragma once

#include <cstdint>
#include <string>

#include "support/png_io.h"

// The frame of `width` x `height` palette indices at `pixels`, with the 256 RGB triples at
// `palette`.
PngImage Png_Frame(const uint8_t* pixels, int width, int height, const uint8_t* palette);

// Compares `frame` with the reference `dir`/`file`: its palette and every pixel, naming the
// first pixel that differs. With the environment variable `rewrite` set it writes the frame
// there instead (look at it before committing). A missing reference, or one of another size,
// is a fatal failure: call it under ASSERT_NO_FATAL_FAILURE.
void Check_Reference(const std::string& dir, const char* file, const PngImage& frame,
                     const char* rewrite);
