// Fuzzes VGA register files: the input is a register file of any length; what loads is
// written to the VGA's registers as a mode set would.
#include "drivers/native/twkuser.h"
#include "fuzz/fuzz_harness.h"
#include "services/safe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    if (size > 65536)
        return 0;
    static const std::string file = Fuzz_Path("f.twk");
    Fuzz_Write(file.c_str(), data, size);
    Fuzz_Guard([&] {
        Register* table = nullptr;
        dword count = loadRegArray(file.c_str(), &table);
        if (count > 0 && table)
            outRegArray(table, count);
        Safe_Free(table);
    });
    return 0;
}
