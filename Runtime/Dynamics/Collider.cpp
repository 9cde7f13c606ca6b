/*
 * Gives a collider component one kit shape and keeps it in step with its object. CreateActor takes
 * a description and either adds the shape to the actor of the nearest usable Rigidbody up the
 * hierarchy or, with none, makes a separate actor for it. The actor's user data is the body in the
 * first case and null in the second, and later methods branch on that, ReleaseShape among them.
 * m_Shape is null while no shape exists; changes made then are stored and take effect at the next
 * creation.
 */
#include "Runtime/Dynamics/Collider.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr float kCCDSkeletonScale = 0.8f;

bool IsFinitePose(const KitPose& pose)
{
    return IsFinite(pose.position) && IsFinite(pose.rotation);
}

bool SamePose(const KitPose& a, const KitPose& b)
{
    // The rotation is compared exactly, without tolerance. A quaternion and its negative count as
    // different though they mean the same turn; that costs no more than a needless SetLocalPose.
    const Quaternionf& p = a.rotation;
    const Quaternionf& q = b.rotation;
    return a.position == b.position && p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
}
} // namespace

Collider::Collider(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

Collider::~Collider()
{
    // The derived part is already gone here, so a class that owns its shape differently must
    // release it in its own destructor.
    Collider::ReleaseShape();
}

void Collider::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_Collider, kOnLayersChanged,
                                       &CallMessageMethod<&Collider::LayersChanged>, kMessageArgNone);
    GameObject::RegisterMessageHandler(ClassID_Collider, kForceRecreateCollider,
                                       &CallMessageMethod<&Collider::ForceRecreate>, kMessageArgNone);
    GameObject::RegisterMessageHandler(ClassID_Collider, kOnTransformChanged,
                                       &CallMessageMethod<&Collider::TransformChanged>, kMessageArgInt);
}

Transform& Collider::GetTransform() const
{
    // Dereferences without a test: callers need HasTransform to be true first.
    return *GetGameObject().QueryComponent<Transform>();
}

bool Collider::HasTransform() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->QueryComponent<Transform>() != nullptr;
}

void Collider::LogColliderError(const char* message) const
{
    LogMessage(message, 0, __FILE__, __LINE__, kLogModeError, GetInstanceID(), 0);
}

void Collider::Awaken(AwakenMode mode)
{
    if (!IsActive())
        ReleaseShape();
    else if (m_Shape == nullptr)
        CreateShape();
}

void Collider::Deactivate(DeactivateMode mode)
{
    ReleaseShape();
}

void Collider::SupportedMessagesChanged(std::uint32_t mask)
{
    if (m_Shape != nullptr && m_Shape->GetActor().GetUserData() == nullptr)
        m_Shape->GetActor().SetGroup(ReportGroupFromSupportedMessages(mask));
}

void Collider::LayersChanged()
{
    if (m_Shape != nullptr && GetGameObjectPtr() != nullptr)
        m_Shape->SetGroup(static_cast<int>(GetGameObject().GetLayer()));
}

void Collider::ForceRecreate()
{
    // Sent down a hierarchy: an inactive collider there keeps no shape.
    if (IsActive())
        CreateShape();
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    SetDirty();
    // The trigger flag goes into the shape's description, so a live shape is made again; without
    // one the flag waits for the next creation.
    if (m_Shape != nullptr)
        CreateShape();
}

void Collider::SetMaterial(PPtr<PhysicMaterial> material)
{
    m_Material = material;
    SetDirty();
    if (m_Shape != nullptr)
        m_Shape->SetMaterial(GetMaterialIndex());
}

// ---------------------------------------------------------------- poses

Vector3f Collider::GetWorldCenter() const
{
    return GetTransform().GetPosition();
}

Vector3f Collider::TransformCenter(const Vector3f& center) const
{
    return GetTransform().TransformPoint(center);
}

void Collider::CenterChanged()
{
    SetDirty();
    // kChangedByCollider makes TransformChanged spread the mass again even when the collider sits
    // on the body's own object, where a plain move would not.
    if (m_Shape != nullptr)
        TransformChanged(kPositionChanged | kRotationChanged | kChangedByCollider);
}

PhysicsKitCCDSkeleton* Collider::CreateCCDSkeleton(float scale) const
{
    PhysicsKit* kit = GetPhysicsSDK();
    KitTriangleMeshDesc desc;
    // Null when there is no kit or no skeleton description for this shape. The caller owns the
    // result until a shape has been created with it.
    return kit != nullptr && GetCCDSkeletonDesc(scale, desc) ? kit->CreateCCDSkeleton(desc) : nullptr;
}

bool Collider::GetWorldPose(KitPose& pose) const
{
    const Transform& transform = GetTransform();
    pose.position = GetWorldCenter();
    pose.rotation = transform.GetRotation();
    return IsFinitePose(pose);
}

bool Collider::GetRelativePose(const Transform& body, KitPose& pose) const
{
    const Transform& own = GetTransform();
    if (&own == &body && GetWorldCenter() == own.GetPosition())
    {
        pose = KitPose();
        return true;
    }
    KitPose world;
    Vector3f bodyPosition;
    Quaternionf bodyRotation;
    body.GetPositionAndRotation(bodyPosition, bodyRotation);
    const bool finite = GetWorldPose(world) && IsFinite(bodyPosition) && IsFinite(bodyRotation);
    // The conjugate equals the inverse only for a unit quaternion, hence the normalizing. For a
    // body at (1, 0, 0) turned 180 degrees about y and a collider centered at (3, 0, 0), the
    // offset (2, 0, 0) becomes (-2, 0, 0). Scale is not divided out: the result stays in world
    // units.
    const Quaternionf inverse = QuaternionConjugate(NormalizeQuaternion(bodyRotation));
    pose.position = inverse * (world.position - bodyPosition);
    pose.rotation = NormalizeQuaternion(inverse * world.rotation);
    // The pose has already been written when this fails, so callers must test the answer before
    // using it.
    if (!finite || !IsFinitePose(pose))
    {
        LogColliderError(kInvalidTransformParameterMessage);
        return false;
    }
    return true;
}

void Collider::SetShapeGlobalPose()
{
    if (m_Shape == nullptr)
        return;
    KitPose pose;
    if (!GetWorldPose(pose))
    {
        LogColliderError(kInvalidTransformParameterMessage);
        return;
    }
    m_Shape->SetGlobalPose(pose);
}

// ---------------------------------------------------------------- the shape

int Collider::GetMaterialIndex() const
{
    const PhysicMaterial* material = m_Material.Get();
    if (material == nullptr)
        return 0;
    // A material without a kit material answers -1, which the kit refuses
    // as an illegal description.
    return material->GetMaterialIndex();
}

Rigidbody* Collider::FindAttachedRigidbody() const
{
    TransformWalkBound bound;
    // Starts at the collider's own object, so the nearest body wins. A body being released is
    // passed over, which lets a collider rebuilt at that time attach to one further up or stand
    // alone.
    for (const Transform* t = &GetTransform(); t != nullptr && bound.Step(); t = t->GetParent())
    {
        GameObject* owner = t->GetGameObjectPtr();
        if (owner == nullptr)
            continue;
        auto* body = owner->QueryComponent<Rigidbody>();
        if (body != nullptr && body->IsActive() && !body->IsReleasing())
            return body;
    }
    return nullptr;
}

Rigidbody* Collider::GetActorUserData() const
{
    return m_Shape != nullptr ? static_cast<Rigidbody*>(m_Shape->GetActor().GetUserData()) : nullptr;
}

void Collider::UpdateOwnerMass()
{
    if (Rigidbody* body = GetActorUserData())
        body->UpdateMassDistribution();
}

// The caller fills in the geometry and must have released any old shape, as m_Shape is overwritten
// here. On failure m_Shape then stays null.
void Collider::CreateActor(KitShapeDesc& desc)
{
    PhysicsKitScene* scene = GetPhysicsScene();
    if (scene == nullptr || !HasTransform())
        return;
    if (m_IsTrigger)
    {
        desc.flags |= kKitTriggerEnable;
        const PhysicsManager* manager = GetPhysicsManagerPtr();
        if (manager != nullptr && !manager->GetRaycastsHitTriggers())
            desc.flags |= kKitShapeRaycastIgnore;
    }
    Rigidbody* body = FindAttachedRigidbody();
    desc.userData = this;
    desc.materialIndex = GetMaterialIndex();
    desc.group = static_cast<int>(GetGameObject().GetLayer());
    // Checked before a skeleton or an actor is made, so a refusal leaves nothing to undo.
    if (!CheckColliderShapeDescription(desc, GetInstanceID()))
        return;

    if (body != nullptr)
    {
        PhysicsKitCCDSkeleton* skeleton = nullptr;
        if (body->GetCollisionDetectionMode() != Rigidbody::kDiscreteCollision)
        {
            if (body->GetCollisionDetectionMode() == Rigidbody::kContinuousDynamicCollision)
                desc.flags |= kKitShapeDynamicDynamicCCD;
            skeleton = CreateCCDSkeleton(kCCDSkeletonScale);
            desc.ccdSkeleton = skeleton;
        }
        body->CreateActor(true);
        PhysicsKitActor* actor = body->GetActor();
        if (actor != nullptr && GetRelativePose(body->GetTransform(), desc.localPose))
            m_Shape = actor->CreateShape(desc);
        if (actor == nullptr)
            LogColliderError(kCouldNotCreateActorMessage);
        // Without a shape, ReleaseShape would never find the skeleton, so it is released here.
        if (m_Shape == nullptr)
        {
            if (skeleton != nullptr && GetPhysicsSDK() != nullptr)
                GetPhysicsSDK()->ReleaseCCDSkeleton(*skeleton);
            return;
        }
        // A trigger adds no mass, so the body's mass is spread again just for solid shapes.
        if (!m_IsTrigger)
            actor->UpdateMassFromShapes(0.0f, body->GetMass());
        return;
    }

    KitActorDesc actor;
    if (!GetWorldPose(actor.globalPose))
    {
        LogColliderError(kInvalidTransformParameterMessage);
        return;
    }
    actor.shapes.push_back(&desc);
    actor.userData = nullptr;
    PhysicsKitActor* created = scene->CreateActor(actor);
    // An actor without a shape could not be reached again through m_Shape, so it is released at
    // once.
    if (created == nullptr || created->GetShapeCount() == 0)
    {
        if (created != nullptr)
            scene->ReleaseActor(*created);
        LogColliderError(kCouldNotCreateActorMessage);
        return;
    }
    m_Shape = created->GetShape(0);
    SupportedMessagesChanged(GetGameObject().GetSupportedMessages());
}

void Collider::ReleaseShape()
{
    if (m_Shape == nullptr)
        return;
    PhysicsKitShape* shape = m_Shape;
    m_Shape = nullptr;
    // The skeleton and the actor are reached through the shape, so both are read before it is
    // released; the skeleton goes last because the shape uses it until then.
    PhysicsKitCCDSkeleton* skeleton = shape->GetCCDSkeleton();
    PhysicsKitActor& actor = shape->GetActor();
    if (actor.GetUserData() != nullptr)
        actor.ReleaseShape(*shape);
    else
        actor.GetScene().ReleaseActor(actor);
    if (skeleton != nullptr && GetPhysicsSDK() != nullptr)
        GetPhysicsSDK()->ReleaseCCDSkeleton(*skeleton);
}

void Collider::RecreateShape()
{
    // Does not create a first shape: a collider that is inactive or failed to build stays without
    // one.
    if (m_Shape == nullptr)
        return;
    ReleaseShape();
    CreateShape();
}

void Collider::TransformChanged(int changeMask)
{
    if (m_Shape == nullptr || !HasTransform())
        return;
    if (Rigidbody* body = GetActorUserData())
    {
        // The body's own Transform moving leaves the shape where it is on
        // the body: only a new relative pose re-seats it.
        KitPose pose;
        if (GetRelativePose(body->GetTransform(), pose) && !SamePose(pose, m_Shape->GetLocalPose()))
            m_Shape->SetLocalPose(pose);
        // On the body's own object a plain move leaves the mass as it is, while a new scale or a
        // collider change spreads it again. On another object any change does, since the collider
        // may have shifted relative to the body.
        if (body->GetGameObjectPtr() != GetGameObjectPtr() ||
            (changeMask & (kScaleChanged | kChangedByCollider)))
            UpdateOwnerMass();
    }
    else
    {
        SetShapeGlobalPose();
    }
    // The mass is spread before the new size: a resize finds it in place.
    if (changeMask & kScaleChanged)
        UpdateShapeSize();
}

template <class TransferFunction> void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Material, "m_Material", kTransferSettingMark);
    transfer.Transfer(m_IsTrigger, "m_IsTrigger", kTransferSettingMark);
}

IMPLEMENT_CLASS_HAS_POSTINIT(Collider)
IMPLEMENT_OBJECT_SERIALIZE(Collider)
