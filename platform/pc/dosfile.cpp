/*
 * Turns DOS names into host paths and runs the file, search and directory calls on them. Names go
 * through Host_Path, which walks a path one component at a time and settles letter case against
 * what is on disk. Opened streams sit in one table shared by Dos_Open, Dos_Close and
 * Dos_Close_All, and the first open registers the closer. A search reads and sorts its whole
 * directory up front into a heap object hung on the caller's DosFind, then hands out one entry per
 * call. That object lives until the matches run out or Dos_Find_Close is called, so a caller that
 * stops early must close it.
 */
#include "platform/pc/dosfile.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/pc/pcsys.h"

namespace {

// DOS gave a program a small fixed number of handles; this many is far beyond what the
// engine keeps open at once.
constexpr int MAX_FILES = 256;
// Entries 0 to g_numFiles - 1 are the open files, without gaps and in no particular order.
FILE* g_files[MAX_FILES];
int g_numFiles = 0;
bool g_closerInstalled = false;

bool Is_Sep(char c) { return c == '\\' || c == '/'; }

// The entry of `dir` whose name equals `name` regardless of case; the smallest such name in
// byte order when several differ only in case, so the choice does not depend on the
// directory's order.
bool Find_No_Case(const std::string& dir, const std::string& name, std::string* found)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    bool any = false;
    while (dirent* e = readdir(d))
    {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (!any || *found > e->d_name))
        {
            *found = e->d_name;
            any = true;
        }
    }
    closedir(d);
    return any;
}

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing and
    // keeps its name.
    return lstat(path.c_str(), &st) == 0;
}

// Drive dropped, separators made "/", and every component that does not exist as written
// replaced by an entry that matches it regardless of case. Components that match nothing
// stay as written (a file about to be created).
std::string Host_Path(const char* name)
{
    if (isalpha((unsigned char)name[0]) && name[1] == ':')
        name += 2;
    std::string out;
    const char* p = name;
    if (Is_Sep(*p))
    {
        out = "/";
        while (Is_Sep(*p))
            p++;
    }
    // At the top of each round `out` is empty or ends in "/", so it serves both as prefix and as
    // the directory to search. With only "/data" on disk, "C:\DATA\New.txt" grows as "/",
    // "/data/", "/data/New.txt".
    while (*p)
    {
        const char* q = p;
        while (*q && !Is_Sep(*q))
            q++;
        std::string comp(p, q);
        std::string cand = out + comp;
        if (comp != "." && comp != ".." && !Exists(cand))
        {
            std::string found;
            if (Find_No_Case(out, comp, &found))
                cand = out + found;
        }
        out = cand;
        p = q;
        if (Is_Sep(*p))
        {
            out += '/';
            while (Is_Sep(*p))
                p++;
        }
    }
    return out;
}

// "*" any run, "?" any one character, letters regardless of case.
bool Match(const char* pat, const char* name)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name)
    {
        // A star first takes nothing; on a later mismatch it takes one character more and matching
        // restarts after it. For "*ab" against "aab", "b" fails on the second "a", so the star
        // takes the first "a" and "ab" then fits.
        if (*pat == '*')
        {
            star = pat++;
            resume = name;
        }
        else if (*pat &&
                 (*pat == '?' || tolower((unsigned char)*pat) == tolower((unsigned char)*name)))
        {
            pat++;
            name++;
        }
        else if (star)
        {
            pat = star + 1;
            name = ++resume;
        }
        else
            return false;
    }
    while (*pat == '*')
        pat++;
    return *pat == 0;
}

bool Match_Dos(const char* pat, const char* name)
{
    if (Match(pat, name))
        return true;
    // "name.*" and "*.*" also take names without any dot, as DOS does.
    size_t n = strlen(pat);
    // "*.*" fails on "README" for want of a dot; cut to "*" it matches.
    if (n >= 2 && strcmp(pat + n - 2, ".*") == 0 && !strchr(name, '.'))
        return Match(std::string(pat, n - 2).c_str(), name);
    return false;
}

struct Search
{
    std::vector<std::string> names; // matches, with their directory prefix in `dir`
    std::string dir;
    size_t next;
};

// Names were gathered earlier, so each is checked again here: one that has since vanished, or does
// not fit `name` with its terminator, is skipped. Returns 1 when the list is used up.
int Fill(DosFind* find)
{
    Search* s = (Search*)find->search;
    while (s->next < s->names.size())
    {
        const std::string& n = s->names[s->next++];
        struct stat st;
        if (n.size() >= sizeof find->name || stat((s->dir + n).c_str(), &st) != 0)
            continue;
        strcpy(find->name, n.c_str());
        // The field has 32 bits, so larger files report 0xFFFFFFFF instead of a wrapped size.
        find->size = (uint32_t)std::min<int64_t>(st.st_size, 0xFFFFFFFF);
        find->stamp = Dos_Pack_Time(st.st_mtime);
        return 0;
    }
    return 1;
}

void Install_Closer()
{
    if (!g_closerInstalled)
    {
        Pc_Set_Close_Files(Dos_Close_All);
        g_closerInstalled = true;
    }
}

} // namespace

FILE* Dos_Open(const char* name, const char* mode)
{
    Install_Closer();
    // Tested before fopen, so no file is opened that the table cannot track.
    if (g_numFiles == MAX_FILES)
    {
        errno = EMFILE;
        return nullptr;
    }
    FILE* f = fopen(Host_Path(name).c_str(), mode);
    if (f)
        g_files[g_numFiles++] = f;
    return f;
}

int Dos_Close(FILE* f)
{
    for (int i = 0; i < g_numFiles; i++)
        if (g_files[i] == f)
        {
            // The last entry fills the gap: closing the first of three moves the third to slot 0.
            // The entry goes before fclose, so the stream is no longer tracked even if fclose
            // reports an error.
            g_files[i] = g_files[--g_numFiles];
            break;
        }
    return fclose(f);
}

void Dos_Close_All()
{
    while (g_numFiles > 0)
        fclose(g_files[--g_numFiles]);
}

int Dos_Open_Count() { return g_numFiles; }

int Dos_Remove(const char* name) { return remove(Host_Path(name).c_str()) == 0 ? 0 : errno; }

int Dos_Make_Dir(const char* name) { return mkdir(Host_Path(name).c_str(), 0777) == 0 ? 0 : errno; }

bool Dos_Is_Dir(const char* name)
{
    struct stat st;
    return stat(Host_Path(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Dos_Host_Path(const char* name, char* out, int size)
{
    std::string p = Host_Path(name);
    // The terminator needs a byte too: 143 characters fit a size of 144, 144 do not.
    if ((int)p.size() >= size)
    {
        if (size > 0)
            out[0] = 0;
        return false;
    }
    strcpy(out, p.c_str());
    return true;
}

int Dos_Find_First(const char* pattern, uint32_t attrib, DosFind* find)
{
    // Cleared first, so a return before the search exists leaves a record that Dos_Find_Next and
    // Dos_Find_Close accept as closed. Whatever pointer was there is not freed.
    find->search = nullptr;
    find->name[0] = 0;
    const char* base = pattern;
    for (const char* p = pattern; *p; p++)
        if (Is_Sep(*p) || (p == pattern + 1 && *p == ':'))
            base = p + 1;
    // "c:\maps\*.map" splits into "c:\maps\" and "*.map". For "c:*.map" the directory part is
    // "c:", which becomes empty and means the current directory.
    std::string dirName(pattern, base);
    std::string dir = dirName.empty() ? std::string() : Host_Path(dirName.c_str());
    if (!dir.empty() && dir.back() != '/')
        dir += '/';

    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return 1;
    Search* s = new Search{{}, dir, 0};
    while (dirent* e = readdir(d))
    {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") || !Match_Dos(base, e->d_name))
            continue;
        struct stat st;
        if (stat((dir + e->d_name).c_str(), &st) != 0)
            continue;
        // stat follows links, so a link is judged by its target; devices, pipes and the like are
        // left out.
        if (S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && (attrib & DOS_ATTR_DIR)))
            s->names.push_back(e->d_name);
    }
    closedir(d);
    // Name order regardless of case, as the names are usually lower-cased afterwards.
    std::sort(s->names.begin(), s->names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        // Names that differ only in case fall back to byte order, which keeps the result
        // independent of readdir's order.
        return c != 0 ? c < 0 : a < b;
    });
    find->search = s;
    // Going through Dos_Find_Next also frees the search when nothing matched.
    return Dos_Find_Next(find);
}

int Dos_Find_Next(DosFind* find)
{
    if (!find->search)
        return 1;
    if (Fill(find) == 0)
        return 0;
    Dos_Find_Close(find);
    return 1;
}

void Dos_Find_Close(DosFind* find)
{
    // Deleting null does nothing, so closing twice is harmless.
    delete (Search*)find->search;
    find->search = nullptr;
}

uint32_t Dos_Pack_Time(int64_t hostSeconds)
{
    time_t t = (time_t)hostSeconds;
    struct tm tm;
    // tm_year counts from 1900, so 80 is 1980, the first year the format can hold.
    if (!localtime_r(&t, &tm) || tm.tm_year < 80)
        return (uint32_t)((1 << 5) | 1) << 16; // 1980-01-01 00:00:00
    if (tm.tm_year > 80 + 127)
        return 0xFF9FBF7Du; // 2107-12-31 23:59:58, the last DOS time
    // The year takes 7 bits, month 4, day 5; hour 5, minute 6, half seconds 5. 2000-02-03 04:05:06
    // gives date 0x2843 and time 0x20A3, packed as 0x284320A3. With the date on top, a later stamp
    // is the larger unsigned number.
    uint32_t date = (uint32_t)(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    uint32_t time = (uint32_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return date << 16 | time;
}

uint32_t Dos_File_Time(FILE* f)
{
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0)
        return 0;
    // Data still in the stream's buffer has not reached the host file and does not count as a
    // write yet.
    return Dos_Pack_Time(st.st_mtime);
}

bool Dos_Get_Cwd(char* buf, int size)
{
    if (size <= 0)
        return false;
    if (!getcwd(buf, (size_t)size))
    {
        buf[0] = 0;
        return false;
    }
    return true;
}

// This moves the whole process, so relative names in later calls resolve from the new directory.
int Dos_Set_Cwd(const char* name) { return chdir(Host_Path(name).c_str()) == 0 ? 0 : errno; }
