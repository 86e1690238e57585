// Fuzzes recscript's input script: any text compiles into frames the camera can take (the
// mouse never further than a frame's motion from the centre), written whole to a record file,
// or is refused with "LINE: message" naming a line of the text.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_harness.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    if (size > 4096)
        return 0;
    std::string text((const char*)data, size);
    std::vector<PlaybackRecord> frames;
    std::string error;
    if (!recscript::Compile(text, &frames, &error))
    {
        size_t colon = error.find(": ");
        if (colon == std::string::npos || colon == 0 || colon > 9 || error.size() <= colon + 2)
            abort();
        long line = 0;
        for (size_t i = 0; i < colon; i++)
        {
            if (error[i] < '0' || error[i] > '9')
                abort();
            line = line * 10 + (error[i] - '0');
        }
        long lines = 1;
        for (char c : text)
            lines += c == '\n';
        if (line < 1 || line > lines)
            abort();
        return 0;
    }
    for (const PlaybackRecord& f : frames)
    {
        long dx = (long)f.mouseX - recscript::MOUSE_CENTRE_X;
        long dy = (long)f.mouseY - recscript::MOUSE_CENTRE_Y;
        if (dx < -64 || dx > 64 || dy < -64 || dy > 64 || f.mouseButtons > 7)
            abort();
    }
    if (frames.size() > 20000)
        return 0;
    static const std::string file = Fuzz_Path("s.rec");
    if (!recscript::Write(file, frames))
        abort();
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != frames.size() * sizeof(PlaybackRecord) ||
        (!frames.empty() && memcmp(bytes.data(), frames.data(), bytes.size()) != 0))
        abort();
    return 0;
}
