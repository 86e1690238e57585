// The hardware driver's render stream (cgl driver): render-queue items become vertices with
// 16.16 screen and texel coordinates and colours, gathered into render records (one per run
// of items sharing primitive, environment and properties) and sent to the board in order.
#pragma once

#include "platform/cgl/cgl.h"
#include "platform/types.h"

struct Poly2;
struct Sprite2;

void CGL_Stream_Startup();
void CGL_Stream_Shutdown();

constexpr dword CGL_MAX_RFIX = 1000;
constexpr dword CGL_MAX_VERTS = 5000;

// Kinds of the open record.
constexpr dword RFIX_NONE = 0, RFIX_POLYS = 1, RFIX_LINES = 2, RFIX_SPRITES = 3;

extern CGL_RENDERFIX RenderFix[CGL_MAX_RFIX];
extern CGL_RENDERFIX* pStream[CGL_MAX_RFIX];
extern CGL_VERTEX2D Vertex2d[CGL_MAX_VERTS];
extern CGL_TEXTURE2D Texture2d[CGL_MAX_VERTS];
extern CGL_TEXTURE3D Texture3d[CGL_MAX_VERTS];
extern CGL_COLOR vColour[CGL_MAX_VERTS];
extern int CurentRFix;
extern int NextStreamRFix;
extern int FreeVertex;
extern int g_CurentRFixType;
extern udword g_curentRFProperty; // render flags of the open record
extern CGL_TEXTUREENV* g_LastPhysicalTextureEnv;
extern CGL_TYPE g_XPage_Offset, g_YPage_Offset;
extern dword minz, sshift, tshift;
extern CGL_ALPHABLEND AlphaValue;
extern CGL_COLOR cgl_White;

// Closes the open record and sends every record not yet sent.
void CGL_Stream_Flush();
// Empties the stream for the next frame (after a flush).
void CGL_Stream_Reset();
void CGL_Stream_new_RFix_Poly(CGL_TEXTUREENV* env, udword flags);
void CGL_Stream_new_RFix_Line();
void CGL_Stream_new_RFix_Sprite(CGL_TEXTUREENV* env, udword flags);
void CGL_Stream_add_poly(Poly2* poly);
void CGL_Stream_Add_Line(ubyte col, dword x0, dword y0, dword x1, dword y1);
void CGL_Stream_Add_Sprite(Sprite2* sprite);
// Appends to "debug.txt", as the stream's failures are logged.
void CGL_Debug_Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
