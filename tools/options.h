// Command-line values shared by the tools: a number is refused unless all of it parses and it
// lies in its range, so "-frames=abc" or "-frames=-1" never passes for a count.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

inline bool Option_Number(const char* text, long min, long max, long* out)
{
    // strtol would skip leading blanks and take a '+': "-frames= 3" is no number either.
    if (!text || !(*text == '-' || (*text >= '0' && *text <= '9')))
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

// Whether a tool may replace the folder `dir` with one made afresh: it does not exist yet, or
// it holds the tool's own `marker` file from an earlier run and is neither the working folder
// nor one above it. Any other folder may hold the user's own files.
inline bool Option_Replaceable_Dir(const std::string& dir, const char* marker)
{
    namespace fs = std::filesystem;
    std::error_code err;
    if (!fs::exists(dir, err) && !err)
        return true;
    if (!fs::is_directory(dir, err) || !fs::is_regular_file(fs::path(dir) / marker, err))
        return false;
    fs::path d = fs::canonical(dir, err), here = fs::current_path(err);
    if (err)
        return false;
    auto [di, hi] = std::mismatch(d.begin(), d.end(), here.begin(), here.end());
    return di != d.end();
}
