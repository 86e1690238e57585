#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/group_fixture.h"
#include "services/args.h"
#include "support/fatal.h"

namespace {

typedef std::vector<std::pair<Group*, Group*>> Pairs;

// Loads `text` as the settings file.
void Settings(const char* text)
{
    std::string path = Test_Temp_Dir() + "/engine.set";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
    Args_Load_Settings(path.c_str());
}

class CollisionSearch : public GroupTest
{
  protected:
    Group* root = nullptr;

    void SetUp() override
    {
        GroupTest::SetUp();
        root = Group_Make(0);
    }

    void TearDown() override
    {
        Group_Retire(root);
        GroupTest::TearDown();
    }

    // A group at x with a sphere of radius r; with a part unless it is only a holder.
    Group* At(Group* parent, Scalar x, Scalar r, bool part = true)
    {
        Group* g = Child(parent, x, 0, 0, part ? 1 : 0);
        g->ownSphere.radius = r;
        return g;
    }

    static Pairs Found()
    {
        Pairs p;
        for (dword i = 0; i < g_numCollisions; i++)
            p.push_back({g_collisionA[i], g_collisionB[i]});
        return p;
    }
};

TEST_F(CollisionSearch, PairsAcrossChildSubtreesOnly)
{
    // Children stand newest first: c, then b, then a.
    Group* a = At(root, 0, 10);
    Group* a1 = At(a, 5, 10); // inside a's subtree: never paired with a
    Group* b = At(root, 15, 10);
    Group* c = At(root, 1000, 10);
    Frame(root);
    Collision_Check_All(root);
    EXPECT_EQ(Found(), (Pairs{{b, a}, {b, a1}}));
    (void)c;
}

TEST_F(CollisionSearch, APartlessHolderPairsItsDescendants)
{
    Group* holderA = At(root, 0, 0, false);
    Group* a = At(holderA, 0, 10);
    Group* holderB = At(root, 0, 0, false);
    Group* b = At(holderB, 12, 10);
    Frame(root);
    Collision_Check_All(root);
    EXPECT_EQ(Found(), (Pairs{{b, a}}));
}

TEST_F(CollisionSearch, AFullBufferKeepsTheFirstPairsInTraversalOrder)
{
    Collision_Shutdown();
    Args_Free_Memory();
    g_maxCollisions = 0;
    // The buffer size is a setting; two pairs fit.
    Settings("-collisionBuffer 2\n");
    Collision_Startup();
    Args_Free_Memory();
    ASSERT_EQ(g_maxCollisions, 2);

    Group* a = At(root, 0, 10);
    Group* b = At(root, 5, 10);
    Group* c = At(root, 10, 10);
    Frame(root);
    Collision_Check_All(root);
    EXPECT_EQ(Found(), (Pairs{{c, b}, {c, a}})) << "(b, a) is dropped";
}

TEST_F(CollisionSearch, ApartSubtreeSpheresPruneTheWholeSubtree)
{
    Group* a = At(root, 0, 10);
    // A far subtree whose deep member would overlap a, were its sphere not out of date: the
    // search trusts subtree spheres and never looks inside.
    Group* far = At(root, 5000, 10);
    Group* deep = At(far, -5000, 10);
    Frame(root);
    deep->ownSphere.centre = {5000, 0, 0};
    deep->subTreeSphere = deep->ownSphere;
    far->subTreeSphere = far->ownSphere;
    Collision_Check_All(root);
    EXPECT_EQ(Found(), Pairs{});
    (void)a;
}

TEST(CollisionStartup, ABufferTooLargeForMemoryStopsWithTheModulesMessage)
{
    Settings("-collisionBuffer 1000000000\n");
    EXPECT_EQ(Fatal_Text([] { Collision_Startup(); }),
              Engine_Error_Text("Collision_Init_System : malloc failed\n"));
    Args_Free_Memory();
    EXPECT_EQ(g_collisionA, nullptr);
}

} // namespace
