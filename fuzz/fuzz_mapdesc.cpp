// Fuzzes the map compiler's description text: every input must be refused with a fault
// naming a line of the text, or give a map that passes the engine's own load checks, whose
// cells each hold their centroid and whose windows are paired. Seeds: tests/tools/maps.
#include "fuzz/fuzz_harness.h"
#include "mapcompile.h"
#include "platform/pc/mem32.h"
#include "render3d/map.h"
#include "services/safe.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    const char* text = (const char*)data;
    MapImage image;
    mapbuild::MapError err;
    if (!MapBuild_Compile(text, size, &image, &err))
    {
        int lines = (int)std::count(text, text + size, '\n') + 1;
        if (err.message.empty() || err.line < 0 || err.line > lines)
            abort();
        return 0;
    }
    udword n = (udword)image.bytes.size();
    Map* map = (Map*)Safe_Malloc(n);
    memcpy(map, image.bytes.data(), n);
    try
    {
        Map_Check(map, n, 0);
    }
    catch (const FuzzStop&)
    {
        abort(); // the compiler made a map the engine refuses
    }
    Map_Remap(map, (dword)Mem32_Offset(map));
    for (dword i = 0; i < map->numCells; i++)
    {
        Cell* cell = &map->cells[i];
        Sphere s = {cell->centroid, 0};
        if (Map_Find_Cell(map, &s) != cell)
            abort();
    }
    for (dword i = 0; i < map->numWindows; i++)
    {
        Window* w = &map->windows[i];
        if (w->partner->partner != w || w->partner->cell == w->cell ||
            w->partner->poly.numEdges != w->poly.numEdges)
            abort();
    }
    Safe_Free(map);
    return 0;
}
