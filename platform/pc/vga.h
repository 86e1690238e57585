// The VGA adapter (pc platform): 256 KiB of video memory in four planes, the sequencer,
// CRTC, graphics and attribute registers, the DAC, the retrace status and the scan-out of the
// current picture. Mode 0x13 addresses the planes chained; clearing chain-4 in the sequencer
// memory mode register makes the window address one byte of each plane the map mask enables.
#pragma once

#include <cstdint>

constexpr uint32_t VGA_PLANE_SIZE = 65536;
constexpr uint32_t VGA_WINDOW_SIZE = 65536;

// Power-on (text mode) state: registers, memory and DAC cleared.
void Vga_Reset();
// Loads the register state of BIOS mode 0x13 (chain-4, 320x200, 70 Hz) and clears memory.
void Vga_Set_Mode13();

// The window at 0xA0000 as the engine addresses it. Stores go through Vga_Store8/Vga_Store32
// so the current addressing (chained or map mask) routes them to the planes; reading through
// the pointer is valid in chained mode.
uint8_t* Vga_Window();
void Vga_Store8(uint8_t* address, uint8_t value);
void Vga_Store32(uint8_t* address, uint32_t value);
// The same as Vga_Store32 of each of `count` words from `words`, to consecutive addresses.
void Vga_Store32_Run(uint8_t* address, const uint8_t* words, uint32_t count);
// The same as Vga_Store32 of each of the `count` words of `words` that differs from the word
// at the same place of `shown`, when the window is chained and the range lies inside it: video
// memory ends as those stores leave it and they are counted, but the words are taken whole
// vectors at a time (an unchanged word is rewritten with what memory holds). False, and
// nothing stored, in any other addressing.
bool Vga_Store32_Changed(uint8_t* address, const uint8_t* words, const uint8_t* shown,
                         uint32_t count);

// Register files, reached through the ports module.
uint8_t Vga_Port_Read(uint16_t port);
void Vga_Port_Write(uint16_t port, uint8_t value);

// Register contents for tests and the scan-out.
uint8_t Vga_Sequencer(int index);
uint8_t Vga_Crtc(int index);
uint8_t Vga_Graphics(int index);
uint8_t Vga_Attribute(int index);
uint8_t Vga_Misc();
uint16_t Vga_Start_Address(); // CRTC 0x0C (high) and 0x0D (low)
bool Vga_Chained();           // sequencer register 4, bit 3
// DAC entry `index` as the hardware holds it: three 6-bit components.
void Vga_Dac(int index, uint8_t rgb[3]);
// DAC entry `index` as the monitor shows it, 0xAARRGGBB: six bits widened to the full range.
uint32_t Vga_Dac_Argb(int index);
// The monitor's colour of each pixel value: its DAC entry through the pel mask, kept as the
// DAC and the mask are written.
const uint32_t* Vga_Host_Colours();
uint8_t Vga_Plane_Byte(int plane, uint32_t offset);
uint8_t Vga_Border();
void Vga_Set_Border(uint8_t colour);

// True while the beam is in vertical retrace: 70 times a second by the host clock.
bool Vga_In_Retrace();

// The 320x200 picture the CRTC shows: chained, or unchained from the start address.
void Vga_Scan_Out(uint8_t* pixels320x200);
// The same picture as the monitor's colours (Vga_Host_Colours), rows `pitch` pixels apart.
void Vga_Scan_Out_Host(uint32_t* argb, uint32_t pitch);
// The same through another table of 256 colours (a host whose pixels are in another order).
void Vga_Scan_Out_Colours(uint32_t* out, uint32_t pitch, const uint32_t* colours);

// The record of what reached video memory: 32-bit and 8-bit stores into the window since
// the last reset.
struct VgaWriteRecord
{
    uint32_t words;
    uint32_t bytes;
    uint32_t startAddressWrites;
};
const VgaWriteRecord& Vga_Write_Record();
void Vga_Reset_Write_Record();
