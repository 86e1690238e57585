/*
 * Plays sounds on groups, with the output going to a WAV file and the clock set to manual, and
 * checks which channels each group holds. SetUp switches the manual clock on before it starts the
 * modules, and TearDown stops them in reverse order before switching it off. Source makes a group
 * with a finished world placement, and Channels_Of counts the channels that name a group as their
 * source.
 */
#include <gtest/gtest.h>

#include <string>

#include "devices/timer.h"
#include "engine/groups.h"
#include "engine/motion.h"
#include "engine/sound3d.h"
#include "platform/ail/ail.h"
#include "render2d/math2d.h"
#include "render3d/lights.h"
#include "render3d/math3d.h"
#include "services/resource.h"
#include "services/services.h"
#include "services/temp_cwd.h"

namespace {

// Groups with sounds, played by the sound module into a WAV file on the manual clock; the
// listener stands at the origin.
class GroupSound : public TempCwd
{
  protected:
    Transform listener{{UNIT_ONE, 0, 0, 0, UNIT_ONE, 0, 0, 0, UNIT_ONE}, {0, 0, 0}};
    Resource sample = 0;

    void SetUp() override
    {
        TempCwd::SetUp();
        Write("DIG.INI", "OUTPUT = WAV\nFILE = out.wav\nRATE = 22050\n");
        AIL_set_manual_clock(1);
        Services_Startup();
        Timer_Startup();
        Math2_Startup();
        Math3d_Startup();
        Lights_Startup();
        Group_Startup();
        Motion_Startup();
        Sound_Startup();
        ASSERT_TRUE(g_soundEnabled);
        Sound_Set_Listener(&listener);
        Write("tone.raw", std::string(22050, (char)0xC0));
        sample = Resource_Add("tone.raw");
    }

    void TearDown() override
    {
        Sound_Shutdown();
        Motion_Shutdown();
        Group_Shutdown();
        Lights_Shutdown();
        Timer_Shutdown();
        Services_Shutdown();
        AIL_set_manual_clock(0);
        TempCwd::TearDown();
    }

    // A group 100 units ahead of the listener.
    Group* Source(Group* parent = nullptr)
    {
        Group* g = Group_Make(0);
        g->pos = {0, 0, 100};
        Vec zero = {0, 0, 0};
        if (parent)
            Group_Connect(parent, g, &g->pos, &zero);
        // A sound may start on the group at once, so its world placement is built here and not
        // left to a later frame.
        Group_Update(g);
        Group_Transform(g);
        return g;
    }

    static dword Channels_Of(const Group* g)
    {
        dword n = 0;
        for (dword i = 0; i < g_soundNumChannels; i++)
            n += g_soundChannels[i].srcGroup == g;
        return n;
    }
};

int g_released = 0;
void Count_Release(void*) { g_released++; }

TEST_F(GroupSound, RetiringASoundingGroupFreesItsChannelFirst)
{
    Group* g = Source();
    g_released = 0;
    ASSERT_TRUE(Group_Sound_CallBack(g, sample, 0, Count_Release, nullptr));
    EXPECT_EQ(g->sound, sample);
    ASSERT_EQ(Channels_Of(g), 1);
    EXPECT_TRUE(g->flags & GROUP_SOUNDING);
    // The sound has to stop before the record returns to the pool; otherwise a channel would still
    // point at it when the next Group_Make hands it out.
    Group_Retire(g);
    EXPECT_EQ(Channels_Of(g), 0) << "no channel keeps the pooled record as its source";
    EXPECT_EQ(g_released, 1);

    // The record handed out again is a silent group: updates leave it alone.
    Group* again = Group_Make(0);
    EXPECT_EQ(again, g);
    Sound_Update_All();
    EXPECT_FALSE(again->flags & GROUP_SOUNDING);
    Group_Retire(again);
}

TEST_F(GroupSound, SilenceStopsTheWholeSubtreeAndStopSoundOnlyTheGroup)
{
    Group* root = Source();
    Group* child = Source(root);
    ASSERT_TRUE(Group_Sound(root, sample));
    ASSERT_TRUE(Group_Sound(child, sample));
    ASSERT_TRUE(Group_Sound(child, 0)) << "a zero sound keeps the one the group has";
    // A new sound does not replace the one that is playing, so the child now holds two channels.
    EXPECT_EQ(Channels_Of(child), 2);
    Group_Stop_Sound(root);
    EXPECT_EQ(Channels_Of(root), 0);
    EXPECT_EQ(Channels_Of(child), 2);
    // Starts the root's sound again, so that Group_Silence has something to stop on both levels.
    Group_Sound(root, 0);
    Group_Silence(root);
    EXPECT_EQ(Channels_Of(root) + Channels_Of(child), 0);
    EXPECT_FALSE((root->flags | child->flags) & GROUP_SOUNDING);
    Group_Retire(root);
}

TEST_F(GroupSound, ACuedSoundStartsAtTheNextDrawOnce)
{
    Group* g = Source();
    g->sound = sample;
    g->flags |= GROUP_SOUND_CUE;
    g_viewClip = nullptr; // started even when nothing is drawn
    Group_Render(g, &listener);
    EXPECT_EQ(Channels_Of(g), 1);
    EXPECT_FALSE(g->flags & GROUP_SOUND_CUE);
    Group_Render(g, &listener);
    // The first draw cleared the cue, so the second starts nothing; a count of 2 would mean that
    // it had fired again.
    EXPECT_EQ(Channels_Of(g), 1);
    Group_Silence(g);
    Group_Retire(g);
}

} // namespace
