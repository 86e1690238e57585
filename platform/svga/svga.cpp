/*
 * Emulates a banked VESA display in ordinary memory. A mode set picks a table row and allocates
 * two image pages in one zeroed buffer; the selected bank then decides which 64 KiB of it the
 * window copy writes to, and the host reads the visual page from the same buffer. While g_current
 * is null, copies go to the plain VGA window and there is no page to show.
 */
#include "platform/svga/svga.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "platform/pc/bios.h"
#include "platform/pc/host.h"
#include "platform/pc/hostpix.h"
#include "platform/pc/vga.h"

namespace {
struct SvgaMode
{
    uint16_t number;
    uint16_t width, height;
    uint8_t bits;
};

// 640x400 and the 16-bit 640x480 are listed so that a search must check every field.
constexpr SvgaMode MODES[] = {
    {0x100, 640, 400, 8}, {0x101, 640, 480, 8},  {0x111, 640, 480, 16},
    {0x103, 800, 600, 8}, {0x105, 1024, 768, 8}, {0x107, 1280, 1024, 8},
};
constexpr int NUM_MODES = sizeof MODES / sizeof MODES[0];
uint16_t g_modeList[NUM_MODES + 1];

constexpr uint16_t VGA_SELECTOR = 0xA000;

bool g_biosPresent = true;
bool g_initialised = false;
int g_savedMode = 3;
const SvgaMode* g_current = nullptr;
std::vector<uint8_t> g_memory;
uint32_t g_pageBanks = 0; // banks from one page start to the next
int g_bank = 0;
int g_visualPage = 0;
SvgaRecord g_record;

const SvgaMode* Find_Mode(uint16_t number)
{
    for (const SvgaMode& m : MODES)
        if (m.number == number)
            return &m;
    return nullptr;
}

uint32_t Bytes_Per_Line(const SvgaMode& m) { return m.width * ((m.bits + 7u) / 8u); }
} // namespace

int SV_init()
{
    if (!g_biosPresent)
        return 0;
    for (int i = 0; i < NUM_MODES; i++)
        g_modeList[i] = MODES[i].number;
    g_modeList[NUM_MODES] = SV_MODE_LIST_END;
    // Only the first successful call stores the BIOS mode; a later one, perhaps made inside a VESA
    // mode, would otherwise replace the mode to go back to.
    if (!g_initialised)
        g_savedMode = Bios_Get_Mode();
    g_initialised = true;
    return 0x200;
}

const uint16_t* SV_getModeList()
{
    if (!g_initialised)
    {
        static const uint16_t empty[1] = {SV_MODE_LIST_END};
        return empty;
    }
    return g_modeList;
}

bool VBE_getModeInfo(uint16_t mode, VBE_modeInfo* info)
{
    const SvgaMode* m = g_biosPresent ? Find_Mode(mode) : nullptr;
    if (!m || !info)
        return false;
    info->ModeAttributes = 0x9B; // supported, colour, graphics, linear-free banked window
    info->XResolution = m->width;
    info->YResolution = m->height;
    info->BytesPerScanLine = (uint16_t)Bytes_Per_Line(*m);
    info->BitsPerPixel = m->bits;
    info->NumberOfImagePages = 1;
    return true;
}

bool SV_setMode(uint16_t mode)
{
    const SvgaMode* m = g_biosPresent ? Find_Mode(mode) : nullptr;
    // The 16-bit mode can be queried but not set; a refusal leaves the current mode and its memory
    // untouched.
    if (!m || m->bits != 8)
        return false;
    g_current = m;
    // A 640x480 page is 307200 bytes, 4 whole banks and a rest, so page 1 starts at bank 5. A page
    // that fills its banks exactly still gets one more: 1024x768 is 12 banks and page 1 starts at
    // bank 13.
    uint32_t pageSize = Bytes_Per_Line(*m) * m->height;
    // Each image page begins on the first bank boundary past the end of the one before.
    g_pageBanks = pageSize / SV_BANK_SIZE + 1;
    g_memory.assign((size_t)g_pageBanks * 2 * SV_BANK_SIZE, 0);
    g_bank = 0;
    g_visualPage = 0;
    g_record.activePage = 0;
    g_record.visualPage = 0;
    Host_Mode_Changed();
    return true;
}

void SV_setBank(int bank)
{
    g_bank = bank;
    if (g_record.bankSwitches < std::size(g_record.banks))
        g_record.banks[g_record.bankSwitches] = bank;
    g_record.bankSwitches++;
}

// Only recorded: where pixels land depends on the bank alone, so drawing to page 1 means adding
// its first bank.
void SV_setActivePage(int page) { g_record.activePage = page; }

void SV_setVisualPage(int page, int waitVRT)
{
    (void)waitVRT;
    g_visualPage = page;
    g_record.visualPage = page;
    g_record.visualPageSets++;
}

void SV_restoreMode()
{
    if (g_current)
        Bios_Set_Mode(g_savedMode);
}

uint16_t PM_getVGASelector() { return VGA_SELECTOR; }

void PM_memcpyfn(uint16_t selector, uint32_t offset, const void* src, uint32_t n)
{
    if (selector != VGA_SELECTOR || offset >= SV_BANK_SIZE)
        return;
    // The copy stops at the window's end and does not run on into the next bank: at offset 65000
    // at most 536 bytes are taken.
    if (n > SV_BANK_SIZE - offset)
        n = SV_BANK_SIZE - offset;
    g_record.bytesCopied += n;
    const uint8_t* s = (const uint8_t*)src;
    if (!g_current)
    {
        for (uint32_t i = 0; i < n; i++)
            Vga_Store8(Vga_Window() + offset + i, s[i]);
        return;
    }
    size_t at = (size_t)g_bank * SV_BANK_SIZE + offset;
    if (g_bank < 0 || at >= g_memory.size())
        return;
    if (n > g_memory.size() - at)
        n = (uint32_t)(g_memory.size() - at);
    Host_Copy_Bytes(g_memory.data() + at, s, n);
}

void Svga_Set_Bios_Present(bool present) { g_biosPresent = present; }

void Svga_Leave_Mode()
{
    g_current = nullptr;
    g_memory.clear();
    g_memory.shrink_to_fit();
}

bool Svga_Active() { return g_current != nullptr; }

const uint8_t* Svga_Visual_Page(int* width, int* height, int* pitch)
{
    if (!g_current)
        return nullptr;
    *width = g_current->width;
    *height = g_current->height;
    *pitch = (int)Bytes_Per_Line(*g_current);
    // Only the low bit counts, so page 2 shows page 0. The pointer lasts until the next mode set
    // or Svga_Leave_Mode, which refill or empty the buffer.
    size_t at = (size_t)(g_visualPage & 1) * g_pageBanks * SV_BANK_SIZE;
    return g_memory.data() + at;
}

const SvgaRecord& Svga_Record() { return g_record; }
void Svga_Reset_Record() { g_record = SvgaRecord{}; }
