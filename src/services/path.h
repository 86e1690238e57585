// DOS file names of the services layer: splitting a path into drive, directory, file name
// and extension and replacing each in place, wildcard expansion, whole-file loads, sizes,
// date stamps and directories. "\" and "/" both separate directories.
#pragma once

#include "platform/types.h"

constexpr int PATH_SIZE = 144; // paths of up to 143 characters and a terminator

struct PathList
{
    char name[PATH_SIZE];
    PathList* next;
};

extern char g_startPath[PATH_SIZE];
// The parts of the last analysed path, as positions inside it; valid until the next
// path operation.
extern char* g_drive;
extern char* g_dir;
extern char* g_fname;
extern char* g_ext;

void Path_Startup();
void Path_Shutdown();

void Path_Analyse(const char* path);
// The extension (with its dot) inside `path`, or the end of the text when there is none.
char* Path_Ext(char* path);
const char* Path_Ext(const char* path);

// The Set and Append operations work in place on a path buffer of PATH_SIZE bytes; a result
// longer than 143 characters is a fatal stop. They return the new part's position.
char* Path_Set_Ext(char* path, const char* ext);
void Path_Filename(char* filename, const char* path);
char* Path_Set_Filename(char* path, const char* filename);
void Path_Dir(char* dir, const char* path);
char* Path_Set_Dir(char* path, const char* dir);
void Path_Drive(char* drive, const char* path);
char* Path_Set_Drive(char* path, const char* drive);
// Inserts `add` (and a "\" after it unless it ends in one) between directory and file name.
char* Path_Append_Dir(char* path, const char* add);

// Every plain file matching the pattern, in name order, as the pattern's drive and
// directory followed by the found name, all in lower case; null if none.
PathList* Path_Expand_Wildcard(const char* path);
void Path_Retire_List(PathList* pathList);

// The whole file in a new block with one spare zero byte after it.
void* Path_Load_File(const char* path);
udword Path_File_Size(const char* path);
// DOS date << 16 | DOS time of the last write; 0 if the file cannot be opened for reading.
udword Path_Date_Stamp(const char* path);
// Creates the directory part of `path` (before its last separator) unless it exists.
void Path_Make_Dir(const char* path);

// Copies at most n characters (fewer if src ends first) and terminates after them.
char* strncpyt(char* dest, const char* src, dword n);
// strcpy for overlapping texts.
char* strocpy(char* dst, const char* src);
// DOS names are blind to letter case: true when the two texts differ at most in case.
bool Path_Same_Name(const char* a, const char* b);
