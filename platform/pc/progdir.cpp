/*
 * Derives the program's folder from Linux's /proc/self/exe link, and tests paths with stat, which
 * follows symbolic links.
 */
#include "platform/pc/progdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

std::string Program_Dir()
{
    std::vector<char> path(4096);
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return "./";
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string p(path.data(), (size_t)n);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

bool Program_File_Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
