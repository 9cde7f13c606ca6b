/*
 * Drives a kit capsule controller from the component's sizes and Transform, and carries its
 * movement back. CreateShape builds the controller, borrows its actor's first shape as m_Shape and
 * links the component into a global list; ReleaseShape undoes all three. Position flows two ways:
 * a Transform change pushes the new center into the kit through PlaceController, while Move
 * changes the kit's side first and SyncAllTransforms later writes it to the Transforms. Hits come
 * back through one shared report object that turns the kit's user data into components.
 */
#include "Runtime/Dynamics/CharacterController.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kMinSize = 1e-5f;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

List<CharacterController>& Controllers()
{
    // Allocated once and never deleted, so the list still exists when a controller destroyed late
    // in shutdown unlinks its node.
    static List<CharacterController>* s_List = new List<CharacterController>();
    return *s_List;
}

// The kit's hit reports of moving controllers, passed to their components.
class ControllerHitReport final : public KitControllerHitReport
{
public:
    int OnShapeHit(const KitControllerShapeHit& kitHit) override
    {
        CharacterController::ShapeHit hit;
        hit.controller = kitHit.controller != nullptr
                             ? static_cast<CharacterController*>(kitHit.controller->GetUserData())
                             : nullptr;
        hit.shape = kitHit.shape;
        std::copy(kitHit.worldPosition, kitHit.worldPosition + 3, hit.worldPosition);
        hit.worldNormal = kitHit.worldNormal;
        hit.direction = kitHit.direction;
        hit.length = kitHit.length;
        return CharacterController::OnShapeHit(hit);
    }
    int OnControllerHit(PhysicsKitController& controller, PhysicsKitController& other) override
    {
        auto* a = static_cast<CharacterController*>(controller.GetUserData());
        auto* b = static_cast<CharacterController*>(other.GetUserData());
        return a != nullptr && b != nullptr ? CharacterController::OnControllerHit(*a, *b) : 0;
    }
};

ControllerHitReport& HitReport()
{
    static ControllerHitReport s_Report;
    return s_Report;
}
} // namespace

CharacterController::CharacterController(BaseAllocator* allocator, ObjectCreationMode mode)
    : Collider(allocator, mode)
{
}

CharacterController::~CharacterController()
{
    // Must run here, before the base destructor: it clears m_Shape, so the base's own ReleaseShape
    // finds nothing and does not release an actor that belongs to the controller manager.
    CharacterController::ReleaseShape();
}

void CharacterController::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_CharacterController, kOnTransformChanged,
                                       &CallMessageMethod<&CharacterController::TransformChanged>,
                                       kMessageArgInt);
}

void CharacterController::SetDefaultValues()
{
    m_MinMoveDistance = 0.0f;
    m_SkinWidth = 0.08f;
    m_SlopeLimit = 45.0f;
    m_StepOffset = 0.3f;
    m_Height = 2.0f;
    m_Radius = 0.3f;
    m_Center = Vector3f::zero;
    m_CollisionEnabled = true;
}

void CharacterController::Reset()
{
    Super::Reset();
    AABB bounds;
    if (GetGameObjectPtr() != nullptr && GetGameObjectAABB(GetGameObject(), bounds))
    {
        const Vector3f& c = bounds.GetCenter();
        const Vector3f& e = bounds.GetExtent();
        SetRadius(std::max(c.x + e.x, c.z + e.z));
        SetHeight(2.0f * (c.y + e.y));
    }
    else
    {
        SetRadius(0.5f);
        SetHeight(2.0f);
    }
}

void CharacterController::ComputeKitRadiusAndHeight(float& radius, float& height) const
{
    // A capsule has one radius, so the larger sideways scale decides it. With m_Radius 0.3,
    // m_Height 2 and scale (2, 1, 1), r is 0.6 and h is 2, so the kit gets radius 0.6 and height 2
    // - 1.2 = 0.8.
    const Vector3f s = GetTransform().GetWorldScaleLossy();
    const float r = m_Radius * std::max(std::fabs(s.x), std::fabs(s.z));
    const float h = std::max(std::fabs(m_Height * s.y), kMinSize);
    radius = std::max(r, kMinSize);
    // When the half-spheres use up the whole height, the difference is not positive: at unit
    // scale, radius 0.5 with height 0.8 gives -0.2, which becomes 1e-5.
    height = std::max(h - 2.0f * r, kMinSize);
}

float CharacterController::KitSlopeLimit(float degrees)
{
    // A steeper limit gives a smaller number: 45 degrees is about 0.707, 60 is 0.5, and an angle
    // such as 120, whose cosine is -0.5, is held at 0.
    return std::max(std::cos(degrees * kDegreesToRadians), 0.0f);
}

Vector3f CharacterController::GetWorldCenter() const
{
    return TransformCenter(m_Center);
}

void CharacterController::GetControllerPosition(double position[3]) const
{
    position[0] = m_Position[0];
    position[1] = m_Position[1];
    position[2] = m_Position[2];
}

void CharacterController::PlaceController()
{
    const Vector3f center = GetWorldCenter();
    m_Position[0] = center.x;
    m_Position[1] = center.y;
    m_Position[2] = center.z;
    // The finite test keeps a NaN or infinite center out of the kit; the controller then stays
    // where it was.
    if (m_Controller != nullptr && IsFinite(center))
        m_Controller->SetPosition(m_Position);
}

void CharacterController::CreateShape()
{
    PhysicsKitScene* scene = GetPhysicsScene();
    PhysicsKitControllerManager* manager = GetControllerManager();
    if (scene == nullptr || manager == nullptr || !HasTransform())
        return;
    // An existing controller is released first, so calling this again rebuilds it. Since the
    // checks above come earlier, a missing scene, manager or Transform leaves the old controller
    // untouched.
    ReleaseShape();
    // No shape is made from this description; it takes the scaled size and layer through the
    // common collider check, and they are then copied to the controller's description.
    KitShapeDesc shape(kKitShapeCapsule);
    ComputeKitRadiusAndHeight(shape.radius, shape.height);
    shape.userData = this;
    shape.group = static_cast<int>(GetGameObject().GetLayer());
    if (!CheckColliderShapeDescription(shape, GetInstanceID()))
        return;
    const Vector3f center = GetWorldCenter();
    if (!IsFinite(center))
    {
        LogColliderError(kInvalidTransformParameterMessage);
        return;
    }
    KitCapsuleControllerDesc desc;
    desc.slopeLimit = KitSlopeLimit(m_SlopeLimit);
    desc.skinWidth = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.hitReport = &HitReport();
    desc.interactionMode = kControllerInteractionFilter;
    desc.userData = this;
    desc.radius = shape.radius;
    desc.height = shape.height;
    desc.group = shape.group;
    desc.position[0] = center.x;
    desc.position[1] = center.y;
    desc.position[2] = center.z;
    m_Controller = manager->CreateController(*scene, desc);
    PhysicsKitActor* actor = m_Controller != nullptr ? m_Controller->GetActor() : nullptr;
    // A controller without a usable shape is given back at once, because a set m_Controller is
    // taken elsewhere to mean a set m_Shape.
    if (actor == nullptr || actor->GetShapeCount() == 0)
    {
        if (m_Controller != nullptr)
            manager->ReleaseController(*m_Controller);
        m_Controller = nullptr;
        LogColliderError(kCouldNotCreateActorMessage);
        return;
    }
    // The shape belongs to the controller's actor. It is borrowed so that base class code, such as
    // LayersChanged, can work on it.
    m_Shape = actor->GetShape(0);
    m_Shape->SetUserData(this);
    m_Shape->SetGroup(shape.group);
    // Reports as the object's scripts ask, like any actor without a body.
    SupportedMessagesChanged(GetGameObject().GetSupportedMessages());
    // A switch set before the controller existed, or kept over a rebuild, takes effect here.
    ApplyCollisionSwitch();
    PlaceController();
    // Linked last, so SyncAllTransforms never visits a controller whose creation failed.
    Controllers().PushFront(m_ListNode);
}

void CharacterController::SetStepOffset(float offset)
{
    m_StepOffset = offset;
    SetDirty();
    if (m_Controller != nullptr)
        m_Controller->SetStepOffset(offset);
}

std::uint32_t CharacterController::Move(const Vector3f& motion)
{
    if (m_Controller == nullptr)
        return 0;
    const std::uint32_t flags = m_Controller->Move(motion, 0xFFFFFFFFu, m_MinMoveDistance);
    // The kit may stop or slide the capsule, so the position reached is read back instead of
    // adding the motion to m_Position.
    m_Controller->GetPosition(m_Position);
    return flags;
}

void CharacterController::ReleaseShape()
{
    if (m_Controller == nullptr)
        return;
    if (PhysicsKitControllerManager* manager = GetControllerManager())
        manager->ReleaseController(*m_Controller);
    m_Controller = nullptr;
    m_Shape = nullptr;
    m_ListNode.RemoveFromList();
}

void CharacterController::UpdateShapeSize()
{
    // The size setters may run before a shape exists; CreateShape then computes the size from the
    // stored fields.
    if (m_Shape == nullptr)
        return;
    float radius = 0.0f, height = 0.0f;
    ComputeKitRadiusAndHeight(radius, height);
    if (m_Controller != nullptr)
    {
        m_Controller->SetRadius(radius);
        m_Controller->SetHeight(height);
    }
}

void CharacterController::SetRadius(float radius)
{
    m_Radius = radius;
    SetDirty();
    UpdateShapeSize();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    SetDirty();
    UpdateShapeSize();
}

void CharacterController::SetCollisionEnabled(bool enabled)
{
    m_CollisionEnabled = enabled;
    ApplyCollisionSwitch();
}

void CharacterController::ApplyCollisionSwitch()
{
    if (m_Controller != nullptr)
        m_Controller->SetCollision(m_CollisionEnabled);
}

void CharacterController::TransformChanged(int changeMask)
{
    if (m_Controller == nullptr || !HasTransform())
        return;
    if (changeMask & kScaleChanged)
        UpdateShapeSize();
    if (changeMask & kPositionChanged)
        PlaceController();
}

void CharacterController::SyncAllTransforms()
{
    MessageHandler& handler = GetMessageHandler();
    const int message = kOnTransformChanged.GetMessageID();
    // SetPosition below reports a Transform change. With the handler left on, PlaceController
    // would put each controller back at a center rounded to float, losing the kit's double
    // precision. The switch acts on the whole class, so the loop must not return early, or later
    // changes would go unheard.
    handler.SetMessageHandledByClass(ClassID_CharacterController, message, false);
    if (PhysicsKitControllerManager* manager = GetControllerManager())
        manager->UpdateControllers();
    for (ListNode<CharacterController>& node : Controllers())
    {
        CharacterController& controller = *node.GetData();
        if (controller.m_Controller == nullptr || !controller.HasTransform())
            continue;
        controller.m_Controller->GetPosition(controller.m_Position);
        Transform& transform = controller.GetTransform();
        const Vector3f p(static_cast<float>(controller.m_Position[0]),
                         static_cast<float>(controller.m_Position[1]),
                         static_cast<float>(controller.m_Position[2]));
        // The kit tracks the capsule's center, so the offset from the Transform's origin to that
        // center is taken off. With the Transform at the origin, m_Center (0, 1, 0) and unit
        // scale, a controller now at (3, 1, 0) puts the Transform at (3, 0, 0).
        transform.SetPosition(p - (controller.GetWorldCenter() - transform.GetPosition()));
    }
    handler.SetMessageHandledByClass(ClassID_CharacterController, message, true);
}

int CharacterController::OnShapeHit(const ShapeHit& hit)
{
    CharacterController* controller = hit.controller;
    GameObject* gameObject = controller != nullptr ? controller->GetGameObjectPtr() : nullptr;
    // Asked before the managed record is made, so a hit that no script listens to creates no
    // record.
    if (gameObject == nullptr || !gameObject->WillHandleMessage(kOnControllerColliderHit))
        return 0;
    const Vector3f point(static_cast<float>(hit.worldPosition[0]), static_cast<float>(hit.worldPosition[1]),
                         static_cast<float>(hit.worldPosition[2]));
    Collider* other = hit.shape != nullptr ? static_cast<Collider*>(hit.shape->GetUserData()) : nullptr;
    MonoObject* record = CreateManagedControllerColliderHit(*controller, other, point, hit.worldNormal,
                                                            hit.direction, hit.length);
    if (record == nullptr)
        return 0;
    gameObject->SendMessageToComponents(kOnControllerColliderHit,
                                        MessageData::Pointer(record, kMessageArgManagedObject));
    // Read after the message, because the scripts receive this same record and can ask for the
    // push while handling it.
    return ManagedControllerColliderHitPushes(record) ? 1 : 0;
}

int CharacterController::OnControllerHit(CharacterController&, CharacterController&)
{
    return 0;
}

template <class TransferFunction> void CharacterController::Transfer(TransferFunction& transfer)
{
    // The collider's material and trigger flag are not part of it.
    Component::Transfer(transfer);
    // m_CollisionEnabled is left out: the switch lives at run time, and SetDefaultValues turns it
    // back on.
    transfer.SetVersion(2);
    transfer.Align();
    transfer.Transfer(m_Height, "m_Height", kTransferSettingMark);
    transfer.Transfer(m_Radius, "m_Radius", kTransferSettingMark);
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit", kTransferSettingMark);
    transfer.Transfer(m_StepOffset, "m_StepOffset", kTransferSettingMark);
    transfer.Transfer(m_SkinWidth, "m_SkinWidth", kTransferSettingMark);
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance");
    transfer.Transfer(m_Center, "m_Center");
}

IMPLEMENT_CLASS_HAS_POSTINIT(CharacterController)
IMPLEMENT_OBJECT_SERIALIZE(CharacterController)
