#pragma once
// The rigid body (class 54): makes its game object a dynamic body of the
// physics kit. It owns one kit actor with a body; its own colliders and those
// of child objects without a rigid body of their own are that actor's shapes
// (Collider). While the game object is inactive the actor waits in the
// holding scene, which is never stepped, so velocities, damping and flags
// survive a deactivation.
//
// Setters store the field, mark the object dirty and pass the value to the
// actor when there is one; getters read the actor (the stored fields, zero
// vectors and the identity rotation without one). A Transform moved by other
// code moves the actor ("OnTransformChanged"); the fixed step writes the
// actor's pose back into the Transform in order of hierarchy depth (the
// manager's depth buckets).
//
// Without a kit nothing is ever made: the body keeps its fields only.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeMacros.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <memory>

class Collider;
class Transform;
struct InterpolationRecord;

class Rigidbody : public Component
{
    REGISTER_DERIVED_CLASS(Rigidbody, Component)
    DECLARE_OBJECT_SERIALIZE(Rigidbody)
public:
    enum Interpolation
    {
        kNoInterpolation = 0,
        kInterpolate = 1,
        kExtrapolate = 2,
    };
    enum CollisionDetection
    {
        kDiscreteCollision = 0,
        kContinuousCollision = 1,        // the shapes get CCD skeletons
        kContinuousDynamicCollision = 2, // and sweep against bodies too
    };

    Rigidbody(BaseAllocator* allocator, ObjectCreationMode mode);
    // Releases the actor (its colliders come back as static actors or on a
    // body further up).
    ~Rigidbody() override;

    // Registers the "OnTransformChanged" handler.
    static void PostInitializeClass();

    void SetDefaultValues() override;
    // Makes the actor (in the main scene when active), pushes the fields
    // into it unless loaded from a file, places it at the Transform and,
    // on re-activation, has the colliders below attach to it again
    // ("ForceRecreateCollider").
    void Awaken(AwakenMode mode) override;
    // Destroyed or removed: the actor goes; otherwise it moves to the
    // holding scene.
    void Deactivate(DeactivateMode mode) override;
    // The actor's report group: 2 for "OnCollisionStay", 1 for
    // "OnCollisionEnter"/"OnCollisionExit", else 0.
    void SupportedMessagesChanged(std::uint32_t mask) override;

    float GetMass() const;
    void SetMass(float mass);
    float GetDrag() const { return m_Drag; }
    void SetDrag(float drag);
    float GetAngularDrag() const { return m_AngularDrag; }
    void SetAngularDrag(float drag);
    bool GetUseGravity() const { return m_UseGravity; }
    // Switching gravity on wakes the body.
    void SetUseGravity(bool use);
    bool GetFreezeRotation() const { return m_FreezeRotation; }
    void SetFreezeRotation(bool freeze);
    bool IsKinematic() const;
    void SetIsKinematic(bool kinematic);
    int GetCollisionDetectionMode() const { return m_CollisionDetection; }
    // A new mode rebuilds every shape of the actor.
    void SetCollisionDetectionMode(int mode);
    int GetInterpolation() const { return m_Interpolate; }
    void SetInterpolation(int interpolation);

    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    // Kinematic bodies are also moved there over the next step; others are
    // not interpolated until the next step.
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    // Mode: KitForceMode. Nothing for a kinematic body; wakes a sleeping one.
    void AddForce(const Vector3f& force, int mode);
    bool IsSleeping() const;
    void WakeUp();
    void Sleep();

    // With solid shapes the kit spreads m_Mass over them (centre of mass and
    // principal inertia from the shapes); with no shape or triggers only the
    // mass sits at the origin with inertia (1, 1, 1).
    void UpdateMassDistribution();
    // Makes the actor in the main scene or the holding scene; an actor in
    // the other scene is moved with its velocities, mass and flags.
    void CreateActor(bool inMainScene);
    // Releases the actor; its colliders that stay active make their shapes
    // again without this body.
    void ReleaseActor();
    // The record exists while the body interpolates in the main scene.
    void UpdateInterpolationRecord();
    void UpdateDepthBucket();
    // The actor takes the Transform's world pose (and a kinematic one moves
    // there).
    void MoveActorToTransform();
    void TransformChanged(int changeMask);

    PhysicsKitActor* GetActor() const { return m_Actor; }
    bool IsInMainScene() const { return m_InMainScene; }
    bool IsReleasing() const { return m_Releasing; }
    bool IsMovedByTransform() const { return m_MovedByTransform; }
    InterpolationRecord* GetInterpolationRecord() const { return m_InterpolationRecord.get(); }
    ListNode<Rigidbody>& GetBucketNode() { return m_BucketNode; }
    Transform& GetTransform() const;

private:
    void ApplyBodyFlag(std::uint32_t flag, bool on);
    // A pose set by a script: a kinematic body is also moved there over the
    // next step (and written back again); another is not interpolated until
    // the next step.
    void PlaceByCode(const KitPose& pose);
    void DeleteInterpolationRecord();

    ListNode<Rigidbody> m_BucketNode{this};
    PhysicsKitActor* m_Actor = nullptr;
    float m_Mass = 1.0f;
    float m_Drag = 0.0f;
    float m_AngularDrag = 0.05f;
    bool m_InMainScene = false;
    bool m_UseGravity = true;
    bool m_IsKinematic = false;
    bool m_FreezeRotation = false;
    int m_CollisionDetection = kDiscreteCollision;
    int m_AppliedCollisionDetection = kDiscreteCollision; // the mode the shapes were built with
    bool m_Releasing = false;
    std::uint8_t m_Interpolate = kNoInterpolation;
    // A kinematic body followed its Transform: the fixed step leaves the
    // Transform alone.
    bool m_MovedByTransform = false;
    std::unique_ptr<InterpolationRecord> m_InterpolationRecord;
};
