// Fuzzes stored maps: the input is a map image, saved as a typed link file and loaded through
// the table (checked and remapped as it is read). An accepted map is walked and drawn from
// inside its first cell and from a point near its first window, lit by a shadowed static
// lamp and a dynamic one linked from its first cell and unlinked again, and searched for the
// cell of a point, so that an image the check lets through is also one that the walk, the
// drawing, the lighting and the queries cannot take outside its bytes.
#include <cstring>

#include "fuzz/fuzz_harness.h"
#include "platform/pc/mem32.h"
#include "render2d/clip2d.h"
#include "render2d/math2d.h"
#include "render2d/renderq.h"
#include "render3d/lights.h"
#include "render3d/map.h"
#include "render3d/maplight.h"
#include "render3d/math3d.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"

static void Walk_From(Map* map, Cell* cell, Vec at, dword angle)
{
    Transform cam;
    Matrix_From_Angles(0, angle, 0, cam.m);
    cam.t = at;
    RenderQ_Reset();
    g_polyRenderFlags = 0;
    Rect screen = {0, 0, 319, 199};
    Map_Render_Request(map, cell, &cam, &screen);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    static bool started = false;
    if (!started)
    {
        started = true;
        Math2_Startup();
        Math3d_Startup();
        RenderQ_Startup();
        Clip2_Startup();
        g_nearClipDistance = 8;
    }
    // Fresh pools each run: a stop halfway through a run leaves records out and a render
    // list into a map that is gone, neither of which the next run may inherit.
    Map_Shutdown();
    Lights_Shutdown();
    Lights_Startup();
    Map_Startup();
    if (size > (1u << 20))
        return 0;
    static const std::string file = Fuzz_Path("f.map");
    Fuzz_Guard([&] {
        Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
        g_resFreeMem = 1 << 24;
        udword n = (udword)size;
        ubyte* image = (ubyte*)Safe_Malloc(n ? n : 1);
        memcpy(image, data, size);
        ResDB_Start_Link(image, n);
        bool saved = ResDB_Save(image, file.c_str(), RES_TYPE_MAP);
        if (!saved)
            ResDB_Retire(image);
        Safe_Free(image);
        if (!saved)
            return;
        Resource r = Resource_Add(file.c_str());
        Map* map = Map_Load(r);
        // Resident now: the second load must not move anything again.
        Map_Load(r);
        Cell* first = &map->cells[0];
        Walk_From(map, first, first->centroid, 0);
        Walk_From(map, first, first->centroid, 512);
        if (first->numWindows > 0)
        {
            Vec near = first->windows[0].poly.plane.pos;
            const UVec& nrm = first->windows[0].poly.plane.normal;
            near.x = Add32(near.x, Sar32(nrm.x, 11));
            near.y = Add32(near.y, Sar32(nrm.y, 11));
            near.z = Add32(near.z, Sar32(nrm.z, 11));
            Walk_From(map, nullptr, near, 200);
        }
        Light* lamp = Light_Make(LIGHT_STATIC | LIGHT_SHADOW, 0, 100, 10, 500, 0, 0);
        lamp->worldPos = first->centroid;
        CellSet* lit = Light_Link(lamp, first);
        Light* dyn = Light_Make(0, 0, 100, 10, 500, 0, 0);
        dyn->worldPos = first->centroid;
        CellSet* dynLit = Light_Link(dyn, first);
        Walk_From(map, first, first->centroid, 100);
        Light_Delink(dyn, dynLit);
        Light_Delink(lamp, lit);
        Light_Retire(dyn);
        Light_Retire(lamp);
        Sphere s = {first->centroid, 20};
        Cell* c = Map_Find_Cell(map, &s);
        if (c)
            Map_Maintain_Inside(c, &s);
        Map_Unload(map, r);
        Map_Unload(map, r);
        Resource_Free(r);
    });
    return 0;
}
