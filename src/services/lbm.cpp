/*
 * Walks the chunks of an in-memory IFF picture and turns its body into one byte per pixel.
 * LBM_Expand checks the form type, then goes from chunk to chunk: BMHD fills the g_iff globals,
 * CMAP is copied to the palette, and BODY goes to Decode_Body and ends the walk. Decode_Body takes
 * size, planes and compression from those globals, so the header has to come first. Bad input ends
 * in Safe_Abort, by which time globals and output may already be partly written.
 */
#include "services/lbm.h"

#include <cstdio>
#include <cstring>

#include "services/safe.h"

dword g_iffRasterX = 0, g_iffRasterY = 0;
dword g_iffPositionX = 0, g_iffPositionY = 0;
dword g_iffPlanes = 0;
dword g_iffMasking = 0;
dword g_iffComp = 0;
dword g_iffTrans = 0;
dword g_iffAspect = 0;
dword g_iffPageX = 0, g_iffPageY = 0;
dword g_iffType = 0;

namespace {

enum
{
    ID_FORM,
    ID_ILBM,
    ID_PBM,
    ID_BMHD,
    ID_CMAP,
    ID_BODY,
    ID_END,
    ID_COUNT
};

const char g_chunkIds[ID_COUNT][5] = {"FORM", "ILBM", "PBM ", "BMHD", "CMAP", "BODY", "END "};

constexpr udword PAGE_BYTES = 65536;
constexpr int PLANE_ROW_BYTES = 40; // a 320-pixel plane row
constexpr int MAX_PLANES = 8;
constexpr dword MASK_PLANE = 1; // masking 1: a mask plane follows each row's picture planes

bool Is(const ubyte* p, int id) { return memcmp(p, g_chunkIds[id], 4) == 0; }

udword Be32(const ubyte* p)
{
    return (udword)p[0] << 24 | (udword)p[1] << 16 | (udword)p[2] << 8 | p[3];
}

dword Be16(const ubyte* p) { return (dword)((udword)p[0] << 8 | p[1]); }

[[noreturn]] void Damaged() { Safe_Abort("LBM_Expand : damaged picture file\n"); }

// The BODY's bytes, read as stored or byte-run expanded.
struct Body
{
    const ubyte* src;
    udword at, end;
    bool runs;

    // Produces `want` bytes into out (null: skipped) and returns how many it made: fewer
    // when the BODY ends first. Expansion stops as soon as `want` bytes are out, even inside
    // a run.
    udword Read(ubyte* out, udword want)
    {
        if (!runs)
        {
            // Too little stored data: nothing is copied and the cursor stays, as the count then
            // only serves the caller's check and message.
            if (want > end - at)
                return end - at;
            if (out)
                memcpy(out, src + at, want);
            at += want;
            return want;
        }
        udword made = 0;
        while (made < want)
        {
            if (at >= end)
                return made;
            // A control byte n of 0 to 127 copies the next n + 1 bytes, a negative one repeats the
            // next byte 1 - n times: 0x02 copies 3 bytes, 0xFE (-2) repeats one byte 3 times.
            sbyte n = (sbyte)src[at++];
            // -128 repeats 129 times like any other negative count.
            bool repeat = n < 0;
            udword count = repeat ? (udword)(-(dword)n) + 1 : (udword)n + 1;
            // What is cut off here is not kept for the next call, which starts by reading a
            // control byte. Planar rows therefore need runs that end with the row.
            if (count > want - made)
                count = want - made;
            if (repeat ? at >= end : count > end - at)
                return made;
            if (out)
            {
                if (repeat)
                    memset(out + made, src[at], count);
                else
                    memcpy(out + made, src + at, count);
            }
            at += repeat ? 1 : count;
            made += count;
        }
        return made;
    }
};

// `row` counts from 0; the message counts from 1.
[[noreturn]] void Body_Ends(dword row, dword rows)
{
    Safe_Abort("LBM_Expand : the BODY ends in row %d of %d\n", row + 1, rows);
}

void Decode_Body(const ubyte* buf, udword at, udword end, ubyte* dest)
{
    dword w = g_iffRasterX, h = g_iffRasterY;
    if (g_iffComp > 1)
        Safe_Abort("LBM_Expand : unknown compression %d\n", g_iffComp);
    Body body{buf, at, end, g_iffComp == 1};
    if (g_iffType == IFF_TYPE_PBM)
    {
        // Both sides are at most 65535, so the product still fits 32 unsigned bits.
        udword want = (udword)w * (udword)h;
        if (want > PAGE_BYTES)
            Safe_Abort("LBM_Expand : a %dx%d picture does not fit a texture page\n", w, h);
        // One read for the whole picture: a run may carry over from one row to the next.
        udword made = body.Read(dest, want);
        // With w = 256 and 1000 bytes made, 1000 / 256 = 3 is the row that broke off, reported as
        // row 4.
        if (made < want)
            Body_Ends((dword)(made / (udword)w), h);
        return;
    }

    dword planes = g_iffPlanes;
    // Plane rows are padded to whole 16-bit words.
    udword rowBytes = ((udword)w + 15) / 16 * 2;
    // These limits keep the writes inside line and the page. A 320-pixel row takes (320 + 15) / 16
    // * 2 = 40 bytes and just passes.
    if (h > 256 || rowBytes > PLANE_ROW_BYTES || planes > MAX_PLANES)
        Safe_Abort("LBM_Expand : a %dx%d picture of %d planes does not fit a texture page\n", w, h,
                   planes);
    ubyte line[PLANE_ROW_BYTES * MAX_PLANES];
    // Wider rows are read whole but cropped to the page.
    dword cols = w < 256 ? w : 256;
    for (dword y = 0; y < h; y++)
    {
        for (dword p = 0; p < planes; p++)
            if (body.Read(line + PLANE_ROW_BYTES * p, rowBytes) < rowBytes)
                Body_Ends(y, h);
        // The mask is read into nowhere, just to move the cursor to the next row's first plane.
        if (g_iffMasking == MASK_PLANE && body.Read(nullptr, rowBytes) < rowBytes)
            Body_Ends(y, h);
        ubyte* row = dest + (udword)y * 256;
        for (dword x = 0; x < cols; x++)
        {
            // Starting from the old pixel keeps the bits above the picture's planes: 4 planes
            // replace bits 0 to 3 and leave bits 4 to 7 as dest had them.
            ubyte v = row[x];
            // The leftmost pixel is the top bit: x = 10 is mask 0x20 in byte 1.
            ubyte mask = (ubyte)(0x80 >> (x & 7));
            for (dword p = 0; p < planes; p++)
            {
                ubyte bit = (ubyte)(1u << p);
                if (line[PLANE_ROW_BYTES * p + x / 8] & mask)
                    v |= bit;
                else
                    v &= (ubyte)~bit;
            }
            row[x] = v;
        }
    }
}

// The four bytes of an identifier as text, unprintable bytes as \xNN.
void Id_Text(const ubyte* id, char* text)
{
    // Each byte takes up to 4 characters, so text needs 17 bytes with the terminator. A backslash
    // is escaped too, which keeps it apart from the start of an escape.
    for (int i = 0; i < 4; i++)
        if (id[i] >= 0x20 && id[i] < 0x7F && id[i] != '\\')
            *text++ = (char)id[i];
        else
        {
            snprintf(text, 5, "\\x%02X", id[i]);
            text += 4;
        }
    *text = 0;
}

} // namespace

void LBM_Startup() {}

void LBM_Shutdown() {}

void LBM_Expand(const ubyte* buffer, udword length, dword decode, ubyte* dest, ubyte* palette)
{
    if (length < 12)
        Safe_Abort("LBM_Expand : %u bytes are too few for a picture file\n", length);
    char id[17];
    if (!Is(buffer, ID_FORM))
    {
        Id_Text(buffer, id);
        Safe_Abort("LBM_Expand : not an IFF picture (\"%s\" instead of FORM)\n", id);
    }
    if (Is(buffer + 8, ID_ILBM))
        g_iffType = IFF_TYPE_ILBM;
    else if (Is(buffer + 8, ID_PBM))
        g_iffType = IFF_TYPE_PBM;
    else
    {
        Id_Text(buffer + 8, id);
        Safe_Abort("LBM_Expand : form type \"%s\" is neither ILBM nor PBM\n", id);
    }

    bool header = false;
    udword at = 12;
    for (;;)
    {
        // Chunks start at even offsets, so one ending at 25 is followed by a pad byte and the next
        // begins at 26.
        at = (at + 1) & ~1u;
        if (at >= length || (length - at >= 4 && Is(buffer + at, ID_END)))
        {
            if (!header)
                Safe_Abort("LBM_Expand : no BMHD in the picture file\n");
            Safe_Abort("LBM_Expand : no BODY in the picture file\n");
        }
        if (length - at < 8)
            Damaged();
        const ubyte* chunk = buffer + at;
        udword clen = Be32(chunk + 4) & 0xFFFF;
        udword data = at + 8;
        if (Is(chunk, ID_BODY))
        {
            if (!header)
                Safe_Abort("LBM_Expand : BODY before BMHD\n");
            // A body may pass 64 KB (256 x 256 in 8 uncompressed planes), so its whole length
            // bounds it, and the file's end.
            udword full = Be32(chunk + 4);
            // Comparing with the room left avoids a wrap in data + full. An overlong body is cut
            // to the file, and missing rows then show up in Decode_Body.
            udword end = full < length - data ? data + full : length;
            Decode_Body(buffer, data, end, dest);
            return;
        }
        if (clen > length - data)
            Damaged();
        if (Is(chunk, ID_BMHD))
        {
            if (clen < 20)
                Damaged();
            const ubyte* b = buffer + data;
            g_iffRasterX = Be16(b);
            g_iffRasterY = Be16(b + 2);
            g_iffPositionX = Be16(b + 4);
            g_iffPositionY = Be16(b + 6);
            g_iffPlanes = b[8];
            g_iffMasking = b[9];
            g_iffComp = b[10];
            g_iffTrans = Be16(b + 12);
            g_iffAspect = Be16(b + 14);
            g_iffPageX = Be16(b + 16);
            g_iffPageY = Be16(b + 18);
            if (g_iffRasterX == 0 || g_iffRasterY == 0)
                Safe_Abort("LBM_Expand : a %dx%d picture holds no pixels\n", g_iffRasterX,
                           g_iffRasterY);
            if (g_iffPlanes == 0)
                Safe_Abort("LBM_Expand : the picture has 0 planes\n");
            header = true;
            if (!decode)
                return;
        }
        else if (Is(chunk, ID_CMAP) && palette)
        {
            if (!header)
                Safe_Abort("LBM_Expand : CMAP before BMHD\n");
            // Has to precede the shift below, and caps the copy at 256 entries, the palette's 768
            // bytes.
            if (g_iffPlanes > MAX_PLANES)
                Safe_Abort("LBM_Expand : %d planes do not fit a byte\n", g_iffPlanes);
            // A short palette gives the entries it holds, a long one the first 2^planes.
            udword entries = clen / 3;
            if (entries > 1u << g_iffPlanes)
                entries = 1u << g_iffPlanes;
            memcpy(palette, buffer + data, entries * 3);
        }
        at = data + clen;
    }
}
