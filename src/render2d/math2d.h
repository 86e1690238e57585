// Angles and the sine table: the trigonometry of the 2D layer, read by every layer above it.
// Angles are dword values in 1/1024 of a turn; only their low 10 bits count.
#pragma once

#include "platform/types.h"

void Math2_Startup();
void Math2_Shutdown();

constexpr int SIN_TABLE_SIZE = 1280;
constexpr dword ANGLE_MASK = 0x3FF;

// Unit: sin(i * 2pi / 1024) * 16384. The 256 entries past 1023 carry the accumulated angle
// on into a fifth quarter turn and may differ from the first quarter by one, so the readers
// below mask the angle into 0..1023 and never reach them.
extern Unit g_sinTable[SIN_TABLE_SIZE];

inline Unit Sin_Angle(dword a) { return g_sinTable[a & ANGLE_MASK]; }
inline Unit Cos_Angle(dword a) { return g_sinTable[Add32(a, 256) & ANGLE_MASK]; }

// The first-quarter angle (0..256) whose sine is nearest |sinVal| by a binary search; the
// last probe is returned, which is not always the nearest entry.
dword ASin(Unit sinVal);
// 256 - ASin(cosVal): also 0..256, as ASin works on the magnitude.
dword ACos(Unit cosVal);
// The full angle (0..1023) of the direction (cosVal, sinVal).
dword Angle_Find(Unit cosVal, Unit sinVal);
// Index of the highest set bit of n (0..31), or -1 for n = 0.
dword Highest_Bit(udword n);
