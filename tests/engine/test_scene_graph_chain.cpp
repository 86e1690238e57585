/*
 * Runs the engine's startup and shutdown against settings read from engine.set in the current
 * directory. Each test enters a temporary directory, writes the file, starts the engine and goes
 * back before checking anything. One test compares pool sizes and cleared globals over two start
 * and stop cycles; the other drains a one-group pool and checks the fatal text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "devices/devices.h"
#include "engine/collide.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/motion.h"
#include "services/memory.h"
#include "support/fatal.h"

namespace {

TEST(SceneGraphChain, EngineStartsGroupsCollisionAndMotionFromTheSettingsAndStopsThem)
{
    struct Case
    {
        const char* text;
        dword groups, motions, collisions;
    } cases[] = {
        {"", 256, 256, 64},
        {"-groupStack 9\n-motionStack 4\n-collisionBuffer 3\n", 9, 4, 3},
    };
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path dir = Test_Temp_Dir();
    for (const Case& c : cases)
    {
        std::filesystem::current_path(dir);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // Engine_Startup; reopening truncates the previous case's file.
        std::ofstream("engine.set") << c.text;
        Engine_Startup();
        std::filesystem::current_path(old);
        ASSERT_NE(g_groupStack, nullptr);
        // maxPtr is the last index, not a count: 9 groups give maxPtr 8.
        EXPECT_EQ(g_groupStack->maxPtr + 1, c.groups) << c.text;
        EXPECT_EQ(g_motionStack->maxPtr + 1, c.motions) << c.text;
        EXPECT_EQ(g_maxCollisions, c.collisions) << c.text;
        EXPECT_EQ(g_viewClip, nullptr);
        EXPECT_EQ(g_effectFn, nullptr);
        // Motions need groups: a group made now can move.
        Group* g = Group_Make(0);
        Motion_Make_Mobile(g, MOTION_POS);
        Group_Retire(g);
        Engine_Shutdown();
        EXPECT_EQ(g_groupStack, nullptr);
        EXPECT_EQ(g_motionStack, nullptr);
        EXPECT_EQ(g_collisionA, nullptr);
    }
    Devices_Shutdown();
}

TEST(SceneGraphChain, AnExhaustedGroupPoolStopsWithThePoolsMessage)
{
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(Test_Temp_Dir());
    std::ofstream("engine.set") << "-groupStack 1\n";
    Engine_Startup();
    std::filesystem::current_path(old);
    // Takes the pool's only group, so the next Group_Make must fail.
    Group_Make(0);
    EXPECT_EQ(Fatal_Text([] { Group_Make(0); }),
              Engine_Error_Text("Stack_Pop(groupStack) : Empty stack\nthe setting -groupStack "
                                "in engine.set is too small: 1 (the default is 256)\n"));
    Engine_Shutdown();
    Devices_Shutdown();
}

} // namespace
