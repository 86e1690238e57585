// The sound library's driver configuration "DIG.INI" (platform layer): which output the
// digital driver mixes into, at what rate. A text file of "KEY = VALUE" lines, keys and words
// in any letter case, ";" or "#" starting a comment line:
//   OUTPUT = DEVICE | WAV | NONE   the host's audio device (default), a WAV file, or no sound
//   FILE   = name.wav              the WAV output's file (default "dig.wav")
//   RATE   = 22050                 output samples per second, 8000 to 96000 (default 22050)
//   BUFFER = 1024                  device buffer in sample frames, a power of two 256 to 8192
#pragma once

#include <cstddef>

#include "platform/types.h"

enum DigOutput
{
    DIG_OUTPUT_DEVICE,
    DIG_OUTPUT_WAV,
    DIG_OUTPUT_NONE,
};

constexpr int DIG_INI_FILE_SIZE = 256;
constexpr dword DIG_INI_MAX_SIZE = 65536; // a longer file is refused as not a configuration

struct DigIni
{
    DigOutput output;
    char file[DIG_INI_FILE_SIZE];
    dword rate;
    dword buffer;
};

// The settings of a missing file.
void Dig_Ini_Defaults(DigIni* ini);
// Reads `len` bytes of configuration text over the defaults. False on the first line it cannot
// take, with the reason, naming the line, in `error`; `ini` then holds the defaults.
bool Dig_Ini_Parse(const char* text, size_t len, DigIni* ini, char* error, int errorSize);
