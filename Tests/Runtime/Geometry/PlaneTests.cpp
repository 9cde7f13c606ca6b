/*
 * Checks that six frustum planes come out of a matrix in a fixed order, with unit normals that
 * point inwards, and that scaling a plane to unit length keeps its position. The tests rely on the
 * sign of GetDistanceToPoint: positive inside, zero on the plane, negative outside.
 */
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"

#include <gtest/gtest.h>

namespace
{
TEST(ExtractFrustumPlanes, IdentityGivesTheUnitCube)
{
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Plane p[6];
    ExtractFrustumPlanes(identity, p);
    // left, right, bottom, top, near, far: inward normals, planes at -1 and +1
    const float expected[6][4] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {0, 1, 0, 1},
                                  {0, -1, 0, 1}, {0, 0, 1, 1},  {0, 0, -1, 1}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(p[i].a, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(p[i].b, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(p[i].c, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(p[i].d, expected[i][3]) << i;
        EXPECT_GT(p[i].GetDistanceToPoint(0, 0, 0), 0.0f) << "the origin is inside";
    }
}

TEST(ExtractFrustumPlanes, PerspectiveMatrixPlanesAreNormalisedAndFaceInwards)
{
    // 90 degree field of view, aspect 1, near 1, far 10, looking down -z.
    float n = 1, f = 10;
    // Stored by columns: clip z is -11/9 * z - 20/9 and clip w is -z. At z = -1 this gives -1 / 1,
    // at z = -10 it gives 10 / 10, the two depth limits.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    Plane p[6];
    ExtractFrustumPlanes(m, p);
    for (int i = 0; i < 6; ++i)
    {
        float len = p[i].a * p[i].a + p[i].b * p[i].b + p[i].c * p[i].c;
        // The squared length is enough, since it is 1 exactly when the length is 1.
        EXPECT_NEAR(len, 1.0f, 1e-5f) << i;
        EXPECT_GT(p[i].GetDistanceToPoint(0, 0, -5), 0.0f) << "a point in the middle is inside, plane " << i;
    }
    EXPECT_NEAR(p[4].GetDistanceToPoint(0, 0, -1), 0.0f, 1e-5f);  // near plane at z = -1
    EXPECT_NEAR(p[5].GetDistanceToPoint(0, 0, -10), 0.0f, 1e-4f); // far plane at z = -10
    // At z = -5 the left plane crosses x = -5, so x = -6 lies about 0.707 outside.
    EXPECT_LT(p[0].GetDistanceToPoint(-6, 0, -5), 0.0f);          // left of the left plane

    Plane q[6];
    ExtractFrustumPlanes(Matrix4x4f(m), q);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(q[i].d, p[i].d) << "the matrix type gives the same planes";
}

TEST(NormalizePlane, ScalesNormalAndDistanceAndLeavesZeroNormalsAlone)
{
    // The normal has length 5, so d must be divided too: 10 / 5 = 2.
    Plane p{0, 3, 4, 10};
    NormalizePlane(p);
    EXPECT_FLOAT_EQ(p.b, 0.6f);
    EXPECT_FLOAT_EQ(p.c, 0.8f);
    EXPECT_FLOAT_EQ(p.d, 2.0f);
    // A zero normal has no length to divide by, so d keeps its value.
    Plane z{0, 0, 0, 5};
    NormalizePlane(z);
    EXPECT_EQ(z.d, 5.0f);
}
} // namespace
