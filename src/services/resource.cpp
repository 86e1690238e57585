#include "services/resource.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/pc/dosfile.h"
#include "services/args.h"
#include "services/hash.h"
#include "services/path.h"
#include "services/resdb.h"
#include "services/safe.h"
#include "services/services_local.h"
#include "services/textures.h"

// This and the next three arrays run in parallel, indexed by resource number and g_maxResources
// long. Numbers from g_numResources on are not in use yet.
ResData* g_resData = nullptr;
void** g_resPointers = nullptr;
// Ring links. Entry 0 is the anchor and cannot be loaded, so reaching 0 ends a walk.
Resource* g_resNext = nullptr;
Resource* g_resPrev = nullptr;
dword g_numResources = 0;
dword g_maxResources = 0;
// Name to number, with the number stored as the pointer itself; 0 therefore serves as "not found".
HashTable* g_resHash = nullptr;
// Old name to new name. The new names are copies that Free_Rename_Table has to free.
HashTable* g_renameHash = nullptr;
char g_rootPath[RES_PATH_SIZE] = "";
char g_boxFilename[RES_BOXNAME_SIZE] = "";
dword g_boxMode = 0;
dword g_resourceLoadAll = 0;
// Bytes of the budget still unused; textures are not charged to it.
dword g_resFreeMem = 0;

namespace {

// The resource whose link block is being read: the names in it are its references.
Resource g_loading = 0;
// The text table the entries came from, for "listed as resource 13 in sample.res".
char g_tableName[RES_PATH_SIZE] = "";

// A box directory record: offset, size and a four-character name.
struct BoxEntry
{
    udword offset;
    udword size;
    char name[4];
};
// The directory is read straight into an array of these, so padding would shift the records after
// the first.
static_assert(sizeof(BoxEntry) == 12);
static_assert(offsetof(BoxEntry, offset) == 0 && offsetof(BoxEntry, size) == 4 &&
              offsetof(BoxEntry, name) == 8);

const char BANNER_TOP[] = "----------------- Delivery version ----------------------\n";
const char BANNER_END[] = "---------------------------------------------------------\n";

int Fold(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// True when `text` begins with `prefix`, ignoring letter case.
bool Has_Prefix(const char* text, const char* prefix)
{
    for (; *prefix; text++, prefix++)
        if (!*text || Fold((ubyte)*text) != Fold((ubyte)*prefix))
            return false;
    return true;
}

// The caller owns the copy and releases it with Safe_Free.
char* Copy_Text(const char* s)
{
    udword n = (udword)strlen(s) + 1;
    char* c = (char*)Safe_Malloc(n);
    memcpy(c, s, n);
    return c;
}

// The extension alone decides, whatever its letter case. A null name, as of a deleted entry, is no
// texture.
bool Is_Texture_Name(const char* name) { return name && Path_Same_Name(Path_Ext(name), ".tex"); }

bool Is_Texture(Resource r) { return Is_Texture_Name(g_resData[r].filename); }

bool Legal(Resource r) { return r > 0 && r < g_numResources; }

// A box entry's name is its extension: a dot and at most three more characters. Only the
// stored name says so; an expanded root such as "." or "..\data" must not send a file to
// the box.
bool Is_Box_Entry_Name(const char* name)
{
    return name[0] == '.' && strlen(name) <= 4 && !strpbrk(name, "\\/:");
}

// In box mode a resource added under an ordinary name still comes from its own file.
bool Is_Box_Entry(const char* name) { return g_boxMode && Is_Box_Entry_Name(name); }

void Check_Legal(const char* op, Resource r)
{
    if (!Legal(r))
        Safe_Abort("%s : Illegal resource requested : %d\n", op, r);
}

// Measures by seeking to the end, then puts the position back, so it can be called in the middle
// of reading.
long File_Length(FILE* fp)
{
    long pos = ftell(fp);
    fseek(fp, 0, SEEK_END);
    long len = ftell(fp);
    fseek(fp, pos, SEEK_SET);
    return len;
}

void Free_Names()
{
    // Starts at 0, since "Null" is an allocated copy too.
    for (dword i = 0; i < g_maxResources; i++)
    {
        Safe_Free(g_resData[i].filename);
        g_resData[i].filename = nullptr;
    }
}

void Free_Rename_Table()
{
    if (!g_renameHash)
        return;
    // The new names are reached through the chains, so they are freed before the table that holds
    // those chains.
    for (HashEntry* he : g_renameHash->entries)
        for (; he; he = he->next)
            Safe_Free(he->entry);
    HashTable_Retire(g_renameHash);
    g_renameHash = nullptr;
}

// Frees the loaded data of every resource and gives it back to the budget; texture pages
// belong to the driver.
void Free_Loaded()
{
    // The ring is not unlinked here, because Retire_Table frees its arrays straight after.
    for (dword i = 1; i < g_maxResources; i++)
        if (g_resPointers[i] && !Is_Texture(i))
        {
            Safe_Free(g_resPointers[i]);
            if (g_resData[i].size > 0)
                g_resFreeMem = Add32(g_resFreeMem, g_resData[i].size);
        }
}

void Retire_Table()
{
    if (!g_resData)
        return;
    // Data goes before names: Free_Loaded tells a texture by its name, and would free the driver's
    // pages without it.
    Free_Loaded();
    Free_Names();
    Safe_Free(g_resData);
    Safe_Free(g_resPointers);
    Safe_Free(g_resNext);
    Safe_Free(g_resPrev);
    g_resData = nullptr;
    g_resPointers = nullptr;
    g_resNext = g_resPrev = nullptr;
    g_maxResources = g_numResources = 0;
}

// The blanks that separate a text table's fields, as scanf's white space.
bool Is_Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The text-table reader: scanf-like fields, but it knows its line so that a damaged table
// stops with the place of the damage instead of making no progress.
struct TableReader
{
    const char* text;
    const char* table;
    dword line;
    dword entryLine; // the line where the entry being read began

    // Line ends are counted here alone, which works because words and numbers stop at them.
    void Skip_Space()
    {
        while (Is_Blank(*text))
        {
            if (*text == '\n')
                line++;
            text++;
        }
    }

    bool At_End()
    {
        Skip_Space();
        return *text == 0;
    }

    // Names the line where the entry began, though the damage may stand on a later one.
    [[noreturn]] void Bad()
    {
        Safe_Abort("Resource_Init_Table : line %d of %s does not parse\n", entryLine, table);
    }

    // One blank-free word of at most max characters; longer words are damage.
    void Word(char* out, int max, const char* what)
    {
        Skip_Space();
        int n = 0;
        while (*text && !Is_Blank(*text))
        {
            // Tested before storing, so max characters fit and out needs max + 1 bytes.
            if (n == max)
                Safe_Abort("Resource_Init_Table : %s on line %d of %s is longer than %d "
                           "characters\n",
                           what, line, table, max);
            out[n++] = *text++;
        }
        out[n] = 0;
        // Empty means that the text ended before the word.
        if (n == 0)
            Bad();
    }

    void Literal(char c)
    {
        Skip_Space();
        if (*text != c)
            Bad();
        text++;
    }

    // Takes an optional sign and decimal digits and leaves the first other character for the next
    // field: "12:" gives 12 and leaves the colon.
    dword Number()
    {
        Skip_Space();
        bool neg = false;
        if (*text == '+' || *text == '-')
            neg = *text++ == '-';
        if (*text < '0' || *text > '9')
            Bad();
        int64_t v = 0;
        while (*text >= '0' && *text <= '9')
        {
            v = v * 10 + (*text++ - '0');
            // Checked after each digit, so v stays far from the 64-bit limit. 2147483648 passes
            // here because its negative is a valid number; the test after the sign refuses it when
            // positive.
            if (v > 0x80000000LL)
                Bad();
        }
        v = neg ? -v : v;
        if (v > 0x7FFFFFFFLL)
            Bad();
        return (dword)v;
    }
};

// The part of a path after its directories, for comparing a table's first word.
const char* Last_Component(const char* path)
{
    // "c:\data\main.res" and "c:main.res" both give "main.res".
    const char* s = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            s = p + 1;
    return s;
}

// A word read from a file, fit for a message: at most SHOWN_CHARS characters, anything but
// printable ASCII as \xNN, "..." where it was cut. A file that is not a table at all must not
// pour its bytes onto the terminal.
constexpr int SHOWN_CHARS = 16;
void Shown_Word(char* out, const char* word)
{
    static const char hex[] = "0123456789ABCDEF";
    int n = 0;
    // out needs 68 bytes at worst: 16 characters as \xNN take 64, then come "..." and the
    // terminator.
    for (; *word && n < SHOWN_CHARS; word++, n++)
    {
        ubyte c = (ubyte)*word;
        if (c >= 0x20 && c < 0x7F)
            *out++ = (char)c;
        else
        {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 15];
        }
    }
    if (*word)
        out = strcpy(out, "...") + 3;
    *out = 0;
}

void Copy_Path(char* dest, const char* src, int size, const char* op)
{
    // size includes the terminator, so a size of 144 admits 143 characters.
    if ((int)strlen(src) >= size)
        Safe_Abort("%s : name longer than %d characters : %.60s\n", op, size - 1, src);
    strcpy(dest, src);
}

// The file that holds resource r, its name expanded into `expanded`.
const char* Holder(Resource r, char* expanded)
{
    // Filled for a box entry too. The result may point into expanded and then lasts no longer than
    // that buffer.
    Resource_Expand_Path(expanded, g_resData[r].filename);
    return Is_Box_Entry(g_resData[r].filename) ? g_boxFilename : expanded;
}

// A directory opens like a file on the host but holds no bytes; DOS would not open it.
FILE* Try_Open(Resource r, const char* option, char* expanded)
{
    const char* holder = Holder(r, expanded);
    if (Dos_Is_Dir(holder))
        return nullptr;
    FILE* fp = Dos_Open(holder, option);
    // Reading then starts at the resource's own data, which in a box lies inside the shared file.
    if (fp)
        fseek(fp, g_resData[r].offset, SEEK_SET);
    return fp;
}

// Frees one loaded, non-texture resource and gives its bytes back to the budget.
udword Free_One(Resource r)
{
    // r must be loaded, because Resource_Delink needs it in the ring. The lock count is left
    // alone, so reloading a locked resource keeps its lock.
    Safe_Free(g_resPointers[r]);
    g_resPointers[r] = nullptr;
    Resource_Delink(r);
    udword size = g_resData[r].size > 0 ? (udword)g_resData[r].size : 0;
    g_resFreeMem = Add32(g_resFreeMem, (dword)size);
    return size;
}

// The budget bounds the loaded bytes: each load is charged, each free refunded, and a load
// that does not fit first frees the oldest unlocked resources.
void Charge(dword size)
{
    // Makes room without subtracting; Resource_Load does that once the data is in. With 100 bytes
    // left and 250 needed, at least 150 are freed, and their refund makes the load fit.
    if (g_resFreeMem < size)
        Resource_Free_Memory(size - g_resFreeMem);
}

} // namespace

void Resource_Startup()
{
    // This root serves until a text table brings its own.
    const char* root = getenv("ROOT");
    if (root && strlen(root) >= (size_t)RES_PATH_SIZE)
        Safe_Abort("Resource_Startup : ROOT longer than %d characters : %.60s\n", RES_PATH_SIZE - 1,
                   root);
    strcpy(g_rootPath, root ? root : "");
    g_boxMode = 0;
    g_boxFilename[0] = 0;

    dword tableSize = RES_DEFAULT_TABLE_SIZE;
    dword mem = RES_DEFAULT_MEM;
    Args_Get_Settings("-resourceTableSize%d -resourceMem%d", &tableSize, &mem);
    Resource_Create_Table(tableSize);

    if (mem < 0)
        mem = 0;
    // Stop at start-up, not in the middle of a level, if the heap cannot hold the budget.
    Safe_Free(Safe_Msg_Malloc((udword)mem, "Resource_Startup : initial malloc\n"));
    // Set after Resource_Create_Table, which may add refunds for an earlier table's data.
    g_resFreeMem = mem;
}

void Resource_Shutdown()
{
    Retire_Table();
    // The hash values are plain numbers, so nothing has to be freed behind them.
    if (g_resHash)
        HashTable_Retire(g_resHash);
    g_resHash = nullptr;
    Free_Rename_Table();
    g_boxMode = 0;
}

// Starts an empty table of n entries, entry 0 included, and drops the data and names of an earlier
// one. The rename table is left alone.
void Resource_Create_Table(dword n)
{
    Retire_Table();
    // Four tables of at most 16 bytes an entry must stay addressable in 32 bits.
    if (n < 1 || n > 0x8000000)
        Safe_Abort("Resource_Create_Table : %d resources\n", n);
    const char* msg = "Resource_Create_Table : %d resources\n";
    // At the upper limit 0x8000000 * 16 is 0x80000000, which still fits an unsigned 32-bit size.
    g_resData = (ResData*)Safe_Msg_Malloc((udword)n * sizeof(ResData), msg, n);
    g_resPointers = (void**)Safe_Msg_Malloc((udword)n * sizeof(void*), msg, n);
    g_resNext = (Resource*)Safe_Msg_Malloc((udword)n * sizeof(Resource), msg, n);
    g_resPrev = (Resource*)Safe_Msg_Malloc((udword)n * sizeof(Resource), msg, n);
    memset(g_resData, 0, (size_t)n * sizeof(ResData));
    memset(g_resPointers, 0, (size_t)n * sizeof(void*));
    // Zero links make entry 0 its own neighbour on both sides, which is the empty ring.
    memset(g_resNext, 0, (size_t)n * sizeof(Resource));
    memset(g_resPrev, 0, (size_t)n * sizeof(Resource));
    g_maxResources = n;
    if (g_resHash)
        HashTable_Retire(g_resHash);
    g_resHash = HashTable_Make(0);
    // Having a name makes Resource_Set_Entry refuse entry 0, so the number 0 stays free to mean
    // none.
    g_resData[0].filename = Copy_Text("Null");
    g_resData[0].offset = 0;
    g_resData[0].size = 0;
    g_numResources = 1;
}

void Resource_Init_Text(const char* filename)
{
    strncpyt(g_tableName, filename, RES_PATH_SIZE - 1);
    FILE* fp = Dos_Open(filename, "rb");
    if (!fp)
        Safe_Abort("Resource_Init_Table : couldn't open %s\n", filename);
    long len = File_Length(fp);
    if (len < 0 || len > 0x7FFFFFF0)
        Safe_Abort("Resource_Init_Table : couldn't read %s\n", filename);
    char* text = (char*)Safe_Malloc((udword)len + 1);
    size_t got = fread(text, 1, (size_t)len, fp);
    Dos_Close(fp);
    text[got] = 0;
    // A zero byte inside the text ends it, as it would end a scanf of the file.

    TableReader rd{text, filename, 1, 1};
    char word[RES_PATH_SIZE];
    {
        rd.Skip_Space();
        int n = 0;
        while (*rd.text && !Is_Blank(*rd.text))
        {
            // Table names of more than the classic 19 characters are allowed.
            if (n < RES_PATH_SIZE - 1)
                word[n++] = *rd.text;
            rd.text++;
        }
        word[n] = 0;
    }
    if (!Path_Same_Name(word, filename) && !Path_Same_Name(word, Last_Component(filename)))
    {
        char shown[SHOWN_CHARS * 4 + 4];
        Shown_Word(shown, word);
        Safe_Abort("Resource_Init_Table : Filename starter in %s didn't match : found %s\n",
                   filename, shown);
    }

    // " root : %s"
    rd.Skip_Space();
    if (!Has_Prefix(rd.text, "root") || (rd.text += 4, rd.Skip_Space(), *rd.text != ':'))
        Safe_Abort("Resource_Init_Table : Failed to read root path from %s\n", filename);
    rd.text++;
    if (rd.At_End())
        Safe_Abort("Resource_Init_Table : Failed to read root path from %s\n", filename);
    rd.Word(g_rootPath, RES_PATH_SIZE - 1, "the root path");

    while (!rd.At_End())
    {
        dword entryLine = rd.entryLine = rd.line;
        dword r = rd.Number();
        rd.Literal(':');
        rd.Word(word, RES_PATH_SIZE - 1, "a file name");
        dword offset = rd.Number();
        dword size = rd.Number();
        if (r < 0)
            Safe_Abort("Resource_Init_Table : illegal resource number %d on line %d of %s\n", r,
                       entryLine, filename);
        if (offset < 0 || size < -1)
            Safe_Abort("Resource_Init_Table : bad offset or size on line %d of %s\n", entryLine,
                       filename);
        // Compared without r + 1, which would overflow for the largest number.
        if (r >= g_numResources)
        {
            if (r >= g_maxResources)
                Safe_Abort("Resource_Init_Table : too many resources\n");
            g_numResources = r + 1;
        }
        // Entry 0 is "Null" and already named: refused without a word.
        if (!Resource_Set_Entry(r, word, offset, size) && r != 0)
            printf(" ** WARNING ** Resource_Init_Table : resource %d given twice in %s\n", r,
                   filename);
    }
    Safe_Free(text);
}

// Reads the newer of the .box and .res files that share filename's base, then starts the texture
// driver. A null or empty filename skips the tables and keeps the entries already there.
void Resource_Init_Table(const char* filename, dword numTexPages)
{
    if (filename && *filename)
    {
        char base[RES_PATH_SIZE], box[RES_PATH_SIZE], res[RES_PATH_SIZE];
        // Room for a three-letter extension after the dot.
        Copy_Path(base, filename, RES_PATH_SIZE - 4, "Resource_Init_Table");
        Path_Set_Ext(base, "");
        strcpy(box, base);
        strcpy(res, base);
        Path_Set_Ext(box, "box");
        Path_Set_Ext(res, "res");
        // A missing file has stamp 0 and loses to an existing one. On equal stamps the text table
        // is used.
        udword boxStamp = Path_Date_Stamp(box);
        udword resStamp = Path_Date_Stamp(res);
        if (boxStamp == 0 && resStamp == 0)
            Safe_Abort("Resource_Init_Table : couldn't find %sres or %sbox\n", base, base);

        bool boxRead = false;
        if (boxStamp > resStamp)
        {
            printf("%s", BANNER_TOP);
            printf("       Using .box file : %s\n", box);
            printf("%s", BANNER_END);
            boxRead = Resource_Init_Box(box);
        }
        if (!boxRead)
        {
            // A box turned down by Resource_Init_Box falls back to the text table, if there is
            // one.
            if (resStamp == 0)
                Safe_Abort("Resource_Init_Table : bad box file %s and no %s\n", box, res);
            Resource_Init_Text(res);
        }

        // Zero pages asks for one page per texture in the table.
        if (numTexPages == 0)
            for (dword i = 1; i < g_numResources; i++)
                if (Is_Texture(i))
                    numTexPages++;
    }

    if (!g_texInit)
        Safe_Abort("Resource_Init_Table : No native texture driver installed\n");
    // The driver starts its pages over: a texture loaded before must not keep an old page.
    for (dword i = 1; i < g_numResources; i++)
        if (g_resPointers[i] && Is_Texture(i))
        {
            Resource_Delink(i);
            g_resPointers[i] = nullptr;
            g_resData[i].lock = 0;
        }
    g_texInit(numTexPages);

    // Entries without a name are passed over, because Resource_Load stops on them.
    if (g_boxMode && g_resourceLoadAll)
        for (dword i = 1; i < g_numResources; i++)
            if (g_resData[i].filename)
                Resource_Get(i, RES_UNTYPED, "Untyped");
}

bool Resource_Init_Box(const char* path)
{
    Copy_Path(g_boxFilename, path, RES_BOXNAME_SIZE, "Resource_Init_Box");
    strncpyt(g_tableName, path, RES_PATH_SIZE - 1);
    FILE* fp = Dos_Open(path, "rb");
    if (!fp)
    {
        printf("System error : %s\n", strerror(errno));
        Safe_Abort("Failed to open box file\n");
    }
    udword d = 0;
    int64_t len = File_Length(fp);
    if (!Read_Word(fp, &d) || d == 0)
    {
        Dos_Close(fp);
        printf("Resource_Init_Box : Bad box file format\n");
        return false;
    }
    udword n = 0;
    if ((int64_t)d + 4 > len || fseek(fp, d, SEEK_SET) != 0 || !Read_Word(fp, &n) || n < 1)
    {
        Dos_Close(fp);
        Safe_Abort("Resource_Init_Box : directory of %s lies outside the file\n", path);
    }
    if (n > (udword)g_maxResources)
    {
        Dos_Close(fp);
        Safe_Abort("Resource_Init_Box : %s holds %u resources, the table only %d\n", path, n,
                   g_maxResources);
    }
    if ((int64_t)d + 4 + 12 * ((int64_t)n - 1) > len)
    {
        Dos_Close(fp);
        Safe_Abort("Resource_Init_Box : directory of %s lies outside the file\n", path);
    }
    udword count = (n - 1) * (udword)sizeof(BoxEntry);
    BoxEntry* dir = (BoxEntry*)Safe_Malloc(count ? count : 1);
    bool read = fread(dir, 1, count, fp) == count;
    Dos_Close(fp);
    for (udword i = 1; read && i < n; i++)
    {
        const BoxEntry& e = dir[i - 1];
        udword offset = Le32((const ubyte*)&e.offset), size = Le32((const ubyte*)&e.size);
        char name[5] = {};
        memcpy(name, e.name, 4);
        // A name that is not an extension would send its entry to a file outside the box.
        if (name[0] != 0 && (!Is_Box_Entry_Name(name) || offset > 0x7FFFFFFF || size > 0x7FFFFFFF ||
                             (int64_t)offset + size > len))
        {
            Safe_Free(dir);
            Safe_Abort("Resource_Init_Box : entry %u of %s lies outside the file\n", i, path);
        }
    }
    if (!read)
    {
        Safe_Free(dir);
        Safe_Abort("Resource_Init_Box : directory of %s lies outside the file\n", path);
    }

    for (udword i = 1; i < (udword)g_maxResources; i++)
    {
        if (g_resPointers[i] && !Is_Texture(i))
            Free_One(i);
        else if (g_resPointers[i])
        {
            g_resPointers[i] = nullptr;
            Resource_Delink(i);
        }
        Safe_Free(g_resData[i].filename);
        g_resData[i] = ResData{};
    }
    // The box's names are extensions only: nothing to find by name.
    HashTable_Retire(g_resHash);
    g_resHash = HashTable_Make(0);
    for (udword i = 1; i < n; i++)
    {
        const BoxEntry& e = dir[i - 1];
        if (e.name[0] == 0)
            continue;
        char name[5];
        memcpy(name, e.name, 4);
        name[4] = 0;
        ResData& rd = g_resData[i];
        rd.filename = Copy_Text(name);
        rd.offset = (dword)Le32((const ubyte*)&e.offset);
        rd.size = (dword)Le32((const ubyte*)&e.size);
        rd.lock = 0;
    }
    Safe_Free(dir);
    g_numResources = (dword)n;
    g_boxMode = 1;
    return true;
}

bool Resource_Set_Entry(Resource r, const char* filename, dword offset, dword size)
{
    if (r < 0 || r >= g_maxResources || g_resData[r].filename)
        return false;
    const char* stored = filename;
    if (g_renameHash)
    {
        const char* renamed = (const char*)HashTable_Find(g_renameHash, filename);
        if (renamed)
            stored = renamed;
    }
    if (strlen(stored) >= (size_t)RES_PATH_SIZE)
        Safe_Abort("Resource_Set_Entry : name longer than %d characters : %.60s\n",
                   RES_PATH_SIZE - 1, stored);
    ResData& rd = g_resData[r];
    rd.filename = Copy_Text(stored);
    rd.offset = offset;
    rd.size = size;
    rd.lock = 0;
    rd.namedBy = 0;
    rd.measured = false;
    HashTable_Add(g_resHash, filename, (void*)(intptr_t)r);
    return true;
}

// Repeated calls with a name in the hash give the same number; Resource_Add_Copy makes another.
Resource Resource_Add(const char* path)
{
    Resource r = Resource_Find(path);
    return r ? r : Resource_Add_Copy(path);
}

Resource Resource_Add_Copy(const char* path)
{
    if (g_numResources >= g_maxResources)
        Safe_Abort("Resource_Add : reached maximum number of resources\n");
    Resource r = g_numResources++;
    Resource_Set_Entry(r, path, 0, -1);
    g_resData[r].namedBy = g_loading ? g_loading : -1;
    return r;
}

Resource Resource_Copy(Resource r)
{
    if (g_numResources >= g_maxResources)
        Safe_Abort("Resource_Copy : reached maximum number of resources\n");
    Check_Legal("Resource_Copy", r);
    if (!g_resData[r].filename)
        Safe_Abort("Resource_Copy : Requested deleted resource %d\n", r);
    Resource c = g_numResources++;
    g_resData[c].filename = Copy_Text(g_resData[r].filename);
    g_resData[c].offset = g_resData[r].offset;
    g_resData[c].size = g_resData[r].size;
    g_resData[c].measured = g_resData[r].measured;
    g_resData[c].lock = 0;
    g_resData[c].namedBy = g_resData[r].namedBy;
    return c;
}

Resource Resource_Find(const char* path)
{
    return g_resHash ? (Resource)(intptr_t)HashTable_Find(g_resHash, path) : 0;
}

// Stops if the holding file cannot be opened, even when the size is already known from the box.
dword Resource_Find_Size(Resource r)
{
    FILE* fp = Resource_Open(r, "rb");
    if (Is_Box_Entry(g_resData[r].filename) && g_resData[r].size >= 0)
    {
        Dos_Close(fp);
        return g_resData[r].size; // the box directory measured it
    }
    dword size;
    if (!Is_Box_Entry(g_resData[r].filename) && ResDB_File_Type(fp) != 0)
        size = ResDB_File_Size(fp);
    else
    {
        // An untyped resource runs from its offset to the end of its file.
        long len = File_Length(fp);
        // A file of 1000 bytes and an offset of 200 give 800; an offset at or past the end gives
        // 0.
        size = len > g_resData[r].offset ? (dword)(len - g_resData[r].offset) : 0;
    }
    Dos_Close(fp);
    return size;
}

namespace {

// Stops the program unless resource r's open file holds what a caller asking for `tag` may use:
// a typed file of that type and version, as a whole file at offset 0 (its trailer is read from
// the file's end, so a part of a file or a size that is not the file's would describe another
// image); or, for an untyped request, a file without a type. `listed` is the size the table gave.
// A texture page is never a typed resource. A box holds ready images whose trailers are gone:
// only the texture rule applies to its entries.
void Check_Type(Resource r, FILE* fp, udword tag, const char* typeName, dword listed)
{
    const ResData& rd = g_resData[r];
    const char* name = rd.filename;
    if (Is_Texture(r))
    {
        if (tag != 0)
            Safe_Abort("Resource_Load(%d : %s); expected type %s (0x%x), found a texture page\n", r,
                       name, typeName, tag >> 24);
        return;
    }
    if (Is_Box_Entry(name))
        return;
    udword found = ResDB_File_Type(fp);
    if (tag == 0)
    {
        if (found != 0)
            Safe_Abort("Resource_Load(%d : %s) : expected null type, found type 0x%x\n", r, name,
                       found >> 24);
        return;
    }
    if ((found >> 24) != (tag >> 24))
        Safe_Abort("Resource_Load(%d : %s); expected type %s (0x%x), found type 0x%x\n", r, name,
                   typeName, tag >> 24, found >> 24);
    if ((found & 0xFFFF) != (tag & 0xFFFF))
        Safe_Abort("Resource_Load(%d : %s); expected %s version %d, found %d\n", r, name, typeName,
                   tag & 0xFFFF, found & 0xFFFF);
    udword link = (found >> 16) & 0xFF;
    if (link == 0)
        Safe_Abort("Resource_Load(%d : %s) : File is typed but has no link block\n", r, name);
    if (link != LINK_VERSION)
        Safe_Abort("Resource_Load(%d : %s) : Incorrect link version 0x%x\n", r, name, link);
    if (rd.offset != 0)
        Safe_Abort("Resource_Load(%d : %s) : a link file is a whole file: offset %d, not 0\n", r,
                   name, rd.offset);
    long length = File_Length(fp);
    dword image = ResDB_File_Size(fp);
    if (listed != -1 && listed != image && (long)listed != length)
        Safe_Abort("Resource_Load(%d : %s) : a link file is a whole file: size %d, not -1 or %ld\n",
                   r, name, listed, length);
}

} // namespace

void Resource_Check_Type(Resource r, udword tag, const char* typeName)
{
    if (!Legal(r))
        Safe_Abort("Resource_Load: Illegal resource requested : %d\n", r);
    if (!g_resData[r].filename)
        Safe_Abort("Resource_Load : Requested deleted resource %d\n", r);
    FILE* fp = Resource_Open(r, "rb");
    Check_Type(r, fp, tag, typeName, g_resData[r].measured ? -1 : g_resData[r].size);
    Dos_Close(fp);
}

void* Resource_Load(Resource r, udword tag, const char* typeName)
{
    if (!Legal(r))
        Safe_Abort("Resource_Load: Illegal resource requested : %d\n", r);
    ResData& rd = g_resData[r];
    if (!rd.filename)
        Safe_Abort("Resource_Load : Requested deleted resource %d\n", r);
    // The size the table gave, until loading measures its own.
    dword listed = rd.measured ? -1 : rd.size;
    if (rd.size == -1)
    {
        rd.size = Resource_Find_Size(r);
        rd.measured = true;
    }
    // A texture loads into a page whatever the tag: the typed owners check first
    // (Resource_Check_Type) that they are not handed one.
    if (Is_Texture(r))
        return Resource_Texture(r);
    // Loading again replaces the copy in memory.
    if (g_resPointers[r])
        Free_One(r);

    FILE* fp = Resource_Open(r, "rb");
    void* data;
    const char* name = rd.filename;
    Check_Type(r, fp, tag, typeName, listed);
    if (tag != 0 && !Is_Box_Entry(name))
    {
        // A typed file's size is its image, whatever the table said.
        rd.size = ResDB_File_Size(fp);
        rd.measured = true;
        Charge(rd.size);
        Resource outer = g_loading;
        g_loading = r;
        data = ResDB_Load(fp, name);
        g_loading = outer;
    }
    else
    {
        Charge(rd.size);
        data = Safe_Malloc(rd.size ? (udword)rd.size : 1);
        size_t got = fread(data, 1, (size_t)rd.size, fp);
        if (got != (size_t)rd.size)
        {
            Safe_Free(data);
            Safe_Abort("Resource_Load(%d : %s) : read %d of %d bytes\n%s", r, name, (dword)got,
                       rd.size, Resource_Where(r));
        }
    }
    Dos_Close(fp);
    g_resPointers[r] = data;
    Resource_Link_Front(r);
    g_resFreeMem = Sub32(g_resFreeMem, rd.size);
    return data;
}

// Use moves a resource to the newest place, which puts it last in the freeing order. The tag is
// checked on loading, not for data already in memory, and an illegal number goes on to
// Resource_Load, which stops. The pointer holds until the entry is freed, so lock it while loading
// others.
void* Resource_Get(Resource r, udword tag, const char* typeName)
{
    if (Legal(r) && g_resPointers[r])
    {
        Resource_Delink(r);
        Resource_Link_Front(r);
        return g_resPointers[r];
    }
    return Resource_Load(r, tag, typeName);
}

// Locks are counted and can nest. They hold off Resource_Free_Memory, but not Resource_Free.
void Resource_Lock(Resource res)
{
    Check_Legal("Resource_Lock", res);
    g_resData[res].lock++;
}

void Resource_Unlock(Resource res)
{
    Check_Legal("Resource_Unlock", res);
    // An unlock too many is ignored, so the count does not go below zero.
    if (g_resData[res].lock > 0)
        g_resData[res].lock--;
}

// Clears the whole lock count and makes the resource the first candidate for freeing. The data
// stays in memory until room is needed.
void Resource_Dump(Resource res)
{
    Check_Legal("Resource_Dump", res);
    g_resData[res].lock = 0;
    if (g_resPointers[res])
    {
        Resource_Delink(res);
        Resource_Link_End(res);
    }
}

// Frees whatever the lock count says. Illegal numbers, unloaded entries and textures are left
// alone.
void Resource_Free(Resource r)
{
    if (Legal(r) && g_resPointers[r] && !Is_Texture(r))
        Free_One(r);
}

// Frees from the oldest entry on until size bytes are gathered: to gain 150, blocks of 100 and 80
// both go. Locked data is passed over, and if the rest is not enough the program stops.
void Resource_Free_Memory(dword size)
{
    dword total = 0;
    Resource i = g_resNext[0];
    while (i != 0 && total < size)
    {
        // Fetched first, because Free_One clears the links of i.
        Resource next = g_resNext[i];
        // A texture's page is the driver's: only Resource_Texture hands it on.
        if (g_resPointers[i] && g_resData[i].lock == 0 && !Is_Texture(i))
            total = Add32(total, (dword)Free_One(i)); // refunds the budget
        i = next;
    }
    if (total < size)
        Safe_Abort("Resource_Free_Memory : Needed %d bytes, Freed %d\n", size, total);
}

// Null for an illegal number, a deleted entry, a missing file or a directory. Otherwise the file
// stands at the resource's data, and the caller closes it.
FILE* Resource_Try_Open(Resource r, const char* option)
{
    if (!Legal(r) || !g_resData[r].filename)
        return nullptr;
    char expanded[RES_PATH_SIZE];
    return Try_Open(r, option, expanded);
}

FILE* Resource_Open(Resource r, const char* option)
{
    Check_Legal("Resource_Open", r);
    if (!g_resData[r].filename)
        Safe_Abort("Resource_Open : Requested deleted resource %d\n", r);
    char expanded[RES_PATH_SIZE];
    FILE* fp = Try_Open(r, option, expanded);
    if (!fp && Dos_Is_Dir(Holder(r, expanded)))
        Safe_Abort("Resource_Open : %s is a directory, not a file\n", Holder(r, expanded));
    if (!fp)
    {
        // The name as it is, escaped, and who asked for it: a typing error in a figure's
        // description shows up here, far from the file that holds it.
        char shown[RES_PATH_SIZE * 4], by[RES_PATH_SIZE * 4 + 64] = "";
        Args_Escape(shown, sizeof shown, expanded, "");
        Resource n = g_resData[r].namedBy;
        if (n > 0 && Legal(n) && g_resData[n].filename)
        {
            char other[RES_PATH_SIZE], otherShown[RES_PATH_SIZE * 4];
            Args_Escape(otherShown, sizeof otherShown, Holder(n, other), "");
            snprintf(by, sizeof by, "resource %d (%s) names it as resource %d\n", n, otherShown, r);
        }
        else if (n == 0 && g_tableName[0])
        {
            char table[RES_PATH_SIZE * 4];
            Args_Escape(table, sizeof table, g_tableName, "");
            snprintf(by, sizeof by, "%s lists it as resource %d\n", table, r);
        }
        Safe_Abort("Resource_Open : failed to find %s\n%s", shown, by);
    }
    return fp;
}

const char* Resource_Where(Resource r)
{
    static char where[RES_BOXNAME_SIZE * 4 + 96];
    where[0] = 0;
    if (Legal(r) && Is_Box_Entry(g_resData[r].filename))
    {
        char box[RES_BOXNAME_SIZE * 4];
        Args_Escape(box, sizeof box, g_boxFilename, "");
        snprintf(where, sizeof where, "(entry %d of %s: %d bytes at offset %d)\n", r, box,
                 g_resData[r].size, g_resData[r].offset);
    }
    return where;
}

// The result points into the stored name and lasts as long as the entry keeps it.
char* Resource_Ext(Resource r)
{
    static char none[1] = "";
    if (r < 0 || r >= g_numResources || !g_resData[r].filename)
        return none;
    return Path_Ext(g_resData[r].filename);
}

// Gives r a page and downloads its file into it. A new page comes from the driver or, when it has
// none left, from the texture that has gone unused longest.
void* Resource_Texture(Resource r)
{
    Check_Legal("Resource_Texture", r);
    void* page = g_resPointers[r];
    if (page)
        Resource_Delink(r); // reloading keeps its page and its lock
    else
    {
        page = Texture_Allocate(0);
        if (!page)
        {
            // The ring starts with the oldest entry, so the first texture met is the one to give
            // up its page. A lock does not protect it: the count is cleared as the page goes.
            Resource v = g_resNext[0];
            while (v != 0 && !(g_resPointers[v] && Is_Texture(v)))
                v = g_resNext[v];
            if (v == 0)
                Safe_Abort("Resource_Texture : Couldn't find page to free\n");
            g_resData[v].lock = 0;
            Resource_Delink(v);
            page = g_resPointers[v];
            g_resPointers[v] = nullptr;
        }
        // Gaining a page adds a lock, while reloading into the same page does not.
        g_resData[r].lock++;
    }
    g_resPointers[r] = page;
    Resource_Link_Front(r);
    FILE* fp = Resource_Open(r, "rb");
    Texture_Download(page, fp);
    Dos_Close(fp);
    return page;
}

// With the root "c:\game", "%root%\a.tbl" becomes "c:\game\a.tbl". Without a root the text is
// copied as it is. expanded must hold RES_PATH_SIZE bytes.
void Resource_Expand_Path(char* expanded, const char* path)
{
    if (g_rootPath[0] && Has_Prefix(path, "%root%"))
    {
        const char* rest = path + 6;
        if (strlen(g_rootPath) + strlen(rest) >= (size_t)RES_PATH_SIZE)
            Safe_Abort("Resource_Expand_Path : %s expands past %d characters\n", path,
                       RES_PATH_SIZE - 1);
        strcpy(expanded, g_rootPath);
        strcat(expanded, rest);
    }
    else
        Copy_Path(expanded, path, RES_PATH_SIZE, "Resource_Expand_Path");
}

// The reverse of Resource_Expand_Path; the root is recognised in either letter case. Paths that do
// not begin with it are copied unchanged.
void Resource_Compact_Path(char* compacted, const char* path)
{
    size_t n = strlen(g_rootPath);
    if (n && Has_Prefix(path, g_rootPath))
    {
        const char* rest = path + n;
        // The result can be longer than the path: with the root ".", ".\a.tbl" grows from 7 to 12
        // characters.
        if (6 + strlen(rest) >= (size_t)RES_PATH_SIZE)
            Safe_Abort("Resource_Compact_Path : %s is longer than %d characters\n", path,
                       RES_PATH_SIZE - 1);
        strcpy(compacted, "%root%");
        strcat(compacted, rest);
    }
    else
        Copy_Path(compacted, path, RES_PATH_SIZE, "Resource_Compact_Path");
}

// r must be in the ring. An entry outside it has links of 0, which would be taken for neighbours,
// and entry 0 would then lose the whole ring.
void Resource_Delink(Resource r)
{
    Resource n = g_resNext[r], p = g_resPrev[r];
    g_resNext[p] = n;
    g_resPrev[n] = p;
    g_resNext[r] = g_resPrev[r] = 0;
}

// Puts an unlinked r at the newest end, just before entry 0. In an empty ring p is 0, so entry 0
// gets r on both sides.
void Resource_Link_Front(Resource r)
{
    Resource p = g_resPrev[0];
    g_resNext[p] = r;
    g_resPrev[r] = p;
    g_resNext[r] = 0;
    g_resPrev[0] = r;
}

// Puts an unlinked r at the oldest end, where Resource_Free_Memory begins.
void Resource_Link_End(Resource r)
{
    Resource n = g_resNext[0];
    g_resPrev[n] = r;
    g_resNext[r] = n;
    g_resPrev[r] = 0;
    g_resNext[0] = r;
}

// Reads pairs "old -> new" from the .ren file that shares file's base. They take effect in
// Resource_Set_Entry, so this must run before the table is read. If the file cannot be opened,
// earlier renames stay in force.
bool Resource_Rename_Buffer(const char* file)
{
    char name[RES_PATH_SIZE];
    Copy_Path(name, file, RES_PATH_SIZE - 4, "Resource_Rename_Buffer");
    Path_Set_Ext(name, "ren");
    FILE* fp = Dos_Open(name, "r");
    if (!fp)
    {
        printf(" ** WARNING ** Failed to open resource rename buffer\n");
        return false;
    }
    Free_Rename_Table();
    g_renameHash = HashTable_Make(0);
    char oldName[RES_PATH_SIZE], newName[RES_PATH_SIZE];
    int got;
    while ((got = fscanf(fp, " %143s -> %143s", oldName, newName)) == 2)
    {
        char* copy = Copy_Text(newName);
        // A returned pointer other than copy is a name allocated by an earlier pass, so it is
        // freed here.
        void* old = HashTable_Change(g_renameHash, oldName, copy);
        if (old != copy)
            Safe_Free(old);
    }
    Dos_Close(fp);
    // After a complete last pair fscanf gives EOF; a pair that breaks off gives 0 or 1.
    if (got != EOF)
        Safe_Abort("Resource_Rename_Buffer : a pair of %s does not parse\n", name);
    return true;
}

bool Resource_Save_Box(const char* path)
{
    FILE* out = Dos_Open(path, "wb");
    if (!out)
        return false;
    udword dirSize = (udword)g_maxResources * (udword)sizeof(BoxEntry);
    BoxEntry* dir = (BoxEntry*)Safe_Malloc(dirSize);
    memset(dir, 0, dirSize);
    bool ok = Write_Word(out, 0);
    udword pos = 4;
    // Loading a typed resource may append entries for the names it refers to.
    for (Resource r = 1; r < g_numResources; r++)
    {
        BoxEntry& e = dir[r - 1];
        const char* name = g_resData[r].filename;
        if (!name)
            continue;
        FILE* in = Resource_Try_Open(r, "rb");
        if (!in)
        {
            char expanded[RES_PATH_SIZE];
            printf(" ** WARNING ** Resource_Save_Box : %s %s, entry %d left empty\n", name,
                   Dos_Is_Dir(Holder(r, expanded)) ? "is a directory" : "not found", r);
            continue;
        }
        if (g_resData[r].size == -1)
        {
            g_resData[r].size = Resource_Find_Size(r);
            g_resData[r].measured = true;
        }
        udword size = (udword)g_resData[r].size;
        if (!Is_Box_Entry(name) && !Is_Texture(r) && ResDB_File_Type(in) != 0)
        {
            void* image = ResDB_Load(in, name);
            size = (udword)ResDB_File_Size(in);
            ok = ok && fwrite(image, 1, size, out) == size;
            Safe_Free(image);
        }
        else
        {
            ubyte buf[4096];
            for (udword left = size; left > 0;)
            {
                udword n = left < sizeof buf ? left : (udword)sizeof buf;
                if (fread(buf, 1, n, in) != n)
                {
                    Dos_Close(in);
                    Dos_Close(out);
                    Safe_Free(dir);
                    Safe_Abort("Resource_Save_Box : %s is shorter than %d bytes\n", name,
                               g_resData[r].size);
                }
                ok = ok && fwrite(buf, 1, n, out) == n;
                left -= n;
            }
        }
        Dos_Close(in);
        e.offset = pos;
        e.size = size;
        // The extension tells a box entry's kind; an entry without one, or with one too long
        // for four characters, is plain "." (cut short, ".text" would become a texture).
        const char* ext = Path_Ext(name);
        e.name[0] = '.';
        if (strlen(ext) <= 4)
            for (int k = 1; k < 4 && ext[0] && ext[k]; k++)
                e.name[k] = ext[k];
        pos += size;
    }
    udword d = pos;
    ok = ok && Write_Word(out, (udword)g_numResources);
    for (Resource r = 1; r < g_numResources; r++)
    {
        ok = ok && Write_Word(out, dir[r - 1].offset) && Write_Word(out, dir[r - 1].size);
        ok = ok && fwrite(dir[r - 1].name, 1, 4, out) == 4;
    }
    ok = ok && fseek(out, 0, SEEK_SET) == 0 && Write_Word(out, d);
    ok = Dos_Close(out) == 0 && ok;
    Safe_Free(dir);
    return ok;
}
