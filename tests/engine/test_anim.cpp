// Animations: decoding of packed frames, the frame counter's wrapping and clamping, pause and
// sound cues, the root's advance, and the block's checks and lifetime.
#include "engine/anim_fixture.h"

#include "services/memory.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

// Every test that plays an animation keeps its skeleton in skel, and TearDown retires what is
// still there. A test that retires it itself must set skel back to nullptr, or the same groups
// would be retired twice. The groups are reached by number: skel[0] is the root that carries the
// figure, and stream i of an animation poses skel[i + 1].
class Anims : public AnimTest
{
  protected:
    Skeleton* skel = nullptr;

    void TearDown() override
    {
        // Null here when the test made no skeleton or has already retired it. The groups go before
        // the base fixture is taken down.
        Skeleton_Retire(skel);
        AnimTest::TearDown();
    }

    // Each inner vector of s is one stream. The file is walk.ani on every call, so a test that
    // needs several animations frees the resource of one before it makes the next.
    Resource Anim_File(udword flags, const std::vector<std::vector<Frame>>& s, Vec offset = {})
    {
        return Add_File("walk.ani", Anim_Image(flags, offset, s), RES_TYPE_ANIM);
    }

    // The frame a stream group shows: its translation x counts the frames.
    static dword Shown(Group* g) { return g->toParent.t.x; }

    // Plays one frame. The update shows the frame at the counter and only then steps it, so the
    // first call after Anim_Assign shows the start frame itself.
    static void Update(Group* g)
    {
        Group_Update(g);
        Group_Transform(g);
    }
};

TEST_F(Anims, DecodesTranslationsOfEveryPacking)
{
    struct Case
    {
        udword flags;
        dword t[2];
        Vec v;
    };
    // Small frames pack three signed fields into one word: x in the top 11 bits, y in the next 11,
    // z in the low 10. 0x801FFE00 has only the sign bit set in x and in z, which gives -1024 and
    // -512, and all ones in y, which is -1. Full frames hold x and y as the signed halves of the
    // first word and z as the whole second word, so 0xFFFE8000 is x = -2, y = -32768. The cases
    // cover the ends of the ranges, where a missing sign extension shows.
    const Case cases[] = {
        {ANIM_SMALL, {(dword)0xFFE00000, 0}, {-1, 0, 0}},
        {ANIM_SMALL, {0x000003FF, 0}, {0, 0, -1}},
        {ANIM_SMALL, {(dword)0x801FFE00, 0}, {-1024, -1, -512}},
        {ANIM_SMALL, {(dword)0x7FEFFDFF, 0}, {1023, 1023, 511}},
        {0, {(dword)0xFFFE8000, -70000}, {-2, -32768, -70000}},
        {0, {0x7FFF0001, 5}, {32767, 1, 5}},
    };
    for (const Case& c : cases)
    {
        Vec v;
        Anim_Decode_Trans(c.flags, c.t, &v);
        EXPECT_EQ(v.x, c.v.x) << std::hex << c.t[0];
        EXPECT_EQ(v.y, c.v.y) << std::hex << c.t[0];
        EXPECT_EQ(v.z, c.v.z) << std::hex << c.t[0];
    }
}

TEST_F(Anims, StreamsOfEveryFrameSizePoseTheirGroups)
{
    // Full, small, and frames without a translation keeping the previous one.
    for (udword flags : {0u, ANIM_SMALL})
    {
        // An angle word holds rx in its low 10 bits, ry in the next 10 and rz above them;
        // ANIM_NO_TRANS is a flag in the same word. The three streams pose skel[1], skel[2] and
        // skel[3] in that order.
        std::vector<std::vector<Frame>> s = {
            {{1 | 2 << 10 | 3 << 20, {-5, 7, -9}},
             {ANIM_NO_TRANS | 256, {}},
             {(udword)(1023 << 20), {100, -200, 300}}},
            {{0, {1, 1, 1}}, {0, {2, 2, 2}}, {ANIM_NO_TRANS, {}}},
            {{0, {0, 0, 0}}, {0, {0, 0, 0}}, {0, {0, 0, 0}}},
        };
        Resource r = Anim_File(flags, s);
        skel = Skeleton_Make(Three_Part_Template(), nullptr);
        Anim_Assign(r, skel, 0, 1);
        // Read before the first update, so this is the translation of the start frame taken from
        // the block, not from the group's transform.
        Vec first;
        Anim_Get_Trans(r, skel[1], &first);
        EXPECT_EQ(first.x, -5);
        EXPECT_EQ(first.z, -9);
        struct Expect
        {
            udword angles;
            Vec t;
        };
        // The second frame brings new angles but no translation: the turn changes to ry = 0, rx =
        // 256 while (-5, 7, -9) stays from the frame before. The leg does the same at its third
        // frame, hence 1, 2, 2.
        const Expect body[] = {{1 | 2 << 10 | 3 << 20, {-5, 7, -9}},
                               {256, {-5, 7, -9}},
                               {1023u << 20, {100, -200, 300}}};
        const dword legX[] = {1, 2, 2};
        for (int f = 0; f < 3; f++)
        {
            Update(skel[0]);
            // The expected matrix is built from the unpacked angles. The table leaves
            // ANIM_NO_TRANS out of them, so the shift by 20 needs no mask.
            Unit m[9];
            Matrix_From_Angles(body[f].angles & 0x3FF, (body[f].angles >> 10) & 0x3FF,
                               body[f].angles >> 20, m);
            for (int i = 0; i < 9; i++)
                EXPECT_EQ(skel[1]->toParent.m[i], m[i]) << "frame " << f;
            EXPECT_EQ(skel[1]->toParent.t.x, body[f].t.x) << "frame " << f << " flags " << flags;
            EXPECT_EQ(skel[1]->toParent.t.y, body[f].t.y) << "frame " << f;
            EXPECT_EQ(skel[1]->toParent.t.z, body[f].t.z) << "frame " << f;
            EXPECT_EQ(skel[2]->toParent.t.x, legX[f]) << "frame " << f;
        }
        // The second pass packs the same frames differently under the same name, so skeleton,
        // resource and file all have to go first.
        Skeleton_Retire(skel);
        skel = nullptr;
        Resource_Free(r);
        std::remove("walk.ani");
    }
}

TEST_F(Anims, CyclicCounterWrapsAndClampedCounterStops)
{
    struct Case
    {
        udword flags;
        word start, step;
        std::vector<dword> shown;
        const char* what;
    };
    // Ten frames, numbered by their translation x. A cyclic counter is taken modulo 10 in both
    // directions: from 3 with step -23 it goes to -20, shown as 0, then to -23, shown as 7, then
    // to -16, shown as 4. A clamped one stays within 0 to 9, so 5 with step 2 shows 5, 7, 9 and
    // then 9 for good. The start value obeys the same rule as the steps.
    const Case cases[] = {
        {ANIM_CYCLIC, 8, 3, {8, 1, 4, 7, 0}, "cyclic, rewinding after the wrap"},
        {0, 2, -1, {2, 1, 0, 0, 0}, "clamped at the first frame"},
        {0, 5, 2, {5, 7, 9, 9, 9}, "clamped at the last frame"},
        {ANIM_CYCLIC, 3, 25, {3, 8, 3, 8}, "a step longer than the stream"},
        {ANIM_CYCLIC, 3, -23, {3, 0, 7, 4}, "a long step backwards"},
        {ANIM_CYCLIC, 37, 1, {7, 8, 9, 0}, "a start beyond the stream wraps"},
        {0, 37, 1, {9, 9}, "a start beyond the stream clamps"},
        {0, -4, 1, {0, 1}, "a negative start clamps"},
    };
    for (const Case& c : cases)
    {
        Resource r = Anim_File(c.flags, Counting_Streams(10));
        skel = Skeleton_Make(Three_Part_Template(), nullptr);
        Anim_Assign(r, skel, c.start, c.step);
        for (size_t k = 0; k < c.shown.size(); k++)
        {
            Update(skel[0]);
            EXPECT_EQ(Shown(skel[3]), c.shown[k]) << c.what << ", update " << k;
        }
        Skeleton_Retire(skel);
        skel = nullptr;
        Resource_Free(r);
    }
}

TEST_F(Anims, EndedAfterTheLastFrameOfAClampedAnimation)
{
    // A group that plays nothing counts as ended.
    Group* lone = Group_Make(0);
    EXPECT_TRUE(Anim_Ended(lone));
    Group_Retire(lone);
    Resource r = Anim_File(0, Counting_Streams(3));
    skel = Skeleton_Make(Three_Part_Template(), nullptr);
    Anim_Assign(r, skel, 0, 1);
    std::vector<bool> ended;
    // Three frames are shown as 0, 1, 2, 2. The end is reported by the third update, the one that
    // shows the last frame, and not only once a further step has been refused.
    for (int k = 0; k < 4; k++)
    {
        Update(skel[0]);
        ended.push_back(Anim_Ended(skel[1]));
    }
    EXPECT_EQ(ended, (std::vector<bool>{false, false, true, true}));
}

TEST_F(Anims, PausedAnimationHoldsAndCuesOnlyAfterwards)
{
    auto s = Counting_Streams(4);
    s[1][1].angles |= ANIM_SOUND_CUE; // the left leg's second frame
    Write("step.smp", "sample");
    // The stream table begins at byte 20 with 8 bytes a stream, the sound first. 20 + 8 is
    // therefore the sound of the second stream, and step.smp is linked to skel[2] alone.
    Resource r = Add_File("walk.ani", Anim_Image(ANIM_CYCLIC, {}, s), RES_TYPE_ANIM,
                          {{"step.smp", {20 + 8}}});
    skel = Skeleton_Make(Three_Part_Template(), nullptr);
    Anim_Assign(r, skel, 1, 1);
    EXPECT_EQ(skel[2]->sound, Resource_Find("step.smp"));
    EXPECT_EQ(skel[1]->sound, 0);
    // Play starts on the very frame that carries the cue. Paused updates must show that frame
    // without moving the counter and without raising the cue, or the sound would start again at
    // each of them.
    Anim_Pause(skel, 1);
    for (int k = 0; k < 2; k++)
        Update(skel[0]);
    EXPECT_EQ(Shown(skel[2]), 1);
    EXPECT_EQ(skel[2]->streamFrame, 1);
    EXPECT_FALSE(skel[2]->flags & GROUP_SOUND_CUE);
    Anim_Pause(skel, 0);
    // The first update after the pause shows the held frame once more, raises its cue and only
    // then steps the counter to 2.
    Update(skel[0]);
    EXPECT_EQ(Shown(skel[2]), 1);
    EXPECT_TRUE(skel[2]->flags & GROUP_SOUND_CUE);
    EXPECT_FALSE(skel[1]->flags & GROUP_SOUND_CUE);
    EXPECT_EQ(skel[2]->streamFrame, 2);
}

TEST_F(Anims, RootAdvancesInItsOwnAxes)
{
    struct Case
    {
        udword flags;
        dword ry;
        word step;
        Vec after3;
        const char* what;
    };
    // A quarter turn about y takes the local z axis to +x.
    const Case cases[] = {
        {ANIM_CYCLIC, 0, 1, {0, 0, 30}, "straight on"},
        {ANIM_CYCLIC, 256, 1, {30, 0, 0}, "turned a quarter"},
        {ANIM_CYCLIC, 0, 2, {0, 0, 60}, "two frames an update"},
        {0, 0, 1, {0, 0, 20}, "a clamped animation stops carrying at its end"},
    };
    for (const Case& c : cases)
    {
        Resource r = Anim_File(c.flags, Counting_Streams(3), {0, 0, 10});
        skel = Skeleton_Make(Three_Part_Template(), nullptr);
        // Set before the first update, so the whole advance is made in the turned axes: (0, 0, 10)
        // a frame becomes (10, 0, 0) in the parent.
        skel[0]->ry = c.ry;
        Anim_Assign(r, skel, 0, c.step);
        // The root is carried by the steps really taken, at 10 units each. Three cyclic updates
        // give 30, the wrap from frame 2 to 0 included, and with step 2 they give 60. The clamped
        // counter goes 0, 1, 2 and then stands, so its third update adds nothing and the sum is
        // 20.
        for (int k = 0; k < 3; k++)
            Update(skel[0]);
        EXPECT_EQ(skel[0]->pos.x, c.after3.x) << c.what;
        EXPECT_EQ(skel[0]->pos.y, c.after3.y) << c.what;
        EXPECT_EQ(skel[0]->pos.z, c.after3.z) << c.what;
        Vec off;
        Anim_Get_Offset(r, &off);
        EXPECT_EQ(off.z, 10);
        EXPECT_EQ(Anim_Num_Frames(r), 3);
        Skeleton_Retire(skel);
        skel = nullptr;
        Resource_Free(r);
    }
}

TEST_F(Anims, TheSkeletonsOwnCountBoundsTheTable)
{
    Resource r = Anim_File(ANIM_CYCLIC, Counting_Streams(4));
    skel = Skeleton_Make(Three_Part_Template(), nullptr);
    // A shadow hung under the handle grows its subtree but is no stream group.
    Group* shadow = Group_Make(0);
    Vec zero{};
    Group_Connect(skel[0], shadow, &zero, &zero);
    // Refreshes subTreeSize, which now says 5 while the skeleton has four groups and the animation
    // three streams. Assigning by the subtree's size would look for a stream that the table does
    // not hold.
    Group_Subtree_Size(skel[0]);
    ASSERT_EQ(skel[0]->subTreeSize, 5);
    Anim_Assign(r, skel, 0, 1);
    EXPECT_EQ(shadow->anim, 0);
    Update(skel[0]);
    Update(skel[0]);
    EXPECT_EQ(Shown(skel[3]), 1);
    // Clears the root as well as the three posed groups.
    Anim_Deassign(skel);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(skel[i]->anim, 0);
}

TEST_F(Anims, SingleStepsStopAtTheBlocksEnd)
{
    Resource r = Anim_File(0, Counting_Streams(3));
    skel = Skeleton_Make(Three_Part_Template(), nullptr);
    Anim_Assign(r, skel, 0, 1);
    // The last stream ends the block: stepping far beyond it stays on its last frame.
    Anim_Step_Group_Multiple(skel[3], 100);
    Vec t;
    // animT points at the packed translation of the current frame, which is decoded here with
    // flags 0 because the block holds full frames. Frame 2 is the last of three.
    Anim_Decode_Trans(0, skel[3]->animT, &t);
    EXPECT_EQ(t.x, 2);
    EXPECT_EQ(t.z, -2);
}

TEST_F(Anims, GroupWithoutAStreamIsRefused)
{
    // Two streams for three posed groups. The message counts from zero, so its group 2 is skel[3],
    // the first one left without a stream.
    Resource r = Anim_File(ANIM_CYCLIC, Counting_Streams(4, 2));
    skel = Skeleton_Make(Three_Part_Template(), nullptr);
    std::string text = Fatal_Text([&] { Anim_Assign(r, skel, 0, 1); });
    EXPECT_NE(text.find("Anim_Assign(" + std::to_string(r) +
                        " : walk.ani) : group 2 has no stream, the animation has 2"),
              std::string::npos)
        << text;
}

TEST_F(Anims, BlockIsLockedWhilePlayedAndFoundAgainAfterAReload)
{
    Resource r = Anim_File(ANIM_CYCLIC, Counting_Streams(6));
    Write("other.dat", std::string(64, 'x'));
    Resource other = Resource_Add("other.dat");
    skel = Skeleton_Make(Three_Part_Template(), nullptr);
    Anim_Assign(r, skel, 0, 1);
    Update(skel[0]);
    // Loads the second file, so that the budget has something unlocked to give up.
    Resource_Get(other, RES_UNTYPED, "Untyped");
    // The budget frees what is not locked: the template and the other file, never the
    // playing animation.
    Resource_Free_Memory(g_resData[other].size + g_resData[Resource_Find("body.skl")].size);
    EXPECT_EQ(g_resPointers[other], nullptr);
    ASSERT_NE(g_resPointers[r], nullptr);
    Update(skel[0]);
    EXPECT_EQ(Shown(skel[1]), 1);
    // Freed all the same (by hand) and read again, elsewhere: the groups' positions follow.
    void* old = g_resPointers[r];
    // A direct free ignores the lock, unlike the budget. The groups keep their counters but their
    // pointers into the old copy are now dead.
    Resource_Free(r);
    void* hold = Safe_Malloc(4096); // keeps the new copy from landing where the old one was
    Anim_Get(r);
    EXPECT_NE(g_resPointers[r], old);
    // Play goes on after the 1 shown last, through the wrap from 5 to 0. Both the first and the
    // last stream are checked, since each group has a position of its own to move over to the new
    // copy.
    for (dword want : {2, 3, 4, 5, 0})
    {
        Update(skel[0]);
        EXPECT_EQ(Shown(skel[1]), want);
        EXPECT_EQ(Shown(skel[3]), want);
    }
    // Dumped (which drops its lock) and then freed by the budget itself: read again at the
    // next update, elsewhere once more.
    Resource_Dump(r);
    old = g_resPointers[r];
    // With the lock dropped, the block's own size is enough of a demand to push it out.
    Resource_Free_Memory(g_resData[r].size);
    ASSERT_EQ(g_resPointers[r], nullptr);
    void* hold2 = Safe_Malloc(4096);
    // Nobody calls Anim_Get this time: the update itself has to read the block again before it can
    // show frame 1.
    for (dword want : {1, 2})
    {
        Update(skel[0]);
        EXPECT_EQ(Shown(skel[1]), want);
        EXPECT_EQ(Shown(skel[2]), want);
    }
    EXPECT_NE(g_resPointers[r], old);
    Safe_Free(hold2);
    Safe_Free(hold);
    // Deassigning gives back the lock that play took, and a demand for a single byte then frees
    // the block.
    Anim_Deassign(skel);
    EXPECT_EQ(g_resData[r].lock, 0);
    Resource_Free_Memory(1);
    EXPECT_EQ(g_resPointers[r], nullptr);
}

TEST_F(Anims, ReassignmentKeepsOneLock)
{
    Resource r = Anim_File(ANIM_CYCLIC, Counting_Streams(6));
    skel = Skeleton_Make(Three_Part_Template(), nullptr);
    Anim_Assign(r, skel, 0, 1);
    // A second assignment replaces the first without adding a lock; a count of 2 would survive the
    // retirement and pin the block in memory.
    Anim_Assign(r, skel, 2, 1);
    EXPECT_EQ(g_resData[r].lock, 1);
    Skeleton_Retire(skel); // deassigns
    skel = nullptr;
    EXPECT_EQ(g_resData[r].lock, 0);
}

TEST_F(Anims, DamagedBlocksStopNamingTheFile)
{
    // A sound block to damage: three frames, two streams. Frame count at byte 16, stream count at
    // 18, the table from 20 with each stream's frame offset 4 bytes into its entry, and the first
    // frame at 36.
    auto good = Anim_Image(0, {}, Counting_Streams(3, 2));
    auto with = [&](size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case
    {
        std::string image;
        const char* why;
    };
    // Each image breaks one field. Counts are signed, so ff ff is -1: no frames at 16, a bad table
    // at 18. Writing 04 over the low byte at 16 claims four frames where three are stored, which
    // runs past the end, as does cutting the last 4 bytes. The zero count needs an explicit
    // length, since a plain literal would end at its first zero. A first frame without a
    // translation has no earlier one to keep.
    const Case cases[] = {
        {good.substr(0, 12), "block too small"},
        {with(16, std::string("\0\0", 2)), "no frames"},
        {with(16, "\xff\xff"), "no frames"},
        {with(18, "\xff\x7f"), "stream table outside the block"},
        {with(18, "\xff\xff"), "stream table outside the block"},
        {with(24, Le(1000)), "stream frames outside the block"},
        {with(24, Le(0xFFFFFFFF)), "stream frames outside the block"},
        {with(16, "\x04"), "stream frames outside the block"},
        {good.substr(0, good.size() - 4), "stream frames outside the block"},
        {with(36, Le(ANIM_NO_TRANS)), "stream without a first translation"},
    };
    for (const Case& c : cases)
    {
        Resource r = Add_File("bad.ani", c.image, RES_TYPE_ANIM);
        std::string text = Fatal_Text([&] { Anim_Get(r); });
        EXPECT_NE(text.find("Anim_Check(" + std::to_string(r) +
                            " : bad.ani) : damaged animation, " + c.why),
                  std::string::npos)
            << c.why << "\n"
            << text;
        // Freed so that the next image can be loaded under the same name.
        Resource_Free(r);
    }
    // Streams that share their frames are fine.
    std::string shared = with(32, Le(0));
    Resource r = Add_File("shared.ani", shared, RES_TYPE_ANIM);
    EXPECT_NE(Anim_Get(r), nullptr);
}

// A texture page loads whatever is asked for: an animation or a template refuses one before
// reading its bytes as records.
TEST_F(Anims, ATexturePageIsNoAnimationAndNoTemplate)
{
    Write("walls.tex", std::string(65536, '\7'));
    Resource r = Resource_Add("walls.tex");
    // The text searched for starts at the file name, so the resource number in front of it does
    // not matter.
    EXPECT_NE(Fatal_Text([&] {
                  Anim_Get(r);
              }).find("walls.tex); expected type Anim (0x48), found a texture page"),
              std::string::npos);
    EXPECT_NE(Fatal_Text([&] {
                  Template_Get(r);
              }).find("walls.tex); expected type Template (0x46), found a texture page"),
              std::string::npos);
}

} // namespace
