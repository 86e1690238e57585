// The scene viewer's sounding group heard through the WAV output on the manual clock: each
// frame is followed by two ticks (441 frames at 22050 Hz) of mixing, so the recording lines
// up with the ball's path exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ail/ail.h"
#include "sceneview_fixture.h"
#include "services/temp_cwd.h"

namespace {

constexpr int TICKS_PER_FRAME = 2;
constexpr size_t WAV_FRAMES_PER_FRAME = 441;

struct Level
{
    double left, right; // RMS over one frame's share of the recording
};

class SceneSound : public TempCwd
{
  protected:
    SceneViewRig rig;
    sceneview::World& world = rig.world;

    void SetUp() override
    {
        TempCwd::SetUp();
        Write("DIG.INI", "OUTPUT = WAV\nFILE = heard.wav\nRATE = 22050\n");
        AIL_set_manual_clock(1);
        ASSERT_NO_FATAL_FAILURE(rig.Start("scene"));
    }

    void TearDown() override
    {
        if (world.scene)
            rig.Stop();
        AIL_set_manual_clock(0);
        TempCwd::TearDown();
    }

    // The levels heard during each of `frames` frames.
    std::vector<Level> Run(int frames)
    {
        for (int i = 0; i < frames; i++)
        {
            rig.Run(1);
            AIL_advance(TICKS_PER_FRAME);
        }
        rig.Stop();
        std::string wav = Read("heard.wav");
        std::vector<Level> levels;
        for (int f = 0; f < frames; f++)
        {
            size_t at = 44 + 4 * WAV_FRAMES_PER_FRAME * f;
            if (wav.size() < at + 4 * WAV_FRAMES_PER_FRAME)
                break;
            double l = 0, r = 0;
            for (size_t i = 0; i < WAV_FRAMES_PER_FRAME; i++)
            {
                int16_t lr[2];
                memcpy(lr, wav.data() + at + 4 * i, 4);
                l += (double)lr[0] * lr[0];
                r += (double)lr[1] * lr[1];
            }
            levels.push_back(
                {std::sqrt(l / WAV_FRAMES_PER_FRAME), std::sqrt(r / WAV_FRAMES_PER_FRAME)});
        }
        return levels;
    }
};

TEST_F(SceneSound, BalanceAndLoudnessFollowTheBallPastTheCamera)
{
    std::vector<Level> heard = Run(300);
    ASSERT_EQ(heard.size(), 300u);
    // The ball crosses 350 units in front of the camera at frame 150, 6 units a frame: all on
    // the left until it is nearly in front, centred as it passes, all on the right after.
    auto balance = [&](int f) { return heard[f].right / (heard[f].left + heard[f].right); };
    for (int f = 1; f < 300; f++)
        ASSERT_GT(heard[f].left + heard[f].right, 0) << "frame " << f;
    EXPECT_EQ(heard[20].right, 0);
    EXPECT_EQ(heard[280].left, 0);
    EXPECT_NEAR(balance(150), 0.5, 0.05);
    for (int f = 10; f < 300; f += 10)
        EXPECT_GE(balance(f), balance(f - 9)) << "frame " << f;
    EXPECT_LT(balance(100), 0.2);
    EXPECT_GT(balance(200), 0.8);
    // Loudest as it passes, fading to either side.
    auto loud = [&](int f) { return std::max(heard[f].left, heard[f].right); };
    for (int f : {20, 100, 200, 280})
        EXPECT_GT(loud(150), loud(f)) << "frame " << f;
    EXPECT_GT(loud(150), 2 * loud(20));
    EXPECT_GT(loud(150), 2 * loud(280));
    // Silent in the first frame, before the sound starts.
    EXPECT_EQ(heard[0].left + heard[0].right, 0);
}

} // namespace
