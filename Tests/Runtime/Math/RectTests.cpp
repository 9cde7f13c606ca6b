/*
 * Checks rectangle clipping, point containment and the edge setters, with a rectangle stored as an
 * origin plus a size. The expected values are small enough for exact comparison.
 */
#include "Runtime/Math/Rect.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

// Kept outside the unnamed namespace so that gtest finds it by argument-dependent lookup when it
// prints a failed comparison.
std::ostream& operator<<(std::ostream& os, const Rectf& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace
{
TEST(RectIntersect, KeepsTheOverlapAndNeverGoesNegative)
{
    struct
    {
        const char* name;
        // Each axis is clipped alone. For the camera row, x runs from max(-40, 0) = 0 to min(440,
        // 480) = 440, and y from 100 to min(420, 320) = 320, a height of 220.
        Rectf r, other, expected;
    } cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 2, 10, 4}, {5, 2, 5, 4}},
        {"other inside", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {"r inside", {2, 3, 4, 5}, {0, 0, 10, 10}, {2, 3, 4, 5}},
        {"same", {1, 1, 2, 2}, {1, 1, 2, 2}, {1, 1, 2, 2}},
        {"touching edges", {0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}},
        {"disjoint: origin at the larger, sizes 0", {0, 0, 10, 10}, {20, 30, 5, 5}, {20, 30, 0, 0}},
        {"disjoint the other way", {20, 30, 5, 5}, {0, 0, 10, 10}, {20, 30, 0, 0}},
        {"negative origins", {-10, -10, 15, 15}, {-5, -20, 20, 20}, {-5, -10, 10, 10}},
        {"camera viewport clipped to the screen", {-40, 100, 480, 320}, {0, 0, 480, 320}, {0, 100, 440, 220}},
    };
    for (auto& c : cases)
    {
        Rectf r = c.r;
        RectIntersect(r, c.other);
        EXPECT_EQ(r, c.expected) << c.name;
    }
}

TEST(Rectf, ContainsTheLeftAndBottomEdgesOnly)
{
    Rectf r(0, 0, 10, 10);
    struct
    {
        float x, y;
        bool inside;
    } cases[] = {
        {0, 0, true},   {9.99f, 9.99f, true}, {10, 5, false},
        {5, 10, false}, {-0.01f, 5, false},   {std::numeric_limits<float>::quiet_NaN(), 5, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(r.Contains(c.x, c.y), c.inside) << c.x << ", " << c.y;
}

TEST(Rectf, EdgeSettersKeepTheOppositeEdge)
{
    Rectf r(10, 0, 20, 5);
    // The right edge stays at 10 + 20 = 30, so the width shrinks to 15.
    r.SetXMin(15);
    EXPECT_EQ(r, Rectf(15, 0, 15, 5));
    r = Rectf(10, 0, 20, 5);
    r.SetXMax(15);
    EXPECT_EQ(r, Rectf(10, 0, 5, 5));
    r = Rectf(0, 10, 5, 20);
    r.SetYMin(12);
    EXPECT_EQ(r, Rectf(0, 12, 5, 18));
    // Continues from the rectangle above: the bottom stays at 12, so the height becomes 40 - 12 =
    // 28.
    r.SetYMax(40);
    EXPECT_EQ(r, Rectf(0, 12, 5, 28));
    EXPECT_EQ(r.GetXMax(), 5.0f);
    EXPECT_EQ(r.GetYMax(), 40.0f);
    EXPECT_TRUE(Rectf(0, 0, 0, 5).IsEmpty());
    EXPECT_FALSE(Rectf(0, 0, 1, 5).IsEmpty());
}
} // namespace
