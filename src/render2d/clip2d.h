// 2D clipping (2D layer): every 2D item is clipped in screen space to the clip rectangle in
// force before it is committed; the map narrows that rectangle to each visible portal.
#pragma once

#include "platform/types.h"

struct Poly2;
struct Line2;
struct Sprite2;

constexpr udword OUT_TOP = 0x01;    // y < y0
constexpr udword OUT_BOTTOM = 0x02; // y > y1
constexpr udword OUT_LEFT = 0x04;   // x < x0
constexpr udword OUT_RIGHT = 0x08;  // x > x1

struct ClipRect
{
    Rect bounds;
    ubyte sortTag; // render-queue sort tag of everything drawn through this rectangle
    ClipRect* next;
};

extern Rect g_clipBounds;
extern Rect* g_clipRect;

void Clip2_Startup();
void Clip2_Shutdown();

void Clip2_Reset_Bounds();
void Clip2_Set_Bounds(dword x0, dword y0, dword x1, dword y1);
bool Clip2_Clip_Rect(Rect* dest, Rect* src, Rect* clip);
bool Clip2_Clip_Line(Line2* line);
bool Clip2_Clip_Poly();
bool Clip2_Y(Poly2* poly, dword y, udword mask);
bool Clip2_X(Poly2* poly, dword x, udword mask);
bool Clip2_Remove_Verts(Poly2* poly, udword mask);
bool Clip2_Clip_Sprite(Sprite2* sprite);

// Outcode of a point against *g_clipRect.
udword Clip2_Outcode(dword x, dword y);
