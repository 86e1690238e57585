// Fuzzes the world builder's source texts: the input's first byte chooses the palette
// definition (even) or the glyph definition (odd), the rest is the text. Either is refused
// with a message naming the file, or read; a font it lays out is accepted by the engine's own
// font check when selected.
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"
#include "services/resource.h"
#include "tools/worldbuild/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init([] {
        RenderQ_Startup();
        Text2_Startup();
    });
    if (size < 1 || size > 16384)
        return 0;
    bool palette = (data[0] & 1) == 0;
    static const std::string text = Fuzz_Path("source.txt");
    static const std::string fontFile = Fuzz_Path("font.fnt");
    Fuzz_Write(text.c_str(), data + 1, size - 1);
    std::string error;
    if (palette)
    {
        if (!World_Read_Palette(text, &error) && error.compare(0, text.size(), text) != 0)
            abort();
        return 0;
    }
    std::vector<ubyte> font;
    if (!World_Read_Font(text, &font, &error))
    {
        if (error.compare(0, text.size(), text) != 0)
            abort();
        return 0;
    }
    Fuzz_Write(fontFile.c_str(), font.data(), font.size());
    bool accepted = false;
    Fuzz_Guard([&] {
        Fuzz_New_Table();
        Text2_Font(Resource_Add(fontFile.c_str()));
        accepted = true;
    });
    if (!accepted)
        abort();
    g_font = nullptr;
    return 0;
}
