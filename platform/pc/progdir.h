// Where the running program lies, so that it finds what was installed beside it wherever it
// is started from.
#pragma once

#include <string>

// The folder of the running program's file, with its trailing slash, or "./" where the host
// cannot say.
std::string Program_Dir();

// Whether `path` names an existing regular file (not a folder).
bool Program_File_Exists(const std::string& path);
