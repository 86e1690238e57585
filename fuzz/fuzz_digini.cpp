// Fuzzes the sound library's "DIG.INI": any text is either taken, with every value in its
// range, or refused with a reason.
#include <cstring>

#include "fuzz/fuzz_harness.h"
#include "platform/ail/digini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DigIni ini;
    char error[160];
    if (Dig_Ini_Parse(reinterpret_cast<const char*>(data), size, &ini, error, sizeof error))
    {
        if (ini.rate < 8000 || ini.rate > 96000 || ini.buffer < 256 || ini.buffer > 8192 ||
            (ini.buffer & (ini.buffer - 1)) || ini.output > DIG_OUTPUT_NONE ||
            strlen(ini.file) == 0)
            __builtin_trap();
    }
    else if (strncmp(error, "line ", 5) != 0 && strncmp(error, "longer", 6) != 0)
        __builtin_trap();
    return 0;
}
