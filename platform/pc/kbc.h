// The PC's keyboard controller (platform layer): host key events become set-1 scan bytes,
// handed one per interrupt to the int 9 handler through port 0x60, acknowledged through port
// 0x61 and ended at the interrupt controller through port 0x20.
#pragma once

#include "platform/pc/interrupts.h"
#include "platform/types.h"

// Empties the byte queue and forgets which host keys are held.
void Kbc_Startup();
void Kbc_Shutdown();

// Ports 0x60 (data), 0x61 (control; a pulse of bit 7 acknowledges a byte) and 0x20 (the
// interrupt controller: writing 0x20 ends the interrupt). Other ports read 0xFF.
ubyte Kbc_Port_Read(uword port);
void Kbc_Port_Write(uword port, ubyte value);

// A host key went down or up (SDL_Scancode numbering, that is USB HID usage codes). A held
// key's repeated downs add nothing; keys without a set-1 code are ignored.
void Kbc_Host_Key(int sdlScancode, int down);
// Queues one raw byte as the keyboard would send it.
void Kbc_Queue_Byte(ubyte value);
// Delivers every queued byte, one interrupt each, to the handler of vector 9. Nothing is
// delivered while interrupts are off on the calling thread, nor while the last interrupt has
// not been ended at port 0x20.
void Kbc_Deliver();

// What the controller saw, for tests.
int Kbc_Queued();                 // bytes waiting
udword Kbc_Acknowledge_Count();   // bit 7 pulses on port 0x61
udword Kbc_End_Interrupt_Count(); // 0x20 written to port 0x20

// The handler that vector 9 holds at start-up: reads and acknowledges the byte and drops it.
void Kbc_Bios_Handler();
