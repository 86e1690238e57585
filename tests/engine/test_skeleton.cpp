// Skeletons: the table and flags made from a template, the checks of a loaded template, and
// saving a hierarchy with its header.
#include "engine/anim_fixture.h"

#include <cstdio>

#include "services/memory.h"
#include "services/resdb.h"
#include "support/fatal.h"

namespace {

class Skeletons : public AnimTest
{
  protected:
    // Returns the text Skeleton_Save_Header writes, caught in memory instead of a file. The buffer
    // is zeroed and its last byte is kept from the stream, so the result always ends in a zero.
    static std::string Header(Group* root)
    {
        char buf[1024] = {};
        FILE* fp = fmemopen(buf, sizeof buf - 1, "w");
        Skeleton_Save_Header(root, fp);
        fclose(fp);
        return buf;
    }
};

// The table holds the handle, then the template's elements in order, then a null. Connecting puts
// a child at the front of its parent's list, so the element made last, skel[3], comes first.
TEST_F(Skeletons, ThreeElementTemplateMakesHandleBodyAndReversedChildren)
{
    int task = 0;
    Skeleton* skel = Skeleton_Make(Three_Part_Template(), &task);
    Group* handle = skel[0];
    Group* body = skel[1];
    EXPECT_EQ(skel[4], nullptr);
    // The count includes the group itself: handle, body and two children.
    EXPECT_EQ(handle->subTreeSize, 4);
    EXPECT_EQ(handle->children, body);
    EXPECT_EQ(body->children, skel[3]);
    EXPECT_EQ(skel[3]->next, skel[2]);
    EXPECT_EQ(skel[2]->next, nullptr);
    EXPECT_EQ(handle->flags & (GROUP_ANIM_ROOT | GROUP_ATTACHED | GROUP_LOCATE_BY_SUBTREE),
              GROUP_ANIM_ROOT | GROUP_LOCATE_BY_SUBTREE);
    for (int i = 1; i <= 3; i++)
    {
        // The numbers follow the template's elements, so the handle at slot 0 shifts them by one.
        EXPECT_EQ(skel[i]->index, i - 1);
        EXPECT_EQ(skel[i]->task, &task);
        EXPECT_TRUE(skel[i]->flags & GROUP_ATTACHED) << i;
        EXPECT_FALSE(skel[i]->flags & GROUP_LOCATE_BY_SUBTREE) << i;
    }
    EXPECT_EQ(handle->task, &task);
    EXPECT_EQ(skel[2]->pos.x, -30);
    EXPECT_EQ(skel[2]->offset.y, 40);
    EXPECT_EQ(skel[2]->rx, 10);
    EXPECT_EQ(skel[3]->ry, 20);
    EXPECT_EQ(body->ownSphere.radius, 50);
    dword before = g_groupStack->stkPtr;
    Skeleton_Retire(skel);
    // Retiring pushes all four records back onto the stack of free groups.
    EXPECT_EQ(g_groupStack->stkPtr, before + 4);
}

TEST_F(Skeletons, HeaderNamesTheGroupsInPreOrder)
{
    Group* body = Group_Make(0);
    Vec zero{};
    Group* a = Group_Make(0);
    Group* b = Group_Make(0);
    Group_Connect(body, a, &zero, &zero);
    Group_Connect(a, b, &zero, &zero);
    // Numbers the groups in pre-order from 0; these numbers give the unnamed ones their group0,
    // group1 and group2.
    Group_Index(body, 0);
    EXPECT_EQ(Header(body),
              "   Group *handle;\n   Group *group0;\n   Group *group1;\n   Group *group2;\n");
    // A name replaces only that group's own line; the others keep their numbers.
    Group_Name(b, "leftFoot");
    EXPECT_EQ(Header(body),
              "   Group *handle;\n   Group *group0;\n   Group *group1;\n   Group *leftFoot;\n");
    Group_Retire(body);
}

TEST_F(Skeletons, SaveAndRemakeKeepPartsRadiiPivotsAndAngles)
{
    // The contents do not matter, as the parts are only looked up by name and never drawn.
    Write("leg.prt", "x");
    Write("torso.prt", "x");
    Resource leg = Resource_Add("leg.prt"), torso = Resource_Add("torso.prt");
    Group* body = Group_Make(torso);
    body->pos = {1, 2, 3};
    body->offset = {4, 5, 6};
    body->rx = 7;
    body->ry = 8;
    body->rz = 9;
    body->ownSphere.radius = 55;
    struct Limb
    {
        Vec pos, offset;
        dword r;
        Scalar radius;
    };
    const Limb limbs[] = {{{-20, -30, 0}, {0, 25, 0}, 100, 21},
                          {{20, -30, 0}, {0, 25, 1}, 900, 22}};
    for (const Limb& l : limbs)
    {
        Group* g = Group_Make(leg);
        Group_Connect(body, g, &l.pos, &l.offset);
        // Three different angles per limb, so that a swapped axis would show.
        g->rx = l.r;
        g->ry = l.r + 1;
        g->rz = l.r + 2;
        g->ownSphere.radius = l.radius;
    }
    ASSERT_TRUE(Skeleton_Save(body, "man.skl"));
    // The save must give back whatever memory it used for building the file.
    EXPECT_EQ(g_blocks, nullptr);
    // Saved groups are numbered in pre-order; the template keeps that order.
    std::vector<Group*> saved = {body, body->children, body->children->next};
    // Another table, where the parts have other numbers.
    Services_Shutdown();
    Services_Startup();
    // Takes up the first free number, so the parts get numbers other than before. Without the
    // shift, a template that stored raw numbers would pass unnoticed; the ASSERT_NE below confirms
    // it.
    Resource_Add("padding.dat");
    Resource tmpl = Resource_Add("man.skl");
    Skeleton* skel = Skeleton_Make(tmpl, nullptr);
    Resource newLeg = Resource_Find("leg.prt"), newTorso = Resource_Find("torso.prt");
    ASSERT_NE(newLeg, leg);
    for (int i = 0; i < 3; i++)
    {
        const Group* s = saved[i];
        const Group* g = skel[i + 1];
        EXPECT_EQ(g->part, s->part == leg ? newLeg : newTorso) << i;
        EXPECT_EQ(g->ownSphere.radius, s->ownSphere.radius) << i;
        // Compares position, offset and the three angles in one go, 3 + 3 + 3 values, which relies
        // on them lying next to each other in Group.
        EXPECT_EQ(memcmp(&g->pos, &s->pos, 9 * sizeof(dword)), 0) << i;
        // The first saved group hangs from the new handle, and both limbs hang from the body.
        EXPECT_EQ(g->parent, i == 0 ? skel[0] : skel[1]) << i;
    }
    Skeleton_Retire(skel);
    Group_Retire(body);
}

TEST_F(Skeletons, FailedSaveWarnsAndLeavesNothing)
{
    Group* body = Group_Make(0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Skeleton_Save(body, "no/such/dir/man.skl"));
    std::string err = testing::internal::GetCapturedStderr();
    // Position 0 means the warning is the very first thing printed.
    EXPECT_EQ(err.find(" ** WARNING ** : Failed to write file"), 0u) << err;
    EXPECT_EQ(g_blocks, nullptr);
    Group_Retire(body);
}

TEST_F(Skeletons, DamagedTemplatesStopNamingTheFile)
{
    struct Case
    {
        std::string image;
        const char* why;
    };
    // An element's first field is its parent: -1 for none, otherwise the place of an element
    // before it. In second place, 1 would be the element itself and 2 one still to come, while -2
    // is below the range altogether.
    Element e{-1, 0, 1, {}, {}, 0, 0, 0};
    Element child0{0, 0, 1, {}, {}, 0, 0, 0};
    Element self{1, 0, 1, {}, {}, 0, 0, 0};
    Element later{2, 0, 1, {}, {}, 0, 0, 0};
    Element below{-2, 0, 1, {}, {}, 0, 0, 0};
    const Case cases[] = {
        {"\x01\x00", "too small"},
        {Template_Image({e, child0}, 3), "elements outside the file"},
        {Template_Image({e}, -1).substr(0, 40), "elements outside the file"},
        {Template_Image({e}, 40000), "bad number of groups"},
        {Template_Image({e, self}), "parent not an earlier element"},
        {Template_Image({e, later, e}), "parent not an earlier element"},
        {Template_Image({below}), "parent not an earlier element"},
    };
    for (const Case& c : cases)
    {
        Resource r = Add_File("bad.skl", c.image, RES_TYPE_TEMPLATE);
        // Each check must stop the program before any damaged field is used; the text returned
        // carries the resource number, the file name and the reason.
        std::string text = Fatal_Text([&] { Skeleton_Make(r, nullptr); });
        EXPECT_NE(text.find("Template_Check(" + std::to_string(r) +
                            " : bad.skl) : damaged template, " + c.why),
                  std::string::npos)
            << c.why << "\n"
            << text;
        // Frees the entry so that the next row can load its own image under the same name.
        Resource_Free(r);
    }
}

} // namespace
