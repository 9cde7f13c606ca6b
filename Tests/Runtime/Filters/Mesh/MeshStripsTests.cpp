/*
 * Checks that counting a strip's triangles and expanding them into a list agree for 16-bit and
 * 32-bit indices. Both drop a triangle that repeats an index, yet it still takes up a position,
 * and odd positions have their first two indices swapped to keep the winding: 0 1 2 3 becomes 0 1
 * 2 and 2 1 3.
 */
#include "Runtime/Filters/Mesh/MeshStrips.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MeshStrips, CountAndConvertSkipDegenerateTriangles)
{
    const struct
    {
        std::vector<uint32_t> strip;
        int count;
        std::vector<uint32_t> list;
    } cases[] = {
        {{}, 0, {}},
        {{0}, 0, {}},
        {{0, 1}, 0, {}},
        {{0, 1, 2}, 1, {0, 1, 2}},
        {{0, 1, 2, 3}, 2, {0, 1, 2, 2, 1, 3}},
        // Triangles 1 and 2 join two runs; triangle 3 is odd and swapped.
        {{0, 1, 2, 2, 3, 4}, 2, {0, 1, 2, 3, 2, 4}},
        {{5, 5, 5, 5}, 0, {}},
    };
    for (const auto& c : cases)
    {
        const int n = static_cast<int>(c.strip.size());
        std::vector<uint16_t> narrow(c.strip.begin(), c.strip.end());
        EXPECT_EQ(StripTriangleCount32(c.strip.data(), n), c.count) << n;
        EXPECT_EQ(StripTriangleCount16(narrow.data(), n), c.count) << n;

        std::vector<uint32_t> fromWide, fromNarrow;
        // The second argument is the size of one index in bytes, so both widths must yield the
        // same 32-bit list.
        AppendStripAsTriangles(c.strip.data(), 4, n, fromWide);
        AppendStripAsTriangles(narrow.data(), 2, n, fromNarrow);
        EXPECT_EQ(fromWide, c.list) << n;
        EXPECT_EQ(fromNarrow, c.list) << n;
    }
}

TEST(MeshStrips, AppendingKeepsEarlierEntriesFirst)
{
    std::vector<uint32_t> out = {7, 8, 9};
    const uint16_t strip[] = {0, 1, 2, 3};
    AppendStripAsTriangles(strip, 2, 4, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{7, 8, 9, 0, 1, 2, 2, 1, 3}));
}
