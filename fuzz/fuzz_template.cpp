// Fuzzes stored skeleton templates: the input is a template image, saved as a typed link file,
// fetched through the table (checked on its first fetch) and, once accepted, made into a
// skeleton whose groups are updated, transformed, saved again and retired.
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/skeleton.h"
#include "fuzz/fuzz_harness.h"
#include "services/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init(Engine_Groups_Startup);
    if (size > (1u << 16))
        return 0;
    static const std::string file = Fuzz_Path("f.skl");
    static const std::string again = Fuzz_Path("g.skl");
    Fuzz_Guard([&] {
        Fuzz_New_Table();
        if (!Fuzz_Save_Link(data, size, file.c_str(), RES_TYPE_TEMPLATE))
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
