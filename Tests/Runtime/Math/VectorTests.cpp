/*
 * Checks the vector helpers and scalar utilities, chiefly at their limits: lengths and components
 * near 1e-5, NaN and infinity, and crossed clamp bounds. Plain arithmetic is compared exactly
 * where the inputs allow it, and through Near or EXPECT_FLOAT_EQ where rounding enters.
 */
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Tests/Runtime/Math/MathTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST(NormalizeSafe, GivesZeroForLengthsUpTo1eMinus5)
{
    struct
    {
        const char* name;
        // The limit applies to the length, not its square: 0.00002 squared is 4e-10, yet that
        // vector must still normalise to 1. NaN has to end up on the zero side.
        Vector3f in, expected;
    } cases[] = {
        {"unit", {0, 0, 1}, {0, 0, 1}},
        {"long", {3, 0, 4}, {0.6f, 0, 0.8f}},
        {"just above the limit", {0.00002f, 0, 0}, {1, 0, 0}},
        {"below the limit", {0.000009f, 0, 0}, {0, 0, 0}},
        {"zero", {0, 0, 0}, {0, 0, 0}},
        {"not a number", {kNaN, 1, 0}, {0, 0, 0}},
    };
    for (auto& c : cases)
        EXPECT_TRUE(Near(NormalizeSafe(c.in), c.expected, 1e-6f)) << c.name;

    EXPECT_TRUE(Near(NormalizeVector3(Vector3f(0, -2, 0)), Vector3f(0, -1, 0)));
    EXPECT_EQ(NormalizeVector3(Vector3f::zero), Vector3f::zero) << "no NaNs from a zero vector";
    EXPECT_EQ(NormalizeSafe(Vector2f(0.000009f, 0)), Vector2f::zero);
    EXPECT_EQ(NormalizeSafe(Vector2f(0, 5)), Vector2f(0, 1));
}

TEST(InverseSafe, InvertsOnlyComponentsAbove1eMinus5)
{
    EXPECT_TRUE(Near(InverseSafe(Vector3f(2, -4, 0)), Vector3f(0.5f, -0.25f, 0)));
    // The limit is tested per component and by absolute value: 0.00001 gives 0, while -0.000011 is
    // inverted to about -90909. Results of that size need the tolerance of 1.
    EXPECT_TRUE(
        Near(InverseSafe(Vector3f(0.00001f, -0.000011f, 0.00002f)), Vector3f(0, -1 / 0.000011f, 50000), 1));
}

TEST(Vector3, CrossDotAndLerp)
{
    EXPECT_EQ(Cross(Vector3f::xAxis, Vector3f::yAxis), Vector3f::zAxis);
    EXPECT_EQ(Cross(Vector3f::yAxis, Vector3f::zAxis), Vector3f::xAxis);
    EXPECT_EQ(Cross(Vector3f::zAxis, Vector3f::xAxis), Vector3f::yAxis);
    EXPECT_EQ(Cross(Vector3f(1, 2, 3), Vector3f(4, 5, 6)), Vector3f(-3, 6, -3));
    EXPECT_EQ(Dot(Vector3f(1, 2, 3), Vector3f(4, 5, 6)), 32.0f);
    EXPECT_EQ(LerpVector3(Vector3f(0, 10, -2), Vector3f(4, 20, 2), 0.25f), Vector3f(1, 12.5f, -1));
    EXPECT_EQ(LerpVector3(Vector3f(1, 1, 1), Vector3f(3, 3, 3), 1.0f), Vector3f(3, 3, 3));
    // v - 2 * dot(v, n) * n with a dot product of -1 gives (1, -1, 0) + (0, 2, 0).
    EXPECT_EQ(ReflectVector(Vector3f(1, -1, 0), Vector3f::yAxis), Vector3f(1, 1, 0));
    EXPECT_EQ(Scale(Vector3f(1, 2, 3), Vector3f(-1, 0.5f, 2)), Vector3f(-1, 1, 6));
    EXPECT_FLOAT_EQ(Magnitude(Vector3f(2, 3, 6)), 7.0f);
    Vector3f v(1, 2, 3);
    v[1] = 7;
    EXPECT_EQ(v, Vector3f(1, 7, 3));
    EXPECT_EQ(Vector4f(Vector3f(1, 2, 3), 4)[3], 4.0f);
}

TEST(MathUtility, AnglesAndFiniteness)
{
    EXPECT_FLOAT_EQ(Deg2Rad(180), 3.1415927f);
    EXPECT_FLOAT_EQ(Deg2Rad(90), 1.5707964f);
    EXPECT_FLOAT_EQ(Deg2Rad(-360), -6.2831855f);
    EXPECT_FLOAT_EQ(Rad2Deg(kPI), 180.0f);

    struct
    {
        // 1e-45 is a denormal float and still counts as finite.
        float f;
        bool finite;
    } cases[] = {{0, true}, {-1e38f, true}, {1e-45f, true}, {kNaN, false}, {kInf, false}, {-kInf, false}};
    for (auto& c : cases)
        EXPECT_EQ(IsFinite(c.f), c.finite) << c.f;
    EXPECT_FALSE(IsFinite(Vector3f(0, kNaN, 0)));
    EXPECT_TRUE(IsFinite(Vector3f(1, 2, 3)));

    EXPECT_EQ(Clamp(5, 10, 0), 10.0f) << "the lower bound is tested first";
    EXPECT_EQ(Clamp01(1.5f), 1.0f);
    // NaN fails both bound comparisons, so it passes through unchanged.
    EXPECT_TRUE(IsNaN(Clamp01(kNaN)));
}
} // namespace
