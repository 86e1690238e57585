// Timing a played record: -timedemo plays it unpaced on the manual clock, measures every
// frame it shows and ends with one line of figures; and the check every played record gets
// before it starts, so a damaged or empty file is said in one line.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Whole records in the file, said beforehand: -1 (and a line ending in `then`) when it cannot be
// opened, 0 (and such a line) when it holds no whole record, and a warning line when a tail of
// less than a record follows the last whole one (playback stops there).
dword Record_File_Check(const char* file, const char* then);

void TimeDemo_Start();
// One shown frame's time, from the start of its pass of the loop to the start of the next.
void TimeDemo_Frame(double seconds);
udword TimeDemo_Frames();
// The closing line, with its newline:
// "timedemo: frames=N seconds=S fps=F slowest_ms=A fastest_ms=B slowest1pct_ms=C"
// where C is the shortest frame time among the slowest 1 % of frames (at least one frame).
void TimeDemo_Line(char* out, size_t size);
