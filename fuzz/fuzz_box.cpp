// Fuzzes the box reader: the input is a box file; every entry it accepts is then loaded, the
// textures into two stand-in pages.
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "services/resource.h"
#include "services/textures.h"

namespace {

std::vector<std::vector<ubyte>> g_pages(2, std::vector<ubyte>(TEXTURE_PAGE_SIZE));
dword g_free = 0;

void Install_Pages()
{
    g_free = 2;
    g_texInit = [](dword) { return true; };
    g_texAllocate = [](udword) -> void* { return g_free > 0 ? g_pages[--g_free].data() : nullptr; };
    g_texDownload = [](void* page, FILE* fp) {
        return fread(page, 1, TEXTURE_PAGE_SIZE, fp) == TEXTURE_PAGE_SIZE;
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    static const std::string box = Fuzz_Path("fuzz.box");
    Fuzz_Write(box.c_str(), data, size);
    Install_Pages();
    Fuzz_Guard([] {
        Resource_Create_Table(64);
        g_resFreeMem = 1 << 20;
        g_boxMode = 0;
        if (!Resource_Init_Box(box.c_str()))
            return;
        for (Resource r = 1; r < g_numResources; r++)
            if (g_resData[r].filename)
            {
                Resource_Get(r, RES_TYPE_MAP, "Map");
                Resource_Free(r);
            }
    });
    return 0;
}
