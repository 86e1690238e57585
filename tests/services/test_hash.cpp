/*
 * Checks a hash table that maps text keys to pointers, with 256 buckets chosen by byte sum and a
 * chain of entries in each. The tests cover adding, changing, finding and removing, and a flag
 * given to HashTable_Make decides whether letter case matters. Two tests go below the table
 * functions, to the bucket number and to a chain itself. The last ones check that retiring frees
 * the blocks and that a failed allocation leaves the table as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "heap_limit.h"
#include "platform/pc/mem32.h"
#include "services/hash.h"
#include "support/fatal.h"

namespace {

int g_values[8];
// Supplies distinct addresses to store as values; the integers behind them are not read.
void* V(int i) { return &g_values[i]; }

TEST(Hash, KeyIsTheByteSumModulo256)
{
    // "AB" is 65 + 66 = 131. The bytes of "sample.res" add up to 1018, which leaves 250 modulo
    // 256.
    struct Case
    {
        const char* key;
        dword bucket;
    } cases[] = {
        {"", 0},
        {"A", 65},
        {"AB", 131},
        {"sample.res", (115 + 97 + 109 + 112 + 108 + 101 + 46 + 114 + 101 + 115) % 256},
        {"\xff\x02", 1}, // bytes count as unsigned
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashTable_Key(c.key), c.bucket) << c.key;
}

TEST(Hash, AddKeepsTheFirstValueAndChangeReplacesIt)
{
    // These rules must hold whether or not the table heeds letter case, so the sequence runs once
    // for each flag.
    for (dword cs : {0, 1})
    {
        HashTable* ht = HashTable_Make(cs);
        EXPECT_EQ(HashTable_Find(ht, "wall"), nullptr);
        EXPECT_EQ(HashTable_Add(ht, "wall", V(0)), V(0));
        EXPECT_EQ(HashTable_Add(ht, "wall", V(1)), V(0)) << "second add returns the first";
        EXPECT_EQ(HashTable_Find(ht, "wall"), V(0));

        EXPECT_EQ(HashTable_Change(ht, "wall", V(2)), V(0)) << "change returns the old value";
        EXPECT_EQ(HashTable_Find(ht, "wall"), V(2));
        EXPECT_EQ(HashTable_Change(ht, "floor", V(3)), V(3)) << "change of an absent key adds";
        EXPECT_EQ(HashTable_Find(ht, "floor"), V(3));

        HashTable_Remove(ht, "wall");
        EXPECT_EQ(HashTable_Find(ht, "wall"), nullptr);
        EXPECT_EQ(HashTable_Find(ht, "floor"), V(3));
        HashTable_Remove(ht, "wall"); // absent: nothing
        HashTable_Retire(ht);
    }
}

TEST(Hash, LetterCaseFollowsTheTablesFlag)
{
    struct Case
    {
        dword caseSensitive;
        const char* added;
        const char* looked;
        bool found;
    } cases[] = {
        {0, "TEXTURE.LBM", "texture.lbm", true},
        {0, "Mixed.Key", "MIXED.key", true},
        {1, "TEXTURE.LBM", "texture.lbm", false},
        {1, "TEXTURE.LBM", "TEXTURE.LBM", true},
        {0, "abc", "abd", false},
    };
    for (const Case& c : cases)
    {
        HashTable* ht = HashTable_Make(c.caseSensitive);
        HashTable_Add(ht, c.added, V(4));
        EXPECT_EQ(HashTable_Find(ht, c.looked), c.found ? V(4) : nullptr)
            << c.added << " / " << c.looked << " cs=" << c.caseSensitive;
        // When the spelling matches, this returns the first value and the removal below empties
        // the table. When it does not, a second entry is made, and the removal takes only that
        // one, so the first key is still found.
        EXPECT_EQ(HashTable_Add(ht, c.looked, V(5)), c.found ? V(4) : V(5));
        HashTable_Remove(ht, c.looked);
        EXPECT_EQ(HashTable_Find(ht, c.added), c.found ? nullptr : V(4));
        HashTable_Retire(ht);
    }
}

TEST(Hash, KeysSharingABucketStayApartAndTheTableKeepsItsOwnCopy)
{
    HashTable* ht = HashTable_Make(1);
    // "ab" and "ba" have the same byte sum.
    char key[] = "ab";
    HashTable_Add(ht, key, V(0));
    HashTable_Add(ht, "ba", V(1));
    // Changes the caller's buffer after the add; the lookup of "ab" would fail if the table had
    // kept the pointer.
    key[0] = 'x';
    EXPECT_EQ(HashTable_Find(ht, "ab"), V(0));
    EXPECT_EQ(HashTable_Find(ht, "ba"), V(1));
    HashEntry* chain = ht->entries[HashTable_Key("ab")];
    ASSERT_NE(chain, nullptr);
    EXPECT_STREQ(chain->string, "ba") << "newest first";
    // The chain is "ba", then "ab". Ignoring case, "AB" skips the first and matches the second;
    // with case it matches neither, so the result is null.
    EXPECT_EQ(HashEntry_Find(chain, "AB", 0), chain->next);
    EXPECT_EQ(HashEntry_Find(chain, "AB", 1), nullptr);
    HashTable_Remove(ht, "ba");
    EXPECT_EQ(HashTable_Find(ht, "ab"), V(0));
    HashTable_Retire(ht);
}

TEST(Hash, RetireGivesBackEveryBlock)
{
    uint32_t live = Mem32_Live_Blocks();
    HashTable* ht = HashTable_Make(0);
    // 300 different keys in 256 buckets force some chains to hold several entries, so the retire
    // has to follow the chains too.
    for (int i = 0; i < 300; i++)
        HashTable_Add(ht, ("key" + std::to_string(i)).c_str(), V(i % 8));
    HashTable_Retire(ht);
    EXPECT_EQ(Mem32_Live_Blocks(), live);
}

TEST(Hash, ExhaustedHeapStopsNamingTheKey)
{
    // The table is made while memory is available, so the request that fails is the one for the
    // entry.
    HashTable* ht = HashTable_Make(0);
    std::string text;
    {
        HeapExhausted full;
        text = Fatal_Text([&] { HashTable_Add(ht, "wall.lbm", V(0)); });
    }
    EXPECT_EQ(text, "\n----------------- Malloc failure ------------------------\n"
                    "\nAttempting to malloc " +
                        std::to_string(sizeof(HashEntry)) +
                        " bytes\n\nHashTable_Add(wall.lbm) : entry\n"
                        "---------------------------------------------------------\n");
    EXPECT_EQ(HashTable_Find(ht, "wall.lbm"), nullptr) << "nothing half-added";
    HashTable_Retire(ht);
}

} // namespace
