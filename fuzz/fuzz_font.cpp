// Fuzzes fonts: the input is a font resource, loaded as the current font and used to lay out
// and draw every character code, masked and over, at the screen's edges and inside it, into
// a frame of exactly its size, so a glyph the check lets through cannot reach outside the
// font's bytes or the frame.
#include <cstring>
#include <vector>

#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/textrend.h"
#include "fuzz/fuzz_harness.h"
#include "render2d/clip2d.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"
#include "services/resource.h"

namespace {

constexpr int W = 96;
constexpr int H = 64;

void Draw_All_Codes()
{
    char text[256];
    int n = 0;
    for (int c = 1; c < 256; c++)
        if (c != '%')
            text[n++] = (char)c;
    text[n] = 0;
    const dword spots[][2] = {{0, 0}, {-7, -3}, {W - 4, H - 2}, {30, 20}, {-300, 40}};
    RenderQ_Reset();
    for (const auto& s : spots)
    {
        Text2_Add_String(0, s[0], s[1], 10, text);
        Text2_Add_String(TEXT_MASKED | TEXT_CENTRE, s[0], s[1], 11, text);
        Text2_Add_String(TEXT_RIGHT, s[0], s[1], 12, "The quick brown fox\njumps");
    }
    // Narrow margins make every character wider than the line.
    Text2_Set_Margins(10, 12);
    Text2_Set_Pos(10, 5, 20);
    Text2_Printf("%s", text);
    Text2_Set_Margins(0, W - 1);
    RenderQ_Render();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<ubyte> screen((size_t)W * H);
    Fuzz_Init([] {
        RenderQ_Startup();
        Text2_Startup();
        Clip2_Startup();
        Native_Text2_Startup();
        g_videoWidth = W;
        g_videoHeight = H;
        g_videoRowBytes = W;
        g_videoBuffer = screen.data();
        Clip2_Reset_Bounds();
        Clip2_Set_Bounds(0, 0, W - 1, H - 1);
    });
    if (size > 65536 + 8 * 256)
        return 0;
    static const std::string file = Fuzz_Path("f.fnt");
    Fuzz_Write(file.c_str(), data, size);
    Fuzz_Guard([&] {
        Fuzz_New_Table();
        Resource r = Resource_Add(file.c_str());
        Text2_Font(r);
        Draw_All_Codes();
    });
    g_font = nullptr;
    return 0;
}
