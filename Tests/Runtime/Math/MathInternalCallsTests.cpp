/*
 * Calls the native functions behind the scripts' matrix and quaternion methods directly, with
 * pointers to the arguments. It covers ordinary results, a singular matrix and null pointers,
 * which must be reported and still return a usable value.
 */
#include "Runtime/Math/MathInternalCalls.h"
#include "Tests/Runtime/Math/MathTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
TEST(MathInternalCalls, InverseOfASingularMatrixIsZero)
{
    // The second column is zero, so no inverse exists.
    Matrix4x4f zeroColumn(1, 0, 2, 3, 4, 0, 5, 6, 7, 0, 8, 9, 0, 0, 0, 1);
    Matrix4x4f result = Matrix4x4_CUSTOM_INTERNAL_CALL_Inverse(&zeroColumn);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(result[i], 0.0f) << i;

    Matrix4x4f scale;
    // Powers of two have exact reciprocals, so the result can be compared with ==.
    scale.SetScale(Vector3f(2, 4, 8));
    Matrix4x4f inverse = Matrix4x4_CUSTOM_INTERNAL_CALL_Inverse(&scale);
    Matrix4x4f expected;
    expected.SetScale(Vector3f(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(inverse, expected);
    EXPECT_EQ(scale[0], 2.0f) << "the argument is not changed";
}

TEST(MathInternalCalls, QuaternionInverseIsTheConjugateWithoutDivision)
{
    // A true inverse would divide by the squared length and give w = 0.5; here w stays 2.
    Quaternionf q(0, 0, 0, 2);
    EXPECT_EQ(Quaternion_CUSTOM_INTERNAL_CALL_Inverse(&q), Quaternionf(0, 0, 0, 2));
    Quaternionf r(0.5f, -0.5f, 0.25f, 0.1f);
    EXPECT_EQ(Quaternion_CUSTOM_INTERNAL_CALL_Inverse(&r), Quaternionf(-0.5f, 0.5f, -0.25f, 0.1f));
}

TEST(MathInternalCalls, TRSAndEulerMatchTheEngineRoutines)
{
    Vector3f t(1, 2, 3), s(2, 2, -1);
    Quaternionf q = EulerToQuaternion(0.1f, 0.2f, 0.3f);
    Matrix4x4f expected;
    expected.SetTRS(t, q, s);
    EXPECT_EQ(Matrix4x4_CUSTOM_INTERNAL_CALL_TRS(&t, &q, &s), expected);

    Vector3f euler(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(Quaternion_CUSTOM_INTERNAL_CALL_Internal_FromEulerRad(&euler), q);
}

TEST(MathInternalCalls, NullArgumentsAreReportedAndGiveTheIdentity)
{
    // Created before the calls so that it is in place when they report.
    ConsoleCapture capture;
    Vector3f v;
    EXPECT_EQ(Matrix4x4_CUSTOM_INTERNAL_CALL_TRS(&v, nullptr, &v), Matrix4x4f::identity);
    EXPECT_EQ(Matrix4x4_CUSTOM_INTERNAL_CALL_Inverse(nullptr), Matrix4x4f::identity);
    EXPECT_EQ(Quaternion_CUSTOM_INTERNAL_CALL_Internal_FromEulerRad(nullptr), Quaternionf::identity);
    EXPECT_EQ(Quaternion_CUSTOM_INTERNAL_CALL_Inverse(nullptr), Quaternionf::identity);
    EXPECT_TRUE(capture.Contains("failed")) << capture.Text();
}
} // namespace
