/*
 * Checks the routines for axis-aligned boxes, which are kept as a center and half extents, and the
 * min/max form that grows point by point. Transformed boxes are compared with results worked out
 * by hand and with CornerBox, which bounds the eight moved corners on its own. The
 * rotation-and-position form is then checked against the matrix forms, so an error in the shared
 * matrix path shows up in the first test. Corner numbering, point distance and conversion between
 * the two box forms follow.
 */
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/TransformType.h"
#include "Tests/Runtime/Math/MathTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const float kSqrt2 = 1.41421356f;

Quaternionf AboutZ(float degrees)
{
    return AxisAngleToQuaternion(Vector3f::zAxis, Deg2Rad(degrees));
}

// The box of the eight corners, computed here without the library's box code.
AABB CornerBox(const AABB& box, const Matrix4x4f& m)
{
    // Starting inverted at infinity lets the first corner replace both bounds.
    Vector3f lo = Vector3f::infinityVec, hi = -Vector3f::infinityVec;
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f})
            for (float sz : {-1.0f, 1.0f})
            {
                // The three signs pick one corner: center plus or minus the extent on each axis.
                Vector3f p = m.MultiplyPoint3(box.m_Center + Scale(box.m_Extent, Vector3f(sx, sy, sz)));
                lo = Min(lo, p);
                hi = Max(hi, p);
            }
    // Half the sum and half the difference: bounds of -1 and 3 give center 1 and extent 2.
    return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

TEST(TransformAABBByMatrix4x4, GivesTheBoundsOfTheTransformedBox)
{
    // A square of half size 1 turned by 45 degrees reaches cos 45 + sin 45 = 1.414 on x and y.
    // Stretched to 2 on x before the turn, it reaches (2 + 1) / 1.414 = 2.121 on both.
    const AABB unit(Vector3f::zero, Vector3f::one);
    // Unequal extents and a center off the origin show swapped axes: 90 degrees about z takes
    // center (1, 0, 0) to (0, 1, 0) and exchanges 0.5 and 1.
    const AABB offset(Vector3f(1, 0, 0), Vector3f(0.5f, 1, 2));
    struct
    {
        const char* name;
        AABB box;
        Matrix4x4f m;
        // Describes the scale in m and must agree with it. The mirrored row combines two flags,
        // and its expected extents stay positive.
        int type;
        AABB expected;
    } cases[] = {
        {"identity", unit, Matrix4x4f::identity, kNoScaleTransform, unit},
        {"45 degrees about z", unit, TRS(Vector3f::zero, AboutZ(45), Vector3f::one), kNoScaleTransform,
         AABB(Vector3f::zero, Vector3f(kSqrt2, kSqrt2, 1))},
        {"translation moves the center", offset,
         TRS(Vector3f(0, 5, -1), Quaternionf::identity, Vector3f::one), kNoScaleTransform,
         AABB(Vector3f(1, 5, -1), Vector3f(0.5f, 1, 2))},
        {"90 degrees swaps the extents", offset, TRS(Vector3f::zero, AboutZ(90), Vector3f::one),
         kNoScaleTransform, AABB(Vector3f(0, 1, 0), Vector3f(1, 0.5f, 2))},
        {"uniform scale", unit, TRS(Vector3f(1, 1, 1), AboutZ(45), Vector3f(2, 2, 2)), kUniformScaleTransform,
         AABB(Vector3f(1, 1, 1), Vector3f(2 * kSqrt2, 2 * kSqrt2, 2))},
        {"non-uniform scale with rotation", unit, TRS(Vector3f::zero, AboutZ(45), Vector3f(2, 1, 1)),
         kNonUniformScaleTransform, AABB(Vector3f::zero, Vector3f(3 / kSqrt2, 3 / kSqrt2, 1))},
        {"mirrored", offset, TRS(Vector3f::zero, Quaternionf::identity, Vector3f(-1, 1, 1)),
         kNonUniformScaleTransform | kOddNegativeScaleTransform,
         AABB(Vector3f(-1, 0, 0), Vector3f(0.5f, 1, 2))},
    };
    for (auto& c : cases)
    {
        AABB out;
        TransformAABBByMatrix4x4(c.box, c.m, c.type, out);
        EXPECT_TRUE(Near(out, c.expected, 1e-5f)) << c.name;
        EXPECT_TRUE(Near(out, CornerBox(c.box, c.m), 1e-5f)) << c.name;

        // Here the output is also the input, so the routine must not overwrite values it still has
        // to read.
        AABB inPlace = c.box;
        TransformAABBByMatrix4x4(inPlace, c.m, c.type, inPlace);
        EXPECT_TRUE(Near(inPlace, c.expected, 1e-5f)) << c.name << " in place";
    }
}

TEST(TransformAABBByRotationAndPosition, MatchesTheMatrixFormAndInverts)
{
    const AABB box(Vector3f(1, 2, 3), Vector3f(0.5f, 1, 1.5f));
    const Quaternionf rotations[] = {Quaternionf::identity, AboutZ(30), EulerToQuaternion(0.4f, 1.3f, -2.2f)};
    const Vector3f p(-4, 0.5f, 9);
    for (const Quaternionf& q : rotations)
    {
        AABB moved, viaMatrix, back;
        TransformAABBByRotationAndPosition(box, q, p, moved);
        Matrix4x4f m;
        m.SetTR(p, q);
        TransformAABBByMatrix4x4(box, m, kNoScaleTransform, viaMatrix);
        EXPECT_TRUE(Near(moved, viaMatrix)) << q;

        // The center comes back, but boxing a turned box twice loosens it. At 30 degrees about z,
        // extents 0.5 and 1 become about 0.933 and 1.116, and turning back gives 1.366 on x
        // instead of 0.5.
        InverseTransformAABBByRotationAndPosition(moved, q, p, back);
        EXPECT_TRUE(Near(back.m_Center, box.m_Center, 1e-5f)) << q;
        // The extent can only grow through a rotation and back.
        for (int i = 0; i < 3; ++i)
            EXPECT_GE(back.m_Extent[i], box.m_Extent[i] - 1e-5f);

        // A 3x3 matrix carries no translation, so p is taken off the moved center before
        // comparing.
        AABB by3x3;
        TransformAABBByMatrix3x3(box, QuaternionToMatrix3x3(q), by3x3);
        EXPECT_TRUE(Near(by3x3, AABB(moved.m_Center - p, moved.m_Extent))) << q;
    }
}

TEST(GetAABBCorners, NumbersCornersByTheBitsOfTheIndex)
{
    // Bit 0 of the index picks the side on x, bit 1 on y and bit 2 on z, with a set bit meaning
    // the positive side. Index 5 is binary 101: +x, -y, +z.
    Vector3f corners[8];
    GetAABBCorners(AABB(Vector3f::zero, Vector3f(1, 2, 3)), corners);
    EXPECT_EQ(corners[0], Vector3f(-1, -2, -3));
    EXPECT_EQ(corners[1], Vector3f(1, -2, -3));
    EXPECT_EQ(corners[2], Vector3f(-1, 2, -3));
    EXPECT_EQ(corners[4], Vector3f(-1, -2, 3));
    EXPECT_EQ(corners[5], Vector3f(1, -2, 3));
    EXPECT_EQ(corners[7], Vector3f(1, 2, 3));

    GetAABBCorners(AABB(Vector3f(10, 0, 0), Vector3f(1, 1, 1)), corners);
    EXPECT_EQ(corners[0], Vector3f(9, -1, -1));
    EXPECT_EQ(corners[7], Vector3f(11, 1, 1));
}

TEST(CalculatePointAABBSqrDistance, IsZeroInsideAndSquaredOutside)
{
    // The box spans 0 to 2 on x, -1 to 3 on y and -2 to 4 on z. The excess on each axis is squared
    // and summed: (-1, 0, 6) is 1 below on x and 2 above on z, giving 1 + 4 = 5.
    const AABB box(Vector3f(1, 1, 1), Vector3f(1, 2, 3));
    struct
    {
        const char* name;
        Vector3f p;
        float expected;
    } cases[] = {
        {"center", {1, 1, 1}, 0},
        {"inside", {1.5f, -0.5f, 3.5f}, 0},
        {"on a face", {2, 1, 1}, 0},
        {"beyond +x", {5, 1, 1}, 9},
        {"beyond -y", {1, -3, 1}, 4},
        {"beyond a corner", {3, 4, 5}, 1 + 1 + 1},
        {"beyond -x and +z", {-1, 0, 6}, 1 + 4},
    };
    for (auto& c : cases)
        EXPECT_FLOAT_EQ(CalculatePointAABBSqrDistance(c.p, box), c.expected) << c.name;
}

TEST(MinMaxAABB, StartsEmptyAndGrowsToHoldWhatItIsGiven)
{
    // An empty box has its minimum at +infinity and its maximum at -infinity, so the first point
    // sets both.
    MinMaxAABB box;
    EXPECT_FALSE(box.IsValid());
    EXPECT_EQ(box.m_Min, Vector3f::infinityVec);
    EXPECT_EQ(box.m_Max, -Vector3f::infinityVec);

    box.Encapsulate(Vector3f(1, 2, 3));
    EXPECT_TRUE(box.IsValid());
    EXPECT_EQ(box.m_Min, Vector3f(1, 2, 3));
    EXPECT_EQ(box.m_Max, Vector3f(1, 2, 3));
    box.Encapsulate(Vector3f(-1, 5, 0));
    EXPECT_EQ(box.m_Min, Vector3f(-1, 2, 0));
    EXPECT_EQ(box.m_Max, Vector3f(1, 5, 3));

    // This box spans -1 to 1 on x and y and 9 to 11 on z, so it lowers the minimum y to -1 and
    // raises the maximum z to 11.
    box.EncapsulateAABB(AABB(Vector3f(0, 0, 10), Vector3f(1, 1, 1)));
    EXPECT_EQ(box.m_Min, Vector3f(-1, -1, 0));
    EXPECT_EQ(box.m_Max, Vector3f(1, 5, 11));

    AABB asBox(box);
    // These halves are exact in binary, which is why the trip back to min and max can be compared
    // without a tolerance.
    EXPECT_EQ(asBox, AABB(Vector3f(0, 2, 5.5f), Vector3f(1, 3, 5.5f)));
    MinMaxAABB back = AABBToMinMax(asBox);
    EXPECT_EQ(back.m_Min, box.m_Min);
    EXPECT_EQ(back.m_Max, box.m_Max);

    box.Init();
    EXPECT_FALSE(box.IsValid());
}
} // namespace
