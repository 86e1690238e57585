// VGA register tables of the software driver (native driver): single register settings,
// tables written after unlocking the CRTC, and register files loaded from disk.
#pragma once

#include <cstddef>

#include "platform/types.h"

// One VGA register setting; a register file is a sequence of these memory images.
struct Register
{
    udword port;
    ubyte index;
    ubyte value;
};

static_assert(sizeof(Register) == 8);
static_assert(offsetof(Register, port) == 0);
static_assert(offsetof(Register, index) == 4);
static_assert(offsetof(Register, value) == 5);

void outReg(Register r);
// Unlocks CRTC registers 0-7 (clears bit 7 of register 0x11), then writes the table in order.
void outRegArray(const Register* table, dword count);
// Reads a register file into one allocation; the number of records, or 0 with *table null
// when the file cannot be read or its size is not a whole number of records.
dword loadRegArray(const char* path, Register** table);
