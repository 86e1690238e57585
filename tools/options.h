// Command-line values shared by the tools: a number is refused unless all of it parses and it
// lies in its range, so "-frames=abc" or "-frames=-1" never passes for a count.
#pragma once

#include <cerrno>
#include <cstdlib>

inline bool Option_Number(const char* text, long min, long max, long* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || *end != 0 || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// The value of "-name=value" when `arg` starts with `name` ("-name="), otherwise null.
inline const char* Option_Value(const char* arg, const char* name)
{
    size_t n = 0;
    while (name[n] && arg[n] == name[n])
        n++;
    return name[n] == 0 ? arg + n : nullptr;
}
