// Fuzzes stored animations: the input is an animation block, saved as a typed link file,
// fetched through the table (checked on its first fetch) and, once accepted, played on a
// skeleton with one group per stream: forwards, backwards, by long steps and past its ends.
#include "engine/anim.h"
#include "engine/collide.h"
#include "engine/groups.h"
#include "engine/motion.h"
#include "fuzz/fuzz_harness.h"
#include "render2d/math2d.h"
#include "render3d/lights.h"
#include "render3d/math3d.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"

#include <cstring>

static constexpr int MAX_STREAMS = 48;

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
    static const std::string file = Fuzz_Path("f.ani");
    Fuzz_Guard([&] {
        Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
        g_resFreeMem = 1 << 24;
        udword n = (udword)size;
        ubyte* image = (ubyte*)Safe_Malloc(n ? n : 1);
        memcpy(image, data, size);
        ResDB_Start_Link(image, n);
        bool saved = ResDB_Save(image, file.c_str(), RES_TYPE_ANIM);
        if (!saved)
            ResDB_Retire(image);
        Safe_Free(image);
        if (!saved)
            return;
        Resource r = Resource_Add(file.c_str());
        Anim* a = Anim_Get(r);
        int streams = a->numStreams < MAX_STREAMS ? a->numStreams : MAX_STREAMS;
        word frames = a->numFrames;
        Group* table[MAX_STREAMS + 2];
        table[0] = Group_Make(0);
        table[0]->flags |= GROUP_ANIM_ROOT;
        for (int i = 0; i < streams; i++)
        {
            Group* g = Group_Make(0);
            Vec zero{0, 0, 0};
            Group_Connect(table[0], g, &zero, &zero);
            g->index = (word)i;
            table[i + 1] = g;
        }
        table[streams + 1] = nullptr;
        const word steps[] = {1, 3, -1, (word)(frames + 7), (word)-frames, 32767};
        for (word step : steps)
        {
            Anim_Assign(r, table, (word)(frames + 2), step);
            for (int k = 0; k < 12; k++)
            {
                Group_Update(table[0]);
                Group_Transform(table[0]);
            }
        }
        // Single steps beyond the stream's end stay inside the block.
        for (int i = 1; i <= streams; i++)
            Anim_Step_Group_Multiple(table[i], frames + 5);
        Vec t;
        if (streams > 0)
            Anim_Get_Trans(r, table[1], &t);
        Anim_Ended(table[0]);
        Anim_Deassign(table);
        Group_Retire(table[0]);
        Resource_Free(r);
    });
    return 0;
}
