#pragma once
// The box collider (class 65): a box of m_Size around m_Center in the
// collider's own space. The kit's half extents are abs(lossy scale x size) / 2
// per axis; the shape sits at the world point of m_Center with the
// Transform's rotation.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector3.h"

class BoxCollider : public Collider
{
    REGISTER_DERIVED_CLASS(BoxCollider, Collider)
    DECLARE_OBJECT_SERIALIZE(BoxCollider)
public:
    BoxCollider(BaseAllocator* allocator, ObjectCreationMode mode);

    void SetDefaultValues() override;
    // Size and center from the game object's bounds, else (1, 1, 1) at 0.
    void Reset() override;
    // With a shape: size and center again; then the collider's.
    void Awaken(AwakenMode mode) override;

    void CreateShape() override;
    void UpdateShapeSize() override;
    // Eight corners of the box at scale x m_Size around m_Center, in the
    // unscaled space of the collider, and its twelve triangles.
    bool GetCCDSkeletonDesc(float scale, KitTriangleMeshDesc& desc) const override;

    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    Vector3f GetKitHalfExtents() const;

protected:
    Vector3f GetWorldCenter() const override;

private:
    Vector3f m_Center = Vector3f::zero;
    Vector3f m_Size = Vector3f::one;
};
