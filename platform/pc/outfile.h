// Output files written beside their place under a temporary name and renamed into it when
// complete, so a failure leaves nothing half-written and a reader never sees half a file.
// Only a regular file, or nothing, is replaced: renaming over a device such as /dev/null, a
// folder or a pipe would take away the thing a person named, so such a target is refused.
#pragma once

#include <string>

// The temporary a file is written to: PATH.tmp.
std::string Out_Temp(const std::string& path);

// True when nothing stands at `path` or a regular file does (a link is followed); otherwise
// false with *why = "PATH is a character device, not a regular file: it is not replaced".
bool Out_Replaceable(const std::string& path, std::string* why);

// After the temporary has been written: when `ok`, renames it over `path`; otherwise, or when
// the rename fails, removes it. `err` is the errno of the call that failed the write (0 when
// unknown). False with *why = "cannot write PATH (reason)".
bool Out_Commit(const std::string& path, bool ok, int err, std::string* why);

int Out_Errno(); // errno, read where <cerrno> is included

// The whole round: refuses a target that is not replaceable, calls write(temporary) (which
// returns false on failure and leaves errno as the failing call set it), then commits.
template <class Write> bool Out_Write(const std::string& path, std::string* why, Write write)
{
    if (!Out_Replaceable(path, why))
        return false;
    bool ok = write(Out_Temp(path));
    return Out_Commit(path, ok, ok ? 0 : Out_Errno(), why);
}
