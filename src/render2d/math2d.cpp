#include "render2d/math2d.h"

#include <cmath>

Unit g_sinTable[SIN_TABLE_SIZE];

void Math2_Startup()
{
    // The angle is accumulated by repeated single-precision addition, not computed as
    // i * step: the table is defined by that accumulated rounding (some entries land one off
    // the exactly rounded value, [1023] is -100). The volatile keeps every sum rounded to
    // float and stops the compiler folding or widening the accumulation.
    const float step = (float)(2.0 * 3.14159265358979323846 / 1024.0);
    volatile float theta = 0.0f;
    for (int i = 0; i < SIN_TABLE_SIZE; i++)
    {
        double s = std::sin((double)theta) * 16384.0;
        g_sinTable[i] = s > 0.0 ? (Unit)std::trunc(s + 0.5) : -(Unit)std::trunc(0.5 - s);
        float next = theta + step;
        theta = next;
    }
}

void Math2_Shutdown() {}

dword ASin(Unit sinVal)
{
    Unit v = sinVal > 0 ? sinVal : Neg32(sinVal);
    dword lo = 0;
    dword hi = 256;
    dword mid;
    Unit s;
    do
    {
        mid = (lo + hi) >> 1;
        s = g_sinTable[mid];
        if (s > v)
            hi = mid - 1;
        else if (s < v)
            lo = mid + 1;
    } while (lo <= hi && s != v);
    return mid;
}

dword ACos(Unit cosVal) { return 256 - ASin(cosVal); }

dword Angle_Find(Unit cosVal, Unit sinVal)
{
    dword m = ASin(sinVal);
    if (sinVal < 0)
        m = 1024 - m;
    if (cosVal < 0)
        m = 512 - m;
    return m & ANGLE_MASK;
}

dword Highest_Bit(udword n)
{
    udword mask = 0xFFFFFFFFu;
    dword k = -1;
    while (n & mask)
    {
        k++;
        mask <<= 1;
    }
    return k;
}
