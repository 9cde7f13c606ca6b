/*
 * Keeps one kit actor in line with the component's fields and its Transform. Awaken makes the
 * actor or brings it into the right scene, passes the fields on through the setters and places it;
 * Deactivate parks or releases it. A change of scene saves the body's state, releases the actor
 * and makes a new one, which sends its colliders away, so Awaken calls them back afterwards.
 * Transform changes arrive as messages, and m_MovedByTransform records whether a kinematic body
 * last followed its Transform or was placed by code.
 */
#include "Runtime/Dynamics/Rigidbody.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cmath>
#include <vector>

Rigidbody::Rigidbody(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

Rigidbody::~Rigidbody()
{
    // The kit actor's user data points at this object, so the actor has to go before the memory
    // does.
    ReleaseActor();
    m_BucketNode.RemoveFromList();
}

void Rigidbody::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_Rigidbody, kOnTransformChanged,
                                       &CallMessageMethod<&Rigidbody::TransformChanged>, kMessageArgInt);
}

Transform& Rigidbody::GetTransform() const
{
    // Needs a game object with a Transform; methods that may run without either do their own query
    // and test for null.
    return *GetGameObject().QueryComponent<Transform>();
}

// ---------------------------------------------------------------- life cycle

void Rigidbody::SetDefaultValues()
{
    // With an actor the setters are used so that the kit gets the defaults too; without one the
    // fields alone are enough, since CreateActor reads them later.
    if (m_Actor != nullptr)
    {
        SetMass(1.0f);
        SetAngularDrag(0.05f);
        SetDrag(0.0f);
        SetFreezeRotation(false);
        SetIsKinematic(false);
        SetUseGravity(true);
        SetCollisionDetectionMode(kDiscreteCollision);
    }
    else
    {
        m_Mass = 1.0f;
        m_AngularDrag = 0.05f;
        m_Drag = 0.0f;
        m_FreezeRotation = false;
        m_IsKinematic = false;
        m_UseGravity = true;
        m_CollisionDetection = m_AppliedCollisionDetection = kDiscreteCollision;
    }
    // Only the field changes here. The interpolation record follows at the next
    // UpdateInterpolationRecord, which Awaken calls.
    m_Interpolate = kNoInterpolation;
}

void Rigidbody::Awaken(AwakenMode mode)
{
    const bool active = IsActive();
    // Has to be read before CreateActor, which fills m_Actor.
    const bool fresh = m_Actor == nullptr;
    CreateActor(active);
    // A fresh actor already got most fields through its description. An actor that existed before,
    // or was moved with its saved state, still has the old values, and the setters replace them
    // with the current fields.
    if ((mode & kAwakenLoadedFromFile) == 0)
    {
        SetIsKinematic(m_IsKinematic);
        SetMass(m_Mass);
        SetDrag(m_Drag);
        SetAngularDrag(m_AngularDrag);
        SetUseGravity(m_UseGravity);
        SetCollisionDetectionMode(m_CollisionDetection);
        SetFreezeRotation(m_FreezeRotation);
    }
    UpdateInterpolationRecord();
    if (active)
        MoveActorToTransform();
    // MoveActorToTransform raises the flag for kinematic bodies only, so a value left from an
    // earlier kinematic time is cleared here.
    if (!IsKinematic())
        m_MovedByTransform = false;
    // Re-activated: the colliders of the hierarchy left for static actors
    // or a body further up while this one was away. A body added by code
    // takes the colliders that were there before it.
    const bool addedByCode = fresh && (mode & kAwakenLoadedFromFile) == 0;
    if (((mode & kAwakenActivation) != 0 || addedByCode) && active && GetGameObjectPtr() != nullptr)
    {
        if (Transform* transform = GetGameObject().QueryComponent<Transform>())
            transform->BroadcastMessageAny(kForceRecreateCollider, MessageData());
    }
    // Comes last because moving the actor between scenes goes through ReleaseActor, which takes
    // the node out of its bucket, and because the bucket depends on m_InMainScene.
    UpdateDepthBucket();
}

void Rigidbody::Deactivate(DeactivateMode mode)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (mode == kDeactivateRemoving || gameObject == nullptr || gameObject->IsDestroying())
        ReleaseActor();
    else
        CreateActor(false);
    // CreateActor returns early when the actor is already in the holding scene, so the node is
    // removed here in any case; an inactive body must not stay in a depth bucket.
    m_BucketNode.RemoveFromList();
}

void Rigidbody::SupportedMessagesChanged(std::uint32_t mask)
{
    if (m_Actor != nullptr)
        m_Actor->SetGroup(ReportGroupFromSupportedMessages(mask));
}

// ---------------------------------------------------------------- the actor

void Rigidbody::CreateActor(bool inMainScene)
{
    // If the wanted scene does not exist, an actor that is already there is left as it is.
    PhysicsKitScene* scene = inMainScene ? GetPhysicsScene() : GetHoldingScene();
    if (scene == nullptr)
        return;
    // Already in the right scene: repeated Awaken calls keep the same actor and its shapes.
    if (m_Actor != nullptr && m_InMainScene == inMainScene)
        return;

    KitBodyDesc body;
    if (const PhysicsManager* manager = GetPhysicsManagerPtr())
        body.solverIterationCount = manager->GetSolverIterationCount();
    if (m_Actor != nullptr)
    {
        // Velocities, mass, flags and the old solver count move along.
        m_Actor->SaveBodyDesc(body);
        // Must follow SaveBodyDesc, as the state is gone with the actor. Active colliders make
        // shapes elsewhere during this call and do not return to the new actor by themselves.
        ReleaseActor();
    }
    else
    {
        // The actor starts without shapes, so a unit inertia stands in until
        // UpdateMassDistribution can work from real ones.
        body.massSpaceInertia = Vector3f::one;
        body.mass = m_Mass;
        body.linearDamping = m_Drag;
        body.angularDamping = m_AngularDrag;
        body.flags = (m_UseGravity ? 0u : kKitBodyDisableGravity) | (m_IsKinematic ? kKitBodyKinematic : 0u) |
                     (m_FreezeRotation ? kKitBodyFrozenRotation : 0u);
    }
    KitActorDesc actor;
    // Passed by pointer, so the correction of body.mass further down still reaches the kit.
    actor.body = &body;
    actor.userData = this;
    if (GetGameObjectPtr() != nullptr)
    {
        if (Transform* transform = GetGameObject().QueryComponent<Transform>())
            transform->GetPositionAndRotation(actor.globalPose.position, actor.globalPose.rotation);
        // A NaN or infinite Transform would put a broken pose into the simulation; the actor
        // starts at the default pose instead.
        if (!IsFinite(actor.globalPose.position) || !IsFinite(actor.globalPose.rotation))
            actor.globalPose = KitPose();
    }
    // A mass from data the kit would refuse (negative, NaN) is taken as 1.
    if (!(body.mass >= 0.0f) || !std::isfinite(body.mass))
        body.mass = 1.0f;
    m_Actor = scene->CreateActor(actor);
    // Stays false when the kit refuses the actor, so the interpolation record and the depth bucket
    // are not set up for a body that does not exist.
    m_InMainScene = inMainScene && m_Actor != nullptr;
    // The report group belongs to the actor and is not part of the saved body, so each new actor
    // in the main scene is given it again.
    if (m_Actor != nullptr && inMainScene && GetGameObjectPtr() != nullptr)
        SupportedMessagesChanged(GetGameObject().GetSupportedMessages());
    UpdateInterpolationRecord();
}

void Rigidbody::ReleaseActor()
{
    if (m_Actor != nullptr)
    {
        // IsReleasing answers true for the whole hand-over, including the CreateShape calls below,
        // when m_Actor is already null.
        m_Releasing = true;
        // The colliders are gathered first because releasing shapes changes the list being walked.
        // They are held as PPtr and looked up again at each use, so one that has vanished in
        // between is skipped.
        std::vector<PPtr<Collider>> colliders;
        for (int i = 0; i < m_Actor->GetShapeCount(); ++i)
            if (auto* collider = static_cast<Collider*>(m_Actor->GetShape(i)->GetUserData()))
                colliders.emplace_back(collider);
        for (const PPtr<Collider>& collider : colliders)
            if (Collider* c = collider.Get())
                c->ReleaseShape();
        m_Actor->GetScene().ReleaseActor(*m_Actor);
        // Cleared before the colliders make new shapes, so that GetActor no longer hands them the
        // released actor.
        m_Actor = nullptr;
        m_InMainScene = false;
        GameObject* gameObject = GetGameObjectPtr();
        // Colliders of a game object that is going away are not given new shapes.
        const bool destroying = gameObject == nullptr || gameObject->IsDestroying();
        for (const PPtr<Collider>& collider : colliders)
        {
            Collider* c = collider.Get();
            if (c != nullptr && c->IsActive() && !destroying)
                c->CreateShape();
        }
        DeleteInterpolationRecord();
        // No shapes remain that were built with an older mode, so the two modes are made equal
        // again.
        m_AppliedCollisionDetection = m_CollisionDetection;
        m_Releasing = false;
    }
    // Outside the test above, so the node leaves its bucket even when there was no actor.
    m_BucketNode.RemoveFromList();
}

void Rigidbody::UpdateMassDistribution()
{
    if (m_Actor == nullptr)
        return;
    // One shape that is not a trigger is enough: with a trigger first and a box second, the second
    // pass sets solid and ends the loop.
    bool solid = false;
    for (int i = 0; i < m_Actor->GetShapeCount() && !solid; ++i)
        solid = (m_Actor->GetShape(i)->GetFlags() & kKitTriggerEnable) == 0;
    if (solid && m_Actor->UpdateMassFromShapes(0.0f, m_Mass))
        return;
    // No solid shape (or none with a volume, like a triangle mesh).
    m_Actor->SetMass(m_Mass);
    // Clears the centre of mass and the inertia that earlier solid shapes may have left on the
    // actor.
    m_Actor->SetCMassOffsetLocalPosition(Vector3f::zero);
    m_Actor->SetMassSpaceInertiaTensor(Vector3f::one);
}

void Rigidbody::UpdateInterpolationRecord()
{
    if (m_Interpolate == kNoInterpolation || !m_InMainScene || m_Actor == nullptr)
    {
        DeleteInterpolationRecord();
        return;
    }
    if (m_InterpolationRecord == nullptr)
        m_InterpolationRecord = std::make_unique<InterpolationRecord>(this);
    // Without a manager the record exists but is in no list; a later call adds it. The IsInList
    // test keeps repeated calls from inserting it twice.
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        if (!m_InterpolationRecord->node.IsInList())
            manager->GetInterpolationList().PushBack(m_InterpolationRecord->node);
}

void Rigidbody::DeleteInterpolationRecord()
{
    m_InterpolationRecord.reset();
}

void Rigidbody::UpdateDepthBucket()
{
    // Removing first lets a body whose depth went from 2 to 3 change buckets, and leaves it in
    // none when one of the tests below fails.
    m_BucketNode.RemoveFromList();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (!m_InMainScene || manager == nullptr || GetGameObjectPtr() == nullptr)
        return;
    if (Transform* transform = GetGameObject().QueryComponent<Transform>())
        manager->InsertIntoDepthBucket(m_BucketNode, transform->GetHierarchyDepth());
}

void Rigidbody::MoveActorToTransform()
{
    if (m_Actor == nullptr || GetGameObjectPtr() == nullptr)
        return;
    Transform* transform = GetGameObject().QueryComponent<Transform>();
    if (transform == nullptr)
        return;
    KitPose pose;
    transform->GetPositionAndRotation(pose.position, pose.rotation);
    m_Actor->SetGlobalPose(pose);
    if (IsKinematic())
    {
        // The move target is set to the same pose, so the body has nowhere else to go in the next
        // step.
        m_Actor->MoveGlobalPose(pose);
        m_MovedByTransform = true;
    }
}

void Rigidbody::TransformChanged(int changeMask)
{
    if (m_Actor == nullptr || GetGameObjectPtr() == nullptr)
        return;
    const bool kinematic = IsKinematic();
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    // The fixed step writing poses back: an awake dynamic body is where its
    // actor is already.
    if (manager != nullptr && !manager->GetTransformMessagesEnabled() && !kinematic && !m_Actor->IsSleeping())
        return;
    Transform* transform = GetGameObject().QueryComponent<Transform>();
    if (transform == nullptr)
        return;
    KitPose pose;
    transform->GetPositionAndRotation(pose.position, pose.rotation);
    // Exactly one of the three cases applies, or none. Position and rotation together, or a scale
    // change, set the whole pose; position alone leaves the actor's rotation as the simulation has
    // it, and the reverse for rotation alone.
    const bool whole =
        ((changeMask & kPositionChanged) && (changeMask & kRotationChanged)) || (changeMask & kScaleChanged);
    const bool rotation = !whole && (changeMask & kRotationChanged);
    const bool position = !whole && !rotation && (changeMask & kPositionChanged);
    // A mask with none of these bits, such as the animated bit alone, moves nothing.
    if (!whole && !rotation && !position)
        return;
    if (!kinematic)
    {
        if (whole)
            m_Actor->SetGlobalPose(pose);
        else if (rotation)
            m_Actor->SetGlobalOrientation(pose.rotation);
        else
            m_Actor->SetGlobalPosition(pose.position);
        // The body has jumped, so smoothing from its earlier pose would show it sliding across the
        // gap.
        if (m_InterpolationRecord != nullptr)
            m_InterpolationRecord->skip = true;
        return;
    }
    // A kinematic body: animated moves only through the kit's move, any
    // other change also sets the pose first.
    KitPose target = m_Actor->GetGlobalPose();
    // Starting from the actor's own pose keeps the part that did not change: for a pure rotation
    // the target has the new rotation and the old position.
    if (whole)
        target = pose;
    else if (rotation)
        target.rotation = pose.rotation;
    else
        target.position = pose.position;
    if ((changeMask & kAnimatedChange) == 0)
        m_Actor->SetGlobalPose(target);
    m_Actor->MoveGlobalPose(target);
    m_MovedByTransform = true;
}

// ---------------------------------------------------------------- setters

void Rigidbody::ApplyBodyFlag(std::uint32_t flag, bool on)
{
    // Nothing is lost without an actor: the setters have stored the field, and CreateActor builds
    // the flags from the fields.
    if (m_Actor == nullptr)
        return;
    if (on)
        m_Actor->RaiseBodyFlag(flag);
    else
        m_Actor->ClearBodyFlag(flag);
}

float Rigidbody::GetMass() const
{
    return m_Actor != nullptr ? m_Actor->GetMass() : m_Mass;
}

void Rigidbody::SetMass(float mass)
{
    m_Mass = mass;
    SetDirty();
    // Reads m_Mass, so the field must be stored first. The kit then works out the inertia again
    // for the new mass, not just the mass.
    UpdateMassDistribution();
}

void Rigidbody::SetDrag(float drag)
{
    m_Drag = drag;
    SetDirty();
    if (m_Actor != nullptr)
        m_Actor->SetLinearDamping(drag);
}

void Rigidbody::SetAngularDrag(float drag)
{
    m_AngularDrag = drag;
    SetDirty();
    if (m_Actor != nullptr)
        m_Actor->SetAngularDamping(drag);
}

void Rigidbody::SetUseGravity(bool use)
{
    m_UseGravity = use;
    SetDirty();
    if (m_Actor == nullptr)
        return;
    // The kit's flag disables gravity, so the value is inverted: use = true clears it.
    ApplyBodyFlag(kKitBodyDisableGravity, !use);
    if (use)
        m_Actor->WakeUp();
}

void Rigidbody::SetFreezeRotation(bool freeze)
{
    m_FreezeRotation = freeze;
    SetDirty();
    ApplyBodyFlag(kKitBodyFrozenRotation, freeze);
}

bool Rigidbody::IsKinematic() const
{
    // The actor's flag wins over the field. A value that Transfer has just read therefore counts
    // only once Awaken has passed it on through SetIsKinematic.
    return m_Actor != nullptr ? (m_Actor->GetBodyFlags() & kKitBodyKinematic) != 0 : m_IsKinematic;
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    m_IsKinematic = kinematic;
    SetDirty();
    ApplyBodyFlag(kKitBodyKinematic, kinematic);
    UpdateInterpolationRecord();
    // What the flag said belongs to the earlier state; the next Transform change of a kinematic
    // body raises it again.
    m_MovedByTransform = false;
}

void Rigidbody::SetCollisionDetectionMode(int mode)
{
    // Compared with the mode the shapes were built with, not with the stored one. If Transfer
    // changes m_CollisionDetection from 0 to 1, Awaken passes in 1 while the applied mode is still
    // 0, so the shapes are rebuilt; a test against the stored field would see 1 and 1 and skip it.
    if (mode == m_AppliedCollisionDetection)
        return;
    m_CollisionDetection = m_AppliedCollisionDetection = mode;
    SetDirty();
    if (m_Actor == nullptr)
        return;
    // Gathered before any rebuild, since RecreateShape replaces entries of the very list being
    // read.
    std::vector<PPtr<Collider>> colliders;
    for (int i = 0; i < m_Actor->GetShapeCount(); ++i)
        if (auto* collider = static_cast<Collider*>(m_Actor->GetShape(i)->GetUserData()))
            colliders.emplace_back(collider);
    for (const PPtr<Collider>& collider : colliders)
        if (Collider* c = collider.Get())
            c->RecreateShape();
}

void Rigidbody::SetInterpolation(int interpolation)
{
    m_Interpolate = static_cast<std::uint8_t>(interpolation);
    SetDirty();
    UpdateInterpolationRecord();
}

Vector3f Rigidbody::GetVelocity() const
{
    return m_Actor != nullptr ? m_Actor->GetLinearVelocity() : Vector3f::zero;
}

void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    // Velocity has no field behind it, so without an actor the value is dropped, and it is not
    // serialized either.
    if (m_Actor != nullptr)
        m_Actor->SetLinearVelocity(velocity);
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    return m_Actor != nullptr ? m_Actor->GetAngularVelocity() : Vector3f::zero;
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (m_Actor != nullptr)
        m_Actor->SetAngularVelocity(velocity);
}

Vector3f Rigidbody::GetPosition() const
{
    return m_Actor != nullptr ? m_Actor->GetGlobalPose().position : Vector3f::zero;
}

Quaternionf Rigidbody::GetRotation() const
{
    return m_Actor != nullptr ? m_Actor->GetGlobalPose().rotation : Quaternionf::identity;
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    if (m_Actor == nullptr)
        return;
    // The rotation is taken from the actor, not from the Transform, which can lag behind it
    // between steps.
    KitPose pose = m_Actor->GetGlobalPose();
    pose.position = position;
    PlaceByCode(pose);
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    KitPose pose = m_Actor->GetGlobalPose();
    pose.rotation = rotation;
    PlaceByCode(pose);
}

// Callers must have checked m_Actor, which is used here without a test.
void Rigidbody::PlaceByCode(const KitPose& pose)
{
    if (!IsKinematic())
    {
        if (m_InterpolationRecord != nullptr)
            m_InterpolationRecord->skip = true;
        m_Actor->SetGlobalPose(pose);
        return;
    }
    m_Actor->SetGlobalPose(pose);
    m_Actor->MoveGlobalPose(pose);
    // The opposite of TransformChanged: here the Transform does not know the new pose yet, so the
    // fixed step must be free to write it back.
    m_MovedByTransform = false;
}

void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    if (m_Actor == nullptr || IsKinematic())
        return;
    m_Actor->AddForce(force, mode);
}

bool Rigidbody::IsSleeping() const
{
    // Without an actor the answer is false, so false alone does not mean that a body is being
    // simulated.
    return m_Actor != nullptr && m_Actor->IsSleeping();
}

void Rigidbody::WakeUp()
{
    if (m_Actor != nullptr)
        m_Actor->WakeUp();
}

void Rigidbody::Sleep()
{
    if (m_Actor != nullptr)
        m_Actor->PutToSleep();
}

// Reads or writes the fields only and leaves the actor alone; after a load, Awaken brings the two
// together. The applied collision mode is left out because it describes the current shapes, not a
// setting.
template <class TransferFunction> void Rigidbody::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mass, "m_Mass", kTransferSettingMark);
    transfer.Transfer(m_Drag, "m_Drag", kTransferSettingMark);
    transfer.Transfer(m_AngularDrag, "m_AngularDrag", kTransferSettingMark);
    transfer.Transfer(m_UseGravity, "m_UseGravity", kTransferSettingMark);
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    transfer.Transfer(m_FreezeRotation, "m_FreezeRotation");
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
}

IMPLEMENT_CLASS_HAS_POSTINIT(Rigidbody)
IMPLEMENT_OBJECT_SERIALIZE(Rigidbody)
