// Fuzzes the animation description text of animpack: any text is either refused with a line
// that names the fault, or every skeleton and animation in it is written and then accepted by
// the engine's own checks when fetched as a template and as an animation (or, for a pose that a
// stored frame cannot hold, refused when packed, naming its line).
#include <cstdlib>

#include "animlib.h"
#include "engine/anim.h"
#include "engine/skeleton.h"
#include "fuzz/fuzz_harness.h"
#include "services/resource.h"

// Only the group pool bounds the parts, and a full pool is a fatal stop of its own.
static constexpr size_t MAX_PARTS = 200;
static constexpr dword MAX_FRAMES = 2048;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init(animpack::Startup);
    if (size > 16384)
        return 0;
    std::string text((const char*)data, size);
    animpack::Description d;
    try
    {
        d = animpack::Parse(text);
    }
    catch (const animpack::Error& e)
    {
        if (!*e.what())
            abort();
        return 0;
    }
    for (const animpack::SkeletonDesc& s : d.skeletons)
        if (s.parts.size() > MAX_PARTS)
            return 0;
    for (const animpack::AnimDesc& a : d.anims)
        if (a.numFrames > MAX_FRAMES)
            return 0;
    bool accepted = false;
    Fuzz_Guard([&] {
        Fuzz_New_Table();
        std::string why;
        int n = 0;
        for (const animpack::SkeletonDesc& s : d.skeletons)
        {
            std::string skl = Fuzz_Path(("s" + std::to_string(n++) + ".skl").c_str());
            if (!animpack::Save_Skeleton(s, skl, &why))
                abort();
            Resource r = Resource_Add(skl.c_str());
            if ((size_t)Template_Get(r)->numGroups != animpack::Element_Names(s).size())
                abort();
            Resource_Free(r);
        }
        for (const animpack::AnimDesc& a : d.anims)
        {
            const animpack::SkeletonDesc* s = d.Find_Skeleton(a.skeleton);
            std::string ani = Fuzz_Path(("a" + std::to_string(n++) + ".ani").c_str());
            if (!animpack::Save_Anim(*s, a, ani, &why))
            {
                // Packing refuses only a pose beyond a stored frame's 16 bits, naming its line.
                if (why.rfind("line ", 0) != 0 ||
                    why.find("a stored frame holds x and y") == std::string::npos)
                    abort();
                continue;
            }
            Resource r = Resource_Add(ani.c_str());
            if (Anim_Get(r)->numFrames != a.numFrames)
                abort();
            Resource_Free(r);
        }
        accepted = true;
    });
    // A description the parser took must be packed and accepted whole.
    if (!accepted)
        abort();
    return 0;
}
