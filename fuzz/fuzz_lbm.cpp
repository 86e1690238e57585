// Fuzzes the LBM decoder: the input is a picture file, decoded into a page and a palette of
// exactly their sizes, once for the header only and once whole.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_harness.h"
#include "services/lbm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    // Copies of exactly the input's size, so a read past it is caught.
    ubyte* copy = (ubyte*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    ubyte* page = (ubyte*)malloc(65536);
    ubyte* palette = (ubyte*)malloc(768);
    Fuzz_Guard([&] { LBM_Expand(copy, (udword)size, 0, page, palette); });
    Fuzz_Guard([&] { LBM_Expand(copy, (udword)size, 1, page, palette); });
    free(palette);
    free(page);
    free(copy);
    return 0;
}
