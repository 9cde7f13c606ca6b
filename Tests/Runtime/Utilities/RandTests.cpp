/*
 * Fixes the exact number sequence of the random generator and the ranges and vectors derived from
 * it. Many tests run a copy of the generator alongside the one tested and compare their states,
 * which shows how many draws a call used. That count matters as much as the value, since one draw
 * more or less shifts all later results for a seed.
 */
#include "Runtime/Utilities/Rand.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace
{
// Compares all four words, because together they determine every later draw.
bool SameState(const Rand& a, const Rand& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

TEST(Rand, SeedingAndDrawsFollowTheXorshiftRecurrence)
{
    // Each state word is 1812433253 times the word before plus 1, modulo 2^32: seed 5 gives
    // 9062166266, which wraps to 472231674. The seed itself is the first word.
    struct Case
    {
        std::uint32_t seed;
        std::uint32_t state[4];
        std::uint32_t draws[3];
    } cases[] = {
        {0, {0, 1, 1812433254u, 1900727103u}, {1900725526u, 1900725046u, 559298752u}},
        {1, {1, 1812433254u, 1900727103u, 3690981084u}, {3690984874u, 2346916618u, 2899782266u}},
        {2, {2, 3624866507u, 1989020952u, 1186267769u}, {1186273981u, 3867984362u, 3765237486u}},
        {5, {5, 472231674u, 2253902499u, 2262062416u}, {2262068647u, 3082244601u, 2404208486u}},
        {0xffffffffu,
         {0xffffffffu, 2482534044u, 1724139405u, 110473122u},
         {110471304u, 1451848272u, 305508131u}},
    };
    for (const Case& c : cases)
    {
        Rand r(c.seed);
        EXPECT_EQ(r.x, c.state[0]) << c.seed;
        EXPECT_EQ(r.y, c.state[1]) << c.seed;
        EXPECT_EQ(r.z, c.state[2]) << c.seed;
        EXPECT_EQ(r.w, c.state[3]) << c.seed;
        for (std::uint32_t expected : c.draws)
            EXPECT_EQ(r.Get(), expected) << c.seed;
        // Re-seeding repeats the sequence.
        r.SetSeed(c.seed);
        EXPECT_EQ(r.Get(), c.draws[0]) << c.seed;
    }
}

// Consecutive calls on one generator seeded with 1 (draws 3690984874,
// 2346916618, 2899782266, ...).
TEST(Rand, FloatRangesFromSeedOne)
{
    // The cases share one generator, so each result depends on its place in the table. The
    // hexadecimal literals give exact floats, as the comparison allows no rounding difference.
    struct Case
    {
        float min, max, expected;
    } cases[] = {
        {0.0f, 1.0f, 0x1.4acp-12f},
        {-1.0f, 1.0f, -0x1.18d85p-1f},
        {10.0f, 20.0f, 0x1.a615dp+3f},
        {5.0f, -5.0f, -0x1.94edep-2f}, // min > max mirrors the range
        {2.0f, 2.0f, 2.0f},
    };
    Rand r(1);
    Rand twin(1);
    for (const Case& c : cases)
    {
        EXPECT_EQ(r.GetRange(c.min, c.max), c.expected) << c.min << ".." << c.max;
        twin.Get();
        EXPECT_TRUE(SameState(r, twin)) << "one draw per call, even for an empty range";
    }
}

TEST(Rand, FloatRangeEndsAreMaxForAZeroDrawAndNeverQuiteMin)
{
    // x = 0 and w = 0 make the next draw 0.
    Rand zero;
    zero.x = zero.w = 0;
    // Nonzero words keep the state from being all zero, from which xorshift would yield nothing
    // but zeros.
    zero.y = zero.z = 12345;
    // A zero draw maps to max, and larger fractions move towards min, so the range includes max
    // and leaves out min.
    EXPECT_EQ(zero.GetRange(0.0f, 1.0f), 1.0f);

    Rand r(7);
    for (int i = 0; i < 10000; ++i)
    {
        float v = r.GetRange(0.0f, 1.0f);
        ASSERT_GT(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(Rand, IntRanges)
{
    // Integer ranges include min and leave out max, in either direction. The first draw ends in 4,
    // so 0..10 gives 4. The second leaves 1 modulo 3, so 3..0 gives 3 - 1 = 2.
    struct Case
    {
        int min, max, expected;
    } cases[] = {
        {0, 10, 0 + static_cast<int>(3690984874u % 10)},
        {3, 0, 3 - static_cast<int>(2346916618u % 3)},
        // The distance 2^32 - 1 is taken unsigned.
        {INT_MIN, INT_MAX, static_cast<int>(static_cast<std::uint32_t>(INT_MIN) + 2899782266u % 4294967295u)},
    };
    Rand r(1);
    for (const Case& c : cases)
        EXPECT_EQ(r.GetRangeInt(c.min, c.max), c.expected) << c.min << ".." << c.max;

    Rand same(9);
    Rand before = same;
    // Unlike the float version, which draws even when min equals max, the integer version leaves
    // the state alone.
    EXPECT_EQ(same.GetRangeInt(5, 5), 5);
    EXPECT_TRUE(SameState(same, before)) << "an empty range draws nothing";

    Rand spread(3);
    bool seen[4] = {};
    for (int i = 0; i < 1000; ++i)
    {
        EXPECT_EQ(spread.GetRangeInt(0, 1), 0);
        // Counting down from 3 towards 0 can give 3, 2 or 1 but not 0, so seen[0] stays unused.
        int down = spread.GetRangeInt(3, 0);
        ASSERT_GE(down, 1);
        ASSERT_LE(down, 3);
        seen[down] = true;
        int full = spread.GetRangeInt(INT_MIN, INT_MAX);
        ASSERT_LT(full, INT_MAX);
    }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]);
}

TEST(Rand, VectorsDrawInOrderAndStayOnOrInsideTheSphere)
{
    Rand r(4);
    for (int i = 0; i < 1000; ++i)
    {
        // The twin replays the expected draws: first z, then an angle up to a full turn. Swapping
        // them would change every vector for a given seed.
        Rand twin = r;
        Vector3f onSphere = RandomUnitVector(r);
        const float z = twin.GetRange(-1.0f, 1.0f);
        twin.GetRange(0.0f, 6.2831855f);
        ASSERT_TRUE(SameState(r, twin)) << "two draws";
        ASSERT_EQ(onSphere.z, z);
        ASSERT_NEAR(Magnitude(onSphere), 1.0f, 1e-5f);

        Rand before = r;
        Vector3f inside = RandomPointInsideUnitSphere(r);
        Vector3f direction = RandomUnitVector(before);
        const float u = before.GetUnitFraction();
        ASSERT_TRUE(SameState(r, before)) << "three draws";
        // Volume grows with the cube of the radius, so the cube root spreads points evenly through
        // the sphere. A fraction of 0.125 gives a radius of about 0.5.
        const float s = std::pow(u, 0.33333334f);
        ASSERT_EQ(inside.x, direction.x * s);
        ASSERT_EQ(inside.z, direction.z * s);
        ASSERT_LE(Magnitude(inside), 1.0f + 1e-5f);
    }
}
} // namespace
