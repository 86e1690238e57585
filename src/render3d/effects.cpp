/*
 * Draws the glow of lights as Gouraud polygons of the render queue: a disc with an optional streak
 * for a point light, a beam with a rounded end for a cone. Both functions project camera-space
 * centres first and build the remaining corners on screen, with a single depth per effect. Shade
 * is highest inside and 0 at the outline, so the fill fades outwards.
 */
#include "render3d/effects.h"

#include <cmath>

#include "render2d/clip2d.h"
#include "render2d/math2d.h"
#include "render3d/math3d.h"

namespace {

struct Pt
{
    dword x, y;
    dword g; // shade, level << 8
};

void Triangle(ubyte colour, dword z, const Pt& a, const Pt& b, const Pt& c)
{
    Poly2_Begin(EFFECT_POLY_FLAGS, colour, 0, nullptr, 0, nullptr, nullptr);
    Poly2_Add_Vert(a.x, a.y, z, 0, 0, a.g);
    Poly2_Add_Vert(b.x, b.y, z, 0, 0, b.g);
    Poly2_Add_Vert(c.x, c.y, z, 0, 0, c.g);
    Poly2_End();
}

void Quad(ubyte colour, dword z, const Pt& a, const Pt& b, const Pt& c, const Pt& d)
{
    Poly2_Begin(EFFECT_POLY_FLAGS, colour, 0, nullptr, 0, nullptr, nullptr);
    Poly2_Add_Vert(a.x, a.y, z, 0, 0, a.g);
    Poly2_Add_Vert(b.x, b.y, z, 0, 0, b.g);
    Poly2_Add_Vert(c.x, c.y, z, 0, 0, c.g);
    Poly2_Add_Vert(d.x, d.y, z, 0, 0, d.g);
    Poly2_End();
}

// Two arms across the line from the screen centre to the light, each brightest halfway out.
void Aura_Streak(ubyte colour, dword z, dword ox, dword oy, dword R, dword shade)
{
    dword dx = Sub32(ox, g_xOrigin);
    dword dy = Sub32(oy, g_yOrigin);
    // A light at the screen centre gives the streak no direction, and len is a divisor below.
    dword len = Approx_Length(dx, dy, 0);
    if (len == 0)
        return;
    // w reaches across the line from the screen centre, h along it. For dx = 100, dy = 0, len =
    // 100 and R = 40, w is 60 and h is 5, so (wx, wy) = (0, 60) and (hx, hy) = (5, 0).
    dword w = Div32(Mul32(3, R), 2);
    dword h = Div32(w, 12);
    dword wx = Div32(Neg32(Mul32(dy, w)), len);
    dword wy = Div32(Mul32(dx, w), len);
    dword hx = Div32(Mul32(dx, h), len);
    dword hy = Div32(Mul32(dy, h), len);
    dword hwx = Sar32(wx, 1);
    dword hwy = Sar32(wy, 1);

    Pt c = {ox, oy, 0};
    // Per arm: a side corner, the tip, the other side corner and the lit middle. The second four
    // mirror the first through the light, which keeps the winding the same.
    Pt q[8] = {
        {Add32(ox, Add32(hwx, hx)), Add32(oy, Add32(hwy, hy)), 0},
        {Add32(ox, wx), Add32(oy, wy), 0},
        {Add32(ox, Sub32(hwx, hx)), Add32(oy, Sub32(hwy, hy)), 0},
        {Add32(ox, hwx), Add32(oy, hwy), shade},
        {Sub32(ox, Add32(hwx, hx)), Sub32(oy, Add32(hwy, hy)), 0},
        {Sub32(ox, wx), Sub32(oy, wy), 0},
        {Sub32(ox, Sub32(hwx, hx)), Sub32(oy, Sub32(hwy, hy)), 0},
        {Sub32(ox, hwx), Sub32(oy, hwy), shade},
    };
    for (int arm = 0; arm < 8; arm += 4)
    {
        const Pt* a = q + arm;
        Triangle(colour, z, c, a[0], a[3]);
        Triangle(colour, z, c, a[3], a[2]);
        Triangle(colour, z, a[3], a[1], a[2]);
        Triangle(colour, z, a[3], a[0], a[1]);
    }
}

} // namespace

void Effects_Light_Aura(Vec* cameraPos, Scalar radius, ubyte brightness, ubyte colour, bool rays)
{
    dword z = cameraPos->z;
    if (z > g_farClipDistance || z < g_nearClipDistance)
        return;
    dword shade = (dword)(ubyte)(brightness - 128) << 8;

    dword ox, oy;
    Project_Point(cameraPos->x, cameraPos->y, z, &ox, &oy);
    Acc qx = Div32(Shl32(g_xProject, UNIT_SHIFT), z);
    dword R = FMul(qx, radius);

    Pt rim[8];
    // A bit that survives the AND means that all eight rim points lie outside the same clip edge,
    // so the disc cannot be seen.
    udword outAnd = 0x1F;
    for (int k = 0; k < 8; k++)
    {
        dword a = 128 * k;
        rim[k] = {Add32(ox, FMul(R, Cos_Angle(a))), Add32(oy, FMul(R, Sin_Angle(a))), 0};
        outAnd &= Clip2_Outcode(rim[k].x, rim[k].y);
    }
    if (outAnd != 0)
        return;

    Pt centre = {ox, oy, shade};
    // The mask closes the fan: after rim point 7 comes point 0.
    for (int k = 0; k < 8; k++)
        Triangle(colour, z, rim[k], rim[(k + 1) & 7], centre);

    if (rays)
        Aura_Streak(colour, z, ox, oy, R, shade);
}

void Effects_Light_Cone(Vec* camPos0, Vec* camPos1, Scalar r0, Scalar r1, ubyte brightness)
{
    dword z = Div32(Add32(camPos0->z, camPos1->z), 2);
    // A beam with either end nearer than the near plane is dropped whole, not clipped; the depths
    // are divisors below.
    if (camPos0->z < g_nearClipDistance || camPos1->z < g_nearClipDistance)
        return;

    dword x0, y0, x1, y1;
    Project_Point(camPos0->x, camPos0->y, camPos0->z, &x0, &y0);
    Project_Point(camPos1->x, camPos1->y, camPos1->z, &x1, &y1);
    dword R0 = Div32(Mul32(r0, g_xProject), camPos0->z);
    dword R1 = Div32(Mul32(r1, g_xProject), camPos1->z);

    dword lx = Sub32(x1, x0);
    dword ly = Sub32(y1, y0);
    dword ll = (dword)std::sqrt((double)lx * lx + (double)ly * ly);
    if (ll == 0)
        return;
    // The points below are placed with y - R·sin, so the beam's direction is measured with
    // screen y turned upwards; measured downwards, a beam that is not level would fold its
    // cap back over its own body.
    dword a = Add32(
        Angle_Find(Div32(Shl32(lx, UNIT_SHIFT), ll), Div32(Shl32(Neg32(ly), UNIT_SHIFT), ll)), 256);

    dword lit = (dword)brightness << 8;
    Pt p0 = {x0, y0, lit};
    Pt p1 = {x1, y1, lit};
    // The 256 added to a is a quarter turn, so a points sideways from the beam. For a beam running
    // right, s lies R0 above p0 and s2 lies R0 below it.
    dword cx = FMul(R0, Cos_Angle(a));
    dword sy = FMul(R0, Sin_Angle(a));
    Pt s = {Add32(x0, cx), Sub32(y0, sy), 0};
    Pt s2 = {Sub32(x0, cx), Add32(y0, sy), 0};
    Pt cap[5];
    // Four steps of 128 sweep half a circle round the far end, from the side of s, through the
    // beam's own direction, to the side of s2.
    for (int m = 0; m < 5; m++)
    {
        dword am = Sub32(a, 128 * m);
        cap[m] = {Add32(x1, FMul(R1, Cos_Angle(am))), Sub32(y1, FMul(R1, Sin_Angle(am))), 0};
    }

    Quad(EFFECT_CONE_COLOUR, z, p0, s, cap[0], p1);
    Quad(EFFECT_CONE_COLOUR, z, p0, p1, cap[4], s2);
    for (int m = 0; m < 4; m++)
        Triangle(EFFECT_CONE_COLOUR, z, p1, cap[m], cap[m + 1]);
}
