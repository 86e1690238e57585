/*
 * Splits DOS-style paths and edits them in place, expands wildcards, and loads or measures files.
 * Path_Analyse aims four shared pointers at the drive, directory, name and extension inside the
 * caller's own text, and the getters and setters use them straight after. Those pointers copy
 * nothing, so they go stale once the path is edited or freed, and the next analysis redirects
 * them. Setters swap a part through Replace, which stops a result that would outgrow PATH_SIZE.
 */
#include "services/path.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/pc/dosfile.h"
#include "services/safe.h"

char g_startPath[PATH_SIZE];
char* g_drive;
char* g_dir;
char* g_fname;
char* g_ext;

namespace {

bool Is_Sep(char c) { return c == '\\' || c == '/'; }

// The last directory separator in `s`, or null when there is none.
char* Last_Sep(char* s)
{
    char* last = nullptr;
    for (; *s; s++)
        if (Is_Sep(*s))
            last = s;
    return last;
}

// A part is replaced by shifting the rest of the path to where the new part ends, then
// writing the part; the result must still fit a path buffer.
char* Replace(const char* op, char* path, char* at, size_t oldLen, const char* part, size_t newLen)
{
    size_t total = strlen(path) - oldLen + newLen;
    if (total >= (size_t)PATH_SIZE)
        Safe_Abort("%s(%.64s) : path too long\n", op, path);
    // The tail moves first, because a longer part written at once would overwrite it. The part
    // itself must not lie in that tail.
    strocpy(at + newLen, at + oldLen);
    memmove(at, part, newLen);
    return at;
}

void Copy_Part(char* dst, const char* from, const char* to)
{
    size_t n = (size_t)(to - from);
    memcpy(dst, from, n);
    dst[n] = 0;
}

} // namespace

void Path_Startup()
{
    if (!Dos_Get_Cwd(g_startPath, PATH_SIZE))
        g_startPath[0] = 0;
}

void Path_Shutdown()
{
    if (g_startPath[0])
        Dos_Set_Cwd(g_startPath);
}

// Each part runs up to the start of the next: "C:\maps\e1.dat" splits into "C:", "\maps\", "e1"
// and ".dat". A missing part has zero length, not a null pointer.
void Path_Analyse(const char* path)
{
    char* p = const_cast<char*>(path);
    g_drive = p;
    g_dir = (p[0] && p[1] == ':') ? p + 2 : p;
    char* lastSep = Last_Sep(g_dir);
    g_fname = lastSep ? lastSep + 1 : g_dir;
    // Searched from the filename on, so a dot in a directory name is not taken for an extension.
    g_ext = strrchr(g_fname, '.');
    if (!g_ext)
        g_ext = g_fname + strlen(g_fname);
}

char* Path_Ext(char* path)
{
    Path_Analyse(path);
    return g_ext;
}

const char* Path_Ext(const char* path)
{
    Path_Analyse(path);
    return g_ext;
}

char* Path_Set_Ext(char* path, const char* ext)
{
    Path_Analyse(path);
    if (*ext == '.')
        ext++;
    size_t n = strlen(ext);
    // The dot goes in first and the extension behind it: "a.map" with "txt" or ".txt" becomes "a."
    // and then "a.txt".
    char* at = Replace("Path_Set_Ext", path, g_ext, strlen(g_ext), ".", 1);
    Replace("Path_Set_Ext", path, at + 1, 0, ext, n);
    return at;
}

void Path_Filename(char* filename, const char* path)
{
    Path_Analyse(path);
    Copy_Part(filename, g_fname, g_ext);
}

char* Path_Set_Filename(char* path, const char* filename)
{
    Path_Analyse(path);
    return Replace("Path_Set_Filename", path, g_fname, (size_t)(g_ext - g_fname), filename,
                   strlen(filename));
}

void Path_Dir(char* dir, const char* path)
{
    Path_Analyse(path);
    Copy_Part(dir, g_dir, g_fname);
}

char* Path_Set_Dir(char* path, const char* dir)
{
    Path_Analyse(path);
    // dir needs its own trailing separator, or it runs into the name: "\new" before "a.dat" gives
    // "\newa.dat".
    return Replace("Path_Set_Dir", path, g_dir, (size_t)(g_fname - g_dir), dir, strlen(dir));
}

void Path_Drive(char* drive, const char* path)
{
    Path_Analyse(path);
    Copy_Part(drive, g_drive, g_dir);
}

char* Path_Set_Drive(char* path, const char* drive)
{
    Path_Analyse(path);
    return Replace("Path_Set_Drive", path, g_drive, (size_t)(g_dir - g_drive), drive,
                   strlen(drive));
}

char* Path_Append_Dir(char* path, const char* add)
{
    Path_Analyse(path);
    size_t n = strlen(add);
    bool sep = n > 0 && Is_Sep(add[n - 1]);
    // Inserted in front of the filename: "maps" turns "\game\a.dat" into "\game\maps\a.dat".
    char* at = Replace("Path_Append_Dir", path, g_fname, 0, add, n);
    if (!sep)
        Replace("Path_Append_Dir", path, at + n, 0, "\\", 1);
    return at;
}

PathList* Path_Expand_Wildcard(const char* path)
{
    Path_Analyse(path);
    size_t prefix = (size_t)(g_fname - g_drive);
    PathList* head = nullptr;
    // tail points at the link to fill next, which keeps the search order without walking the list.
    PathList** tail = &head;
    DosFind find;
    for (int r = Dos_Find_First(path, 0, &find); r == 0; r = Dos_Find_Next(&find))
    {
        if (prefix + strlen(find.name) >= (size_t)PATH_SIZE)
        {
            Dos_Find_Close(&find);
            Safe_Abort("Path_Expand_Wildcard(%.64s) : name too long\n", find.name);
        }
        PathList* node = (PathList*)Safe_Msg_Malloc(sizeof(PathList), "Path_Expand_Wildcard\n");
        memcpy(node->name, path, prefix);
        strcpy(node->name + prefix, find.name);
        for (char* c = node->name; *c; c++)
            *c = (char)tolower((unsigned char)*c);
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
    Dos_Find_Close(&find);
    return head;
}

void Path_Retire_List(PathList* pathList)
{
    while (pathList)
    {
        PathList* next = pathList->next;
        Safe_Free(pathList);
        pathList = next;
    }
}

// The length of an open file; files beyond the 32-bit heap are refused as unreadable.
static long File_Length(FILE* f)
{
    if (fseek(f, 0, SEEK_END) != 0)
        return -1;
    long n = ftell(f);
    // The upper limit leaves room for the byte Path_Load_File adds. Rewinding here matters too, as
    // that function reads from the current position.
    if (fseek(f, 0, SEEK_SET) != 0 || n < 0 || n >= 0x7FFFFFFFL)
        return -1;
    return n;
}

void* Path_Load_File(const char* path)
{
    FILE* f = Dos_Open(path, "rb");
    long n = f ? File_Length(f) : -1;
    if (n < 0)
    {
        if (f)
            Dos_Close(f);
        Safe_Abort("Failed to open %s\n", path);
    }
    ubyte* block = (ubyte*)Safe_Msg_Malloc((udword)n + 1, "Path_Load_File\n");
    size_t got = fread(block, 1, (size_t)n, f);
    Dos_Close(f);
    if (got != (size_t)n)
    {
        // Freed before the stop, as Safe_Abort does not return.
        Safe_Free(block);
        Safe_Abort("Failed to open %s\n", path);
    }
    block[n] = 0;
    return block;
}

udword Path_File_Size(const char* path)
{
    FILE* f = Dos_Open(path, "rb");
    long n = f ? File_Length(f) : -1;
    if (f)
        Dos_Close(f);
    if (n < 0)
        Safe_Abort("Failed to open %s\n", path);
    return (udword)n;
}

udword Path_Date_Stamp(const char* path)
{
    FILE* f = Dos_Open(path, "rb");
    // A file that cannot be opened gives 0 rather than a stop.
    if (!f)
        return 0;
    udword stamp = Dos_File_Time(f);
    Dos_Close(f);
    return stamp;
}

void Path_Make_Dir(const char* path)
{
    char dir[PATH_SIZE];
    // strncpyt writes a terminator after up to n characters, so n is one less than the buffer.
    strncpyt(dir, path, PATH_SIZE - 1);
    char* lastSep = Last_Sep(dir);
    if (!lastSep)
        return;
    *lastSep = 0;
    // "\a.txt" leaves an empty string and "C:\a.txt" leaves "C:", and a root needs no creating.
    if (!dir[0] || (dir[1] == ':' && !dir[2]) || Dos_Is_Dir(dir))
        return;
    if (int err = Dos_Make_Dir(dir))
        Safe_Abort("Failed to create directory %s : %s\n", dir, strerror(err));
}

char* strncpyt(char* dest, const char* src, dword n)
{
    dword i = 0;
    for (; i < n && src[i]; i++)
        dest[i] = src[i];
    dest[i] = 0;
    return dest;
}

char* strocpy(char* dst, const char* src)
{
    memmove(dst, src, strlen(src) + 1);
    return dst;
}

bool Path_Same_Name(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (toupper((unsigned char)*a) != toupper((unsigned char)*b))
            return false;
    // At least one text has ended here: "ab" against "abc" compares the terminator with 'c' and
    // fails.
    return *a == *b;
}
