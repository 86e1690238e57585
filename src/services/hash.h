// Hash tables of the services layer: text keys to caller pointers, 256 buckets chosen by the
// byte sum of the key. Case-insensitive tables fold keys to upper case for the bucket.
#pragma once

#include "platform/types.h"

constexpr int HASH_BUCKETS = 256;

struct HashEntry
{
    char* string; // the table's own copy of the key
    void* entry;  // the caller's value, never looked at
    HashEntry* next;
};

struct HashTable
{
    dword caseSensitive;
    HashEntry* entries[HASH_BUCKETS]; // newest entry first in each chain
};

HashTable* HashTable_Make(dword caseSensitive);
void HashTable_Retire(HashTable* ht);
// The bucket of a key as given: the sum of its bytes, modulo 256.
dword HashTable_Key(const char* string);
// The existing value if the key is present (nothing changes), else stores `entry` and
// returns it.
void* HashTable_Add(HashTable* ht, const char* string, void* entry);
// Replaces the value of a present key and returns the old one; else adds and returns `entry`.
void* HashTable_Change(HashTable* ht, const char* string, void* entry);
void* HashTable_Find(HashTable* ht, const char* string);
void HashTable_Remove(HashTable* ht, const char* string);
HashEntry* HashEntry_Find(HashEntry* he, const char* string, dword caseSens);
