/*
 * Checks the box tests against six planes, a sphere and another box, where an AABB is given as a
 * centre and a half-size on each axis. The cases sit on and around the contact limit because the
 * tests treat it differently: touching a plane counts as inside, while touching a sphere or
 * another box does not count as a hit.
 */
#include "Runtime/Geometry/Intersection.h"

#include <gtest/gtest.h>

TEST(Intersection, BoxAgainstPlanes)
{
    // One plane x >= 0 (the rest accept everything).
    Plane planes[6];
    planes[0].a = 1.0f;
    for (int i = 1; i < 6; ++i)
        planes[i].d = 1.0f;
    struct Case
    {
        float centerX;
        float extentX;
        bool inside;
    };
    const Case cases[] = {
        {0.5f, 0.25f, true},   // wholly inside
        {-1.0f, 1.0f, true},   // touching: n.c + d + radius = 0
        {-1.0f, 0.75f, false}, // wholly outside
        {-3.0f, 4.0f, true},   // straddling
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntersectAABBPlanes(AABB(Vector3f(c.centerX, 0, 0), Vector3f(c.extentX, 1, 1)), planes),
                  c.inside)
            << "center " << c.centerX << " extent " << c.extentX;

    // A slanted plane uses every axis of the extent.
    planes[0] = Plane{0.6f, 0.8f, 0.0f, 0.0f};
    // The centre gives -0.6 - 0.8 = -1.4 and the extent adds 1.2 + 1.6 = 2.8, so the sum is
    // positive.
    EXPECT_TRUE(IntersectAABBPlanes(AABB(Vector3f(-1, -1, 0), Vector3f(2, 2, 0)), planes));
    // Here the extent adds only 0.7, and the z extent of 9 adds nothing because the normal has no
    // z part.
    EXPECT_FALSE(IntersectAABBPlanes(AABB(Vector3f(-1, -1, 0), Vector3f(0.5f, 0.5f, 9)), planes));
}

TEST(Intersection, BoxAgainstSphereAndBox)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    EXPECT_TRUE(IntersectAABBSphere(box, Vector3f(0.5f, 0, 0), 0.1f)) << "centre inside";
    EXPECT_TRUE(IntersectAABBSphere(box, Vector3f(3, 0, 0), 2.5f));
    EXPECT_FALSE(IntersectAABBSphere(box, Vector3f(3, 0, 0), 2.0f)) << "touching is not below the radius";
    // The nearest corner is (1, 1, 0), about 1.414 away, just beyond the radius.
    EXPECT_FALSE(IntersectAABBSphere(box, Vector3f(2, 2, 0), 1.4f));

    EXPECT_TRUE(IntersectAABBAABB(box, AABB(Vector3f(1.5f, 0, 0), Vector3f(1, 1, 1))));
    EXPECT_FALSE(IntersectAABBAABB(box, AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1)))) << "touching faces";
    EXPECT_FALSE(IntersectAABBAABB(box, AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1))));
}
