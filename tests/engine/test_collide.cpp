/*
 * Checks the two sphere operations of collision: the overlap test and the merge of two spheres
 * into one that encloses both. Both are driven by tables whose entries carry a label for the
 * failure message. The overlap test runs each pair in both orders, since the answer must not
 * depend on which sphere comes first. The merge runs its table twice, once into a separate result
 * and once into each of its own inputs.
 */
#include <gtest/gtest.h>

#include "engine/collide.h"

namespace {

// Touching counts as overlap: the spheres meet when the squared distance is at most the square of
// the radius sum.
struct TestCase
{
    Sphere a, b;
    bool overlap;
    const char* what;
};

TEST(CollisionTest, OverlapIncludesTouchingAndRejectsByBoxThenDistance)
{
    // Centres at -M and M lie 2M apart, exactly the sum of two radii M. The box test then just
    // passes and the squared distance has to decide: 4M² against 4M² touches, 5M² does not.
    constexpr Scalar M = 2147483647;
    // For the far extents the gap is 4294966000; cut to 32 bits it would be -1296, within the
    // radius sum of 2000, and report a hit.
    const TestCase cases[] = {
        {{{0, 0, 0}, 10}, {{20, 0, 0}, 10}, true, "touching on x"},
        {{{0, 0, 0}, 10}, {{21, 0, 0}, 10}, false, "one apart on x"},
        {{{0, 0, 0}, 10}, {{0, 21, 0}, 10}, false, "one apart on y"},
        {{{0, 0, 0}, 10}, {{0, 0, -21}, 10}, false, "one apart on z"},
        {{{0, 0, 0}, 10}, {{0, -20, 0}, 10}, true, "touching on y"},
        {{{0, 0, 0}, 7}, {{8, 8, 8}, 7}, true, "192 <= 196"},
        {{{0, 0, 0}, 7}, {{9, 9, 9}, 7}, false, "inside the box, 243 > 196"},
        {{{-500, 40, 7}, 3}, {{-500, 40, 7}, 0}, true, "a point at the centre"},
        {{{1000, 1000, 1000}, 100}, {{1050, 1000, 1000}, 1}, true, "small inside big"},
        // The squared sum passes 2^31 here (4.563e9) and would wrap to 268032704 <= 1.6e9.
        {{{0, 0, 0}, 20000}, {{39000, 39000, 39000}, 20000}, false, "wide radii, apart"},
        {{{0, 0, 0}, 30000}, {{30000, 30000, 0}, 30000}, true, "wide radii, overlapping"},
        // Extents near the 32-bit limit must not wrap into overlap.
        {{{2147483000, 0, 0}, 1000}, {{-2147483000, 0, 0}, 1000}, false, "far extents"},
        // Past the box the distance and the radius sum reach 2^32: their squares overflow
        // 64 signed bits, and a sum of squares 64 unsigned ones.
        {{{-2000000000, 0, 0}, 2000000000}, {{1900000000, 0, 0}, 2000000000}, true, "3.9e9 apart"},
        {{{-M, -M, -M}, M}, {{M, M, M}, M}, false, "opposite corners, radii 2^31 - 1"},
        {{{-M, -M, 0}, M}, {{M, 0, 0}, M}, false, "a sum of squares past 2^64"},
        {{{-M, 0, 0}, M}, {{M, 0, 0}, M}, true, "touching across the whole range"},
    };
    for (const TestCase& c : cases)
    {
        EXPECT_EQ(Collision_Test(&c.a, &c.b), c.overlap) << c.what;
        EXPECT_EQ(Collision_Test(&c.b, &c.a), c.overlap) << c.what << " (swapped)";
    }
}

// The merged sphere runs from the far side of one to the far side of the other, so its radius is
// half of distance plus both radii. A radius of 0 marks an empty sphere, which adds nothing.
struct CombineCase
{
    Sphere a, b, want;
    const char* what;
};

// The rounding is part of what is expected. In the third case 40/100 in units of 1/16384 is
// 6553.6, cut to 6553; 100 * 6553 / 16384 then gives 39, and 100 - 39 = 61. With the inputs
// swapped the offset is negative and rounds down, which gives 60. The second case has a true
// distance of 50, but the approximate 47 leads to (47 + 20) / 2 = 33.
const CombineCase COMBINE_CASES[] = {
    {{{0, 0, 0}, 10}, {{100, 0, 0}, 10}, {{50, 0, 0}, 60}, "apart on an axis: exact length"},
    {{{0, 0, 0}, 10}, {{30, 40, 0}, 10}, {{15, 20, 0}, 33}, "approximate length 47"},
    {{{0, 0, 0}, 10}, {{100, 0, 0}, 30}, {{61, 0, 0}, 70}, "alpha 6553 truncated"},
    {{{100, 0, 0}, 30}, {{0, 0, 0}, 10}, {{60, 0, 0}, 70}, "offset floors toward -inf"},
    {{{7, 8, 9}, 0}, {{-1, -2, -3}, 4}, {{-1, -2, -3}, 4}, "a empty: b"},
    {{{7, 8, 9}, 5}, {{-1, -2, -3}, 0}, {{7, 8, 9}, 5}, "b empty: a"},
    {{{7, 8, 9}, 0}, {{-1, -2, -3}, 0}, {{-1, -2, -3}, 0}, "both empty: b"},
    {{{0, 0, 0}, 50}, {{10, 0, 0}, 5}, {{0, 0, 0}, 50}, "b inside a"},
    {{{10, 0, 0}, 5}, {{0, 0, 0}, 50}, {{0, 0, 0}, 50}, "a inside b"},
    {{{3, 3, 3}, 5}, {{3, 3, 3}, 9}, {{3, 3, 3}, 9}, "same centre: larger radius"},
    {{{3, 3, 3}, 9}, {{3, 3, 3}, 5}, {{3, 3, 3}, 9}, "same centre, larger first"},
    // 400000 * 16384 is far past 32 bits; the merge must still land between them.
    {{{0, 0, 0}, 10}, {{400000, 0, 0}, 10}, {{200000, 0, 0}, 200010}, "far apart"},
};

void Expect_Sphere(const Sphere& got, const Sphere& want, const std::string& what)
{
    EXPECT_EQ(got.centre.x, want.centre.x) << what << ": centre.x";
    EXPECT_EQ(got.centre.y, want.centre.y) << what << ": centre.y";
    EXPECT_EQ(got.centre.z, want.centre.z) << what << ": centre.z";
    EXPECT_EQ(got.radius, want.radius) << what << ": radius";
}

TEST(CollisionCombine, EnclosingSphere)
{
    for (const CombineCase& c : COMBINE_CASES)
    {
        // Filled with a value no case expects, so a field left unwritten shows.
        Sphere r = {{-99, -99, -99}, -99};
        Collision_Combine(&c.a, &c.b, &r);
        Expect_Sphere(r, c.want, c.what);
    }
}

TEST(CollisionCombine, ResultMayBeEitherInput)
{
    // The result may overwrite an input, so the merge must have read what it needs from that input
    // before it writes. The other input has to stay as it was.
    for (const CombineCase& c : COMBINE_CASES)
    {
        Sphere a = c.a, b = c.b;
        Collision_Combine(&a, &b, &a);
        Expect_Sphere(a, c.want, std::string(c.what) + " into a");
        Expect_Sphere(b, c.b, std::string(c.what) + " b untouched");

        a = c.a;
        Collision_Combine(&a, &b, &b);
        Expect_Sphere(b, c.want, std::string(c.what) + " into b");
    }
}

} // namespace
