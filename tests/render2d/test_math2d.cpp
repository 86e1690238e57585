#include <gtest/gtest.h>

#include <cstdlib>

#include "render2d/math2d.h"

namespace {

class Math2 : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { Math2_Startup(); }
};

TEST_F(Math2, SineTableHoldsTheAccumulatedSingleStepValues)
{
    struct Case
    {
        int index;
        Unit value;
    };
    // 225, 511 and 1023 are entries where the float accumulation of the angle lands one away
    // from the exactly rounded sine: a table computed as i * step, contracted or widened to
    // double would differ there.
    const Case cases[] = {
        {0, 0},     {1, 101}, {128, 11585},  {225, 16089}, {255, 16384}, {256, 16384},
        {511, 100}, {512, 0}, {768, -16384}, {1023, -100}, {1024, 0},    {1279, 16384},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g_sinTable[c.index], c.value) << "entry " << c.index;
}

TEST_F(Math2, TablePastOneTurnFollowsTheFirstQuarter)
{
    // The accumulated angle keeps drifting past one turn, so the extra quarter matches the
    // first one only to within one unit ([1033] is 905 where [9] is 904).
    for (int i = 0; i < 256; i++)
        ASSERT_LE(std::abs(g_sinTable[1024 + i] - g_sinTable[i]), 1) << "entry " << 1024 + i;
    EXPECT_EQ(g_sinTable[1033], 905);
    EXPECT_EQ(g_sinTable[9], 904);
    EXPECT_EQ(Cos_Angle(0), 16384);
    EXPECT_EQ(Cos_Angle(1024 + 512), -16384) << "angles keep only their low 10 bits";
    EXPECT_EQ(Sin_Angle(-256), -16384);
    EXPECT_EQ(Cos_Angle(0x7FFFFFFF), 16384) << "the quarter turn wraps at 32 bits";
}

TEST_F(Math2, ASinReturnsTheLastProbeOfTheSearch)
{
    struct Case
    {
        Unit sinVal;
        dword angle;
    };
    const Case cases[] = {
        {0, 0},
        {16384, 255}, // entry 255 already holds 16384 and the search stops on it
        {-16384, 255},
        {11585, 128},
        {-11585, 128},
        {102, 2},             // nearest entry is 1 (101), but the search ends on 2
        {-102, 2},            // works on the magnitude
        {20000, 256},         // beyond one: the search runs off the top of the quarter
        {-2147483647 - 1, 0}, // the magnitude wraps negative and the search runs to 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(ASin(c.sinVal), c.angle) << "ASin(" << c.sinVal << ")";
}

TEST_F(Math2, ACosIsTheQuarterTurnLessASin)
{
    EXPECT_EQ(ACos(16384), 1);
    EXPECT_EQ(ACos(0), 256);
    EXPECT_EQ(ACos(-16384), 1) << "magnitude only: never more than a quarter turn";
    EXPECT_EQ(ACos(11585), 128);
}

TEST_F(Math2, AngleFindPlacesTheDirectionInItsQuadrant)
{
    struct Case
    {
        Unit cosVal, sinVal;
        dword angle;
    };
    const Case cases[] = {
        {16384, 0, 0},       {0, 16384, 255},      {-16384, 0, 512},
        {0, -16384, 769},    {11585, -11585, 896}, {-11585, -11585, 640},
        {11585, 11585, 128}, {-11585, 11585, 384}, {-16384, -102, 514},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Angle_Find(c.cosVal, c.sinVal), c.angle)
            << "Angle_Find(" << c.cosVal << ", " << c.sinVal << ")";
}

TEST(Math2Bits, HighestBitIndex)
{
    struct Case
    {
        udword n;
        dword bit;
    };
    const Case cases[] = {
        {0, -1},
        {1, 0},
        {2, 1},
        {3, 1},
        {0x8000, 15},
        {0x7FFFFFFF, 30},
        {0x80000000u, 31},
        {0xFFFFFFFFu, 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Highest_Bit(c.n), c.bit) << "Highest_Bit(0x" << std::hex << c.n << ")";
}

} // namespace
