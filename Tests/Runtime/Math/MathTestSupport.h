/*
 * The stream operators give gtest readable text for vectors, quaternions, matrices and boxes, and
 * the comparison helpers reuse them in the AssertionResult they return. Tests wrap a helper in
 * EXPECT_TRUE, and the argument type selects the Near overload. Functions are inline because
 * several test files include these definitions.
 */
#pragma once
// Approximate comparisons of math values that print both sides on failure,
// and the values the math tests share.

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// A matrix that scales by s, rotates by q and then moves by t.
inline Matrix4x4f TRS(const Vector3f& t, const Quaternionf& q, const Vector3f& s)
{
    Matrix4x4f m;
    m.SetTRS(t, q, s);
    return m;
}

inline std::ostream& operator<<(std::ostream& os, const Vector3f& v)
{
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Quaternionf& q)
{
    return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Matrix4x4f& m)
{
    os << "[";
    // Printed row by row as a matrix is written on paper, although the elements are stored by
    // columns.
    for (int r = 0; r < 4; ++r)
        os << (r ? "; " : "") << m.Get(r, 0) << " " << m.Get(r, 1) << " " << m.Get(r, 2) << " "
           << m.Get(r, 3);
    return os << "]";
}
inline std::ostream& operator<<(std::ostream& os, const AABB& b)
{
    return os << "{center " << b.m_Center << ", extent " << b.m_Extent << "}";
}

inline ::testing::AssertionResult Near(const Vector3f& actual, const Vector3f& expected, float eps = 1e-5f)
{
    // The negated <= makes a NaN on either side fail, since comparisons with NaN are false. Two
    // equal infinities fail too, because their difference is NaN.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= eps))
            return ::testing::AssertionFailure() << actual << " is not within " << eps << " of " << expected;
    return ::testing::AssertionSuccess();
}

// Component-wise: q and -q are different here (use SameRotation for those).
inline ::testing::AssertionResult Near(const Quaternionf& actual, const Quaternionf& expected,
                                       float eps = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= eps))
            return ::testing::AssertionFailure() << actual << " is not within " << eps << " of " << expected;
    return ::testing::AssertionSuccess();
}

// For results whose overall sign may differ: q and -q turn a vector the same way, so comparing
// components would reject a correct answer.
inline ::testing::AssertionResult SameRotation(const Quaternionf& actual, const Quaternionf& expected,
                                               float eps = 1e-5f)
{
    if (CompareApproximately(actual, expected, eps))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not the rotation " << expected;
}

// The library's own comparison decides here, unlike the component loops above.
inline ::testing::AssertionResult Near(const Matrix4x4f& actual, const Matrix4x4f& expected,
                                       float eps = 1e-5f)
{
    if (CompareApproximately(actual, expected, eps))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not within " << eps << " of " << expected;
}

// The tolerance applies to center and extent separately, so a face of the box may be off by up to
// twice eps. On failure the message shows the whole boxes and not the component that differed.
inline ::testing::AssertionResult Near(const AABB& actual, const AABB& expected, float eps = 1e-5f)
{
    if (Near(actual.m_Center, expected.m_Center, eps) && Near(actual.m_Extent, expected.m_Extent, eps))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not within " << eps << " of " << expected;
}
