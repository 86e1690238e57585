// Fixture of the animation, fixer and skeleton tests: the services with a resource table in a
// fresh directory, the group and loop pools, and builders for stored templates and
// animations.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/anim.h"
#include "engine/collide.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/loops.h"
#include "engine/motion.h"
#include "engine/skeleton.h"
#include "render2d/math2d.h"
#include "render3d/lights.h"
#include "render3d/math3d.h"
#include "services/res_fixture.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/services.h"
#include "services/temp_cwd.h"

class AnimTest : public TempCwd
{
  protected:
    void SetUp() override
    {
        TempCwd::SetUp();
        unsetenv("ROOT");
        Services_Startup();
        Engine_Groups_Startup();
        Loop_Startup();
    }

    void TearDown() override
    {
        Loop_Shutdown();
        Engine_Groups_Shutdown();
        Services_Shutdown();
        TempCwd::TearDown();
    }

    // One frame to pack: angles (with the no-translation and cue bits) and a translation.
    struct Frame
    {
        udword angles;
        Vec t;
    };

    // The stored block of an animation; stream i has the sound reference sounds[i] (0: none).
    static std::string Anim_Image(udword flags, Vec offset,
                                  const std::vector<std::vector<Frame>>& s, word numFrames = -1)
    {
        std::string frames;
        std::vector<dword> starts;
        for (const auto& stream : s)
        {
            starts.push_back((dword)frames.size() / 4);
            for (const Frame& f : stream)
            {
                frames += Le(f.angles);
                if (f.angles & ANIM_NO_TRANS)
                    continue;
                if (flags & ANIM_SMALL)
                    frames += Le(((udword)f.t.x << 21) | (((udword)f.t.y & 0x7FF) << 10) |
                                 ((udword)f.t.z & 0x3FF));
                else
                    frames +=
                        Le(((udword)f.t.x << 16) | ((udword)f.t.y & 0xFFFF)) + Le((udword)f.t.z);
            }
        }
        word n = numFrames >= 0 ? numFrames : (word)s[0].size();
        std::string img = Le(flags) + Le((udword)offset.x) + Le((udword)offset.y) +
                          Le((udword)offset.z) + std::string{(char)(n & 0xFF), (char)(n >> 8)} +
                          std::string{(char)(s.size() & 0xFF), (char)(s.size() >> 8)};
        for (dword st : starts)
            img += Le(0) + Le((udword)st);
        return img + frames;
    }

    // Writes a typed file and enters it in the table.
    static Resource Add_File(const std::string& name, const std::string& image, udword tag,
                             const std::vector<LinkRef>& refs = {})
    {
        Write(name, Link_File(image, refs, (tag & 0xFF00FFFFu) | LINK_VERSION << 16));
        return Resource_Add(name.c_str());
    }

    struct Element
    {
        word parent;
        Resource part;
        Scalar radius;
        Vec pos, offset;
        dword rx, ry, rz;
    };

    static std::string Template_Image(const std::vector<Element>& e, dword numGroups = -1)
    {
        std::string img = Le((udword)(numGroups >= 0 ? numGroups : (dword)e.size()));
        for (const Element& x : e)
        {
            img += std::string{(char)(x.parent & 0xFF), (char)((uword)x.parent >> 8), 1, 0};
            for (dword v : {x.part, x.radius, x.pos.x, x.pos.y, x.pos.z, x.offset.x, x.offset.y,
                            x.offset.z, x.rx, x.ry, x.rz})
                img += Le((udword)v);
        }
        return img;
    }

    // A cyclic or clamped stream whose frame k has translation x = k, for every group of a
    // three-part skeleton.
    static std::vector<std::vector<Frame>> Counting_Streams(int frames, int streams = 3)
    {
        std::vector<std::vector<Frame>> s(streams);
        for (int i = 0; i < streams; i++)
            for (int k = 0; k < frames; k++)
                s[i].push_back({(udword)(i + 1), {k, 10 * i, -k}});
        return s;
    }

    // The body and two children under the handle (parents -1, 0, 0).
    static Resource Three_Part_Template()
    {
        return Add_File("body.skl",
                        Template_Image({{-1, 0, 50, {0, 100, 0}, {0, 0, 0}, 0, 0, 0},
                                        {0, 0, 20, {-30, 0, 0}, {0, 40, 0}, 10, 0, 0},
                                        {0, 0, 20, {30, 0, 0}, {0, 40, 0}, 0, 20, 0}}),
                        RES_TYPE_TEMPLATE);
    }
};
