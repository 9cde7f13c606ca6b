/*
 * Pins down how Euler angles, quaternions, axis-angle pairs and matrices convert into one another,
 * and how quaternions multiply, normalise and interpolate. EulerToQuaternion is first held to
 * hand-worked values and to single-axis rotations applied in turn, then supplies the input for the
 * trip back to angles. Results that carry rounding are compared through Near with a tolerance,
 * while SameRotation serves where other angles may stand for the same turn. Angles are in radians
 * except in AboutY, which takes degrees.
 */
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Math/MathTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Sine and cosine of 45 degrees, the half angle of a right-angle turn: a quarter turn about x is
// (kHalfSqrt2, 0, 0, kHalfSqrt2) in x, y, z, w order.
const float kHalfSqrt2 = 0.70710678f;
const float kHalfPI = kPI * 0.5f;

TEST(EulerToQuaternion, MatchesKnownQuaternionsForTheZXYOrder)
{
    // Pairs of right angles tell the order apart: any other order gives a
    // different sign pattern for these.
    struct
    {
        const char* name;
        Vector3f euler;
        // With s = kHalfSqrt2, "x then y" is the product (0, s, 0, s) * (s, 0, 0, s) = (s*s, s*s,
        // -s*s, s*s), or (0.5, 0.5, -0.5, 0.5). Swapping the factors would turn z into +0.5.
        Quaternionf expected;
    } cases[] = {
        {"none", {0, 0, 0}, {0, 0, 0, 1}},
        {"x only", {kHalfPI, 0, 0}, {kHalfSqrt2, 0, 0, kHalfSqrt2}},
        {"y only", {0, kHalfPI, 0}, {0, kHalfSqrt2, 0, kHalfSqrt2}},
        {"z only", {0, 0, kHalfPI}, {0, 0, kHalfSqrt2, kHalfSqrt2}},
        {"x then y", {kHalfPI, kHalfPI, 0}, {0.5f, 0.5f, -0.5f, 0.5f}},
        {"z then y", {0, kHalfPI, kHalfPI}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"z then x", {kHalfPI, 0, kHalfPI}, {0.5f, -0.5f, 0.5f, 0.5f}},
        {"half turn about y", {0, kPI, 0}, {0, 1, 0, 0}},
    };
    for (auto& c : cases)
        EXPECT_TRUE(Near(EulerToQuaternion(c.euler), c.expected, 1e-6f)) << c.name;
}

TEST(EulerToQuaternion, RotatesAboutZThenXThenY)
{
    // Compose the three single-axis rotations by applying them to a vector
    // one after the other, independent of the quaternion product.
    const Vector3f eulers[] = {
        {0.3f, 0.2f, 0.1f}, {-1.2f, 2.5f, 0.7f}, {2.0f, -0.4f, -2.9f}, {kHalfPI, 1.0f, 1.0f}};
    const Vector3f v(0.3f, -1.7f, 2.2f);
    for (const Vector3f& e : eulers)
    {
        // The order of these three steps is what the test asserts: z, then x, then y, each about a
        // fixed axis.
        Vector3f stepwise = RotateVectorByQuaternion(AxisAngleToQuaternion(Vector3f::zAxis, e.z), v);
        stepwise = RotateVectorByQuaternion(AxisAngleToQuaternion(Vector3f::xAxis, e.x), stepwise);
        stepwise = RotateVectorByQuaternion(AxisAngleToQuaternion(Vector3f::yAxis, e.y), stepwise);
        EXPECT_TRUE(Near(RotateVectorByQuaternion(EulerToQuaternion(e), v), stepwise, 1e-5f)) << e;
    }
}

TEST(QuaternionToEuler, GivesAnglesInTheFirstTurnAndReportsGimbalLock)
{
    const float kTwoPIf = kTwoPI;
    struct
    {
        const char* name;
        Vector3f euler;    // angles fed in
        // A negative angle gains one turn, so -0.5 returns as about 5.783, but a value a hair
        // below zero is kept to avoid jumping to 2pi through rounding. 6.2831 is the same turn as
        // -0.0000853 and returns as that, while -0.01 is far enough from zero to wrap.
        Vector3f expected; // angles that come back
        // False at the lock, where y and z turn about the same axis and only their difference (x
        // at +90) or sum (x at -90) can be recovered: 0.3 - 0.2 = 0.1, or 0.3 + 0.2 = 0.5, with z
        // set to 0.
        bool expectOk;
    } cases[] = {
        {"identity", {0, 0, 0}, {0, 0, 0}, true},
        {"small positive angles", {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, true},
        {"small negative y wraps just below 2pi", {0, -0.01f, 0}, {0, kTwoPIf - 0.01f, 0}, true},
        {"negative angles wrap once",
         {-0.5f, -1.0f, -2.0f},
         {kTwoPIf - 0.5f, kTwoPIf - 1.0f, kTwoPIf - 2.0f},
         true},
        {"large y and negative z", {1.0f, 3.0f, -3.0f}, {1.0f, 3.0f, kTwoPIf - 3.0f}, true},
        {"tiny negative z stays negative", {0, 0, -0.00005f}, {0, 0, -0.00005f}, true},
        {"just under a full turn stays below zero", {0, 6.2831f, 0}, {0, 6.2831f - kTwoPIf, 0}, true},
        {"x just short of the lock", {1.5f, 0.4f, 0.2f}, {1.5f, 0.4f, 0.2f}, true},
        {"x at +90 puts y - z into y", {kHalfPI, 0.3f, 0.2f}, {kHalfPI, 0.1f, 0}, false},
        {"x at +90 without z", {kHalfPI, 0.3f, 0}, {kHalfPI, 0.3f, 0}, false},
        {"x at -90 puts y + z into y, x wraps", {-kHalfPI, 0.3f, 0.2f}, {3.0f * kHalfPI, 0.5f, 0}, false},
    };
    for (auto& c : cases)
    {
        Quaternionf q = EulerToQuaternion(c.euler);
        Vector3f viaMatrix;
        // A false result still has to fill viaMatrix with usable angles, since the comparison
        // below runs for the locked rows too.
        bool ok = MatrixToEuler(QuaternionToMatrix3x3(q), viaMatrix);
        EXPECT_EQ(ok, c.expectOk) << c.name;
        EXPECT_TRUE(Near(viaMatrix, c.expected, 2e-5f)) << c.name;
        EXPECT_TRUE(Near(QuaternionToEuler(q), c.expected, 2e-5f)) << c.name;
    }
}

TEST(QuaternionToEuler, ExactRightAnglesAboutXHitTheLock)
{
    Vector3f e;
    EXPECT_FALSE(MatrixToEuler(QuaternionToMatrix3x3(AxisAngleToQuaternion(Vector3f::xAxis, kHalfPI)), e));
    EXPECT_TRUE(Near(e, Vector3f(1.5707964f, 0, 0)));
    EXPECT_FALSE(MatrixToEuler(QuaternionToMatrix3x3(AxisAngleToQuaternion(Vector3f::xAxis, -kHalfPI)), e));
    EXPECT_TRUE(Near(e, Vector3f(3.0f * kHalfPI, 0, 0), 1e-5f)) << "-90 degrees comes back as 3pi/2";
}

TEST(QuaternionToEuler, RoundTripGivesTheSameRotation)
{
    // Whatever angles come back, they must describe the same rotation.
    const float steps[] = {-3.0f, -1.5707964f, -0.7f, 0.0f, 0.4f, 1.5707964f, 2.5f, 3.1415927f};
    // The angles themselves can't be compared: x = 2.5 lies past a right angle, and (pi - 2.5, y +
    // pi, z + pi) describes the same rotation. At x = 1.5707964 the lock folds z into y as well.
    for (float x : steps)
        for (float y : steps)
            for (float z : steps)
            {
                Quaternionf q = EulerToQuaternion(x, y, z);
                Quaternionf back = EulerToQuaternion(QuaternionToEuler(q));
                // Adding a full turn to one angle adds pi to its half angle and negates the
                // quaternion, so back may be -q. The tolerance is wide because near a right angle
                // about x an error of 1e-8 in the sine moves the angle by about 1.4e-4.
                EXPECT_TRUE(SameRotation(back, q, 2e-4f)) << "euler " << Vector3f(x, y, z);
            }
}

TEST(QuaternionMultiply, AppliesTheRightOperandFirst)
{
    Quaternionf aboutZ = AxisAngleToQuaternion(Vector3f::zAxis, kHalfPI);
    Quaternionf aboutX = AxisAngleToQuaternion(Vector3f::xAxis, kHalfPI);
    // z first: x axis -> y axis; then x: y axis -> z axis.
    EXPECT_TRUE(Near(RotateVectorByQuaternion(aboutX * aboutZ, Vector3f::xAxis), Vector3f::zAxis));
    // x first leaves the x axis alone; then z: x axis -> y axis.
    EXPECT_TRUE(Near(RotateVectorByQuaternion(aboutZ * aboutX, Vector3f::xAxis), Vector3f::yAxis));
    // The conjugate is the inverse only for a unit quaternion, which a unit axis guarantees here.
    EXPECT_TRUE(Near(aboutZ * QuaternionConjugate(aboutZ), Quaternionf::identity));
}

TEST(RotateVectorByQuaternion, EqualsTheRotationMatrix)
{
    const Quaternionf rotations[] = {Quaternionf::identity, EulerToQuaternion(0.3f, -1.1f, 2.0f),
                                     AxisAngleToQuaternion(NormalizeSafe(Vector3f(1, 2, 3)), 2.2f),
                                     Quaternionf(0, 0, 1, 0)};
    const Vector3f v(1.5f, -2.0f, 0.25f);
    for (const Quaternionf& q : rotations)
    {
        Matrix3x3f m3 = QuaternionToMatrix3x3(q);
        Matrix4x4f m4 = QuaternionToMatrix4x4(q);
        EXPECT_TRUE(Near(RotateVectorByQuaternion(q, v), m3.MultiplyVector3(v))) << q;
        EXPECT_TRUE(Near(RotateVectorByQuaternion(q, v), m4.MultiplyPoint3(v))) << q;
        // The rotation must bring no translation along, or MultiplyPoint3 would shift the point
        // and differ from the 3x3 result.
        EXPECT_EQ(m4.GetPosition(), Vector3f::zero);
        EXPECT_EQ(m4.Get(3, 3), 1.0f);
    }
    // The first column is (1 - 2(y^2 + z^2), 2(xy + zw), 2(xz - yw)).
    Quaternionf q(0.1f, 0.2f, 0.3f, 0.9273618f);
    // w is sqrt(1 - 0.01 - 0.04 - 0.09) = sqrt(0.86), which makes q a unit quaternion. Get takes
    // row, then column: Get(1, 0) is about 0.596, where a transposed matrix would hold 2(xy - zw),
    // about -0.516.
    Matrix3x3f m = QuaternionToMatrix3x3(q);
    EXPECT_FLOAT_EQ(m.Get(0, 0), 1 - 2 * (0.04f + 0.09f));
    EXPECT_FLOAT_EQ(m.Get(1, 0), 2 * (0.02f + 0.3f * 0.9273618f));
    EXPECT_FLOAT_EQ(m.Get(2, 0), 2 * (0.03f - 0.2f * 0.9273618f));
}

TEST(QuaternionNormalizeSafe, FallsBackToIdentityForTinyOrBrokenInput)
{
    struct
    {
        // "general" has length sqrt(1 + 4 + 4 + 16) = 5, and the tiny row has length 0.00000707,
        // under the limit. A NaN length compares false with everything, so the fallback has to be
        // taken whenever "length above the limit" fails.
        const char* name;
        Quaternionf in;
        Quaternionf expected;
    } cases[] = {
        {"unit stays", {0, 0, 0, 1}, {0, 0, 0, 1}},
        {"scaled comes back to unit", {0, 0, 0, 2}, {0, 0, 0, 1}},
        {"general", {1, 2, 2, 4}, {0.2f, 0.4f, 0.4f, 0.8f}},
        {"all zeros", {0, 0, 0, 0}, {0, 0, 0, 1}},
        {"below 1e-5", {0.000005f, 0, 0, 0.000005f}, {0, 0, 0, 1}},
        {"not a number", {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}, {0, 0, 0, 1}},
    };
    for (auto& c : cases)
        EXPECT_TRUE(Near(QuaternionNormalizeSafe(c.in), c.expected, 1e-6f)) << c.name;

    EXPECT_FLOAT_EQ(QuaternionMagnitude(Quaternionf(1, 2, 2, 4)), 5.0f);
    EXPECT_TRUE(Near(NormalizeQuaternion(Quaternionf(0, 3, 0, 4)), Quaternionf(0, 0.6f, 0, 0.8f)));
    EXPECT_EQ(QuaternionConjugate(Quaternionf(1, -2, 3, 2)), Quaternionf(-1, 2, -3, 2));
}

// Turns about one shared axis add up as plain angles, so the expected slerp is simply a + t * (b -
// a): from 30 to 150 degrees at 0.5 gives 90.
Quaternionf AboutY(float degrees)
{
    return AxisAngleToQuaternion(Vector3f::yAxis, Deg2Rad(degrees));
}

TEST(QuaternionSlerp, InterpolatesAlongTheShorterArc)
{
    struct
    {
        const char* name;
        Quaternionf a, b;
        float t;
        // A negative dot product calls for negating the target, as in the "negated target" row.
        // The half turn about z has a dot product of exactly 0 and must not be flipped, or the
        // result would turn to -90 degrees instead of +90.
        Quaternionf expected;
    } cases[] = {
        {"start", AboutY(0), AboutY(90), 0.0f, AboutY(0)},
        {"end", AboutY(0), AboutY(90), 1.0f, AboutY(90)},
        {"half way", AboutY(0), AboutY(90), 0.5f, AboutY(45)},
        {"quarter way", AboutY(0), AboutY(90), 0.25f, AboutY(22.5f)},
        {"negated target takes the same short path", AboutY(0), -AboutY(90), 0.5f, AboutY(45)},
        {"nearly a half turn apart", AboutY(0), AboutY(170), 0.5f, AboutY(85)},
        {"half turn about z", Quaternionf::identity, Quaternionf(0, 0, 1, 0), 0.5f,
         Quaternionf(0, 0, kHalfSqrt2, kHalfSqrt2)},
        {"from a non-identity start", AboutY(30), AboutY(150), 0.5f, AboutY(90)},
        {"across zero", AboutY(-40), AboutY(40), 0.5f, AboutY(0)},
    };
    for (auto& c : cases)
        EXPECT_TRUE(Near(QuaternionSlerp(c.a, c.b, c.t), c.expected, 1e-5f)) << c.name;
}

TEST(QuaternionSlerp, CloseQuaternionsTakeTheNormalisedLinearPath)
{
    Quaternionf a = AboutY(0);
    Quaternionf b = AboutY(10); // cosine 0.996
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
    {
        Quaternionf r = QuaternionSlerp(a, b, t);
        // Slerp divides by the sine of the angle between the quaternions, which nears 0 for close
        // ones. Exact equality shows that both functions compute the same thing at this distance,
        // not merely something similar.
        EXPECT_EQ(r, QuaternionLerp(a, b, t)) << t;
        EXPECT_NEAR(QuaternionMagnitude(r), 1.0f, 1e-6f);
    }
}

TEST(QuaternionSlerp, QAndMinusQGiveQForEveryT)
{
    Quaternionf q = EulerToQuaternion(0.4f, 1.1f, -0.3f);
    // Without the flip, t = 0.5 would blend q and -q into all zeros, which has no direction to
    // normalise.
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        EXPECT_TRUE(Near(QuaternionSlerp(q, -q, t), q, 1e-6f)) << t;
}

TEST(QuaternionLerp, FlipsTheTargetOnTheFarSideAndNormalises)
{
    Quaternionf a = AboutY(0);
    Quaternionf b = AboutY(60);
    EXPECT_TRUE(Near(QuaternionLerp(a, -b, 0.5f), QuaternionLerp(a, b, 0.5f)));
    // Only the ends and the middle of a normalised lerp match the true angle, so 30 degrees is
    // expected at 0.5 and no such claim is made for other t.
    EXPECT_TRUE(Near(QuaternionLerp(a, b, 0.5f), AboutY(30), 1e-6f)) << "symmetric ends lerp to the middle";
    // Before normalising, this blend is only about 0.785 long, as the ends are 85 degrees apart as
    // 4D vectors.
    EXPECT_NEAR(QuaternionMagnitude(QuaternionLerp(a, AboutY(170), 0.3f)), 1.0f, 1e-6f);
}

TEST(AxisAngleToQuaternion, HalvesTheAngle)
{
    EXPECT_TRUE(Near(AxisAngleToQuaternion(Vector3f::xAxis, kPI), Quaternionf(1, 0, 0, 0), 1e-6f));
    EXPECT_TRUE(Near(AxisAngleToQuaternion(Vector3f::zAxis, 0), Quaternionf::identity));
    EXPECT_TRUE(
        Near(RotateVectorByQuaternion(AxisAngleToQuaternion(Vector3f::zAxis, kHalfPI), Vector3f::xAxis),
             Vector3f::yAxis));
}
} // namespace
