// What the services modules share and nobody else may use (services layer): the
// little-endian 32-bit words of the box and link file formats, in memory and in files.
#pragma once

#include <cstdio>

#include "platform/types.h"

// The file formats are little-endian whatever the host, so words go byte by byte.
inline udword Le32(const ubyte* b)
{
    return (udword)b[0] | (udword)b[1] << 8 | (udword)b[2] << 16 | (udword)b[3] << 24;
}

inline void Put32(ubyte* b, udword v)
{
    b[0] = (ubyte)v;
    b[1] = (ubyte)(v >> 8);
    b[2] = (ubyte)(v >> 16);
    b[3] = (ubyte)(v >> 24);
}

inline bool Read_Word(FILE* fp, udword* v)
{
    ubyte b[4];
    if (fread(b, 1, 4, fp) != 4)
        return false;
    *v = Le32(b);
    return true;
}

inline bool Write_Word(FILE* fp, udword v)
{
    ubyte b[4];
    Put32(b, v);
    return fwrite(b, 1, 4, fp) == 4;
}
