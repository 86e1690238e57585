// The PC's interrupt services (platform layer): the protected-mode vector table and the
// "interrupts off/on" bracket. Interrupts are delivered by the host at the engine's waiting
// points, so a handler runs on the thread that waits, with interrupts off.
#pragma once

typedef void (*PcInterruptHandler)();

// Puts every vector back to the one the machine starts with (int 9: the BIOS keyboard handler).
void Interrupts_Startup();
void Interrupts_Shutdown();

PcInterruptHandler Pc_Get_Vector(int n);
void Pc_Set_Vector(int n, PcInterruptHandler handler);

// Nest like a counter: interrupts are back on after the last Pc_Interrupts_On. The bracket
// excludes the host's delivery on any other thread; on the thread that holds it, no interrupt
// is delivered until it is released.
void Pc_Interrupts_Off();
void Pc_Interrupts_On();
// Whether the calling thread may take an interrupt now.
bool Pc_Interrupts_Enabled();

// Interrupts off for a scope; they come back on also when the scope is left by an exception
// (a test's abort hook thrown from inside a handler).
struct PcInterruptsOff
{
    PcInterruptsOff() { Pc_Interrupts_Off(); }
    ~PcInterruptsOff() { Pc_Interrupts_On(); }
    PcInterruptsOff(const PcInterruptsOff&) = delete;
    PcInterruptsOff& operator=(const PcInterruptsOff&) = delete;
};
