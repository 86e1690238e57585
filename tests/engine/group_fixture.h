// Shared fixture of the scene-graph tests: the sine table, the light, group, motion and
// collision pools, and a scene without a map to hang trees from.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/collide.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/motion.h"
#include "engine/scene.h"
#include "render2d/math2d.h"
#include "render3d/lights.h"
#include "render3d/math3d.h"

class GroupTest : public ::testing::Test
{
  protected:
    Scene scene{};

    void SetUp() override { Engine_Groups_Startup(); }

    void TearDown() override { Engine_Groups_Shutdown(); }

    // A child connected at pos with its pivot at its own origin.
    static Group* Child(Group* parent, Scalar x = 0, Scalar y = 0, Scalar z = 0, Resource part = 0)
    {
        Group* g = Group_Make(part);
        Vec pos = {x, y, z}, offset = {0, 0, 0};
        Group_Connect(parent, g, &pos, &offset);
        return g;
    }

    static Group* Named(Group* parent, const char* name)
    {
        Group* g = Group_Make(0);
        Group_Name(g, name);
        Group_Reconnect(parent, g);
        return g;
    }

    static std::vector<Group*> Children(const Group* g)
    {
        std::vector<Group*> v;
        for (Group* c = g->children; c; c = c->next)
            v.push_back(c);
        return v;
    }

    static void Frame(Group* g)
    {
        Group_Update(g);
        Group_Transform(g);
    }

    static dword Set_Size(const LightSet* set)
    {
        dword n = 0;
        for (; set; set = set->next)
            n++;
        return n;
    }
};
