#include "platform/pc/ports.h"

#include "platform/pc/host.h"
#include "platform/pc/kbc.h"
#include "platform/pc/vga.h"

uint8_t inp(uint16_t port)
{
    if (port == 0x60 || port == 0x61 || port == 0x20)
        return Kbc_Port_Read(port);
    if (port == 0x3DA)
    {
        // Polling the retrace status is the engine's busy-wait: let the host deliver events.
        Host_Pump_Events_Throttled();
    }
    if (port >= 0x3C0 && port <= 0x3DA)
        return Vga_Port_Read(port);
    return 0xFF;
}

void outp(uint16_t port, uint8_t value)
{
    if (port == 0x60 || port == 0x61 || port == 0x20)
        Kbc_Port_Write(port, value);
    else if (port >= 0x3C0 && port <= 0x3DA)
        Vga_Port_Write(port, value);
}

void outpw(uint16_t port, uint16_t value)
{
    outp(port, (uint8_t)(value & 0xFF));
    outp((uint16_t)(port + 1), (uint8_t)(value >> 8));
}
