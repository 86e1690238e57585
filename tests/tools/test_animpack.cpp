// animpack: a described skeleton and animation, written, loaded and played by the engine,
// pose every body part at its key frames exactly as described and in between as the loops
// make the curve; and the description's errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "animlib.h"
#include "engine/anim.h"
#include "engine/groups.h"
#include "engine/skeleton.h"
#include "render3d/math3d.h"
#include "services/memory.h"
#include "services/resource.h"
#include "services/temp_cwd.h"

namespace {

// Between them the two animations cover both stream forms: the walk's translations pack small,
// while the lift's 4000 and -9000 need the full form. A key may give a position, angles, both or,
// like "key hips 0", neither, and what it leaves out comes from the part's rest placement. The
// walk's hips keys stand out of frame order (4, 12, 0), and the chest has no key at all.
const char* const MAN = R"(
# a figure of five boxes
skeleton man
part hips  -    box.prt pivot 0 60 0 radius 40
part chest hips box.prt pivot 0 10 0 offset 0 -20 0 radius 30
part head  chest box.prt pivot 0 30 0 angles 0 10 0 radius 12
part legL  hips leg.prt pivot -12 0 0 offset 0 30 0 radius 32
part legR  hips leg.prt pivot 12 0 0 offset 0 30 0 radius 32
end

anim walk
skeleton man
frames 16
cyclic
advance 0 0 5
key legL 0 angles 80 0 0
key legL 8 angles 944 0 0
key legR 0 angles 944 0 0
key legR 8 angles 80 0 0
key hips 4 pos 0 63 0
key hips 12 pos 0 63 0
key hips 0
key head 3 angles 0 1000 20
cue legL 0 step.smp
cue legR 8 step.smp
end

anim lift
skeleton man
frames 10
key hips 0
key hips 9 pos 0 4000 -9000 angles 0 512 0
end
)";

class AnimPack : public TempCwd
{
  protected:
    animpack::Description d;

    // ROOT is removed so that a value set in the caller's environment cannot influence the tests.
    // The description is parsed afresh for each test, and TearDown undoes the steps in reverse.
    void SetUp() override
    {
        TempCwd::SetUp();
        unsetenv("ROOT");
        animpack::Startup();
        d = animpack::Parse(MAN);
    }
    void TearDown() override
    {
        animpack::Shutdown();
        TempCwd::TearDown();
    }

    // Where a placement puts a group, as Group_Update builds toParent.
    static Transform Placed(const dword v[9])
    {
        // The nine values are position (0 to 2), offset (3 to 5) and angles (6 to 8). The offset
        // is turned by the matrix, whose entries count 16384 as 1, and subtracted from the
        // position. The chest at rest has y 10 and offset y -20 with no rotation, so its y becomes
        // 10 + 20 = 30. The shift rounds down for negative sums, and Play compares exactly, so the
        // rounding has to stay the same as the engine's.
        Transform t;
        Matrix_From_Angles(v[6], v[7], v[8], t.m);
        dword* out = &t.t.x;
        for (int j = 0; j < 3; j++)
            out[j] = v[j] - ((v[3] * t.m[j] + v[4] * t.m[3 + j] + v[5] * t.m[6 + j]) >> 14);
        return t;
    }

    // Plays the animation on the template and checks every frame of every body part.
    void Play(const animpack::AnimDesc& a)
    {
        // Parse throws for an animation that names an unknown skeleton, so the lookup succeeds for
        // the animations in d and can be dereferenced.
        const animpack::SkeletonDesc& s = *d.Find_Skeleton(a.skeleton);
        std::string why;
        ASSERT_TRUE(animpack::Save_Skeleton(s, s.name + ".skl", &why)) << why;
        ASSERT_TRUE(animpack::Save_Anim(s, a, a.name + ".ani", &why)) << why;
        Resource tmpl = Resource_Add((s.name + ".skl").c_str());
        Resource anim = Resource_Add((a.name + ".ani").c_str());
        // The names come in the order of the saved groups, one place behind them: skel[0] is the
        // handle, and names[i] belongs to skel[i + 1].
        std::vector<std::string> names = animpack::Element_Names(s);
        Skeleton* skel = Skeleton_Make(tmpl, nullptr);
        Anim_Assign(anim, skel, 0, 1);
        for (dword f = 0; f < a.numFrames; f++)
        {
            // One update of the handle is one frame of the animation: the first shows frame 0. An
            // update more or less in this loop would set the engine's pose apart from Pose_At's
            // for frame f.
            Group_Update(skel[0]);
            for (size_t i = 0; i < names.size(); i++)
            {
                const Group* g = skel[i + 1];
                dword v[9];
                // The check has two stages. At a key frame Pose_At's values are first held against
                // the description itself; then, on each frame, the engine's transform is held
                // against Pose_At's values, which also covers the frames between keys.
                animpack::Pose_At(s, a, names[i], f, v);
                for (const animpack::KeyDesc& k : a.keys)
                    if (k.part == names[i] && k.frame == f)
                    {
                        // The key as described, the rest placement filling what it leaves out.
                        const animpack::PartDesc* p = &s.parts[0];
                        // Parse refuses a key whose part is not in the skeleton, so the search
                        // finds one and the first part is just a starting value.
                        for (const animpack::PartDesc& q : s.parts)
                            if (q.name == k.part)
                                p = &q;
                        // A key without a position stands at the pivot: the head at frame 3 is
                        // expected at 0 30 0 with angles 0 1000 20. The hips at frame 4 are the
                        // reverse case, 0 63 0 with the angles of the rest placement. The offset
                        // is not part of a key and comes from the part in both.
                        Vec pos = k.hasPos ? k.pos : p->pivot;
                        dword want[9] = {pos.x,
                                         pos.y,
                                         pos.z,
                                         p->offset.x,
                                         p->offset.y,
                                         p->offset.z,
                                         k.hasAngles ? k.rx : p->rx,
                                         k.hasAngles ? k.ry : p->ry,
                                         k.hasAngles ? k.rz : p->rz};
                        for (int c = 0; c < 9; c++)
                            ASSERT_EQ(v[c], want[c]) << k.part << " frame " << f << " value " << c;
                    }
                Transform t = Placed(v);
                // No tolerance is allowed, since both sides are worked out in integers from the
                // same nine values.
                for (int c = 0; c < 9; c++)
                    ASSERT_EQ(g->toParent.m[c], t.m[c]) << names[i] << " frame " << f;
                ASSERT_EQ(g->toParent.t.x, t.t.x) << names[i] << " frame " << f;
                ASSERT_EQ(g->toParent.t.y, t.t.y) << names[i] << " frame " << f;
                ASSERT_EQ(g->toParent.t.z, t.t.z) << names[i] << " frame " << f;
                bool cue = false;
                for (const animpack::CueDesc& c : a.cues)
                    cue = cue || (c.part == names[i] && c.frame == f);
                EXPECT_EQ((g->flags & GROUP_SOUND_CUE) != 0, cue) << names[i] << " frame " << f;
                // The flag is cleared after the check so that a cue seen in the next frame was
                // raised by that frame's update and is not left over from this one.
                skel[i + 1]->flags &= ~GROUP_SOUND_CUE;
            }
        }
        Skeleton_Retire(skel);
    }
};

TEST_F(AnimPack, DescribedWalkPlaysAsDescribed)
{
    Play(d.anims[0]);
    Resource anim = Resource_Find("walk.ani");
    const Anim* a = Anim_Get(anim);
    // ANIM_CYCLIC comes from the description's "cyclic", ANIM_SMALL from the packer's choice of
    // form, and the offset of 5 below from "advance 0 0 5".
    EXPECT_EQ(a->flags, ANIM_CYCLIC | ANIM_SMALL);
    EXPECT_EQ(a->numFrames, 16);
    EXPECT_EQ(a->offset.z, 5);
    // The legs' streams carry the step sample, the others none.
    std::vector<std::string> names = animpack::Element_Names(d.skeletons[0]);
    CStream* st = Anim_Streams((Anim*)a);
    // Streams stand in the order of the element names. Searching backwards from position 0 can
    // match at the start alone, so this is a test for the prefix "leg".
    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ(st[i].soundResource,
                  names[i].rfind("leg", 0) == 0 ? Resource_Find("step.smp") : 0)
            << names[i];
}

TEST_F(AnimPack, LargeTranslationsArePackedFullAndPlayAlike)
{
    // The hips travel from their rest at 0 60 0 to 0 4000 -9000 in nine frames. Flags of 0 mean
    // neither small nor cyclic, and the walk is packed again below to show that the small form is
    // still chosen where it fits.
    Play(d.anims[1]);
    EXPECT_EQ(Anim_Get(Resource_Find("lift.ani"))->flags, 0u);
    animpack::Packed p = animpack::Pack(d.skeletons[0], d.anims[0]);
    EXPECT_TRUE(p.small);
}

TEST_F(AnimPack, InBetweenFramesFollowTheLoopsCurve)
{
    // The walk's left leg swings through the shortest arc between 80 and -80 (944).
    dword v[9];
    // Half way from 80 to -80 the angle is near 0, and as angles wrap at 1024 it may read as a
    // little above 0 or a little below 1024, hence the two ranges. Taking the long way round would
    // give about 512, outside both.
    animpack::Pose_At(d.skeletons[0], d.anims[0], "legL", 4, v);
    EXPECT_TRUE(v[6] < 80 || v[6] > 944) << v[6];
    animpack::Pose_At(d.skeletons[0], d.anims[0], "legL", 8, v);
    EXPECT_EQ(v[6], 944);
    // A part without keys rests.
    animpack::Pose_At(d.skeletons[0], d.anims[0], "chest", 5, v);
    // Index 1 is the y of the chest's pivot and index 4 the y of its offset.
    EXPECT_EQ(v[1], 10);
    EXPECT_EQ(v[4], -20);
}

// The hips sway across the seam of a cycle keyed after its first frame, with and without
// anti-wobble.
const char* const SWAY = R"(
anim sway
skeleton man
frames 30
cyclic
smooth off
key hips 5 pos 0 60 0
key hips 15 pos 100 60 0
key hips 25 pos 0 60 0
end

anim swaySmooth
skeleton man
frames 30
cyclic
key hips 5 pos 0 60 0
key hips 15 pos 100 60 0
key hips 25 pos 0 60 0
end
)";

TEST_F(AnimPack, CyclicAnimationRunsSmoothlyAcrossItsSeam)
{
    animpack::Description sway = animpack::Parse(std::string(MAN) + SWAY);
    for (const animpack::AnimDesc& a : sway.anims)
    {
        if (a.name.rfind("sway", 0) != 0)
            continue;
        Play(a);
        // Frames 0 to 4 go on from frame 29 toward the key at 5: no frame jumps.
        std::vector<dword> x;
        for (dword f = 0; f < a.numFrames; f++)
        {
            dword v[9];
            animpack::Pose_At(sway.skeletons[0], a, "hips", f, v);
            x.push_back(v[0]);
        }
        for (size_t f = 0; f < x.size(); f++)
        {
            dword step = x[(f + 1) % x.size()] - x[f];
            EXPECT_LE(std::abs(step), 20)
                << a.name << " frame " << f << ": " << x[f] << " to " << x[(f + 1) % x.size()];
        }
    }
}

TEST_F(AnimPack, ElementsAndHeaderFollowTheSavedPreOrder)
{
    // Named siblings stand in name order: chest before legL before legR.
    EXPECT_EQ(animpack::Element_Names(d.skeletons[0]),
              (std::vector<std::string>{"hips", "chest", "head", "legL", "legR"}));
    // The handle comes first and the parts follow in element order, the same layout by which Play
    // finds part i at skel[i + 1].
    EXPECT_EQ(animpack::Header(d.skeletons[0]), "   Group *handle;\n   Group *hips;\n"
                                                "   Group *chest;\n   Group *head;\n"
                                                "   Group *legL;\n   Group *legR;\n");
}

TEST_F(AnimPack, FailedWriteLeavesNothing)
{
    std::string why;
    EXPECT_FALSE(animpack::Save_Anim(d.skeletons[0], d.anims[0], "no/dir/walk.ani", &why));
    // The reason is that of the call that failed, not a later one's.
    EXPECT_EQ(why, "cannot write no/dir/walk.ani (No such file or directory)");
    EXPECT_FALSE(animpack::Save_Skeleton(d.skeletons[0], "no/dir/body.skl", &why));
    EXPECT_EQ(why, "cannot write no/dir/body.skl (No such file or directory)");
    std::filesystem::create_directory("out");
    std::filesystem::create_directory("out/walk.ani"); // a directory in the way of the rename
    EXPECT_FALSE(animpack::Save_Anim(d.skeletons[0], d.anims[0], "out/walk.ani", &why));
    EXPECT_FALSE(std::filesystem::exists("out/walk.ani.tmp"));
}

// More body parts than the group pool holds: refused with the skeleton's name, nothing written,
// and the pool whole again (a pool run dry midway would stop the program).
TEST_F(AnimPack, SkeletonLargerThanTheGroupPoolIsRefused)
{
    // stkPtr is the index of the top entry, so the free groups number one more. Parts p0 to
    // p<free> form a chain one part too long: with 3 groups free it would be p0 to p3, four parts.
    dword free = g_groupStack->stkPtr + 1;
    std::string text = "skeleton big\npart p0 - -\n";
    for (dword i = 1; i <= free; i++)
        text += "part p" + std::to_string(i) + " p" + std::to_string(i - 1) + " -\n";
    text += "end\n";
    animpack::Description big = animpack::Parse(text);
    std::string why;
    EXPECT_FALSE(animpack::Save_Skeleton(big.skeletons[0], "big.skl", &why));
    EXPECT_EQ(why, "skeleton big: " + std::to_string(free + 1) + " body parts, more than the " +
                       std::to_string(free) +
                       " groups the group pool has free (setting groupStack)");
    EXPECT_FALSE(std::filesystem::exists("big.skl"));
    EXPECT_EQ(g_groupStack->stkPtr + 1, free);
}

TEST_F(AnimPack, BadDescriptionsAreRefusedWithTheirLine)
{
    struct Case
    {
        std::string text;
        const char* error;
    };
    // File names the resource table could not hold.
    const std::string longName(RES_PATH_SIZE, 'n');
    const Case cases[] = {
        {"skeleton s\npart a - " + longName + "\nend\n",
         "line 2: part file longer than 143 characters"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 4\ncue a 1 " + longName +
             "\nend\n",
         "line 7: sample file longer than 143 characters"},
        {"skeleton s\npart a - -\n", "line 1: skeleton s has no \"end\""},
        {"skeleton s\npart a - - pivot 1 2\nend\n", "line 2: missing pivot"},
        {"skeleton s\npart a - - radius 9x\nend\n", "line 2: bad radius \"9x\""},
        {"skeleton s\npart a - - colour 3\nend\n", "line 2: unknown field \"colour\""},
        {"model s\n", "line 1: expected \"skeleton\" or \"anim\", found \"model\""},
        {"skeleton s\npart a - -\npart b c -\nend\n",
         "line 3: skeleton s: the parent c of b is not described before it"},
        {"skeleton s\npart a - -\npart b - -\nend\n",
         "line 1: skeleton s: needs exactly one body part with the parent \"-\", has 2"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 4\nkey a 4\nend\n",
         "line 7: anim w: key of a at frame 4 outside the animation"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 4\nkey b 1\nend\n",
         "line 7: anim w: no body part b in skeleton s"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 4\ncue a 4 x.smp\nend\n",
         "line 7: anim w: cue of a at frame 4 outside the animation"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 4\ncue b 1 x.smp\nend\n",
         "line 7: anim w: no body part b in skeleton s"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton t\nframes 4\nend\n",
         "line 5: anim w: no skeleton t"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 0\nend\n",
         "line 6: anim w: frames must be 1 to 32767, not 0"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 4\ncue a 1 x.smp\n"
         "cue a 2 y.smp\nend\n",
         "line 8: anim w: a body part plays one sample: a has x.smp and y.smp"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 4\nsmooth maybe\nend\n",
         "line 7: smooth is \"on\" or \"off\", not \"maybe\""},
        // Names become file names beside each other: nothing that climbs out or comes twice.
        {"skeleton ../evil\npart a - -\nend\n",
         "line 1: skeleton name \"../evil\" is no plain file name: 1 to 64 letters, digits, "
         "'_', '-' or '.', not starting with '.' or '-'"},
        {"skeleton s\npart a - -\nend\nanim w/x\nskeleton s\nframes 4\nend\n",
         "line 4: anim name \"w/x\" is no plain file name: 1 to 64 letters, digits, '_', '-' "
         "or '.', not starting with '.' or '-'"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 4\nend\n"
         "anim w\nskeleton s\nframes 2\nend\n",
         "line 8: anim w described twice (first on line 4)"},
        {"skeleton s\npart a - -\nend\nskeleton s\npart b - -\nend\n",
         "line 4: skeleton s described twice (first on line 1)"},
        // A name is a C string once it names a group: "lo\0w" would be "lo" there.
        {"skeleton s\npart a - -\npart lo" + std::string(1, '\0') + "w a -\nend\n",
         "line 3: part name holds a control character"},
        {"skeleton s\npart a - \x01.prt\nend\n", "line 2: part file holds a control character"},
    };
    for (const Case& c : cases)
    {
        try
        {
            animpack::Parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        }
        catch (const animpack::Error& e)
        {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// A pose beyond 16 bits in x or y cannot be packed in full: refused with the line that poses
// it, and nothing written (it used to come back as (-25536, 32536)).
TEST_F(AnimPack, TranslationsBeyondSixteenBitsAreRefusedWithTheirLine)
{
    struct Case
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"skeleton s\npart a - - pivot 40000 -33000 7\nend\nanim w\nskeleton s\nframes 2\nend\n",
         "line 2: anim w: body part a at frame 0 stands at x 40000, y -33000 from its parent; a "
         "stored frame holds x and y from -32768 to 32767"},
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 8\nkey a 0 pos 0 0 0\n"
         "key a 6 pos 0 32767 0\nkey a 7 pos 0 -32768 0\nend\n",
         nullptr}, // at the limits
        {"skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 8\nkey a 0 pos 0 0 0\n"
         "key a 6 pos 32768 0 0\nend\n",
         "line 8: anim w: body part a at frame 6 stands at x 32768, y 0 from its parent; a "
         "stored frame holds x and y from -32768 to 32767"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        animpack::Description big = animpack::Parse(c.text);
        std::string why, file = "w" + std::to_string(n++) + ".ani";
        bool ok = animpack::Save_Anim(big.skeletons[0], big.anims[0], file, &why);
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        if (c.error)
        {
            EXPECT_EQ(why, c.error);
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    }
}

// A key angle of a turn or more is reduced as a rest angle is, so the curve to the next key
// takes the short way: 5000 (904) easing to 0 climbs to 1023 and over, never down through 512.
TEST_F(AnimPack, KeyAnglesBeyondATurnTakeTheShortWay)
{
    animpack::Description spin = animpack::Parse(
        "skeleton s\npart a - -\nend\nanim w\nskeleton s\nframes 5\nkey a 0 angles 5000 "
        "-2048 0\nkey a 4 angles 0 0 0\nend\n");
    dword last = 904;
    for (dword f = 0; f < 5; f++)
    {
        dword v[9];
        animpack::Pose_At(spin.skeletons[0], spin.anims[0], "a", f, v);
        EXPECT_TRUE(v[6] >= 904 || v[6] == 0) << "frame " << f << ": " << v[6];
        EXPECT_LE((v[6] - last) & 0x3FF, 120) << "frame " << f;
        EXPECT_EQ(v[7], 0) << "-2048 is two whole turns";
        last = v[6];
    }
}

// The header declares one pointer a body part: a name that is no C identifier, a keyword or
// the handle's own name would not compile, so it is refused.
TEST_F(AnimPack, HeaderRefusesNamesThatDeclareNoPointer)
{
    struct Case
    {
        const char* name;
        const char* says;
    } cases[] = {
        {"left-arm", "is no C identifier"},
        {"9lives", "is no C identifier"},
        {"handle", "would declare \"handle\" twice"},
        {"int", "is a C keyword"},
    };
    for (const Case& c : cases)
    {
        animpack::Description bad = animpack::Parse(
            std::string("skeleton s\npart root - -\npart ") + c.name + " root -\nend\n");
        try
        {
            animpack::Header(bad.skeletons[0]);
            ADD_FAILURE() << c.name << " accepted";
        }
        catch (const animpack::Error& e)
        {
            std::string want =
                std::string("line 3: skeleton s: body part ") + c.name + " " + c.says;
            EXPECT_EQ(std::string(e.what()).substr(0, want.size()), want);
        }
    }
}

} // namespace
