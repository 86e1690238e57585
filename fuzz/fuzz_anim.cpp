// Fuzzes stored animations: the input is an animation block, saved as a typed link file,
// fetched through the table (checked on its first fetch) and, once accepted, played on a
// skeleton with one group per stream: forwards, backwards, by long steps and past its ends.
#include "engine/anim.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "fuzz/fuzz_harness.h"
#include "services/resource.h"

static constexpr int MAX_STREAMS = 48;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init(Engine_Groups_Startup);
    if (size > (1u << 16))
        return 0;
    static const std::string file = Fuzz_Path("f.ani");
    Fuzz_Guard([&] {
        Fuzz_New_Table();
        if (!Fuzz_Save_Link(data, size, file.c_str(), RES_TYPE_ANIM))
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
