#pragma once
// What the kit reports during a step, queued until the step is over, and the
// receivers that queue it. The physics manager owns the three queues and
// installs the receivers in its main scene; after the step it writes the
// poses back and turns the queues into messages (PhysicsManager::FixedUpdate).
//
// Records name components by instance ID and are resolved when they are
// dispatched, so a component that a script destroys while the queue is being
// dispatched is never reached by a later record.

#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// A trigger overlap changed: status 1 enter, 2 leave, 4 stay.
struct TriggerEventRecord
{
    int status = 0;
    int triggerCollider = 0; // instance IDs
    int otherCollider = 0;
};

// One point of a touching pair; a side whose shape the step released is 0.
struct ContactPointRecord
{
    int colliderA = 0;
    int colliderB = 0;
    Vector3f point = Vector3f::zero;
    Vector3f normal = Vector3f::zero; // towards side A
};

// A pair of actors that started, went on or stopped touching.
struct ContactPairRecord
{
    std::uint32_t events = 0;      // kKitNotifyOnStartTouch | kKitNotifyOnEndTouch | kKitNotifyOnTouch
    std::uint8_t receiverSide = 0; // 0 while side A is told, 1 while side B is
    int rigidbodyA = 0;            // instance IDs; 0 for a static actor
    int rigidbodyB = 0;
    int colliderA = 0; // the first shape of each actor
    int colliderB = 0;
    Vector3f normalForce = Vector3f::zero;
    Vector3f frictionForce = Vector3f::zero;
    // A's velocity minus B's (0 for a static actor) as the step began: the
    // velocity the two met with, not what the step's response left of it.
    Vector3f relativeVelocity = Vector3f::zero;
    std::vector<ContactPointRecord> points;
};

struct JointBreakRecord
{
    float impulse = 0.0f;
    int joint = 0; // the joint component's instance ID
};

// The records a step leaves in a queue for the next (the zero-length steps
// of paused frames) are carried: a stay of a pair that the queue carries
// already is not queued twice, so the next fixed step delivers one stay per
// pair however many paused frames came before it.
class TriggerMessage final : public KitTriggerReport
{
public:
    explicit TriggerMessage(std::vector<TriggerEventRecord>& queue) : m_Queue(queue) {}
    void OnTrigger(PhysicsKitShape& triggerShape, PhysicsKitShape& otherShape, int status) override;
    // After a step: what the queue holds now waits for the next step.
    void CarryQueued() { m_Carried = m_Queue.size(); }

private:
    std::vector<TriggerEventRecord>& m_Queue;
    std::size_t m_Carried = 0;
};

// The linear velocity of each dynamic actor as a step begins (the physics
// manager takes it before it simulates).
using StepStartVelocities = std::unordered_map<const PhysicsKitActor*, Vector3f>;

class ContactMessage final : public KitContactReport
{
public:
    ContactMessage(std::vector<ContactPairRecord>& queue, const StepStartVelocities& velocities)
        : m_Queue(queue), m_Velocities(velocities)
    {
    }
    // A carried touch of the pair takes the newer record's values.
    void OnContactNotify(const KitContactPair& pair, std::uint32_t events) override;
    void CarryQueued() { m_Carried = m_Queue.size(); }

private:
    // The actor's velocity as the step began, else its velocity now.
    Vector3f VelocityOf(const PhysicsKitActor* actor) const;

    std::vector<ContactPairRecord>& m_Queue;
    const StepStartVelocities& m_Velocities;
    std::size_t m_Carried = 0;
};

class BrokenJointMessage final : public KitUserNotify
{
public:
    explicit BrokenJointMessage(std::vector<JointBreakRecord>& queue) : m_Queue(queue) {}
    // The joint's user data is the component that owns it.
    bool OnJointBreak(float breakingImpulse, void* joint) override;

private:
    std::vector<JointBreakRecord>& m_Queue;
};
