// DOS file services on the host (pc platform): opening, removing and finding files by DOS
// names, file dates packed as DOS date and time, and the current directory. Names may use
// "\" or "/" between directories, a drive prefix such as "c:" is ignored, and a component
// that is not found exactly is looked up regardless of letter case.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int DOS_PATH_SIZE = 144; // names of up to 143 characters and a terminator

// Find attributes: 0 finds plain files only; DOS_ATTR_DIR adds directories.
constexpr uint32_t DOS_ATTR_DIR = 0x10;

// fopen on a DOS name. Every file opened here is tracked until Dos_Close, so a fatal stop can
// close them all (Pc_Close_All_Files). Null if the file cannot be opened.
FILE* Dos_Open(const char* name, const char* mode);
// Closes a file of Dos_Open (never fclose such a file directly). 0 on success, as fclose.
int Dos_Close(FILE* f);
// Closes every file still open through Dos_Open; installed as the platform's closer.
void Dos_Close_All();
int Dos_Open_Count();

// 0 on success, otherwise the host's error number.
int Dos_Remove(const char* name);
int Dos_Make_Dir(const char* name);
bool Dos_Is_Dir(const char* name);
// The host path a DOS name stands for (existing components in their found letter case).
// False if the result does not fit `size` bytes.
bool Dos_Host_Path(const char* name, char* out, int size);

// A directory search in progress. `name` is the found name without directory.
struct DosFind
{
    char name[DOS_PATH_SIZE];
    uint32_t size;  // bytes
    uint32_t stamp; // DOS date << 16 | DOS time of the last write
    void* search;   // host state; null once closed
};

// 0 and the first match in `find`, or non-zero when nothing matches (the search is then
// already closed). Patterns use "*" and "?" regardless of case; a final ".*" also matches
// names without a dot, as "*.*" does on DOS. Matches come in name order, regardless of
// case.
int Dos_Find_First(const char* pattern, uint32_t attrib, DosFind* find);
// 0 and the next match, or non-zero at the end (the search is then closed).
int Dos_Find_Next(DosFind* find);
void Dos_Find_Close(DosFind* find);

// The packed DOS date (high 16 bits) and time (low 16 bits, seconds in 2-second units) of a
// host time in seconds, in local time. DOS keeps only even seconds: the odd second is
// dropped, so two writes within the same two seconds get the same stamp. Times before 1980
// give 1980-01-01 00:00:00.
uint32_t Dos_Pack_Time(int64_t hostSeconds);
// The packed date and time of the last write of an open file; 0 if it cannot be read.
uint32_t Dos_File_Time(FILE* f);

// The current directory as a host path; false (and `buf` empty) if it does not fit.
bool Dos_Get_Cwd(char* buf, int size);
// 0 on success, otherwise the host's error number.
int Dos_Set_Cwd(const char* name);
