// Shared set-up of the harnesses: fatal stops come back as an exception (a clean fatal
// message is a right answer to bad input; only crashes and overruns are faults), the services
// run once, stdout (where fatal messages go) is silenced, and each input is written as a file
// in a private directory that goes away when the fuzzer ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/pc/pcsys.h"
#include "services/services.h"

struct FuzzStop
{
};

inline void Fuzz_Throw() { throw FuzzStop{}; }

// The private directory; the current directory stays, since libFuzzer reads its corpus by
// relative names while it runs.
inline std::string& Fuzz_Dir()
{
    static std::string dir;
    return dir;
}

// The path of a file in the private directory.
inline const char* Fuzz_Path(const char* name)
{
    static std::string path;
    path = Fuzz_Dir() + "/" + name;
    return path.c_str();
}

inline void Fuzz_Remove_Dir()
{
    std::error_code ec;
    std::filesystem::remove_all(Fuzz_Dir(), ec);
}

// Once per process: a directory of its own (removed at exit), quiet fatal text, the services
// started.
inline void Fuzz_Init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char dir[] = "/tmp/fuzz_engine_XXXXXX";
    if (!mkdtemp(dir))
        abort();
    Fuzz_Dir() = dir;
    atexit(Fuzz_Remove_Dir);
    if (!freopen("/dev/null", "w", stdout))
        abort();
    Pc_Set_Abort_Hook(Fuzz_Throw);
    Services_Startup();
}

inline void Fuzz_Write(const char* path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

template <class F> void Fuzz_Guard(F f)
{
    try
    {
        f();
    }
    catch (const FuzzStop&)
    {
    }
}
