// A recording stand-in for the accelerator library: its table logs every call with its
// arguments and a full copy of every record and of the arrays it points to, so the driver's
// output is checked byte for byte without a board. Texture memory is linear as on the board
// (4 MiB, two bytes a texel); any call can be made to fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cgl/cgl.h"

struct RecordCopy
{
    CGL_RENDERFIX fix;
    CGL_TEXTUREENV env;
    bool hasEnv;
    CGL_ALPHABLEND blend;
    std::vector<CGL_VERTEX2D> vertices;
    std::vector<CGL_TEXTURE2D> tex2;
    std::vector<CGL_TEXTURE3D> tex3;
    std::vector<CGL_COLOR> colours;
};

struct CglCall
{
    std::string name;
    std::vector<int64_t> args;
    CGL_SCREEN screen;
    CGL_COLOR colour;
    CGL_RECT rect;
    CGL_TEXTURELD load; // as it came in
    std::vector<uint16_t> texels;
    std::vector<RecordCopy> records;
};

struct CglRecorder
{
    std::vector<CglCall> calls;
    // Status answered by the call of this name ("" for none).
    std::string failCall;
    CGL_INT16 failStatus = 0;
    uint32_t memory = 4u << 20;

    // The calls of one name, in order.
    std::vector<const CglCall*> Named(const std::string& name) const;
    // The names of all calls, in order, as one line.
    std::string Names() const;
    // Every record sent, in order.
    std::vector<RecordCopy> Records() const;
};

extern CglRecorder g_cglRecorder;

// The stand-in's table, for Cgl_Set_Table_Source.
const CglTable* Cgl_Record_Table();
