/*
 * Keeps a sphere's local radius and center and carries them into the kit's shape. Creation and
 * resizing both take their size from GetKitRadius, so transform scale and the lower limit apply
 * alike in each. The setters also work without a shape: they store the value, and CreateShape
 * reads the radius later.
 */
#include "Runtime/Dynamics/SphereCollider.h"

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <algorithm>
#include <cmath>

namespace
{
// The smallest radius the kit is given.
constexpr float kMinRadius = 1e-5f;
} // namespace

SphereCollider::SphereCollider(BaseAllocator* allocator, ObjectCreationMode mode) : Collider(allocator, mode)
{
}

void SphereCollider::SetDefaultValues()
{
    m_Radius = 0.5f;
    m_Center = Vector3f::zero;
}

void SphereCollider::Reset()
{
    Super::Reset();
    AABB bounds;
    if (GetGameObjectPtr() != nullptr && GetGameObjectAABB(GetGameObject(), bounds))
    {
        // Extents of (1, 3, 2) give radius 3.
        const Vector3f& e = bounds.GetExtent();
        m_Radius = std::max({e.x, e.y, e.z});
        m_Center = bounds.GetCenter();
    }
    else
    {
        m_Radius = 0.5f;
        m_Center = Vector3f::zero;
    }
}

void SphereCollider::Awaken(AwakenMode mode)
{
    // Transfer writes the fields directly, so an existing shape may still have the old values; the
    // setters push them through.
    if (m_Shape != nullptr)
    {
        SetRadius(m_Radius);
        SetCenter(m_Center);
    }
    Super::Awaken(mode);
}

float SphereCollider::GetKitRadius() const
{
    // A sphere cannot be stretched, so the largest axis decides: radius 0.5 under scale (1, -3, 2)
    // gives 0.5 x 3 = 1.5.
    const Vector3f s = Abs(GetTransform().GetWorldScaleLossy());
    const float radius = std::fabs(m_Radius) * std::max({s.x, s.y, s.z});
    // NaN stays NaN, so the kit refuses it as an illegal description.
    return radius < kMinRadius ? kMinRadius : radius;
}

Vector3f SphereCollider::GetWorldCenter() const
{
    return TransformCenter(m_Center);
}

void SphereCollider::CreateShape()
{
    // Runs before the transform test, so a collider without a transform does not keep its old
    // shape.
    ReleaseShape();
    if (!HasTransform())
        return;
    KitShapeDesc desc(kKitShapeSphere);
    desc.radius = GetKitRadius();
    CreateActor(desc);
}

void SphereCollider::UpdateShapeSize()
{
    if (m_Shape != nullptr)
        m_Shape->SetRadius(GetKitRadius());
}

void SphereCollider::SetRadius(float radius)
{
    m_Radius = radius;
    SetDirty();
    if (m_Shape == nullptr)
        return;
    // The shape is resized before the owner's mass is updated, so the mass update finds the new
    // size.
    UpdateShapeSize();
    UpdateOwnerMass();
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    CenterChanged();
}

bool SphereCollider::GetCCDSkeletonDesc(float scale, KitTriangleMeshDesc& desc) const
{
    // An octahedron in the collider's own space, without the transform's scale: radius 0.5 and
    // scale 0.8 put the points 0.4 from the center.
    const float r = m_Radius * scale;
    desc.points = {Vector3f(0.0f, -r, 0.0f), Vector3f(-r, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, -r),
                   Vector3f(r, 0.0f, 0.0f),  Vector3f(0.0f, 0.0f, r),  Vector3f(0.0f, r, 0.0f)};
    for (Vector3f& p : desc.points)
        p += m_Center;
    // Indices follow the order of the points above: 0 is the bottom, 1 to 4 the ring, 5 the top.
    // The first four triangles close the lower half, the last four the upper, so reordering the
    // points breaks the mesh.
    desc.triangles = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
    return true;
}

template <class TransferFunction> void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Align();
    transfer.Transfer(m_Radius, "m_Radius", kTransferSettingMark);
    transfer.Transfer(m_Center, "m_Center");
}

IMPLEMENT_CLASS(SphereCollider)
IMPLEMENT_OBJECT_SERIALIZE(SphereCollider)
