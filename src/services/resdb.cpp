/*
 * Records where an image in memory holds the numbers of other resources, writes those places
 * behind the image by file name, and patches current numbers back in on loading. Building runs
 * from ResDB_Start_Link through ResDB_Link calls to ResDB_Save or ResDB_Write_Link_Block, or to
 * ResDB_Retire, which drops the records unwritten. Open blocks share one list, one record pool and
 * one transient, so ResDB_Startup must come first. Readers work back from the last eight bytes of
 * the file: ResDB_Load rebuilds the image, while ResDB_Open_Link and ResDB_Next_Link only walk the
 * names.
 */
#include "services/resdb.h"

#include <cstdarg>
#include <cstring>

#include "platform/pc/dosfile.h"
#include "services/args.h"
#include "services/memory.h"
#include "services/path.h"
#include "services/resource.h"
#include "services/safe.h"
#include "services/services_local.h"

LinkBlock* g_blocks = nullptr;

Stack* g_linkStack = nullptr;
Transient* g_linkBlockMem = nullptr;
Transient* g_linkImage = nullptr;

namespace {

// One counter serves the whole program, so opening a second link file replaces the count of a walk
// still in progress.
dword g_linksLeft = 0; // elements not yet read by ResDB_Next_Link

bool Read_At(FILE* fp, int64_t at, udword* v)
{
    return at >= 0 && fseek(fp, (long)at, SEEK_SET) == 0 && Read_Word(fp, v);
}

// Leaves the position at the end of the file; callers that must not disturb it save and restore it
// themselves.
int64_t Length_Of(FILE* fp)
{
    if (fseek(fp, 0, SEEK_END) != 0)
        return -1;
    return ftell(fp);
}

// The image size of a typed file, or -1: S must leave room for the marker and the element
// count before the trailer, and the marker must stand at S.
int64_t Typed_Image_Size(FILE* fp, int64_t len)
{
    udword s, marker;
    // 16 bytes is the smallest typed file: marker, element count, image size and tag around an
    // empty image. A length of -1 from a failed seek is refused here too.
    if (len < 16 || !Read_At(fp, len - 8, &s))
        return -1;
    if ((int64_t)s + 8 > len - 8 || !Read_At(fp, s, &marker) || marker != LINK_MARKER)
        return -1;
    return s;
}

// Links are recorded in a transient that does no alignment; keep its records aligned.
void* Link_Alloc(Transient* tr, udword size) { return Transient_Alloc(tr, (size + 7) & ~7u); }

// Frees what a damaged load holds, then stops naming the file.
[[noreturn]] void Bad_Link(void* image, void* block, const char* fmt, ...) SAFE_PRINTF(3, 4);
[[noreturn]] void Bad_Link(void* image, void* block, const char* fmt, ...)
{
    // The message is built and both blocks are freed first, because Safe_Abort does not come back.
    char msg[SAFE_MSG_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    Safe_Free(image);
    Safe_Free(block);
    Safe_Abort("%s", msg);
}

// The open block whose image starts at `base`; an empty image has no address inside it.
LinkBlock* Find_Block_By_Base(const void* base)
{
    LinkBlock* b = g_blocks;
    while (b && b->base != base)
        b = b->next;
    return b;
}

// Unlinks an open block and returns it to the pool.
void Close_Block(LinkBlock* b)
{
    if (b->prev)
        b->prev->next = b->next;
    else
        g_blocks = b->next;
    if (b->next)
        b->next->prev = b->prev;
    // With two blocks open, closing one frees its pool record at once, but its names and offsets
    // stay in the transient until the other closes too.
    Stack_Push(b, g_linkStack);
    // The blocks share one transient: it is emptied only when none is left open.
    if (!g_blocks)
        Transient_Reset(g_linkBlockMem);
}

} // namespace

void ResDB_Startup()
{
    // These defaults are repeated in POOL_SETTINGS in memory.cpp, which quotes them when a pool
    // runs dry; change both together. With 16 records, a 17th open block is a fatal stop.
    dword stack = 16, image = 40960, mem = 163840;
    Args_Get_Settings("-resDBStack%d -resDBImage%d -resDBMem%d", &stack, &image, &mem);
    g_linkStack = Stack_Make("linkStack", stack, sizeof(LinkBlock));
    g_linkBlockMem = Transient_Make("linkBlockMem", (udword)mem);
    g_linkImage = Transient_Make("linkImage", (udword)image);
    g_blocks = nullptr;
    g_linksLeft = 0;
}

void ResDB_Shutdown()
{
    if (g_linkStack)
        Stack_Retire(g_linkStack);
    if (g_linkBlockMem)
        Transient_Retire(g_linkBlockMem);
    if (g_linkImage)
        Transient_Retire(g_linkImage);
    g_linkStack = nullptr;
    g_linkBlockMem = g_linkImage = nullptr;
    // Blocks still open lived in the pool just freed, so the list must not outlive it.
    g_blocks = nullptr;
}

// The image is not copied: base must stay valid until the block is written or retired.
void ResDB_Start_Link(void* base, udword size)
{
    LinkBlock* b = (LinkBlock*)Stack_Pop(g_linkStack);
    // A popped record still holds its previous contents, so every field is set here.
    b->numElements = 0;
    b->elements = nullptr;
    b->lbTrans = g_linkBlockMem;
    b->base = (ubyte*)base;
    b->size = size;
    b->prev = nullptr;
    b->next = g_blocks;
    if (g_blocks)
        g_blocks->prev = b;
    g_blocks = b;
}

LinkBlock* LinkBlock_Find(void* adr)
{
    for (LinkBlock* b = g_blocks; b; b = b->next)
        if ((ubyte*)adr >= b->base && (udword)((ubyte*)adr - b->base) < b->size)
            return b;
    return nullptr;
}

bool ResDB_Link(void* adr, const char* pathname)
{
    LinkBlock* b = LinkBlock_Find(adr);
    if (!b)
        return false;
    // In a 100-byte image offset 96 is the last one accepted; 97 would leave only three bytes for
    // the number.
    udword offset = (udword)((ubyte*)adr - b->base);
    // The whole 32-bit number must lie inside the image.
    if (offset + 4 > b->size)
        return false;
    if (strlen(pathname) >= (size_t)LINK_NAME_SIZE)
        Safe_Abort("ResDB_Link : name longer than %d characters : %.60s\n", LINK_NAME_SIZE - 1,
                   pathname);

    // tail follows the pointer to fill, so a new name is appended and the file keeps the order of
    // first linking. Names differing only in case share one element, under the spelling linked
    // first.
    LinkElement** tail = &b->elements;
    LinkElement* e = b->elements;
    for (; e && !Path_Same_Name(e->pathname, pathname); e = e->next)
        tail = &e->next;
    if (!e)
    {
        e = (LinkElement*)Link_Alloc(b->lbTrans, sizeof(LinkElement));
        strcpy(e->pathname, pathname);
        e->numOffsets = 0;
        e->linkOffsets = nullptr;
        e->next = nullptr;
        *tail = e;
        b->numElements++;
    }
    LinkOffset** otail = &e->linkOffsets;
    for (LinkOffset* o = e->linkOffsets; o; o = o->next)
    {
        // Linking the same place to the same name again succeeds without a second record.
        if (o->offset == (dword)offset)
            return true;
        otail = &o->next;
    }
    LinkOffset* o = (LinkOffset*)Link_Alloc(b->lbTrans, sizeof(LinkOffset));
    o->offset = (dword)offset;
    o->next = nullptr;
    *otail = o;
    e->numOffsets++;
    return true;
}

// Refuses resource 0, numbers outside the table and entries without a name.
bool ResDB_Link_Resource(void* adr, Resource r)
{
    if (r <= 0 || r >= g_numResources || !g_resData[r].filename)
        return false;
    char name[LINK_NAME_SIZE];
    // A leading root path becomes %root%, so the saved file still resolves when the root differs
    // on loading.
    Resource_Compact_Path(name, g_resData[r].filename);
    return ResDB_Link(adr, name);
}

// If the file cannot be opened the block stays open and the save can be tried again; after that
// point the block is closed whatever the result.
bool ResDB_Save(void* base, const char* path, udword tag)
{
    LinkBlock* b = Find_Block_By_Base(base);
    if (!b)
        return false;
    FILE* fp = Dos_Open(path, "wb");
    if (!fp)
        return false;
    bool ok = fwrite(b->base, 1, b->size, fp) == b->size;
    ResDB_Write_Link_Block(base, fp, tag);
    // Dos_Close stands first so that the file is closed even when the image write failed.
    return Dos_Close(fp) == 0 && ok;
}

// The file position is taken as the image size, so the image must already be written, starting at
// offset 0, and nothing else before this call.
void ResDB_Write_Link_Block(void* base, FILE* fp, udword tag)
{
    LinkBlock* b = Find_Block_By_Base(base);
    if (!b)
        return;
    udword s = (udword)ftell(fp);
    Write_Word(fp, LINK_MARKER);
    Write_Word(fp, (udword)b->numElements);
    for (LinkElement* e = b->elements; e; e = e->next)
    {
        // ResDB_Link limits names to 143 characters, so the length with its terminator is at most
        // 144 and fits the byte.
        ubyte len = (ubyte)(strlen(e->pathname) + 1);
        fwrite(&len, 1, 1, fp);
        fwrite(e->pathname, 1, len, fp);
        Write_Word(fp, (udword)e->numOffsets);
        for (LinkOffset* o = e->linkOffsets; o; o = o->next)
            Write_Word(fp, (udword)o->offset);
    }
    Write_Word(fp, s);
    // The link version replaces bits 16 to 23 of the caller's tag: 0x05000002 is stored as
    // 0x05010002.
    Write_Word(fp, (tag & 0xFF00FFFFu) | LINK_VERSION << 16);
    // The block found by its base: an empty image contains no address to find it by.
    Close_Block(b);
}

void ResDB_Retire(void* adr)
{
    LinkBlock* b = LinkBlock_Find(adr);
    if (b)
        Close_Block(b);
}

// Returns 0 for an untyped file and puts the file position back, so it can be called in the middle
// of reading.
udword ResDB_File_Type(FILE* fp)
{
    long pos = ftell(fp);
    udword tag = 0;
    int64_t len = Length_Of(fp);
    if (Typed_Image_Size(fp, len) < 0 || !Read_At(fp, len - 4, &tag))
        tag = 0;
    fseek(fp, pos, SEEK_SET);
    return tag;
}

// For an untyped file this is the whole length; for a typed one it is the image alone.
dword ResDB_File_Size(FILE* fp)
{
    long pos = ftell(fp);
    int64_t len = Length_Of(fp);
    int64_t s = Typed_Image_Size(fp, len);
    fseek(fp, pos, SEEK_SET);
    return (dword)(s >= 0 ? s : len);
}

// The caller owns the returned image and still has to close fp. Damage of any kind is a fatal
// stop, never a null result.
void* ResDB_Load(FILE* fp, const char* name)
{
    if (!name)
        name = "";
    int64_t len = Length_Of(fp);
    int64_t size = len > 0x7FFFFFFF ? -1 : Typed_Image_Size(fp, len);
    if (size < 0)
        Safe_Abort("Link error : bad link file\n");
    // Example: a 100-byte image with one reference to "a.tex" makes a 131-byte file. The block is
    // 131 - 8 - 100 - 4 = 19 bytes: count 4, length 1, name 6, offset count 4, offset 4.
    udword s = (udword)size;

    ubyte* image = (ubyte*)Safe_Malloc(s ? s : 1);
    // The link block: the element count up to the trailer.
    udword blockLen = (udword)(len - 8 - s - 4);
    ubyte* block = (ubyte*)Safe_Malloc(blockLen);
    if (fseek(fp, 0, SEEK_SET) != 0 || fread(image, 1, s, fp) != s ||
        fseek(fp, s + 4, SEEK_SET) != 0 || fread(block, 1, blockLen, fp) != blockLen)
        Bad_Link(image, block, "ResDB_Load(%s) : read error\n", name);

    // at never passes blockLen, so the subtraction in need cannot wrap.
    udword at = 0;
    auto need = [&](udword n) {
        if (n > blockLen - at)
            Bad_Link(image, block, "ResDB_Load(%s) : link block runs past its end\n", name);
    };
    need(4);
    udword count = Le32(block);
    at = 4;
    for (udword i = 0; i < count; i++)
    {
        need(1);
        udword l = block[at++];
        if (l > (udword)LINK_NAME_SIZE)
            Bad_Link(image, block, "ResDB_Load(%s) : element name longer than %d characters\n",
                     name, LINK_NAME_SIZE - 1);
        need(l);
        if (l == 0 || block[at + l - 1] != 0)
            Bad_Link(image, block, "ResDB_Load(%s) : element name without its terminator\n", name);
        const char* element = (const char*)block + at;
        at += l;
        // Finds the name in the current table or appends it, so loading can enlarge the table.
        Resource r = Resource_Add(element);
        need(4);
        udword k = Le32(block + at);
        at += 4;
        // Dividing the room left avoids k * 4, which would wrap to 0 for k = 0x40000000.
        if (k > (blockLen - at) / 4)
            Bad_Link(image, block, "ResDB_Load(%s) : link block runs past its end\n", name);
        for (udword j = 0; j < k; j++, at += 4)
        {
            udword off = Le32(block + at);
            // The test for s < 4 comes first because s - 4 would wrap for a smaller image.
            if (s < 4 || off > s - 4)
                Bad_Link(image, block,
                         "ResDB_Load(%s) : reference offset 0x%x outside the "
                         "image\n",
                         name, off);
            Put32(image + off, (udword)r);
        }
    }
    Safe_Free(block);
    return image;
}

FILE* ResDB_Open_Link(const char* file)
{
    FILE* fp = Dos_Open(file, "rb");
    if (!fp)
        return nullptr;
    udword tag = ResDB_File_Type(fp);
    int64_t len = Length_Of(fp);
    int64_t s = Typed_Image_Size(fp, len);
    udword count;
    // Reading the count last leaves the file at the first element, where ResDB_Next_Link expects
    // it.
    if (tag == 0 || ((tag >> 16) & 0xFF) != LINK_VERSION || s < 0 || !Read_At(fp, s + 4, &count))
    {
        Dos_Close(fp);
        return nullptr;
    }
    g_linksLeft = (dword)count;
    return fp;
}

// buf must hold LINK_NAME_SIZE bytes. False means that the names are used up; the caller then
// closes the file.
bool ResDB_Next_Link(char* buf, FILE* fp)
{
    if (g_linksLeft <= 0)
        return false;
    g_linksLeft--;
    ubyte l = 0;
    udword k = 0;
    if (fread(&l, 1, 1, fp) != 1 || l == 0 || l > LINK_NAME_SIZE || fread(buf, 1, l, fp) != l ||
        buf[l - 1] != 0 || !Read_Word(fp, &k))
        Safe_Abort("ResDB_Next_Link : damaged link block\n");
    // The offsets are skipped, not read. The limit keeps k * 4 within a signed 32-bit long:
    // 0x1FFFFFFF * 4 = 0x7FFFFFFC.
    if (k > 0x1FFFFFFF || fseek(fp, (long)k * 4, SEEK_CUR) != 0)
        Safe_Abort("ResDB_Next_Link : damaged link block\n");
    return true;
}
