// Fuzzes the link-file loader: the input is a typed resource file, measured, typed, loaded
// with the tag it claims (so the references are patched) and walked for its names.
#include "fuzz/fuzz_harness.h"
#include "platform/pc/dosfile.h"
#include "services/resdb.h"
#include "services/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    static const std::string file = Fuzz_Path("f.map");
    Fuzz_Write(file.c_str(), data, size);
    Fuzz_Guard([] {
        Fuzz_New_Table();
        Resource r = Resource_Add(file.c_str());
        FILE* fp = Resource_Open(r, "rb");
        udword tag = ResDB_File_Type(fp);
        ResDB_File_Size(fp);
        Dos_Close(fp);
        // Callers pass link version 0; the file's own says whether it may load.
        Resource_Load(r, tag & 0xFF00FFFFu, "Fuzz");
        Resource_Free(r);
    });
    Fuzz_Guard([] {
        FILE* fp = ResDB_Open_Link(file.c_str());
        if (!fp)
            return;
        char name[LINK_NAME_SIZE];
        while (ResDB_Next_Link(name, fp))
        {
        }
        Dos_Close(fp);
    });
    return 0;
}
