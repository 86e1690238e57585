/*
 * Checks a target before a write and finishes the write after it. The caller fills the temporary
 * in between, and the commit renames or removes it; *why is set only on failure and may be null.
 */
#include "outfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

std::string Out_Temp(const std::string& path) { return path + ".tmp"; }

int Out_Errno() { return errno; }

bool Out_Replaceable(const std::string& path, std::string* why)
{
    namespace fs = std::filesystem;
    std::error_code err;
    // With an error_code this does not throw; a path that cannot be examined gets type none or
    // unknown and is refused with the default wording.
    fs::file_status st = fs::status(path, err);
    if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::regular)
        return true;
    const char* kind = "not a regular file";
    switch (st.type())
    {
    case fs::file_type::directory:
        kind = "a folder";
        break;
    case fs::file_type::character:
        kind = "a character device";
        break;
    case fs::file_type::block:
        kind = "a block device";
        break;
    case fs::file_type::fifo:
        kind = "a pipe";
        break;
    case fs::file_type::socket:
        kind = "a socket";
        break;
    default:
        break;
    }
    if (why)
        *why = path + " is " + kind + ", not a regular file: it is not replaced";
    return false;
}

bool Out_Commit(const std::string& path, bool ok, int err, std::string* why)
{
    std::string tmp = Out_Temp(path);
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0)
    {
        ok = false;
        // Kept now, because the remove below can overwrite errno.
        err = errno;
    }
    if (ok)
        return true;
    std::remove(tmp.c_str());
    if (why)
        *why = "cannot write " + path + " (" + (err ? strerror(err) : "the write failed") + ")";
    // Restored last, so the caller sees the write's error, not the clean-up's.
    errno = err;
    return false;
}
