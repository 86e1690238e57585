// Fuzzes recscript's input scripts: any text is either compiled into whole records, or
// refused with the number of a line it has.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/recscript/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<PlaybackRecord> frames;
    std::string error;
    if (recscript::Compile(text, &frames, &error))
    {
        for (const PlaybackRecord& r : frames)
            if (r.mouseX < 96 || r.mouseX > 224 || r.mouseY < 36 || r.mouseY > 164 ||
                r.mouseButtons > 7)
                __builtin_trap();
    }
    else
    {
        long line = strtol(error.c_str(), nullptr, 10);
        long lines = (long)std::count(text.begin(), text.end(), '\n') + 1;
        if (line < 1 || line > lines || error.find(": ") == std::string::npos)
            __builtin_trap();
    }
    return 0;
}
