// The render queue: commit limits, the polygon protocol, both sorts and the draw order.
#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "raster_fixture.h"
#include "services/args.h"
#include "support/fatal.h"

namespace {

// Replaces the render callbacks of types 0 to 3 with a recorder, so the tests see which queued
// items are handed out, and in what order, without drawing pixels.
class RenderQ : public RasterTest
{
  protected:
    // Type and address of each item handed to Record. It is static because the callback is a plain
    // function with no fixture pointer, so it outlives a test and SetUp has to clear it.
    static inline std::vector<std::pair<int, ubyte*>> drawn;
    // An item starts with its flags word, and the type is what lies above the low 8 bits: 0x100 is
    // type 1, 0x300 type 3.
    static void Record(void* item) { drawn.push_back({(int)(*(udword*)item >> 8), (ubyte*)item}); }

    void SetUp() override
    {
        RasterTest::SetUp();
        drawn.clear();
        for (int t = 0; t < 4; t++)
            RenderQ_Set_Render(t, Record);
    }

    // Commits a 24-byte line item carrying `id` in its colour.
    ubyte* Line(ubyte id, dword depth)
    {
        // The item is filled before the commit decides whether it fits, so even an item about to
        // be dropped needs writable memory here. The address is returned in both cases.
        Line2* l = (Line2*)RenderQ_Alloc(sizeof(Line2));
        *l = {0x100, id, 0, 0, 0, 0};
        RenderQ_Commit(depth);
        return (ubyte*)l;
    }

    // Reads each recorded item as a Line2, so it is valid only while nothing but lines has been
    // queued.
    std::vector<int> Order()
    {
        std::vector<int> ids;
        for (auto& d : drawn)
            ids.push_back(((Line2*)d.second)->col);
        return ids;
    }
};

TEST_F(RenderQ, EmptyFrameSortsAndDrawsNothing)
{
    renderq_sort_bin(0);
    renderq_sort(0);
    RenderQ_Render();
    EXPECT_TRUE(drawn.empty());
}

TEST_F(RenderQ, DrawOrderByTagThenDepthThenCommitOrder)
{
    struct Item
    {
        ubyte id, tag;
        dword depth;
    };
    // Expected draw order with the tag sort: highest tag first, farthest first, and among
    // equal keys the last committed first (the first committed ends on top).
    const Item items[] = {{1, 2, 500},    {2, 5, 10}, {3, 2, 0x0100},
                          {4, 2, 0x00FF}, {5, 5, 10}, {6, 2, 0x10100}};
    for (const Item& it : items)
    {
        // The tag reaches the queue through a global, not an argument, so it must be set before
        // the item is queued.
        g_sortTag = it.tag;
        Line(it.id, it.depth);
    }
    renderq_sort_bin(g_rqCount);
    RenderQ_Render();
    // Depth keys are 16 bits: 0x10100 is 0x0100, equal to item 3 and committed later.
    EXPECT_EQ(Order(), (std::vector<int>{5, 2, 1, 6, 3, 4}));

    // The depth sort alone ignores the tags.
    drawn.clear();
    // Empties the queue so that the second round commits in the listed order again; the first sort
    // has rearranged the arrays, and ties depend on commit order.
    RenderQ_Reset();
    for (const Item& it : items)
    {
        g_sortTag = it.tag;
        Line(it.id, it.depth);
    }
    renderq_sort(g_rqCount);
    RenderQ_Render();
    EXPECT_EQ(Order(), (std::vector<int>{1, 6, 3, 4, 5, 2}));
}

TEST_F(RenderQ, SortsManyKeysStably)
{
    // Pseudo-random keys over all digits, checked against a stable reference sort, at counts
    // on both sides of the change from packed to separate bucket counts, and with so few
    // distinct depths that most keys tie.
    struct Case
    {
        dword count;
        bool byTag;
        udword depthMask;
    };
    const Case cases[] = {
        {1, true, 0xFFFF},
        {256, true, 0xFFFF},
        {256, false, 0xFFFF},
        {2048, true, 0x0707},
        {2049, true, 0x0707},
        {2049, false, 0xFFFF},
        {RENDERQ_MAX_ITEMS, true, 0xFFFF},
        {RENDERQ_MAX_ITEMS, false, 0x0301},
    };
    // Only the addresses matter: item i is given items + i, so subtracting the base after a sort
    // yields the position it started from.
    static ubyte items[RENDERQ_MAX_ITEMS];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.count) + (c.byTag ? " by tag" : " by depth") + " mask " +
                     std::to_string(c.depthMask));
        uint32_t seed = 12345;
        std::vector<std::tuple<int, int, int>> ref;
        for (dword i = 0; i < c.count; i++)
        {
            // Unsigned wraparound is intended, and the fixed seed gives the same keys on every
            // run. Tags come from the top 4 bits, 0 to 15. Mask 0x0707 leaves 64 distinct depths,
            // 0x0301 only 8.
            seed = seed * 1103515245 + 12345;
            g_sortDepth[i] = (uword)((seed >> 8) & c.depthMask);
            g_sortTags[i] = (ubyte)(seed >> 28);
            g_sortItems[i] = items + i;
            // The sorts leave keys ascending, by tag first if it counts, and RenderQ_Render draws
            // from the high end down. For the depth sort the tag is set to 0 so that it cannot
            // influence the reference.
            ref.push_back({c.byTag ? g_sortTags[i] : 0, g_sortDepth[i], (int)i});
        }
        std::stable_sort(ref.begin(), ref.end());
        if (c.byTag)
            renderq_sort_bin(c.count);
        else
            renderq_sort(c.count);
        for (dword i = 0; i < c.count; i++)
        {
            if (c.byTag)
            {
                ASSERT_EQ(g_sortTags[i], std::get<0>(ref[i])) << i;
            }
            ASSERT_EQ(g_sortDepth[i], std::get<1>(ref[i])) << i;
            ASSERT_EQ(g_sortItems[i] - items, std::get<2>(ref[i])) << i;
        }
    }
}

TEST_F(RenderQ, UnregisteredTypesAreSkipped)
{
    // Restarting drops the callbacks registered by SetUp. Registering only type 3 then makes the
    // count 4, highest type plus one, with 0 to 2 left empty. The line falls on an empty slot and
    // type 9 lies past the count.
    RenderQ_Shutdown();
    RenderQ_Startup();
    RenderQ_Set_Render(3, Record);
    EXPECT_EQ(g_numRenderTypes, 4);
    Line(1, 0);
    Sprite2* sp = (Sprite2*)RenderQ_Alloc(sizeof(Sprite2));
    sp->flags = 0x300;
    RenderQ_Commit(0);
    Text2* t = (Text2*)RenderQ_Alloc(sizeof(Text2) + 8);
    t->flags = 0x900; // beyond every registered type
    RenderQ_Commit(0);
    renderq_sort(g_rqCount);
    RenderQ_Render();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, 3);
}

TEST_F(RenderQ, CommitStopsAt8192Items)
{
    for (int i = 0; i < RENDERQ_MAX_ITEMS + 10; i++)
    {
        ubyte* before = g_rqAdr;
        Line((ubyte)i, i);
        if (i >= RENDERQ_MAX_ITEMS)
        {
            // A refused commit must leave the write position alone, or each dropped item would
            // still use up queue memory.
            EXPECT_EQ(g_rqCurrent, before);
        }
    }
    EXPECT_EQ(g_rqCount, RENDERQ_MAX_ITEMS);
}

// The queue size comes from the settings; items past it vanish and the program goes on.
TEST_F(RenderQ, SmallQueueDropsLaterItemsAndNeverWritesPastItsMemory)
{
    std::string path = Test_Temp_Dir() + "/engine.set";
    FILE* fp = fopen(path.c_str(), "w");
    ASSERT_TRUE(fp);
    // The number may follow the name directly; the tests below put a space between them.
    fputs("-renderQMem200\n", fp);
    fclose(fp);
    // The size is read during startup, so the queue is shut down first and the settings are freed
    // only afterwards.
    RenderQ_Shutdown();
    Args_Load_Settings(path.c_str());
    RenderQ_Startup();
    Args_Free_Memory();
    ASSERT_EQ(g_rqEnd - g_rqStart, 200);

    int lines = 0;
    // The limit on lines ends the loop, since the count stops growing once commits are refused.
    while (g_rqCount < 100 && lines < 100)
    {
        Line(1, 0);
        lines++;
    }
    // 200 / 24 is 8 with 8 bytes over, so 8 lines fit. The subtraction covers an item size that
    // divides 200 exactly: an item ending right at the end of the queue is refused.
    EXPECT_EQ(g_rqCount, 200 / (dword)sizeof(Line2) - (200 % sizeof(Line2) == 0));
    // A polygon of many vertices, filled before its commit, overruns nothing (ASan checks)
    // and is dropped.
    dword before = g_rqCount;
    Poly2_Begin(0, 1, 0, nullptr, 0, nullptr, nullptr);
    for (int i = 0; i < 200; i++)
        Poly2_Add_Vert(10 + i % 7, 10 + i % 5, 10, 0, 0, 0x8000);
    Poly2_End();
    EXPECT_EQ(g_rqCount, before);
    // So is a long text.
    static ubyte font[8 * 100];
    g_font = font;
    // The format expands to 500 digits, more than the whole 200-byte queue.
    Text2_Add(1, 0, 0, 0, "%0500d", 5);
    EXPECT_EQ(g_rqCount, before);
    RenderQ_Render();
}

// A size near 2 GiB is asked for as written, plus the queue's reserve: never wrapped to a
// negative number, and the stop names the setting.
TEST_F(RenderQ, QueueTooBigForTheHeapStopsWithTheSizeAsked)
{
    std::string path = Test_Temp_Dir() + "/engine.set";
    FILE* fp = fopen(path.c_str(), "w");
    ASSERT_TRUE(fp);
    fputs("-renderQMem 2147483647\n", fp);
    fclose(fp);
    RenderQ_Shutdown();
    Args_Load_Settings(path.c_str());
    // 2147483647 plus a reserve of 2049 is 2147485696, which no longer fits a signed 32-bit
    // integer.
    EXPECT_EQ(Fatal_Text([] { RenderQ_Startup(); }),
              "\n----------------- Malloc failure ------------------------\n"
              "\nAttempting to malloc 2147485696 bytes\n\nRenderQ_Startup\n"
              "the setting -renderQMem (in engine.set) asks for 2147483647 bytes\n"
              "---------------------------------------------------------\n");
    // Freed before the restart, so that the queue is rebuilt without the huge setting.
    Args_Free_Memory();
    RenderQ_Startup();
}

TEST_F(RenderQ, QueueTooSmallForOnePolygonIsRefused)
{
    std::string path = Test_Temp_Dir() + "/engine.set";
    // Zero and negative sizes are refused like any other small one, and the last two values sit on
    // either side of the limit.
    const dword sizes[] = {10, 0, -5, RENDERQ_MIN_MEM - 1, RENDERQ_MIN_MEM};
    for (dword size : sizes)
    {
        FILE* fp = fopen(path.c_str(), "w");
        ASSERT_TRUE(fp);
        fprintf(fp, "-renderQMem %d\n", size);
        fclose(fp);
        // After a refused size this runs again with no startup having succeeded in between, so a
        // repeated shutdown must be harmless.
        RenderQ_Shutdown();
        Args_Load_Settings(path.c_str());
        if (size < RENDERQ_MIN_MEM)
        {
            EXPECT_EQ(Fatal_Text([] { RenderQ_Startup(); }),
                      Engine_Error_Text("RenderQ_Startup : -renderQMem " + std::to_string(size) +
                                        " is too small to hold one polygon, at least " +
                                        std::to_string(RENDERQ_MIN_MEM) + " bytes\n"));
            Args_Free_Memory();
            continue;
        }
        // The smallest queue holds one triangle.
        RenderQ_Startup();
        Args_Free_Memory();
        Poly2_Begin(0, 1, 0, nullptr, 0, nullptr, nullptr);
        for (int i = 0; i < 3; i++)
            Poly2_Add_Vert(10 + i * 5, 10 + (i == 2) * 5, 10, 0, 0, 0x8000);
        Poly2_End();
        EXPECT_EQ(g_rqCount, 1);
    }
    RenderQ_Shutdown();
    RenderQ_Startup();
}

TEST_F(RenderQ, PolygonProtocolDropsClipsAndConverts)
{
    Clip2_Set_Bounds(10, 10, 40, 40);
    struct V2
    {
        dword x, y, z, g;
    };
    struct Case
    {
        const char* what;
        udword flags;
        std::vector<V2> verts;
        bool committed;
        udword wantFlags;
        dword wantVerts;
        // Halfway between the nearest and farthest vertex, not the mean: depths 16001, 16001 and
        // 17001 give 16501.
        dword wantDepth;
    };
    // The clipped triangle loses its corner at x = 0 and gains (10, 10) and (10, 15), hence 4
    // vertices. Gouraud 0xFF is still level 0, so the polygon is black whatever its texels and
    // drops the texture too; a masked one keeps it because texel 0 decides which pixels stay
    // untouched. Perspective survives with the nearest depth at 16000 although the midpoint and
    // farthest are beyond it.
    const Case cases[] = {
        {"all left of the rectangle",
         0,
         {{0, 10, 5, 0}, {5, 10, 5, 0}, {5, 20, 5, 0}},
         false,
         0,
         0,
         0},
        {"straddling the left edge is clipped",
         0,
         {{0, 10, 10, 0x8000}, {20, 10, 10, 0x8000}, {20, 20, 30, 0x8000}},
         true,
         0,
         4,
         20},
        {"dark Gouraud becomes flat at shade 0",
         POLY_GOURAUD | POLY_TEXTURED,
         {{20, 20, 4, 0xFF}, {30, 20, 4, 0xFF}, {30, 30, 4, 0xFF}},
         true,
         POLY_FLAT,
         3,
         4},
        {"dark masked Gouraud stays",
         POLY_GOURAUD | POLY_TEXTURED | POLY_MASKED,
         {{20, 20, 4, 0}, {30, 20, 4, 0}, {30, 30, 4, 0}},
         true,
         POLY_GOURAUD | POLY_TEXTURED | POLY_MASKED,
         3,
         4},
        {"perspective beyond the linear distance",
         POLY_PERSPECTIVE | POLY_TEXTURED,
         {{20, 20, 16001, 0}, {30, 20, 16001, 0}, {30, 30, 17001, 0}},
         true,
         POLY_TEXTURED,
         3,
         16501},
        {"perspective at the linear distance",
         POLY_PERSPECTIVE | POLY_TEXTURED,
         {{20, 20, 16000, 0}, {30, 20, 16000, 0}, {30, 30, 17000, 0}},
         true,
         POLY_PERSPECTIVE | POLY_TEXTURED,
         3,
         16500},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RenderQ_Reset();
        Poly2* p = Poly2_Begin(c.flags, 3, 0x8000, page, 0, nullptr, nullptr);
        for (const V2& v : c.verts)
            Poly2_Add_Vert(v.x, v.y, v.z, 0, 0, v.g);
        Poly2_End();
        ASSERT_EQ(g_rqCount, c.committed ? 1 : 0);
        if (!c.committed)
        {
            // A dropped polygon gives its memory back.
            EXPECT_EQ(g_rqCurrent, g_rqStart);
            continue;
        }
        EXPECT_EQ(g_sortItems[0], (ubyte*)p);
        EXPECT_EQ(p->flags, c.wantFlags);
        EXPECT_EQ(p->numVerts, c.wantVerts);
        EXPECT_EQ(g_sortDepth[0], c.wantDepth);
        if (c.wantFlags == POLY_FLAT)
        {
            // Begin was given shade 0x8000, so 0 shows that the conversion overwrote it.
            EXPECT_EQ(p->shade, 0);
        }
        Vert2* v = p->verts;
        for (dword i = 0; i < p->numVerts; i++, v = v->next)
        {
            EXPECT_GE(v->x, 10);
            EXPECT_LE(v->x, 40);
        }
        EXPECT_EQ(v, p->verts); // the ring closes after numVerts steps
    }
}

TEST_F(RenderQ, BeginMasksFlagsAndDiscardsAnUnfinishedItem)
{
    g_polyRenderFlags = ~POLY_TEXTURED;
    // Without a commit the space is not kept, so Begin hands out the same start address again.
    RenderQ_Alloc(100); // left open by someone
    Poly2* p = Poly2_Begin(POLY_TEXTURED | POLY_GOURAUD, 0, 0, page, 0, nullptr, nullptr);
    // The mask is a global that outlasts the test. Begin has already applied it, so restoring it
    // here does not affect the checks.
    g_polyRenderFlags = 0xFFFFFFFF;
    EXPECT_EQ((ubyte*)p, g_rqStart);
    EXPECT_EQ(p->flags, POLY_GOURAUD);
}

} // namespace
