#include "Runtime/Utilities/Rand.h"

#include <gtest/gtest.h>

TEST(Rand, SeedingAndDrawsFollowTheXorshiftRecurrence)
{
    struct Case
    {
        std::uint32_t seed;
        std::uint32_t state[4];
        std::uint32_t draws[3];
    } cases[] = {
        {0, {0, 1, 1812433254u, 1900727103u}, {1900725526u, 1900725046u, 559298752u}},
        {2, {2, 3624866507u, 1989020952u, 1186267769u}, {1186273981u, 3867984362u, 3765237486u}},
        {5, {5, 472231674u, 2253902499u, 2262062416u}, {2262068647u, 3082244601u, 2404208486u}},
        {0xffffffffu, {0xffffffffu, 2482534044u, 1724139405u, 110473122u}, {110471304u, 1451848272u, 305508131u}},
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
