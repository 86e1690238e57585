// Shared integer, fixed-point and geometry types of the engine, and the wrapping arithmetic
// that every layer uses. The engine was written for a 32-bit machine: products wrap at 32 bits
// and shifts of signed values are arithmetic, so these helpers spell that out without
// relying on undefined behaviour.
#pragma once

#include <cstdint>

typedef int32_t dword;
typedef uint32_t udword;
typedef int16_t word;
typedef uint16_t uword;
typedef int8_t sbyte;
typedef uint8_t ubyte;

typedef dword Scalar;   // whole world units
typedef dword Unit;     // 14 fraction bits: 1.0 = 16384
typedef dword Acc;      // 14 fraction bits: one Scalar unit = 16384
typedef dword Resource; // number of an entry of the resource table

constexpr int UNIT_SHIFT = 14;
constexpr Unit UNIT_ONE = 1 << UNIT_SHIFT;

// 32-bit two's-complement arithmetic, wrapping as the original machine did.
constexpr dword Add32(dword a, dword b) { return (dword)((udword)a + (udword)b); }
constexpr dword Sub32(dword a, dword b) { return (dword)((udword)a - (udword)b); }
constexpr dword Mul32(dword a, dword b) { return (dword)((udword)a * (udword)b); }
constexpr dword Neg32(dword a) { return (dword)(0u - (udword)a); }
// Arithmetic right shift (rounds toward minus infinity) and wrapping left shift.
constexpr dword Sar32(dword a, int n) { return a >> n; }
constexpr dword Shl32(dword a, int n) { return (dword)((udword)a << n); }
// Truncating division that cannot trap: x / 0 is outside every caller's contract, and
// INT_MIN / -1 wraps to INT_MIN as the original's idiv result would be discarded anyway.
constexpr dword Div32(dword a, dword b)
{
    return b == 0 ? 0 : (b == -1 ? Neg32(a) : a / b);
}

// The product of a value with a Unit or Acc: a 32-bit product shifted right by 14.
constexpr dword FMul(dword a, dword b) { return Sar32(Mul32(a, b), UNIT_SHIFT); }

struct Vec
{
    Scalar x, y, z;
};

struct UVec
{
    Unit x, y, z;
};

// A 3x3 rotation applied to row vectors (p' = p * m + t), stored row by row.
struct Transform
{
    Unit m[9];
    Vec t;
};

struct Sphere
{
    Vec centre;
    Scalar radius;
};

static_assert(sizeof(Vec) == 12);
static_assert(sizeof(Transform) == 48);
static_assert(sizeof(Sphere) == 16);

// The 64-bit-intermediate product of a value with a Unit or Acc: (a * b) >> 14 formed at 64
// bits, for products that can exceed 32 bits (a coordinate carried through a rotation).
// Only the low 32 bits of the shifted product are kept, as the original's register pair did.
inline dword dmul_dword(dword a, dword b)
{
    return (dword)(udword)(((int64_t)a * b) >> UNIT_SHIFT);
}

// a * 16384 / b with a 64-bit dividend, truncating toward zero; the low 32 bits of the
// quotient are returned. b == 0 is outside every caller's contract and answers 0 rather
// than trapping.
inline dword ddiv_dword(dword a, dword b)
{
    if (b == 0)
        return 0;
    return (dword)(udword)(((int64_t)a * UNIT_ONE) / b);
}

// An inclusive integer rectangle in screen pixels: empty when x1 < x0 or y1 < y0.
struct Rect
{
    dword x0, y0, x1, y1;
};

static_assert(sizeof(Rect) == 16);
