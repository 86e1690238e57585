// The accelerator library (cgl platform): the records and operations the hardware driver
// uses, reached through the table of entry points that libcgl.so exports. cglLoad finds the
// library in the running program's directory and fills the table; every other operation goes
// through it and answers CGL_NOT_LOADED until it is filled.
#pragma once

#include <cstdint>

typedef int16_t CGL_INT16;   // every operation's status: 0 is success
typedef int32_t CGL_TYPE;    // coordinates, 16.16
typedef uint32_t CGL_UINT32; // texture-memory byte addresses

constexpr CGL_INT16 CGL_OK = 0;
constexpr CGL_INT16 CGL_NOT_FOUND = 1;   // no library in the program's directory
constexpr CGL_INT16 CGL_NO_TABLE = 2;    // the library exports no table
constexpr CGL_INT16 CGL_BAD_VERSION = 3; // the table is of another version
constexpr CGL_INT16 CGL_NO_DEVICE = 4;   // no OpenGL 3.3 context could be made
constexpr CGL_INT16 CGL_BAD_MODE = 5;
constexpr CGL_INT16 CGL_BAD_ARGUMENT = 6;
constexpr CGL_INT16 CGL_NO_MEMORY = 7; // texture memory cannot hold the map
constexpr CGL_INT16 CGL_NO_SCREEN = 8;
constexpr CGL_INT16 CGL_NOT_LOADED = 9;

// Screen modes: 0 is 320 x 200, 13 is 640 x 480.
constexpr uint32_t CGL_MODE_320X200 = 0;
constexpr uint32_t CGL_MODE_640X480 = 13;
constexpr uint32_t CGL_FORMAT_1555 = 1;
constexpr uint32_t CGL_BUFFER_COLOUR = 0x10; // cglClearBuffer's mask for the colour buffer

// Texture memory: linear, two bytes a texel.
constexpr uint32_t CGL_TEXTURE_MEMORY = 16u << 20;

// Primitive types of a render record.
constexpr uint32_t CGL_LINES = 0x100;     // pairs of vertices
constexpr uint32_t CGL_TRIANGLES = 0x200; // independent triangles
constexpr uint32_t CGL_RECTS = 0x400;     // pairs of opposite corners

// Render property bits.
constexpr uint32_t CGL_PROP_SHADE = 1u << 0; // Gouraud; flat takes each primitive's first vertex
constexpr uint32_t CGL_PROP_DEPTH = 1u << 1;
constexpr uint32_t CGL_PROP_STENCIL = 1u << 2;
constexpr uint32_t CGL_PROP_BLEND = 1u << 3;
constexpr uint32_t CGL_PROP_TEXTURE = 1u << 4;
constexpr uint32_t CGL_PROP_DEPTHCUE = 1u << 5;
constexpr uint32_t CGL_PROP_LOGICOPS = 1u << 6;
constexpr uint32_t CGL_PROP_BITMASK = 1u << 7;
constexpr uint32_t CGL_PROP_STIPPLE = 1u << 8;
constexpr uint32_t CGL_PROP_PERSPECTIVE = 1u << 9;

// The logical operation of mode 7 adds source and destination, saturating; together with
// blending and a texture it multiplies the destination by the texel instead.
constexpr int CGL_LOGICOP_ADD = 7;

struct CGL_COLOR
{
    uint8_t blue, green, red, alpha;
};
static_assert(sizeof(CGL_COLOR) == 4);

struct CGL_SCREEN
{
    uint32_t reference;
    uint32_t mode;
    uint32_t colourFormat;
    uint32_t buffers;
    uint32_t option;
    uint32_t bufferSize;
};

struct CGL_RECT
{
    uint16_t x, y, width, height;
};
static_assert(sizeof(CGL_RECT) == 8);

struct CGL_TEXTURELD
{
    CGL_UINT32 freeAddress; // in: where the map goes; out: past its last row
    uint32_t bufferWidth;   // texels from one row to the next
    uint32_t width, height; // texels read from the host buffer, row by row
    uint32_t colourFormat;  // 1: 1-5-5-5
    const uint16_t* buffer; // host texels, width a row, rows bufferWidth apart in memory
    CGL_UINT32 textureAddr; // out: where the map went
    uint32_t memoryLeft;    // out: bytes of texture memory past the free address
};

struct CGL_TEXTUREENV
{
    CGL_UINT32 address;
    uint32_t bufferWidth;
    uint32_t width, height;
    uint32_t colourOrder;
    uint32_t colourFormat;
    uint32_t textureMode;
    uint32_t sWrap, tWrap; // 0 clamps, 1 wraps (repeats the width or height)
    uint32_t overlay;      // 1: a texel with bit 15 clear is not drawn
    uint32_t chroma;
    CGL_COLOR chromaColour;
    uint32_t filter; // 1: nearest texel
    uint32_t paletteType;
    const void* palette;
};

struct CGL_ALPHABLEND
{
    uint8_t sourceAlpha; // 128 mixes half and half
    uint8_t pad[3];
};

struct CGL_VERTEX2D
{
    CGL_TYPE x, y;
};
struct CGL_TEXTURE2D
{
    CGL_TYPE s, t;
};
// s and t are premultiplied by q; the texel is (s / q, t / q).
struct CGL_TEXTURE3D
{
    CGL_TYPE s, t, q;
};

struct CGL_RENDERFIX
{
    uint32_t operation; // 1: draw
    uint32_t vertexCount;
    uint32_t primitive;
    uint32_t property;
    const void* depth;
    const void* stencil;
    const CGL_ALPHABLEND* blend;
    const CGL_TEXTUREENV* texture;
    const CGL_VERTEX2D* vertices;
    const CGL_TEXTURE2D* texture2d; // without CGL_PROP_PERSPECTIVE
    const CGL_TEXTURE3D* texture3d; // with CGL_PROP_PERSPECTIVE
    const CGL_COLOR* colours;
    const void* depthCue;
};

// What the library asked of the graphics system, counted per frame (from one swap to the next;
// read-backs of a frame, made after it is shown, count to that frame) and in total.
struct CGL_COUNTERS
{
    uint64_t bytesUploaded; // vertex and texel bytes handed over
    uint32_t frames;        // swaps
    uint32_t drawCalls;
    uint32_t programSwitches; // another program bound
    uint32_t textureSwitches; // another texture bound
    uint32_t blendChanges;    // blending turned on or off, or another blend function
    uint32_t bufferUploads;   // vertex buffers filled
    uint32_t textureUploads;  // texel regions filled
    uint32_t pageLoads;       // cglLoadTextureMap calls
    uint32_t readBacks;       // pictures read back from the board
    uint32_t waits;           // waits for the board to finish
    uint32_t pad;
};
static_assert(sizeof(CGL_COUNTERS) == 56);

// The table of entry points; libcgl.so exports CGL_TABLE_SYMBOL, a function returning it.
constexpr uint32_t CGL_TABLE_VERSION = 2;
#define CGL_TABLE_SYMBOL "cglGetTable"

struct CglTable
{
    uint32_t version;
    CGL_INT16 (*initScreen)(const CGL_SCREEN* screen);
    CGL_INT16 (*closeScreen)();
    CGL_INT16 (*setDitherMode)(int mode);
    CGL_INT16 (*setLogicalOpsMode)(int mode);
    CGL_INT16 (*setConstant)(const CGL_COLOR* colour, int a, int b);
    CGL_INT16 (*clearScreen)();
    CGL_INT16 (*clearBuffer)(uint32_t mask, const CGL_RECT* rect);
    CGL_INT16 (*swapBuffer)();
    CGL_INT16 (*loadTextureMap)(CGL_TEXTURELD* load);
    CGL_INT16 (*sendStream)(CGL_RENDERFIX* const* records, int count);
    CGL_INT16 (*putPixel)(CGL_TYPE x, CGL_TYPE y, const CGL_COLOR* colour);
    // The shown frame as 0xAARRGGBB, top row first, into argb when it holds width * height
    // entries; false without a screen. Null where the library keeps no pixels.
    bool (*readFrame)(uint32_t* argb, uint32_t capacity, int* width, int* height);
    // Releases everything the library holds before it is unloaded.
    void (*release)();
    // The last finished frame's counters and the totals since the screen was made; null
    // where the library counts nothing.
    void (*counters)(CGL_COUNTERS* lastFrame, CGL_COUNTERS* total);
};

typedef const CglTable* (*CglGetTableFunc)();

CGL_INT16 cglLoad(const char* directory, int a, int b);
CGL_INT16 cglUnload();
CGL_INT16 cglInitScreen(const CGL_SCREEN* screen);
CGL_INT16 cglCloseScreen();
CGL_INT16 cglSetDitherMode(int mode);
CGL_INT16 cglSetLogicalOpsMode(int mode);
CGL_INT16 cglSetConstant(const CGL_COLOR* colour, int a, int b);
CGL_INT16 cglClearScreen();
CGL_INT16 cglClearBuffer(uint32_t mask, const CGL_RECT* rect);
// Also hands the finished frame to the host monitor (window, pacing, screenshots).
CGL_INT16 cglSwapBuffer();
CGL_INT16 cglLoadTextureMap(CGL_TEXTURELD* load);
CGL_INT16 cglSendStream(CGL_RENDERFIX* const* records, int count);
CGL_INT16 cglPutPixel(CGL_TYPE x, CGL_TYPE y, const CGL_COLOR* colour);

// The library file cglLoad looks for ("libcgl.so"); a relative directory is taken from the
// running program's directory, never from the current one.
void Cgl_Set_Library_Name(const char* name);
// Takes the table from `get` instead of a file (a stand-in linked into the program); null
// goes back to the file.
void Cgl_Set_Table_Source(CglGetTableFunc get);
// Whether a table is loaded.
bool Cgl_Loaded();
// The library's counters (either pointer may be null); CGL_NOT_LOADED without a library or
// where it counts nothing. With ENGINE_CGL_COUNTERS=FILE in the environment every swap also
// appends the frame's counters to FILE, one line a frame under a header line.
CGL_INT16 cglGetCounters(CGL_COUNTERS* lastFrame, CGL_COUNTERS* total);
