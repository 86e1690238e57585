#include "platform/pc/vga.h"

#include <chrono>
#include <cstring>

#include "platform/pc/hostpix.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VGA_SSE2 1
#else
#define VGA_SSE2 0
#endif

namespace {
// Video memory interleaved by plane: byte `offset` of plane p lies at offset * 4 + p, so the
// chained window (plane = address & 3, offset = address >> 2) is the first 64 KiB as is.
uint8_t g_mem[VGA_PLANE_SIZE * 4];

uint8_t g_seq[8];
uint8_t g_crtc[32];
uint8_t g_gfx[16];
uint8_t g_attr[32];
uint8_t g_misc;
uint8_t g_seqIndex, g_crtcIndex, g_gfxIndex, g_attrIndex;
bool g_attrData; // attribute flip-flop: false expects an index, true a value
uint8_t g_dac[256][3];
uint8_t g_dacWrite, g_dacRead, g_dacComponent, g_dacReadComponent;
uint8_t g_pelMask = 0xFF;
uint32_t g_dacArgb[256];    // each DAC entry as the monitor shows it
uint32_t g_hostColour[256]; // each pixel value through the pel mask and the DAC
VgaWriteRecord g_record;

// BIOS mode 0x13: chain-4, double-scanned 200 lines, 70 Hz.
constexpr uint8_t MODE13_SEQ[5] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
constexpr uint8_t MODE13_CRTC[25] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                     0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                     0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
constexpr uint8_t MODE13_GFX[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};

// Retrace timing of the 70 Hz modes: the beam is in vertical retrace for a short part of
// each frame.
constexpr int64_t FRAME_NS = 1000000000LL / 70;
constexpr int64_t RETRACE_NS = 640000;

uint32_t Argb_Of(const uint8_t rgb[3])
{
    uint32_t c = 0xFF000000u;
    for (int k = 0; k < 3; k++)
        c |= (uint32_t)((rgb[k] << 2) | (rgb[k] >> 4)) << (16 - 8 * k);
    return c;
}

void Refresh_Host_Colours()
{
    for (int i = 0; i < 256; i++)
        g_dacArgb[i] = Argb_Of(g_dac[i]);
    for (int i = 0; i < 256; i++)
        g_hostColour[i] = g_dacArgb[i & g_pelMask];
}

// One DAC entry changed: the pixel values the pel mask maps onto it are `index` with any of
// the masked-off bits set, and none when `index` itself has one of them.
void Dac_Entry_Changed(uint8_t index)
{
    uint32_t c = g_dacArgb[index] = Argb_Of(g_dac[index]);
    uint8_t off = (uint8_t)~g_pelMask;
    if (index & off)
        return;
    for (uint8_t sub = off;; sub = (uint8_t)((sub - 1) & off))
    {
        g_hostColour[index | sub] = c;
        if (sub == 0)
            break;
    }
}

void Store_Byte(uint32_t address, uint8_t value)
{
    if (address >= VGA_WINDOW_SIZE)
        return;
    if (Vga_Chained())
    {
        g_mem[address] = value;
        return;
    }
    uint8_t mask = g_seq[2] & 0x0F;
    for (int p = 0; p < 4; p++)
        if (mask & (1 << p))
            g_mem[address * 4 + p] = value;
}
} // namespace

void Vga_Reset()
{
    memset(g_mem, 0, sizeof g_mem);
    memset(g_seq, 0, sizeof g_seq);
    memset(g_crtc, 0, sizeof g_crtc);
    memset(g_gfx, 0, sizeof g_gfx);
    memset(g_attr, 0, sizeof g_attr);
    memset(g_dac, 0, sizeof g_dac);
    g_seq[2] = 0x03;
    g_seq[4] = 0x02;
    g_crtc[0x11] = 0x8E;
    g_misc = 0x67;
    g_seqIndex = g_crtcIndex = g_gfxIndex = g_attrIndex = 0;
    g_attrData = false;
    g_dacWrite = g_dacRead = g_dacComponent = g_dacReadComponent = 0;
    g_pelMask = 0xFF;
    Refresh_Host_Colours();
}

void Vga_Set_Mode13()
{
    memcpy(g_seq, MODE13_SEQ, sizeof MODE13_SEQ);
    memset(g_crtc, 0, sizeof g_crtc);
    memcpy(g_crtc, MODE13_CRTC, sizeof MODE13_CRTC);
    memset(g_gfx, 0, sizeof g_gfx);
    memcpy(g_gfx, MODE13_GFX, sizeof MODE13_GFX);
    memset(g_attr, 0, sizeof g_attr);
    for (int i = 0; i < 16; i++)
        g_attr[i] = (uint8_t)i;
    g_attr[0x10] = 0x41;
    g_attr[0x12] = 0x0F;
    g_misc = 0x63;
    g_attrData = false;
    g_pelMask = 0xFF;
    Refresh_Host_Colours();
    memset(g_mem, 0, sizeof g_mem);
}

uint8_t* Vga_Window() { return g_mem; }

void Vga_Store8(uint8_t* address, uint8_t value)
{
    uint32_t a = (uint32_t)(address - g_mem);
    g_record.bytes++;
    Store_Byte(a, value);
}

void Vga_Store32(uint8_t* address, uint32_t value)
{
    uint32_t a = (uint32_t)(address - g_mem);
    g_record.words++;
    if (a > VGA_WINDOW_SIZE - 4)
    {
        for (int k = 0; k < 4; k++)
            Store_Byte(a + k, (uint8_t)(value >> (8 * k)));
        return;
    }
    if (Vga_Chained())
    {
        memcpy(g_mem + a, &value, 4);
        return;
    }
    // Unchained, byte k goes to offset a + k of every plane the map mask enables.
    uint8_t mask = g_seq[2] & 0x0F;
    uint8_t* at = g_mem + a * 4;
    for (int p = 0; p < 4; p++)
        if (mask & (1 << p))
            for (int k = 0; k < 4; k++)
                at[k * 4 + p] = (uint8_t)(value >> (8 * k));
}

void Vga_Store32_Run(uint8_t* address, const uint8_t* words, uint32_t count)
{
    uint32_t a = (uint32_t)(address - g_mem);
    g_record.words += count;
    uint32_t n = count * 4;
    if (Vga_Chained() && a < VGA_WINDOW_SIZE)
    {
        // Chained, the window is the first 64 KiB of memory as it lies.
        Host_Copy_Bytes(g_mem + a, words, n < VGA_WINDOW_SIZE - a ? n : VGA_WINDOW_SIZE - a);
        return;
    }
    for (uint32_t k = 0; k < n; k++)
        Store_Byte(a + k, words[k]);
}

bool Vga_Store32_Changed(uint8_t* address, const uint8_t* words, const uint8_t* shown,
                         uint32_t count)
{
    uint32_t a = (uint32_t)(address - g_mem);
    if (!Vga_Chained() || a > VGA_WINDOW_SIZE || count > (VGA_WINDOW_SIZE - a) / 4)
        return false;
    uint8_t* mem = g_mem + a;
    uint32_t changed = 0, i = 0;
#if VGA_SSE2
    for (; i + 4 <= count; i += 4)
    {
        __m128i w = _mm_loadu_si128((const __m128i*)(words + i * 4));
        __m128i same = _mm_cmpeq_epi32(w, _mm_loadu_si128((const __m128i*)(shown + i * 4)));
        int mask = _mm_movemask_ps(_mm_castsi128_ps(same));
        if (mask == 0xF)
            continue;
        if (mask == 0)
        {
            changed += 4;
            _mm_storeu_si128((__m128i*)(mem + i * 4), w);
            continue;
        }
        // The baseline processor has no population count instruction.
        static constexpr uint8_t CHANGED[16] = {4, 3, 3, 2, 3, 2, 2, 1, 3, 2, 2, 1, 2, 1, 1, 0};
        changed += CHANGED[mask];
        __m128i m = _mm_loadu_si128((const __m128i*)(mem + i * 4));
        _mm_storeu_si128((__m128i*)(mem + i * 4),
                         _mm_or_si128(_mm_and_si128(same, m), _mm_andnot_si128(same, w)));
    }
#endif
    for (; i < count; i++)
        if (memcmp(words + i * 4, shown + i * 4, 4) != 0)
        {
            memcpy(mem + i * 4, words + i * 4, 4);
            changed++;
        }
    g_record.words += changed;
    return true;
}

uint8_t Vga_Port_Read(uint16_t port)
{
    switch (port)
    {
    case 0x3C0:
        return g_attrIndex;
    case 0x3C1:
        return g_attr[g_attrIndex & 0x1F];
    case 0x3C4:
        return g_seqIndex;
    case 0x3C5:
        return g_seq[g_seqIndex & 7];
    case 0x3C6:
        return g_pelMask;
    case 0x3C8:
        return g_dacWrite;
    case 0x3C9: {
        uint8_t v = g_dac[g_dacRead][g_dacReadComponent];
        if (++g_dacReadComponent == 3)
        {
            g_dacReadComponent = 0;
            g_dacRead++;
        }
        return v;
    }
    case 0x3CC:
        return g_misc;
    case 0x3CE:
        return g_gfxIndex;
    case 0x3CF:
        return g_gfx[g_gfxIndex & 15];
    case 0x3D4:
        return g_crtcIndex;
    case 0x3D5:
        return g_crtc[g_crtcIndex & 31];
    case 0x3DA: {
        // Reading the input status also makes the attribute controller expect an index.
        g_attrData = false;
        return Vga_In_Retrace() ? 0x09 : 0x00;
    }
    default:
        return 0xFF;
    }
}

void Vga_Port_Write(uint16_t port, uint8_t value)
{
    switch (port)
    {
    case 0x3C0:
        if (!g_attrData)
            g_attrIndex = value;
        else
            g_attr[g_attrIndex & 0x1F] = value;
        g_attrData = !g_attrData;
        break;
    case 0x3C2:
        g_misc = value;
        break;
    case 0x3C4:
        g_seqIndex = value;
        break;
    case 0x3C5:
        g_seq[g_seqIndex & 7] = value;
        break;
    case 0x3C6:
        g_pelMask = value;
        Refresh_Host_Colours();
        break;
    case 0x3C7:
        g_dacRead = value;
        g_dacReadComponent = 0;
        break;
    case 0x3C8:
        g_dacWrite = value;
        g_dacComponent = 0;
        break;
    case 0x3C9:
        g_dac[g_dacWrite][g_dacComponent] = value & 0x3F;
        Dac_Entry_Changed(g_dacWrite);
        if (++g_dacComponent == 3)
        {
            g_dacComponent = 0;
            g_dacWrite++;
        }
        break;
    case 0x3CE:
        g_gfxIndex = value;
        break;
    case 0x3CF:
        g_gfx[g_gfxIndex & 15] = value;
        break;
    case 0x3D4:
        g_crtcIndex = value;
        break;
    case 0x3D5: {
        int i = g_crtcIndex & 31;
        // Bit 7 of register 0x11 protects the horizontal and vertical timing registers 0-7,
        // except the line compare bit of the overflow register.
        if ((g_crtc[0x11] & 0x80) && i <= 7)
        {
            if (i == 7)
                g_crtc[7] = (uint8_t)((g_crtc[7] & ~0x10) | (value & 0x10));
            break;
        }
        g_crtc[i] = value;
        if (i == 0x0C || i == 0x0D)
            g_record.startAddressWrites++;
        break;
    }
    default:
        break;
    }
}

uint8_t Vga_Sequencer(int index) { return g_seq[index & 7]; }
uint8_t Vga_Crtc(int index) { return g_crtc[index & 31]; }
uint8_t Vga_Graphics(int index) { return g_gfx[index & 15]; }
uint8_t Vga_Attribute(int index) { return g_attr[index & 31]; }
uint8_t Vga_Misc() { return g_misc; }
uint16_t Vga_Start_Address() { return (uint16_t)(g_crtc[0x0C] << 8 | g_crtc[0x0D]); }
bool Vga_Chained() { return (g_seq[4] & 0x08) != 0; }

void Vga_Dac(int index, uint8_t rgb[3])
{
    for (int c = 0; c < 3; c++)
        rgb[c] = g_dac[index & 0xFF][c];
}

uint32_t Vga_Dac_Argb(int index) { return g_dacArgb[index & 0xFF]; }

const uint32_t* Vga_Host_Colours() { return g_hostColour; }

uint8_t Vga_Plane_Byte(int plane, uint32_t offset)
{
    return g_mem[(offset % VGA_PLANE_SIZE) * 4 + (plane & 3)];
}

uint8_t Vga_Border() { return g_attr[0x11]; }
void Vga_Set_Border(uint8_t colour) { g_attr[0x11] = colour; }

bool Vga_In_Retrace()
{
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
    return ns % FRAME_NS < RETRACE_NS;
}

void Vga_Scan_Out(uint8_t* pixels)
{
    uint32_t start = Vga_Start_Address();
    if (Vga_Chained())
    {
        // The CRTC counts doublewords in the chained mode.
        uint32_t rowBytes = g_crtc[0x13] * 8u;
        for (uint32_t y = 0; y < 200; y++)
            for (uint32_t x = 0; x < 320; x++)
                pixels[y * 320 + x] =
                    g_mem[(start * 4 + y * rowBytes + x) % sizeof g_mem] & g_pelMask;
        return;
    }
    uint32_t rowBytes = g_crtc[0x13] * 2u;
    for (uint32_t y = 0; y < 200; y++)
        for (uint32_t x = 0; x < 320; x++)
        {
            uint32_t offset = (start + y * rowBytes + (x >> 2)) % VGA_PLANE_SIZE;
            pixels[y * 320 + x] = g_mem[offset * 4 + (x & 3)] & g_pelMask;
        }
}

void Vga_Scan_Out_Host(uint32_t* argb, uint32_t pitch)
{
    Vga_Scan_Out_Colours(argb, pitch, g_hostColour);
}

void Vga_Scan_Out_Colours(uint32_t* argb, uint32_t pitch, const uint32_t* colours)
{
    // Planes interleave byte by byte, so a row is 320 consecutive bytes of memory in either
    // addressing: chained, the CRTC counts doublewords of four pixels; unchained, plane
    // offsets that hold four pixels each, twice as many to a row. Both come to start * 4 and
    // offset * 8 bytes, and the plane offset wraps where the byte address wraps.
    uint32_t base = Vga_Start_Address() * 4u;
    uint32_t rowBytes = g_crtc[0x13] * 8u;
    for (uint32_t y = 0; y < 200; y++, argb += pitch)
    {
        uint32_t at = (base + y * rowBytes) % sizeof g_mem;
        uint32_t first = sizeof g_mem - at < 320 ? (uint32_t)(sizeof g_mem - at) : 320;
        Host_Convert_Pixels(g_mem + at, argb, first, colours);
        if (first < 320)
            Host_Convert_Pixels(g_mem, argb + first, 320 - first, colours);
    }
}

const VgaWriteRecord& Vga_Write_Record() { return g_record; }
void Vga_Reset_Write_Record() { g_record = VgaWriteRecord{}; }
