/*
 * Keeps one kit material in the physics scene in step with the friction and bounce fields. Awaken
 * and the setters go through UpdateKitMaterial, which takes a description from MakeKitDescription
 * and loads it into the kit material, or creates one if there is none yet. When the scene is
 * rebuilt, ReleaseKitMaterial hands out the description and RestoreKitMaterial must get it back
 * once the new scene exists.
 */
#include "Runtime/Dynamics/PhysicMaterial.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <algorithm>

PhysicMaterial::PhysicMaterial(BaseAllocator* allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode)
{
}

PhysicMaterial::~PhysicMaterial()
{
    ReleaseKitMaterial();
}

void PhysicMaterial::SetDefaultValues()
{
    frictionDirection2 = Vector3f::zero;
    frictionCombine = kKitCombineAverage;
    bounceCombine = kKitCombineAverage;
    dynamicFriction = 0.4f;
    staticFriction = 0.4f;
    bounciness = 0.0f;
    dynamicFriction2 = 0.0f;
    staticFriction2 = 0.0f;
}

KitMaterialDesc PhysicMaterial::MakeKitDescription() const
{
    KitMaterialDesc desc;
    desc.dynamicFriction = dynamicFriction;
    desc.staticFriction = staticFriction;
    // The kit accepts a restitution of 0 to 1 only. A bounciness of 1.5 is passed on as 1, while
    // the field keeps 1.5.
    desc.restitution = std::clamp(bounciness, 0.0f, 1.0f);
    desc.frictionCombineMode = frictionCombine;
    desc.restitutionCombineMode = bounceCombine;
    desc.dynamicFrictionV = dynamicFriction2;
    desc.staticFrictionV = staticFriction2;
    const float length = Magnitude(frictionDirection2);
    // A NaN length is not less than 0.1, so it needs the second test. A direction of (0, 0, 2)
    // becomes (0, 0, 1); one of (0.05, 0, 0) is too short and turns anisotropy off.
    if (length < 0.1f || !std::isfinite(length))
    {
        desc.dirOfAnisotropy = Vector3f::zero;
        desc.flags &= ~kKitMaterialAnisotropic;
    }
    else
    {
        desc.dirOfAnisotropy = frictionDirection2 / length;
        desc.flags |= kKitMaterialAnisotropic;
    }
    return desc;
}

void PhysicMaterial::Awaken(AwakenMode mode)
{
    UpdateKitMaterial();
}

void PhysicMaterial::UpdateKitMaterial()
{
    PhysicsKitScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return;
    KitMaterialDesc desc = MakeKitDescription();
    if (m_KitMaterial != nullptr)
    {
        // Flags the fields do not set stay as they are.
        KitMaterialDesc current;
        m_KitMaterial->SaveToDesc(current);
        // With current flags 0x11 and no direction in the fields, 0x10 (friction disabled) is kept
        // and the anisotropic bit is dropped, as the fields alone decide that one.
        desc.flags |= current.flags & ~kKitMaterialAnisotropic;
        m_KitMaterial->LoadFromDesc(desc);
    }
    else
        m_KitMaterial = scene->CreateMaterial(desc);
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Kit material 0 holds a copy, so it has to be written again after each change to the default
    // material.
    if (m_KitMaterial != nullptr && manager != nullptr && manager->GetDefaultMaterial() == this)
        ApplyAsDefault();
}

void PhysicMaterial::ApplyAsDefault()
{
    PhysicsKitScene* scene = GetPhysicsScene();
    if (scene == nullptr || m_KitMaterial == nullptr)
        return;
    KitMaterialDesc desc;
    // Saved from the kit material and not built from the fields, so that flags the fields do not
    // set are copied too.
    m_KitMaterial->SaveToDesc(desc);
    if (PhysicsKitMaterial* fallback = scene->GetMaterialFromIndex(0))
        fallback->LoadFromDesc(desc);
}

KitMaterialDesc PhysicMaterial::ReleaseKitMaterial()
{
    // The fields give the answer when there is no kit material; otherwise SaveToDesc below
    // replaces it with the kit's own state.
    KitMaterialDesc desc = MakeKitDescription();
    if (m_KitMaterial == nullptr)
        return desc;
    m_KitMaterial->SaveToDesc(desc);
    if (PhysicsKitScene* scene = GetPhysicsScene())
        scene->ReleaseMaterial(*m_KitMaterial);
    // Cleared even when there is no scene, since RestoreKitMaterial creates a material only while
    // this is null.
    m_KitMaterial = nullptr;
    return desc;
}

void PhysicMaterial::RestoreKitMaterial(const KitMaterialDesc& desc)
{
    PhysicsKitScene* scene = GetPhysicsScene();
    if (scene != nullptr && m_KitMaterial == nullptr)
        m_KitMaterial = scene->CreateMaterial(desc);
}

void PhysicMaterial::SetDynamicFriction(float value)
{
    dynamicFriction = value;
    SetDirty();
    UpdateKitMaterial();
}

void PhysicMaterial::SetStaticFriction(float value)
{
    staticFriction = value;
    SetDirty();
    UpdateKitMaterial();
}

void PhysicMaterial::SetBounciness(float value)
{
    bounciness = value;
    SetDirty();
    UpdateKitMaterial();
}

void PhysicMaterial::SetFrictionDirection2(const Vector3f& value)
{
    frictionDirection2 = value;
    SetDirty();
    UpdateKitMaterial();
}

template <class TransferFunction> void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(dynamicFriction, "dynamicFriction", kTransferSettingMark);
    transfer.Transfer(staticFriction, "staticFriction", kTransferSettingMark);
    transfer.Transfer(bounciness, "bounciness", kTransferSettingMark);
    transfer.Transfer(frictionCombine, "frictionCombine");
    transfer.Transfer(bounceCombine, "bounceCombine");
    transfer.Transfer(frictionDirection2, "frictionDirection2");
    transfer.Transfer(dynamicFriction2, "dynamicFriction2");
    transfer.Transfer(staticFriction2, "staticFriction2");
}

IMPLEMENT_CLASS(PhysicMaterial)
IMPLEMENT_OBJECT_SERIALIZE(PhysicMaterial)
