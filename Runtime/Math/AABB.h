#pragma once
// Axis-aligned boxes. AABB (center and half sizes) is the engine's box type;
// MinMaxAABB accumulates points and starts empty.

#include "Runtime/Math/Vector3.h"

struct Quaternionf;
class Matrix3x3f;
class Matrix4x4f;
struct MinMaxAABB;

struct AABB
{
    Vector3f m_Center;
    Vector3f m_Extent; // half sizes, not negative for a real box

    constexpr AABB() = default;
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}
    explicit AABB(const MinMaxAABB& box);

    const Vector3f& GetCenter() const { return m_Center; }
    const Vector3f& GetExtent() const { return m_Extent; }
    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }
    void SetCenterAndExtent(const Vector3f& center, const Vector3f& extent)
    {
        m_Center = center;
        m_Extent = extent;
    }

    bool operator==(const AABB& b) const { return m_Center == b.m_Center && m_Extent == b.m_Extent; }
    bool operator!=(const AABB& b) const { return !(*this == b); }
};

static_assert(sizeof(AABB) == 24, "AABB is six packed floats");

struct MinMaxAABB
{
    Vector3f m_Min{HUGE_VALF, HUGE_VALF, HUGE_VALF};
    Vector3f m_Max{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};

    // The empty box: min +infinity, max -infinity.
    constexpr MinMaxAABB() = default;
    constexpr MinMaxAABB(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}
    explicit MinMaxAABB(const AABB& box) : m_Min(box.GetMin()), m_Max(box.GetMax()) {}

    void Init() { *this = MinMaxAABB(); }
    // False for the empty box (nothing encapsulated yet).
    bool IsValid() const { return m_Min.x <= m_Max.x && m_Min.y <= m_Max.y && m_Min.z <= m_Max.z; }

    void Encapsulate(const Vector3f& p)
    {
        m_Min = Min(m_Min, p);
        m_Max = Max(m_Max, p);
    }
    // Encapsulates the two corners center - extent and center + extent.
    void EncapsulateAABB(const AABB& box)
    {
        Encapsulate(box.GetMin());
        Encapsulate(box.GetMax());
    }

    Vector3f GetCenter() const { return (m_Min + m_Max) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }
};

inline AABB::AABB(const MinMaxAABB& box) : m_Center(box.GetCenter()), m_Extent(box.GetExtent()) {}

// (center - extent, center + extent).
inline MinMaxAABB AABBToMinMax(const AABB& box)
{
    return MinMaxAABB(box);
}
inline AABB MinMaxToAABB(const MinMaxAABB& box)
{
    return AABB(box);
}

// Squared distance from the point to the box; 0 inside or on the surface.
float CalculatePointAABBSqrDistance(const Vector3f& point, const AABB& box);

// Corner i has +extent on x when bit 0 of i is set, on y for bit 1, on z for
// bit 2, -extent otherwise: corner 0 is the minimum, corner 7 the maximum.
void GetAABBCorners(const AABB& box, Vector3f corners[8]);

// Center M * c, extent |M| * e (|M|: every element made absolute).
void TransformAABBByMatrix3x3(const AABB& in, const Matrix3x3f& m, AABB& out);
// Center R(q) * c + p, extent |R(q)| * e.
void TransformAABBByRotationAndPosition(const AABB& in, const Quaternionf& q, const Vector3f& p, AABB& out);
// Center R(conjugate q) * (c - p), extent |R(conjugate q)| * e.
void InverseTransformAABBByRotationAndPosition(const AABB& in, const Quaternionf& q, const Vector3f& p,
                                               AABB& out);
// With any scale in the transform type (bit 2 or 4), the box of the eight
// transformed corners; otherwise center M * c and extent |M3| * e, M3 the
// upper-left 3x3 of M. out may be in.
void TransformAABBByMatrix4x4(const AABB& in, const Matrix4x4f& m, int transformType, AABB& out);

bool CompareApproximately(const AABB& a, const AABB& b, float epsilon = 0.00001f);
