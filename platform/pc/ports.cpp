/*
 * Routes each port access by its number to the keyboard controller or the VGA; reads of other
 * ports give 0xFF and writes to them are dropped.
 */
#include "platform/pc/ports.h"

#include "platform/pc/host.h"
#include "platform/pc/kbc.h"
#include "platform/pc/vga.h"

namespace {
bool Is_Kbc_Port(uint16_t port) { return port == 0x60 || port == 0x61 || port == 0x20; }
bool Is_Vga_Port(uint16_t port) { return port >= 0x3C0 && port <= 0x3DA; }
} // namespace

uint8_t inp(uint16_t port)
{
    if (Is_Kbc_Port(port))
        return Kbc_Port_Read(port);
    if (port == 0x3DA)
    {
        // Polling the retrace status is the engine's busy-wait: let the host deliver events.
        Host_Pump_Events_Throttled();
    }
    if (Is_Vga_Port(port))
        return Vga_Port_Read(port);
    return 0xFF;
}

void outp(uint16_t port, uint8_t value)
{
    if (Is_Kbc_Port(port))
        Kbc_Port_Write(port, value);
    else if (Is_Vga_Port(port))
        Vga_Port_Write(port, value);
}

void outpw(uint16_t port, uint16_t value)
{
    // The low byte must go first: outpw(0x3C4, 0x0F02) selects sequencer register 2, then stores
    // 0x0F in it through 0x3C5.
    outp(port, (uint8_t)(value & 0xFF));
    outp((uint16_t)(port + 1), (uint8_t)(value >> 8));
}
