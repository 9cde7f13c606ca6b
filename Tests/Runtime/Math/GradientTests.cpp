/*
 * Checks that a gradient lookup takes the key index from bit 16 upward and a blend weight from
 * bits 8 to 15.
 */
#include "Runtime/Math/Gradient.h"

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const ColorRGBA32& c, std::ostream* os)
{
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

namespace
{
TEST(GetGradientColor, ReadsIndexAndWeightFromFixedPoint)
{
    const ColorRGBA32 keys[] = {{0, 0, 0, 0}, {100, 0, 0, 255}, {200, 100, 50, 55}, {255, 255, 255, 255}};
    struct
    {
        // For 0x2FF00 the index is 2 and the weight 255, so alpha is 55 + floor(200 * 255 / 256) =
        // 254.
        uint32_t position;
        ColorRGBA32 expected;
    } cases[] = {
        {0, keys[0]},
        {0x10000, keys[1]},
        {98304, {150, 50, 25, 155}},     // 1.5: halfway (weight 128) between keys 1 and 2
        {0x200FF, keys[2]},              // bits 0..7 are below the weight's resolution
        {0x2FF00, {254, 254, 254, 254}}, // weight 255 toward key 3
    };
    for (auto& c : cases)
        EXPECT_EQ(GetGradientColor(keys, c.position), c.expected) << "position " << c.position;
}
} // namespace
