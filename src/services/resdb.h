// Link files (services layer): a structured resource stored as its memory image followed by
// a block naming the other resources it refers to and where their numbers stand, so that
// loading can patch in the numbers of the table in use.
#pragma once

#include <cstdio>

#include "platform/types.h"

struct Stack;
struct Transient;

void ResDB_Startup();
void ResDB_Shutdown();

constexpr udword LINK_MARKER = 0x07041972;
constexpr udword LINK_VERSION = 1;
constexpr int LINK_NAME_SIZE = 144; // a name and its terminator

struct LinkOffset
{
    dword offset; // byte offset of a 32-bit resource number inside the image
    LinkOffset* next;
};

struct LinkElement
{
    char pathname[LINK_NAME_SIZE];
    dword numOffsets;
    LinkOffset* linkOffsets;
    LinkElement* next;
};

struct LinkBlock
{
    dword numElements;
    LinkElement* elements; // in the order first linked
    Transient* lbTrans;
    ubyte* base;
    udword size;
    LinkBlock* next;
    LinkBlock* prev;
};

extern LinkBlock* g_blocks; // open blocks, newest first
// The pools "-resDBStack", "-resDBMem" and "-resDBImage" size.
extern Stack* g_linkStack;
extern Transient* g_linkBlockMem;
extern Transient* g_linkImage;

void ResDB_Start_Link(void* base, udword size);
LinkBlock* LinkBlock_Find(void* adr);
bool ResDB_Link(void* adr, const char* pathname);
bool ResDB_Link_Resource(void* adr, Resource r);
bool ResDB_Save(void* base, const char* path, udword tag);
void ResDB_Write_Link_Block(void* base, FILE* fp, udword tag);
void ResDB_Retire(void* adr);
udword ResDB_File_Type(FILE* fp);
dword ResDB_File_Size(FILE* fp);
// Reads the image of the typed file fp and patches its references; `name` (may be null)
// names the file in the messages about a damaged link block.
void* ResDB_Load(FILE* fp, const char* name = nullptr);
FILE* ResDB_Open_Link(const char* file);
bool ResDB_Next_Link(char* buf, FILE* fp);
