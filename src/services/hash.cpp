/*
 * Keeps caller pointers under text keys in 256 singly linked chains. Adding, changing, finding and
 * removing turn the key into a bucket number, then compare whole keys along that one chain. The
 * table's case flag governs both steps, so it must not change once entries exist. Nodes and key
 * copies belong to the table, while stored values stay the caller's and are not freed here.
 */
#include "services/hash.h"

#include <cctype>
#include <cstring>

#include "services/path.h"
#include "services/safe.h"

namespace {

ubyte Fold(char c) { return (ubyte)toupper((unsigned char)c); }

// Keys that differ only in case must meet in one bucket of a case-insensitive table.
dword Bucket(const HashTable* ht, const char* string)
{
    if (ht->caseSensitive)
        return HashTable_Key(string);
    // The byte-sized sum wraps, so it is a valid index as it stands. In a caseless table "AB" and
    // "ab" both give 65 + 66 = 131, where the raw bytes of "ab" would give 195.
    ubyte sum = 0;
    for (const char* p = string; *p; p++)
        sum = (ubyte)(sum + Fold(*p));
    return sum;
}

bool Same(const char* a, const char* b, dword caseSens)
{
    // Path_Same_Name folds with toupper just as Fold does. If the two differed, equal keys could
    // sit in different chains and be missed.
    return caseSens ? strcmp(a, b) == 0 : Path_Same_Name(a, b);
}

// Does not look for the key itself: callers search the chain first, or an older duplicate would be
// hidden behind the new head.
void Insert(HashTable* ht, dword bucket, const char* string, void* entry)
{
    size_t len = strlen(string);
    HashEntry* he =
        (HashEntry*)Safe_Msg_Malloc(sizeof(HashEntry), "HashTable_Add(%.64s) : entry\n", string);
    he->string = (char*)Safe_Msg_Malloc((udword)len + 1, "HashTable_Add(%.64s) : key\n", string);
    memcpy(he->string, string, len + 1);
    he->entry = entry;
    he->next = ht->entries[bucket];
    ht->entries[bucket] = he;
}

} // namespace

HashTable* HashTable_Make(dword caseSensitive)
{
    HashTable* ht = (HashTable*)Safe_Msg_Malloc(sizeof(HashTable), "HashTable_Make\n");
    ht->caseSensitive = caseSensitive;
    for (HashEntry*& e : ht->entries)
        e = nullptr;
    return ht;
}

void HashTable_Retire(HashTable* ht)
{
    if (!ht)
        return;
    for (HashEntry* he : ht->entries)
        while (he)
        {
            HashEntry* next = he->next;
            Safe_Free(he->string);
            Safe_Free(he);
            he = next;
        }
    Safe_Free(ht);
}

dword HashTable_Key(const char* string)
{
    ubyte sum = 0;
    for (const char* p = string; *p; p++)
        sum = (ubyte)(sum + (ubyte)*p);
    return sum;
}

void* HashTable_Add(HashTable* ht, const char* string, void* entry)
{
    dword b = Bucket(ht, string);
    if (HashEntry* he = HashEntry_Find(ht->entries[b], string, ht->caseSensitive))
        return he->entry;
    Insert(ht, b, string, entry);
    return entry;
}

void* HashTable_Change(HashTable* ht, const char* string, void* entry)
{
    dword b = Bucket(ht, string);
    if (HashEntry* he = HashEntry_Find(ht->entries[b], string, ht->caseSensitive))
    {
        void* old = he->entry;
        he->entry = entry;
        return old;
    }
    Insert(ht, b, string, entry);
    return entry;
}

void* HashTable_Find(HashTable* ht, const char* string)
{
    HashEntry* he = HashEntry_Find(ht->entries[Bucket(ht, string)], string, ht->caseSensitive);
    // A stored null looks the same as an absent key.
    return he ? he->entry : nullptr;
}

void HashTable_Remove(HashTable* ht, const char* string)
{
    // Walking the links rather than the nodes lets the head and later entries be unlinked by the
    // same assignment.
    for (HashEntry** link = &ht->entries[Bucket(ht, string)]; *link; link = &(*link)->next)
    {
        HashEntry* he = *link;
        if (Same(he->string, string, ht->caseSensitive))
        {
            *link = he->next;
            Safe_Free(he->string);
            Safe_Free(he);
            return;
        }
    }
}

HashEntry* HashEntry_Find(HashEntry* he, const char* string, dword caseSens)
{
    for (; he; he = he->next)
        if (Same(he->string, string, caseSens))
            return he;
    return nullptr;
}
