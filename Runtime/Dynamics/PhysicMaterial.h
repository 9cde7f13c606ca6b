#pragma once
// A surface's friction and bounciness (class 134). Awakening it creates or
// updates its kit material in the main physics scene; colliders give their
// shapes its material index. The material the physics manager names as its
// default is also copied into kit material 0, which shapes without a
// material use. Without a physics kit it stays without a kit material
// (index -1).

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeMacros.h"

class PhysicMaterial : public NamedObject
{
    REGISTER_DERIVED_CLASS(PhysicMaterial, NamedObject)
    DECLARE_OBJECT_SERIALIZE(PhysicMaterial)
public:
    PhysicMaterial(BaseAllocator* allocator, ObjectCreationMode mode);
    // Releases the kit material in the main scene.
    ~PhysicMaterial() override;

    void SetDefaultValues() override;
    void Reset() override { SetDefaultValues(); }
    // Creates the kit material or loads the fields into it; copies it into
    // kit material 0 when this is the manager's default material.
    void Awaken(AwakenMode mode) override;

    // Copies this kit material into kit material 0 of the main scene.
    void ApplyAsDefault();
    // The kit description of the fields: bounciness clamped to 0..1, the
    // direction of anisotropy normalised (anisotropic only from a length of
    // 0.1).
    KitMaterialDesc MakeKitDescription() const;

    // The kit material's index, -1 without one.
    int GetMaterialIndex() const { return m_KitMaterial != nullptr ? m_KitMaterial->GetMaterialIndex() : -1; }
    PhysicsKitMaterial* GetKitMaterial() const { return m_KitMaterial; }
    // For a rebuild of the main scene: the description is kept and the kit
    // material released; RestoreKitMaterial makes it again in the new scene.
    KitMaterialDesc ReleaseKitMaterial();
    void RestoreKitMaterial(const KitMaterialDesc& desc);

    // Setters store the value, mark the material dirty and bring the kit
    // material up to date.
    void SetDynamicFriction(float value);
    void SetStaticFriction(float value);
    void SetBounciness(float value);
    void SetFrictionDirection2(const Vector3f& value);

    Vector3f frictionDirection2 = Vector3f::zero; // shorter than 0.1: no anisotropy
    int frictionCombine = kKitCombineAverage;
    int bounceCombine = kKitCombineAverage;
    float dynamicFriction = 0.4f;
    float staticFriction = 0.4f;
    float bounciness = 0.0f;
    float dynamicFriction2 = 0.0f; // along the direction of anisotropy
    float staticFriction2 = 0.0f;

private:
    void UpdateKitMaterial();

    PhysicsKitMaterial* m_KitMaterial = nullptr;
};
