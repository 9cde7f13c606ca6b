/*
 * Checks the conversions between float colors and four-byte colors, the byte layout of the latter,
 * and the integer blend between two of them. Rounding is tested on single channels first, then on
 * whole colors, where values that differ between channels expose swapped ones.
 */
#include "Runtime/Math/Color.h"
#include "Tests/Runtime/Math/MathTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
TEST(ColorChannelToByte, RoundsToTheNearestStepWithHalvesUp)
{
    // The expected bytes are channel * 255 + 0.5 rounded down, after clamping to 0..1: 0.5 gives
    // 127.5 and so 128, while 0.998 gives 254.49 and so 254. NaN must come out as 0.
    struct
    {
        float in;
        int expected;
    } cases[] = {
        {0.0f, 0},     {1.0f, 255},   {0.5f, 128}, {0.1f, 26},      {0.002f, 1}, {0.001f, 0},
        {0.998f, 254}, {0.999f, 255}, {-0.2f, 0},  {2.0f, 255},     {kNaN, 0},   {kInf, 255},
        {-kInf, 0},    {-0.0f, 0},    {1e-30f, 0}, {0.50196f, 128}, // 128 / 255
    };
    for (auto& c : cases)
        EXPECT_EQ(int(ColorChannelToByte(c.in)), c.expected) << "channel " << c.in;
}

TEST(ColorChannelToByte, EveryByteSurvivesTheTripThroughFloat)
{
    for (int b = 0; b < 256; ++b)
    {
        // Green runs backwards and alpha at half speed, so mixing either up with red would show.
        ColorRGBA32 c(std::uint8_t(b), std::uint8_t(255 - b), std::uint8_t(b), std::uint8_t(b / 2));
        EXPECT_EQ(ColorRGBAfToColorRGBA32(ColorRGBAf::FromRGBA32(c)), c) << "byte " << b;
    }
}

TEST(ColorRGBAfToColorRGBA32, ConvertsEachChannelInPlace)
{
    struct
    {
        const char* name;
        ColorRGBAf in;
        ColorRGBA32 expected;
    } cases[] = {
        {"clamped and NaN", {0.5f, -0.2f, 2.0f, kNaN}, {128, 0, 255, 0}},
        {"near the ends", {0.002f, 0.001f, 0.998f, 0.999f}, {1, 0, 254, 255}},
        {"channels keep their places", {1.0f, 0.0f, 0.0f, 0.5f}, {255, 0, 0, 128}},
        {"white", {1, 1, 1, 1}, {255, 255, 255, 255}},
    };
    for (auto& c : cases)
        EXPECT_EQ(ColorRGBAfToColorRGBA32(c.in), c.expected) << c.name;
}

TEST(ColorRGBA32, StoresRGBAInMemoryOrderAndAsALittleEndianWord)
{
    ColorRGBA32 c(1, 2, 3, 4);
    unsigned char bytes[4];
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 4);
    // Red is the lowest byte of the word and alpha the highest.
    EXPECT_EQ(c.GetUInt32(), 0x04030201u);
    EXPECT_EQ(ColorRGBA32::FromUInt32(0x80FF0010u), ColorRGBA32(0x10, 0, 0xFF, 0x80));
}

TEST(ColorRGBAf, FromBytesDividesBy255)
{
    ColorRGBAf c = ColorRGBAf::FromRGBA32(ColorRGBA32(255, 0, 51, 128));
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 0.0f);
    EXPECT_FLOAT_EQ(c.b, 0.2f);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
    EXPECT_EQ(ColorRGBAf(1, 0.5f, 0.25f).a, 1.0f) << "alpha defaults to opaque";
}

TEST(LerpColorRGBA32, StepsByFloorOfTheWeightedDifference)
{
    // Each channel moves by floor((to - from) * weight / 256). From 0 to 255 at weight 255 that is
    // floor(254.004) = 254, one short of the end. From 255 to 0 it is floor(-254.004) = -255,
    // which arrives. Rounding toward zero instead would break the downward rows.
    struct
    {
        const char* name;
        ColorRGBA32 from, to;
        int weight;
        ColorRGBA32 expected;
    } cases[] = {
        {"weight 0 is the start", {10, 20, 30, 40}, {200, 100, 0, 255}, 0, {10, 20, 30, 40}},
        {"half way", {0, 0, 100, 255}, {255, 100, 0, 0}, 128, {127, 50, 50, 127}},
        {"weight 255 stops one short going up",
         {0, 0, 0, 0},
         {255, 255, 255, 255},
         255,
         {254, 254, 254, 254}},
        {"weight 255 reaches the end going down", {255, 10, 255, 255}, {0, 0, 0, 0}, 255, {0, 0, 0, 0}},
        {"a small weight going down moves a whole step", {10, 10, 10, 10}, {0, 0, 0, 0}, 1, {9, 9, 9, 9}},
        {"a small weight going up does not move", {0, 0, 0, 0}, {10, 10, 10, 10}, 1, {0, 0, 0, 0}},
        {"equal ends", {7, 7, 7, 7}, {7, 7, 7, 7}, 200, {7, 7, 7, 7}},
    };
    for (auto& c : cases)
        EXPECT_EQ(LerpColorRGBA32(c.from, c.to, c.weight), c.expected) << c.name;
}
} // namespace
