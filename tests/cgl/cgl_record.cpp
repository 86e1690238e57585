/*
 * Supplies a function table whose entries append a CglCall to g_cglRecorder and then answer with a
 * status the test can choose. Arguments passed by pointer are copied at the time of the call, so
 * later changes by the driver do not alter the log. Tests read the log back through Named, Names
 * and Records.
 */
#include "cgl/cgl_record.h"

CglRecorder g_cglRecorder;

// The pointers refer into calls, so they hold only until the next logged call or a clear.
std::vector<const CglCall*> CglRecorder::Named(const std::string& name) const
{
    std::vector<const CglCall*> out;
    for (const CglCall& c : calls)
        if (c.name == name)
            out.push_back(&c);
    return out;
}

std::string CglRecorder::Names() const
{
    std::string s;
    for (const CglCall& c : calls)
        s += (s.empty() ? "" : " ") + c.name;
    return s;
}

std::vector<RecordCopy> CglRecorder::Records() const
{
    std::vector<RecordCopy> out;
    for (const CglCall& c : calls)
        out.insert(out.end(), c.records.begin(), c.records.end());
    return out;
}

namespace {

// The reference is good only until the next Log, which may move the vector's storage, so each
// entry fills its call before anything else is logged.
CglCall& Log(const char* name)
{
    g_cglRecorder.calls.push_back({});
    CglCall& c = g_cglRecorder.calls.back();
    c.name = name;
    return c;
}

// Asked after logging, so a call made to fail still appears in the log.
CGL_INT16 Status(const char* name)
{
    return g_cglRecorder.failCall == name ? g_cglRecorder.failStatus : CGL_OK;
}

CGL_INT16 Init_Screen(const CGL_SCREEN* s)
{
    Log("initScreen").screen = *s;
    return Status("initScreen");
}

CGL_INT16 Close_Screen()
{
    Log("closeScreen");
    return Status("closeScreen");
}

CGL_INT16 Dither(int mode)
{
    Log("setDitherMode").args = {mode};
    return Status("setDitherMode");
}

CGL_INT16 Logic(int mode)
{
    Log("setLogicalOpsMode").args = {mode};
    return Status("setLogicalOpsMode");
}

CGL_INT16 Constant(const CGL_COLOR* colour, int a, int b)
{
    CglCall& c = Log("setConstant");
    c.colour = *colour;
    c.args = {a, b};
    return Status("setConstant");
}

CGL_INT16 Clear_Screen()
{
    Log("clearScreen");
    return Status("clearScreen");
}

CGL_INT16 Clear_Buffer(uint32_t mask, const CGL_RECT* rect)
{
    CglCall& c = Log("clearBuffer");
    c.args = {mask};
    c.rect = *rect;
    return Status("clearBuffer");
}

CGL_INT16 Swap()
{
    Log("swapBuffer");
    return Status("swapBuffer");
}

CGL_INT16 Load_Map(CGL_TEXTURELD* ld)
{
    CglCall& c = Log("loadTextureMap");
    c.load = *ld;
    if (ld->buffer)
        c.texels.assign(ld->buffer, ld->buffer + (size_t)ld->width * ld->height);
    // A forced failure returns here, before any address in ld moves.
    CGL_INT16 status = Status("loadTextureMap");
    if (status != CGL_OK)
        return status;
    // Worked out in 64 bits so a large size cannot wrap. A 256 x 256 page takes 131072 bytes, so
    // the default 4 MiB holds 32; an end equal to the memory size still fits.
    uint64_t end = ld->freeAddress + (uint64_t)ld->height * ld->bufferWidth * 2;
    if (end > g_cglRecorder.memory)
        return CGL_NO_MEMORY;
    ld->textureAddr = ld->freeAddress;
    ld->freeAddress = (CGL_UINT32)end;
    ld->memoryLeft = (uint32_t)(g_cglRecorder.memory - end);
    return CGL_OK;
}

CGL_INT16 Send(CGL_RENDERFIX* const* records, int count)
{
    CglCall& c = Log("sendStream");
    c.args = {count};
    for (int i = 0; i < count; i++)
    {
        const CGL_RENDERFIX& f = *records[i];
        RecordCopy r{};
        // The copied fix keeps the driver's own pointers, which tests compare by address; the
        // contents as sent are in the vectors filled below, and a null array leaves its vector
        // empty.
        r.fix = f;
        r.hasEnv = f.texture != nullptr;
        if (f.texture)
            r.env = *f.texture;
        if (f.blend)
            r.blend = *f.blend;
        uint32_t n = f.vertexCount;
        if (f.vertices)
            r.vertices.assign(f.vertices, f.vertices + n);
        if (f.texture2d)
            r.tex2.assign(f.texture2d, f.texture2d + n);
        if (f.texture3d)
            r.tex3.assign(f.texture3d, f.texture3d + n);
        if (f.colours)
            r.colours.assign(f.colours, f.colours + n);
        c.records.push_back(r);
    }
    return Status("sendStream");
}

CGL_INT16 Put_Pixel(CGL_TYPE x, CGL_TYPE y, const CGL_COLOR* colour)
{
    CglCall& c = Log("putPixel");
    // Coordinates are logged unconverted in 16.16, so pixel 101 appears as 6619136.
    c.args = {x, y};
    c.colour = *colour;
    return Status("putPixel");
}

// Filled by position, so the order must follow CglTable's fields; the last three entries are null
// and must not be called.
const CglTable TABLE = {CGL_TABLE_VERSION, Init_Screen,  Close_Screen, Dither,   Logic, Constant,
                        Clear_Screen,      Clear_Buffer, Swap,         Load_Map, Send,  Put_Pixel,
                        nullptr,           nullptr,      nullptr};

} // namespace

const CglTable* Cgl_Record_Table() { return &TABLE; }
