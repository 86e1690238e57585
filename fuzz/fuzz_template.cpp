// Fuzzes stored skeleton templates: the input is a template image, saved as a typed link file,
// fetched through the table (checked on its first fetch) and, once accepted, made into a
// skeleton whose groups are updated, transformed, saved again and retired.
#include "engine/collide.h"
#include "engine/groups.h"
#include "engine/motion.h"
#include "engine/skeleton.h"
#include "fuzz/fuzz_harness.h"
#include "render2d/math2d.h"
#include "render3d/lights.h"
#include "render3d/math3d.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    static bool started = false;
    if (!started)
    {
        started = true;
        Math2_Startup();
        Math3d_Startup();
        Lights_Startup();
        Group_Startup();
        Collision_Startup();
        Motion_Startup();
    }
    if (size > (1u << 16))
        return 0;
    static const std::string file = Fuzz_Path("f.skl");
    static const std::string again = Fuzz_Path("g.skl");
    Fuzz_Guard([&] {
        Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
        g_resFreeMem = 1 << 24;
        udword n = (udword)size;
        ubyte* image = (ubyte*)Safe_Malloc(n ? n : 1);
        memcpy(image, data, size);
        ResDB_Start_Link(image, n);
        bool saved = ResDB_Save(image, file.c_str(), RES_TYPE_TEMPLATE);
        if (!saved)
            ResDB_Retire(image);
        Safe_Free(image);
        if (!saved)
            return;
        Resource r = Resource_Add(file.c_str());
        // More groups than the pool holds end in the pool's own fatal stop, which would
        // leave the groups already made behind: keep to what the pool can hold.
        if (Template_Get(r)->numGroups > 200)
            return;
        Skeleton* skel = Skeleton_Make(r, nullptr);
        Group_Update(skel[0]);
        Group_Transform(skel[0]);
        if (skel[1])
            Skeleton_Save(skel[1], again.c_str());
        Skeleton_Retire(skel);
        Resource_Free(r);
    });
    return 0;
}
