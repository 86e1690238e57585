// Fuzzes stored parts: the input is a part (or sprite) image, saved as a typed link file,
// fetched through the table (checked and remapped on its first fetch) and, once accepted,
// rendered from a far and a near camera, so that an image the check lets through is also
// one that rendering cannot take outside its bytes.
#include "fuzz/fuzz_harness.h"
#include "platform/pc/mem32.h"
#include "render2d/clip2d.h"
#include "render2d/math2d.h"
#include "render2d/renderq.h"
#include "render3d/lights.h"
#include "render3d/math3d.h"
#include "render3d/part.h"
#include "services/resource.h"

static Rect s_clip = {0, 0, 319, 199};

// The camera at `t` in the part's coordinates, turned by `angle` about its vertical axis.
static void Render_From(dword angle, Vec t)
{
    Matrix_From_Angles(0, angle, 0, g_camToLocal.m);
    g_camToLocal.t = t;
    RenderQ_Reset();
    g_clipRect = &s_clip;
    g_polyRenderFlags = 0xFFFFFFFF;
    g_currentGroup = nullptr;
    g_lightSet = nullptr;
    g_sortTag = 4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init([] {
        Math2_Startup();
        Math3d_Startup();
        RenderQ_Startup();
        Light_Set_Horizon(Sub32(g_farClipDistance, 1), g_farClipDistance);
    });
    if (size > (1u << 20))
        return 0;
    static const std::string file = Fuzz_Path("f.prt");
    Fuzz_Guard([&] {
        Fuzz_New_Table();
        if (!Fuzz_Save_Link(data, size, file.c_str(), RES_TYPE_PART))
            return;
        Resource r = Resource_Add(file.c_str());
        Part* part = Part_Get(r);
        // A second fetch finds it resident and remapped: nothing may move twice.
        Part_Get(r);
        Render_From(0, {0, 0, -500});
        Part_Render(part);
        Render_From(100, {-20, 3, -22});
        Part_Render(part);
        Resource_Free(r);
    });
    return 0;
}
