// The SuperVGA kit and its protected-mode helpers (svga platform): the VESA mode list and
// mode information, mode set and restore, the 64 KiB bank window, active and visual image
// pages, and the far copy into the window. Modes: 640x480, 800x600, 1024x768 and 1280x1024
// at 8 bits, each with one extra image page; image pages begin on a bank boundary.
#pragma once

#include <cstdint>

constexpr uint16_t SV_MODE_LIST_END = 0xFFFF;
constexpr uint32_t SV_BANK_SIZE = 65536;

// The VESA mode information block, as far as the engine reads it.
struct VBE_modeInfo
{
    uint16_t ModeAttributes;
    uint16_t XResolution;
    uint16_t YResolution;
    uint16_t BytesPerScanLine;
    uint8_t BitsPerPixel;
    uint8_t NumberOfImagePages; // pages beyond the first
};

// The VBE version (0x200) when a VESA BIOS answers, 0 when none does.
int SV_init();
// The modes the BIOS offers, ending in SV_MODE_LIST_END. Valid after SV_init.
const uint16_t* SV_getModeList();
bool VBE_getModeInfo(uint16_t mode, VBE_modeInfo* info);
bool SV_setMode(uint16_t mode);
// Maps 64 KiB bank `bank` of video memory into the window.
void SV_setBank(int bank);
void SV_setActivePage(int page);
void SV_setVisualPage(int page, int waitVRT);
// Back to the mode that was set when SV_init ran.
void SV_restoreMode();

// The selector of the VGA window at 0xA0000.
uint16_t PM_getVGASelector();
// Copies `n` bytes to `offset` within the window that `selector` names; in a VESA mode the
// window shows the current bank, otherwise the VGA's own window.
void PM_memcpyfn(uint16_t selector, uint32_t offset, const void* src, uint32_t n);

// Platform side: whether a VESA BIOS is present (tests take it away), the end of a VESA
// mode by a BIOS mode set, and the picture the host shows.
void Svga_Set_Bios_Present(bool present);
void Svga_Leave_Mode();
bool Svga_Active();
// The visual page: its pixels, size and row pitch; null when no VESA mode is set.
const uint8_t* Svga_Visual_Page(int* width, int* height, int* pitch);

// The record of bank switches and page changes since the last reset, for tests.
struct SvgaRecord
{
    uint32_t bankSwitches;
    int banks[64]; // the first 64 banks selected
    uint32_t bytesCopied;
    int activePage;
    int visualPage;
    uint32_t visualPageSets;
};
const SvgaRecord& Svga_Record();
void Svga_Reset_Record();
