// The PC's I/O ports as the engine reaches them (pc platform): 8- and 16-bit port reads and
// writes dispatched to the emulated devices, the VGA at 0x3C0-0x3DA and the keyboard
// controller and interrupt controller at 0x60, 0x61 and 0x20.
#pragma once

#include <cstdint>

uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
// A 16-bit write: the low byte to `port`, the high byte to `port` + 1 (index then value).
void outpw(uint16_t port, uint16_t value);
