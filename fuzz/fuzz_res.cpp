// Fuzzes the ".res" text table reader: the input is the table "sample.res".
#include "fuzz/fuzz_harness.h"
#include "services/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    static const std::string table = Fuzz_Path("sample.res");
    Fuzz_Write(table.c_str(), data, size);
    Fuzz_Guard([] {
        Resource_Create_Table(64);
        Resource_Init_Text(table.c_str());
        for (Resource r = 1; r < g_numResources; r++)
            if (g_resData[r].filename)
                Resource_Ext(r);
    });
    return 0;
}
