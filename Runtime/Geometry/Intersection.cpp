/*
 * Tests boxes against planes, spheres and other boxes using centres and half-sizes, without
 * building corner points.
 */
#include "Runtime/Geometry/Intersection.h"

#include <cmath>

bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int planeCount)
{
    const Vector3f& c = box.m_Center;
    const Vector3f& e = box.m_Extent;
    for (int i = 0; i < planeCount; ++i)
    {
        const Plane& p = planes[i];
        const float distance = p.a * c.x + p.b * c.y + p.c * c.z + p.d;
        // The box's reach along the normal: extent (1, 2, 3) and normal (0, 0, -1) give 3, so a
        // centre at distance -2 passes and one at -4 fails. A box outside the volume near a corner
        // can still pass, as each plane is tested alone.
        const float radius = std::fabs(p.a) * e.x + std::fabs(p.b) * e.y + std::fabs(p.c) * e.z;
        if (distance + radius < 0.0f)
            return false;
    }
    return true;
}

bool IntersectAABBSphere(const AABB& box, const Vector3f& center, float radius)
{
    return CalculatePointAABBSqrDistance(center, box) < radius * radius;
}

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    return std::fabs(b.m_Center.x - a.m_Center.x) < a.m_Extent.x + b.m_Extent.x &&
           std::fabs(b.m_Center.y - a.m_Center.y) < a.m_Extent.y + b.m_Extent.y &&
           std::fabs(b.m_Center.z - a.m_Center.z) < a.m_Extent.z + b.m_Extent.z;
}
