// The engine's asset store (services layer): numbered resources named by a text table
// (".res") or packed in one box file (".box"), loaded on demand with type and version checks,
// kept in a least-recently-used list under a memory budget; textures live in driver pages.
#pragma once

#include <cstdio>

#include "platform/types.h"

struct HashTable;

void Resource_Startup();
void Resource_Shutdown();

struct ResData
{
    char* filename; // "%root%..." form, ".ext" inside a box, null for a deleted entry
    dword offset;   // byte offset inside its file
    dword size;     // bytes; -1 until measured at the first load
    dword lock;     // a locked resource is never freed by the budget
    // Who named it, for a message about a file that is missing: 0 the table, a resource
    // whose link block named it, or -1 the program.
    Resource namedBy;
    bool measured;  // loading has replaced the table's size with the one it measured
};

// Type tags: type code in bits 31..24, link version in 23..16, type version in 15..0.
constexpr udword RES_TYPE_PART = 0x42000001;
constexpr udword RES_TYPE_MAP = 0x44000001;
constexpr udword RES_TYPE_TEMPLATE = 0x46000001;
constexpr udword RES_TYPE_ANIM = 0x48000004;
constexpr udword RES_UNTYPED = 0;

constexpr int RES_PATH_SIZE = 144; // a file name and its terminator
constexpr int RES_BOXNAME_SIZE = 128;
constexpr dword RES_DEFAULT_TABLE_SIZE = 16384;
constexpr dword RES_DEFAULT_MEM = 4194304;
constexpr dword TEXTURE_PAGE_SIZE = 65536;

// Parallel tables indexed by resource number. Entry 0 of g_resNext/g_resPrev is the list's
// sentinel: g_resNext[0] is the least recently used resource, g_resPrev[0] the newest.
extern ResData* g_resData;
extern void** g_resPointers;
extern Resource* g_resNext;
extern Resource* g_resPrev;
extern dword g_numResources; // one more than the highest number in use
extern dword g_maxResources;
extern HashTable* g_resHash;    // file name -> number, any letter case
extern HashTable* g_renameHash; // old file name -> new file name, or null
extern char g_rootPath[RES_PATH_SIZE];
extern char g_boxFilename[RES_BOXNAME_SIZE];
extern dword g_boxMode;
extern dword g_resourceLoadAll;
extern dword g_resFreeMem; // budget bytes not charged to loaded resources

void Resource_Create_Table(dword n);
// Reads the newer of "<name>.box" and "<name>.res" and starts the texture driver with
// numTexPages pages (0: one per ".tex" entry).
void Resource_Init_Table(const char* filename, dword numTexPages);
bool Resource_Init_Box(const char* path);
// Reads a ".res" text table into the current table, whatever the box's date.
void Resource_Init_Text(const char* filename);
bool Resource_Set_Entry(Resource r, const char* filename, dword offset, dword size);
Resource Resource_Add(const char* path);
Resource Resource_Add_Copy(const char* path);
Resource Resource_Copy(Resource r);
Resource Resource_Find(const char* path);
dword Resource_Find_Size(Resource r);
void* Resource_Load(Resource r, udword tag, const char* typeName);
// Stops the program, with the message loading would give, unless the file of r holds what a
// request for `tag` may load: without loading it, so a program can check at start what it may
// only fetch much later. A texture page, which loading takes whatever the tag, is refused for
// a typed request. Box entries carry no trailer: only that texture rule applies to them.
void Resource_Check_Type(Resource r, udword tag, const char* typeName);
// Get-or-load: the way every module fetches a resource, each time it needs it.
void* Resource_Get(Resource r, udword tag, const char* typeName);
void Resource_Lock(Resource res);
void Resource_Unlock(Resource res);
void Resource_Dump(Resource res);
void Resource_Free(Resource r);
void Resource_Free_Memory(dword size);
FILE* Resource_Open(Resource r, const char* option);
// Resource_Open that answers null, instead of stopping, for an illegal, deleted or missing one.
FILE* Resource_Try_Open(Resource r, const char* option);
// For a stop about resource r's contents, where its name alone does not say where it lies:
// "(entry 17 of sample.box: 1234 bytes at offset 5678)\n" for a box entry, else "".
const char* Resource_Where(Resource r);
char* Resource_Ext(Resource r);
void* Resource_Texture(Resource r);
void Resource_Expand_Path(char* expanded, const char* path);
void Resource_Compact_Path(char* compacted, const char* path);
void Resource_Delink(Resource r);
void Resource_Link_Front(Resource r);
void Resource_Link_End(Resource r);
bool Resource_Rename_Buffer(const char* file);
// Writes the current table as a box file: every resource as its ready image, typed ones with
// their references already holding this table's numbers and without their link block.
bool Resource_Save_Box(const char* path);
