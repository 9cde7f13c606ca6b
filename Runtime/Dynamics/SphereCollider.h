#pragma once
// The sphere collider (class 135): a sphere of m_Radius around m_Center in
// the collider's own space. The kit's radius is abs(m_Radius) x the largest
// absolute lossy-scale component, at least 1e-5.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector3.h"

class SphereCollider : public Collider
{
    REGISTER_DERIVED_CLASS(SphereCollider, Collider)
    DECLARE_OBJECT_SERIALIZE(SphereCollider)
public:
    SphereCollider(BaseAllocator* allocator, ObjectCreationMode mode);

    void SetDefaultValues() override;
    // Radius (the largest extent) and center from the game object's bounds,
    // else 0.5 at 0.
    void Reset() override;
    // With a shape: radius and center again; then the collider's.
    void Awaken(AwakenMode mode) override;

    void CreateShape() override;
    void UpdateShapeSize() override;
    // Six points at scale x m_Radius around m_Center, eight triangles.
    bool GetCCDSkeletonDesc(float scale, KitTriangleMeshDesc& desc) const override;

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetKitRadius() const;

protected:
    Vector3f GetWorldCenter() const override;

private:
    float m_Radius = 0.5f;
    Vector3f m_Center = Vector3f::zero;
};
