/*
 * Checks a heap that lives in one region and names its blocks by 32-bit offsets from g_mem32Base.
 * The tests allocate, free and allocate again to see placement, merging and exhaustion, then store
 * such offsets in Ptr32. The heap is shared by the whole process, so a block left behind stays for
 * later tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pc/mem32.h"

TEST(Mem32, BlocksAreAlignedInsideTheRegionAndAboveTheNullPage)
{
    for (uint32_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 100000u})
    {
        void* p = Mem32_Alloc(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ((uintptr_t)p % 16, 0u) << size;
        EXPECT_TRUE(Mem32_Contains(p));
        EXPECT_GE(Mem32_Offset(p), MEM32_RESERVED);
        // The size answered is the one asked for, not one rounded up to 16; a request for 0 still
        // gets a block of its own.
        EXPECT_EQ(Mem32_Block_Size(p), size);
        memset(p, 0xAB, size);
        Mem32_Free(p);
    }
    EXPECT_EQ((uintptr_t)g_mem32Base % 0x10000, 0u);
}

TEST(Mem32, FreedBlockIsReusedAndNeighboursCoalesce)
{
    void* a = Mem32_Alloc(1000);
    void* b = Mem32_Alloc(1000);
    void* c = Mem32_Alloc(1000);
    void* guard = Mem32_Alloc(16); // keeps the three off the top of the region
    Mem32_Free(b);
    EXPECT_EQ(Mem32_Alloc(1000), b) << "first fit reuses the hole";
    // This order makes a merge with the free block after it, and c with the one before it.
    Mem32_Free(b);
    Mem32_Free(a);
    Mem32_Free(c);
    // a, b and c merged: one block of three times the size fits where a stood.
    void* big = Mem32_Alloc(3000);
    EXPECT_EQ(big, a);
    Mem32_Free(big);
    Mem32_Free(guard);
}

TEST(Mem32, AlignedBlocksSitOnTheirBoundary)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 4; i++)
    {
        // The small blocks push the next free place off the 64 KiB boundary, so alignment cannot
        // come by luck.
        blocks.push_back(Mem32_Alloc(100 + i));
        void* p = Mem32_Alloc_Aligned(65536, 65536);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Mem32_Offset(p) % 65536, 0u);
        blocks.push_back(p);
    }
    for (void* p : blocks)
        Mem32_Free(p);
    EXPECT_EQ(Mem32_Alloc_Aligned(16, 3), nullptr) << "alignment must be a power of two";
}

TEST(Mem32, ExhaustionAnswersNullAndFreeingRecovers)
{
    EXPECT_EQ(Mem32_Alloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(Mem32_Alloc(MEM32_SIZE), nullptr);
    uint32_t live = Mem32_Live_Blocks();
    // The limit is an offset into the region. 1 MiB above a new block leaves room for about 256
    // blocks of 4096 bytes, hence the bounds of 200 and 1000 on the loop.
    Mem32_Set_Limit(Mem32_Offset(Mem32_Alloc(16)) + (1u << 20));
    std::vector<void*> blocks;
    for (;;)
    {
        void* p = Mem32_Alloc(4096);
        if (!p)
            break;
        blocks.push_back(p);
        ASSERT_LT(blocks.size(), 1000u);
    }
    EXPECT_GT(blocks.size(), 200u);
    Mem32_Free(blocks.back());
    blocks.pop_back();
    EXPECT_NE(Mem32_Alloc(4000), nullptr) << "a freed block is found again";
    Mem32_Set_Limit(0);
    (void)live;
}

TEST(Mem32, Ptr32HoldsOffsetsAndRelocates)
{
    struct Rec
    {
        Ptr32<int32_t> p;
    };
    static_assert(sizeof(Rec) == 4);
    int32_t* v = (int32_t*)Mem32_Alloc(8);
    v[0] = 5;
    v[1] = 7;
    Rec r;
    r.p = nullptr;
    EXPECT_FALSE(r.p);
    EXPECT_EQ((int32_t*)r.p, nullptr);
    // A stored image holds offsets relative to its start; relocation adds the base.
    r.p.off = 4;
    // 4 plus the offset of v addresses v[1], which is 7; index -1 steps back to v[0].
    r.p.Relocate((int32_t)Mem32_Offset(v));
    EXPECT_EQ(*r.p, 7);
    EXPECT_EQ(r.p[-1], 5);
    Mem32_Free(v);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(Mem32DeathTest, UseAfterFreeIsReported)
{
    char* p = (char*)Mem32_Alloc(64);
    Mem32_Free(p);
    EXPECT_DEATH({ volatile char c = p[10]; (void)c; }, "use-after-poison");
}

TEST(Mem32DeathTest, OverrunPastTheBlockIsReported)
{
    char* p = (char*)Mem32_Alloc(20);
    // Byte 20 is the first past the block. Blocks start on multiples of 16, so it lies in padding
    // that must be guarded as well.
    EXPECT_DEATH({ p[20] = 1; }, "use-after-poison");
    Mem32_Free(p);
}
#endif
