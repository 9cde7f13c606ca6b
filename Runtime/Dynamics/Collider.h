#pragma once
// The collider base (class 56, abstract): one shape of the physics kit. The
// shape joins the actor of the rigid body on the collider's game object or
// on the nearest father that has an active one, placed relative to that
// body; without one the collider gets a static actor of its own in the main
// scene. The shape's kit group is the game object's layer, so the layer
// collision matrix decides what collides; its user data is the collider.
//
// Each kind (box, sphere, mesh) builds its shape description and hands it to
// CreateActor. The shape is made when the component is awakened active,
// released on deactivation and destruction, and rebuilt by
// "ForceRecreateCollider", RecreateShape (a body's collision-detection mode)
// and a body that releases its actor. "OnTransformChanged" keeps the pose
// and size in step with the Transform; the physics manager switches that off
// while the fixed step writes poses.
//
// Failures are logged with the collider as context and leave it without a
// shape: an illegal description (kColliderIllegalParametersMessage), an
// actor the kit refuses (kCouldNotCreateActorMessage), an infinite or NaN
// Transform (kInvalidTransformParameterMessage; a transform handler then
// leaves the pose as it was).

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <cstdint>

class PhysicMaterial;
class Rigidbody;
class Transform;

class Collider : public Component
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Collider, Component)
    DECLARE_OBJECT_SERIALIZE(Collider)
public:
    // Set in a transform mask by a change the collider made itself (a new
    // center).
    static constexpr int kChangedByCollider = static_cast<int>(0x80000000u);

    Collider(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Collider() override;

    // Registers "OnLayersChanged", "ForceRecreateCollider" and
    // "OnTransformChanged" for every collider class.
    static void PostInitializeClass();

    // Inactive: the shape goes; active without a shape: one is made.
    void Awaken(AwakenMode mode) override;
    void Deactivate(DeactivateMode mode) override;
    // A static actor's report group (a body's actor is the body's business).
    void SupportedMessagesChanged(std::uint32_t mask) override;

    // Releases any shape, builds the kind's description and calls
    // CreateActor.
    virtual void CreateShape() = 0;
    // Applies the size under the current scale to the existing shape.
    virtual void UpdateShapeSize() = 0;
    virtual void ReleaseShape();
    virtual void RecreateShape();
    // The points (in the collider's own space, without the Transform's
    // scale) and triangles of a CCD skeleton at scale times the collider's
    // size; false for a kind without one.
    virtual bool GetCCDSkeletonDesc(float scale, KitTriangleMeshDesc& desc) const { return false; }
    // The kit's skeleton of that description, or null.
    PhysicsKitCCDSkeleton* CreateCCDSkeleton(float scale) const;

    // The shape's pose relative to the body's Transform (position and
    // rotation, no scale); false, logged, for a value that is not finite.
    bool GetRelativePose(const Transform& body, KitPose& pose) const;
    // Puts a static actor's shape at the collider's world pose.
    void SetShapeGlobalPose();

    // Completes the description (trigger flags, user data, material, group),
    // checks it and makes the shape on the attached body or a static actor.
    void CreateActor(KitShapeDesc& desc);
    // The collider's own rigid body or the nearest father's, active and not
    // releasing its actor; null without one.
    Rigidbody* FindAttachedRigidbody() const;
    // The kit index of m_Material, 0 when it names nothing.
    int GetMaterialIndex() const;
    // The body whose actor holds the shape; null for a static actor or no
    // shape.
    Rigidbody* GetActorUserData() const;
    // The body's mass spread again over its shapes.
    void UpdateOwnerMass();

    void LayersChanged();
    void ForceRecreate();
    // Pose first (and the owner's mass when the body is elsewhere or the
    // scale or center changed), then the size when the scale changed.
    void TransformChanged(int changeMask);

    PhysicsKitShape* GetShape() const { return m_Shape; }
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);
    PPtr<PhysicMaterial> GetMaterial() const { return m_Material; }
    void SetMaterial(PPtr<PhysicMaterial> material);
    // Only with a Transform (a damaged file may leave the game object
    // without one: the collider then makes no shape).
    Transform& GetTransform() const;
    bool HasTransform() const;

protected:
    // The point of the collider's own space the shape is centred on, in
    // world space: the Transform's position unless the kind has a center.
    virtual Vector3f GetWorldCenter() const;
    // Logs the message with this collider as context.
    void LogColliderError(const char* message) const;
    // For kinds with a center: its world point (the Transform's full
    // matrix), and what a new center does to an existing shape.
    Vector3f TransformCenter(const Vector3f& center) const;
    void CenterChanged();

    PPtr<PhysicMaterial> m_Material;
    PhysicsKitShape* m_Shape = nullptr;
    bool m_IsTrigger = false;

private:
    bool GetWorldPose(KitPose& pose) const;
};
