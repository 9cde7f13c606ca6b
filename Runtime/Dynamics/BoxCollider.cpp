/*
 * Keeps a box's size and center and carries them over to the physics shape. The setters store the
 * value first and then update the shape, which is computed from the stored fields and the
 * Transform's scale; without a shape the values simply wait for CreateShape.
 */
#include "Runtime/Dynamics/BoxCollider.h"

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"

BoxCollider::BoxCollider(BaseAllocator* allocator, ObjectCreationMode mode) : Collider(allocator, mode) {}

void BoxCollider::SetDefaultValues()
{
    m_Center = Vector3f::zero;
    m_Size = Vector3f::one;
}

void BoxCollider::Reset()
{
    Super::Reset();
    AABB bounds;
    if (GetGameObjectPtr() != nullptr && GetGameObjectAABB(GetGameObject(), bounds))
    {
        // Extents are half sizes: an extent of (0.5, 1, 0.5) gives a size of (1, 2, 1).
        m_Size = bounds.GetExtent() * 2.0f;
        m_Center = bounds.GetCenter();
    }
    else
    {
        m_Size = Vector3f::one;
        m_Center = Vector3f::zero;
    }
}

void BoxCollider::Awaken(AwakenMode mode)
{
    if (m_Shape != nullptr)
    {
        // Freshly loaded values reach an existing shape through the setters.
        SetSize(m_Size);
        SetCenter(m_Center);
    }
    Super::Awaken(mode);
}

Vector3f BoxCollider::GetKitHalfExtents() const
{
    // Scale (-2, 1, 1) and size (1, 1, 3) give (1, 0.5, 1.5). Abs matters because the kit's shape
    // ignores negative dimensions.
    return Abs(Scale(GetTransform().GetWorldScaleLossy(), m_Size)) * 0.5f;
}

Vector3f BoxCollider::GetWorldCenter() const
{
    return TransformCenter(m_Center);
}

void BoxCollider::CreateShape()
{
    ReleaseShape();
    if (!HasTransform())
        return;
    KitShapeDesc desc(kKitShapeBox);
    desc.dimensions = GetKitHalfExtents();
    CreateActor(desc);
}

void BoxCollider::UpdateShapeSize()
{
    if (m_Shape != nullptr)
        m_Shape->SetDimensions(GetKitHalfExtents());
}

void BoxCollider::SetSize(const Vector3f& size)
{
    m_Size = size;
    SetDirty();
    if (m_Shape == nullptr)
        return;
    // The shape is resized before the owner's mass is updated, so the mass can follow the new
    // volume.
    UpdateShapeSize();
    UpdateOwnerMass();
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    CenterChanged();
}

bool BoxCollider::GetCCDSkeletonDesc(float scale, KitTriangleMeshDesc& desc) const
{
    const Vector3f h = m_Size * scale * 0.5f;
    for (int i = 0; i < 8; ++i)
    {
        // Bit 2 of i selects -x, bit 1 +y and bit 0 +z, so corner 5 is (-x, -y, +z). Points are
        // appended, so desc.points must arrive empty for the indices below to fit.
        const float x = i < 4 ? h.x : -h.x;
        const float y = (i & 2) != 0 ? h.y : -h.y;
        const float z = (i & 1) != 0 ? h.z : -h.z;
        desc.points.push_back(m_Center + Vector3f(x, y, z));
    }
    // Two triangles per face, in the order +x, +y, +z, -x, -y, -z.
    desc.triangles = {0, 1, 3, 0, 3, 2, 3, 7, 6, 3, 6, 2, 1, 5, 7, 1, 7, 3,
                      4, 6, 7, 4, 7, 5, 1, 0, 4, 5, 1, 4, 4, 0, 2, 4, 2, 6};
    return true;
}

template <class TransferFunction> void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Align();
    transfer.Transfer(m_Size, "m_Size", kTransferSettingMark);
    transfer.Transfer(m_Center, "m_Center");
}

IMPLEMENT_CLASS(BoxCollider)
IMPLEMENT_OBJECT_SERIALIZE(BoxCollider)
