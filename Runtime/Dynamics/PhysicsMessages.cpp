/*
 * Turns the kit's callbacks during a step into plain records, with each component reduced to its
 * instance ID. Trigger and contact receivers compare a new stay with the first m_Carried entries
 * of their queue: a trigger stay found there is dropped, a contact touch found there is refreshed
 * in place, and other events are appended. CarryQueued has to follow the step, because it sets how
 * far that comparison reaches.
 */
#include "Runtime/Dynamics/PhysicsMessages.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Rigidbody.h"

#include <algorithm>

namespace
{
// The cast from void* adjusts nothing, so the address passed in must be that of the Object part
// itself.
int InstanceIDOf(const void* object)
{
    return object != nullptr ? static_cast<const Object*>(object)->GetInstanceID() : 0;
}

// The user data of the actor's first shape (a Collider), or 0.
int FirstColliderOf(const PhysicsKitActor* actor)
{
    if (actor == nullptr || actor->GetShapeCount() == 0)
        return 0;
    return InstanceIDOf(static_cast<Collider*>(actor->GetShape(0)->GetUserData()));
}

} // namespace

Vector3f ContactMessage::VelocityOf(const PhysicsKitActor* actor) const
{
    if (actor == nullptr || !actor->IsDynamic())
        return Vector3f::zero;
    // An actor that is missing from the map, for instance one made after the velocities were
    // taken, falls back to its live velocity.
    const auto found = m_Velocities.find(actor);
    return found != m_Velocities.end() ? found->second : actor->GetLinearVelocity();
}

void TriggerMessage::OnTrigger(PhysicsKitShape& triggerShape, PhysicsKitShape& otherShape, int status)
{
    TriggerEventRecord record;
    record.status = status;
    record.triggerCollider = InstanceIDOf(static_cast<Collider*>(triggerShape.GetUserData()));
    record.otherCollider = InstanceIDOf(static_cast<Collider*>(otherShape.GetUserData()));
    // m_Carried is not lowered when the queue is emptied, so it is clamped: 5 carried with a queue
    // of size 0 searches nothing instead of reading past the end.
    const std::size_t carried = std::min(m_Carried, m_Queue.size());
    // Only stays are merged. With a carried stay of 7 and 9, another stay of 7 and 9 is dropped,
    // while an enter of 7 and 9, or a stay of 9 and 7, is queued.
    if (status == kKitTriggerOnStay &&
        std::any_of(m_Queue.begin(), m_Queue.begin() + static_cast<std::ptrdiff_t>(carried),
                    [&](const TriggerEventRecord& queued)
                    {
                        return queued.status == kKitTriggerOnStay &&
                               queued.triggerCollider == record.triggerCollider &&
                               queued.otherCollider == record.otherCollider;
                    }))
        return;
    m_Queue.push_back(record);
}

void ContactMessage::OnContactNotify(const KitContactPair& pair, std::uint32_t events)
{
    const PhysicsKitActor* a = pair.actors[0];
    const PhysicsKitActor* b = pair.actors[1];
    const int rigidbodyA = a != nullptr ? InstanceIDOf(static_cast<Rigidbody*>(a->GetUserData())) : 0;
    const int rigidbodyB = b != nullptr ? InstanceIDOf(static_cast<Rigidbody*>(b->GetUserData())) : 0;
    const int colliderA = FirstColliderOf(a);
    const int colliderB = FirstColliderOf(b);
    ContactPairRecord* carried = nullptr;
    // The flags must equal the touch flag exactly, so a touch combined with a start or an end gets
    // a record of its own.
    if (events == kKitNotifyOnTouch)
        for (std::size_t i = 0; i < std::min(m_Carried, m_Queue.size()) && carried == nullptr; ++i)
        {
            ContactPairRecord& queued = m_Queue[i];
            if (queued.events == kKitNotifyOnTouch && queued.rigidbodyA == rigidbodyA &&
                queued.rigidbodyB == rigidbodyB && queued.colliderA == colliderA &&
                queued.colliderB == colliderB)
                carried = &queued;
        }
    // A reused record keeps its place in the queue. The reference stays valid because nothing
    // below appends to m_Queue.
    ContactPairRecord& record = carried != nullptr ? *carried : m_Queue.emplace_back();
    record.events = events;
    record.rigidbodyA = rigidbodyA;
    record.rigidbodyB = rigidbodyB;
    record.colliderA = colliderA;
    record.colliderB = colliderB;
    record.normalForce = pair.sumNormalForce;
    record.frictionForce = pair.sumFrictionForce;
    record.relativeVelocity = VelocityOf(a) - VelocityOf(b);
    // A reused record still holds the points of the earlier step, which would otherwise pile up
    // with the new ones.
    record.points.clear();
    record.points.reserve(pair.points.size());
    for (const KitContactPoint& point : pair.points)
    {
        ContactPointRecord& p = record.points.emplace_back();
        // Points name the shape that touched, so on an actor with several shapes this can differ
        // from the record's colliderA, which is the first shape.
        p.colliderA = point.shapes[0] != nullptr
                          ? InstanceIDOf(static_cast<Collider*>(point.shapes[0]->GetUserData()))
                          : 0;
        p.colliderB = point.shapes[1] != nullptr
                          ? InstanceIDOf(static_cast<Collider*>(point.shapes[1]->GetUserData()))
                          : 0;
        p.point = point.point;
        p.normal = point.normal;
    }
}

bool BrokenJointMessage::OnJointBreak(float breakingImpulse, void* joint)
{
    m_Queue.push_back(JointBreakRecord{breakingImpulse, InstanceIDOf(joint)});
    return true;
}
