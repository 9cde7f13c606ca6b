/*
 * Measures and transforms axis-aligned boxes. A rotated box is no longer axis-aligned, so each
 * transform returns an axis-aligned box that encloses the result, usually a larger one. Most do so
 * by moving the center and multiplying the half sizes by the absolute matrix; the 4x4 version with
 * scale encloses the eight moved corners instead.
 */
#include "Runtime/Math/AABB.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/TransformType.h"

// Adds the squared overshoot per axis: for a box at the origin with extent 1, the point (3, 0.5,
// -2) overshoots by 2, 0 and -1, giving 5.
float CalculatePointAABBSqrDistance(const Vector3f& point, const AABB& box)
{
    float sqrDistance = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        float offset = point[axis] - box.m_Center[axis];
        float excess = 0.0f;
        if (offset < -box.m_Extent[axis])
            excess = offset + box.m_Extent[axis];
        else if (offset > box.m_Extent[axis])
            excess = offset - box.m_Extent[axis];
        sqrDistance += excess * excess;
    }
    return sqrDistance;
}

void GetAABBCorners(const AABB& box, Vector3f corners[8])
{
    const Vector3f& c = box.m_Center;
    const Vector3f& e = box.m_Extent;
    for (int i = 0; i < 8; ++i)
    {
        corners[i] = Vector3f(c.x + ((i & 1) ? e.x : -e.x), c.y + ((i & 2) ? e.y : -e.y),
                              c.z + ((i & 4) ? e.z : -e.z));
    }
}

void TransformAABBByMatrix3x3(const AABB& in, const Matrix3x3f& m, AABB& out)
{
    Vector3f center = m.MultiplyVector3(in.m_Center);
    // Absolute elements keep the half sizes from cancelling or turning negative: a quarter turn
    // about z takes (1, 2, 3) to (2, 1, 3).
    Vector3f extent = m.Abs().MultiplyVector3(in.m_Extent);
    out.SetCenterAndExtent(center, extent);
}

void TransformAABBByRotationAndPosition(const AABB& in, const Quaternionf& q, const Vector3f& p, AABB& out)
{
    Matrix3x3f rotation = QuaternionToMatrix3x3(q);
    Vector3f center = rotation.MultiplyVector3(in.m_Center) + p;
    Vector3f extent = rotation.Abs().MultiplyVector3(in.m_Extent);
    out.SetCenterAndExtent(center, extent);
}

void InverseTransformAABBByRotationAndPosition(const AABB& in, const Quaternionf& q, const Vector3f& p,
                                               AABB& out)
{
    // The conjugate undoes the rotation only for a unit quaternion. The position is subtracted
    // before rotating, the reverse of the forward transform's order.
    Matrix3x3f rotation = QuaternionToMatrix3x3(QuaternionConjugate(q));
    Vector3f center = rotation.MultiplyVector3(in.m_Center - p);
    Vector3f extent = rotation.Abs().MultiplyVector3(in.m_Extent);
    out.SetCenterAndExtent(center, extent);
}

void TransformAABBByMatrix4x4(const AABB& in, const Matrix4x4f& m, int transformType, AABB& out)
{
    if (HasScale(transformType))
    {
        Vector3f corners[8];
        GetAABBCorners(in, corners);
        MinMaxAABB box;
        // The box starts empty, so the first corner sets both bounds.
        for (const Vector3f& corner : corners)
            box.Encapsulate(m.MultiplyPoint3(corner));
        out = AABB(box);
    }
    else
    {
        Vector3f center = m.MultiplyPoint3(in.m_Center);
        // Only the 3x3 part applies here, since translation must not change the size.
        Vector3f extent = Matrix3x3f(m).Abs().MultiplyVector3(in.m_Extent);
        out.SetCenterAndExtent(center, extent);
    }
}

bool CompareApproximately(const AABB& a, const AABB& b, float epsilon)
{
    return CompareApproximately(a.m_Center, b.m_Center, epsilon) &&
           CompareApproximately(a.m_Extent, b.m_Extent, epsilon);
}
