// Interrupt vectors and the interrupts-off bracket. "Off" is a recursive lock so that the
// host's delivery and the main thread never interleave, plus a per-thread depth so that a
// thread holding it takes no interrupt until it lets go, as a CPU with interrupts disabled.
#include "platform/pc/interrupts.h"

#include <mutex>

#include "platform/pc/kbc.h"

namespace {

constexpr int VECTORS = 256;

// The machine comes up with its BIOS vectors in place: int 9 is the BIOS keyboard handler.
PcInterruptHandler g_vectors[VECTORS] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, Kbc_Bios_Handler};
thread_local int g_offDepth = 0;

std::recursive_mutex& Interrupt_Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

void Reset_Vectors()
{
    for (PcInterruptHandler& v : g_vectors)
        v = nullptr;
    g_vectors[9] = Kbc_Bios_Handler;
}

} // namespace

void Interrupts_Startup()
{
    Pc_Interrupts_Off();
    Reset_Vectors();
    Pc_Interrupts_On();
}

void Interrupts_Shutdown() { Interrupts_Startup(); }

PcInterruptHandler Pc_Get_Vector(int n)
{
    if (n < 0 || n >= VECTORS)
        return nullptr;
    Pc_Interrupts_Off();
    PcInterruptHandler h = g_vectors[n];
    Pc_Interrupts_On();
    return h;
}

void Pc_Set_Vector(int n, PcInterruptHandler handler)
{
    if (n < 0 || n >= VECTORS)
        return;
    Pc_Interrupts_Off();
    g_vectors[n] = handler;
    Pc_Interrupts_On();
}

void Pc_Interrupts_Off()
{
    Interrupt_Lock().lock();
    g_offDepth++;
}

void Pc_Interrupts_On()
{
    // An unmatched "on" is harmless on the PC; it must not unlock a lock we do not hold.
    if (g_offDepth == 0)
        return;
    g_offDepth--;
    Interrupt_Lock().unlock();
}

bool Pc_Interrupts_Enabled() { return g_offDepth == 0; }
