// Fuzzes the settings reader and the format language: the input is written as a settings
// file and read with every engine key; its first line is also used as a format, read from
// the settings and from a command line made of the remaining lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "services/args.h"

namespace {

// The engine's keys, grouped as their modules read them at start-up.
const char* const ENGINE_FORMATS[] = {
    "-renderQMem%d",
    "-resourceTableSize%d -resourceMem%d",
    "-resDBStack%d -resDBImage%d -resDBMem%d",
    "-mapStack%d -mapTrans%d",
    "-groupStack%d",
    "-lightStack%d -lightSetStack%d -planeSetStack%d -planeStack%d",
    "-collisionBuffer%d",
    "-motionStack%d",
};

// Every holder is big enough for any type: a text of ARGS_TEXT_SIZE, a flag, an integer, a
// float or a text pointer.
union Holder
{
    char text[ARGS_TEXT_SIZE];
    dword value;
    float real;
    char* name;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    static const std::string file = Fuzz_Path("engine.set");
    Fuzz_Write(file.c_str(), data, size);

    Fuzz_Guard([] {
        Args_Load_Settings(file.c_str());
        dword v[4];
        Args_Get_Settings(ENGINE_FORMATS[0], &v[0]);
        Args_Get_Settings(ENGINE_FORMATS[1], &v[0], &v[1]);
        Args_Get_Settings(ENGINE_FORMATS[2], &v[0], &v[1], &v[2]);
        Args_Get_Settings(ENGINE_FORMATS[3], &v[0], &v[1]);
        Args_Get_Settings(ENGINE_FORMATS[4], &v[0]);
        Args_Get_Settings(ENGINE_FORMATS[5], &v[0], &v[1], &v[2], &v[3]);
        Args_Get_Settings(ENGINE_FORMATS[6], &v[0]);
        Args_Get_Settings(ENGINE_FORMATS[7], &v[0]);
    });

    std::string text((const char*)data, size);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start).c_str()); // up to a zero byte
        start = end + 1;
    }
    if (lines.size() > 32)
        lines.resize(32);
    std::vector<const char*> argv;
    for (const std::string& l : lines)
        argv.push_back(l.c_str());

    static Holder h[ARGS_MAX_OPTIONS];
#define H8(i) &h[i], &h[i + 1], &h[i + 2], &h[i + 3], &h[i + 4], &h[i + 5], &h[i + 6], &h[i + 7]
#define H64 H8(0), H8(8), H8(16), H8(24), H8(32), H8(40), H8(48), H8(56)
    const char* format = argv[0];
    Fuzz_Guard([&] { Args_Get_Settings(format, H64); });
    Fuzz_Guard([&] {
        Args((int)argv.size(), argv.data(), format, H64);
        for (Holder& holder : h)
            for (int i = 0; i < 4 && Args_Next_Wildcard(&holder.name); i++)
            {
            }
    });
#undef H64
#undef H8
    Args_Free_Memory();
    return 0;
}
