// Shared set-up of the harnesses: fatal stops come back as an exception (a clean fatal
// message is a right answer to bad input; only crashes and overruns are faults), the services
// run once, stdout (where fatal messages go) is silenced, and each input is written as a file
// in a private directory that goes away when the fuzzer ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/pc/pcsys.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"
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
// started, then the harness's own modules by `start`.
inline void Fuzz_Init(void (*start)() = nullptr)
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
    if (start)
        start();
}

// A resource table made afresh for the input, with 16 MiB to spend.
inline void Fuzz_New_Table()
{
    Resource_Create_Table(RES_DEFAULT_TABLE_SIZE);
    g_resFreeMem = 1 << 24;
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

// Saves the input as a link file of type `tag` at `path` through the resource table, as a tool
// would; false when the link check refuses it.
inline bool Fuzz_Save_Link(const uint8_t* data, size_t size, const char* path, udword tag)
{
    udword n = (udword)size;
    ubyte* image = (ubyte*)Safe_Malloc(n ? n : 1);
    memcpy(image, data, size);
    ResDB_Start_Link(image, n);
    bool saved = ResDB_Save(image, path, tag);
    if (!saved)
        ResDB_Retire(image);
    Safe_Free(image);
    return saved;
}
