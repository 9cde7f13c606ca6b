/*
 * Traces each particle's latest step as a ray and bounces the particle off whatever that ray
 * meets. CollideParticles copies the settings, casts in world space, writes the new position and
 * velocity back in the particle's own space, sends messages if asked, and then charges energy and
 * removes dead particles. Message handlers can run arbitrary script, so after them objects are
 * found again by instance ID instead of through earlier pointers. Particles without a hit pass
 * through untouched.
 */
#include "Runtime/Filters/Particles/WorldParticleCollider.h"

#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <cmath>

namespace
{
bool IsAlive(int instanceID)
{
    return Object::FindByInstanceID(instanceID) != nullptr;
}
} // namespace

WorldParticleCollider::WorldParticleCollider(BaseAllocator* allocator, ObjectCreationMode mode)
    : Super(allocator, mode)
{
}

WorldParticleCollider::~WorldParticleCollider() = default;

void WorldParticleCollider::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_BounceFactor = 0.5f;
    m_CollisionEnergyLoss = 0.0f;
    // Zero turns the speed test off, since a squared speed is never below zero.
    m_MinKillVelocity = 0.0f;
    m_CollidesWith = BitField(0xFFFFFFFFu);
    m_SendCollisionMessage = false;
}

void WorldParticleCollider::CollideParticles(ParticleArray& particles, ParticleEmitterInfo& info,
                                             float deltaTime)
{
    // Copied before the loop: a collision handler may destroy this component.
    const float bounce = m_BounceFactor;
    const float energyLoss = m_CollisionEnergyLoss;
    // Squared once so the loop can compare squared speeds without a root: a limit of 2 is tested
    // as 4.
    const float killSpeedSquared = m_MinKillVelocity * m_MinKillVelocity;
    const int mask = static_cast<int>(m_CollidesWith.m_Bits);
    const bool sendMessages = m_SendCollisionMessage;
    const bool worldSpace = info.useWorldSpace;
    const int selfID = GetInstanceID();
    const ParticleEmitter* owner = QueryComponent<ParticleEmitter>();
    const int ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    const int gameObjectID = GetGameObjectInstanceID();
    // Used for local-space particles only. The matrix carries no scale, so step lengths stay in
    // world units and the transposed rotation is its inverse.
    Matrix4x4f toWorld;
    if (!worldSpace)
        if (const Transform* transform = QueryComponent<Transform>())
            toWorld = transform->GetLocalToWorldMatrixNoScale();
    PhysicsServices& physics = ServiceSlot<PhysicsServices>::Get();

    // The index moves on inside the body, because removing a particle puts another one into the
    // same slot.
    for (std::size_t i = 0; i < particles.size();)
    {
        Particle& p = particles[i];
        Vector3f step = p.velocity * deltaTime;
        Vector3f origin;
        if (worldSpace)
        {
            // The position already includes this frame's step, so the ray starts where the
            // particle was before it.
            origin = p.position - step;
        }
        else
        {
            step = toWorld.MultiplyVector3(step);
            origin = toWorld.MultiplyPoint3(p.position) - step;
        }
        const float length = Magnitude(step);
        PhysicsServiceHit hit;
        // The negated test also rejects a NaN length, and it runs before the division by length.
        // The ray reaches half a size beyond the step so that the particle's edge counts: step 0.2
        // and size 0.1 give 0.25.
        if (!(length >= 1e-5f) ||
            !physics.Raycast(Ray(origin, step / length), length + p.size * 0.5f, mask, hit))
        {
            ++i;
            continue;
        }

        const Vector3f worldVelocity = worldSpace ? p.velocity : toWorld.MultiplyVector3(p.velocity);
        // The factor scales the whole velocity, not just the part along the normal: (2, -4, 0) on
        // a floor with factor 0.5 becomes (1, 2, 0).
        const Vector3f reflected = ReflectVector(worldVelocity * bounce, hit.normal);
        const Vector3f worldPosition = hit.point + hit.normal * (0.51f * p.size);
        if (worldSpace)
        {
            p.velocity = reflected;
            p.position = worldPosition;
        }
        else
        {
            // Back through the transpose of the rotation.
            const Vector3f relative = worldPosition - toWorld.GetPosition();
            const Vector3f x = toWorld.GetAxisX(), y = toWorld.GetAxisY(), z = toWorld.GetAxisZ();
            p.position = Vector3f(Dot(x, relative), Dot(y, relative), Dot(z, relative));
            p.velocity = Vector3f(Dot(x, reflected), Dot(y, reflected), Dot(z, reflected));
        }

        if (sendMessages)
        {
            // Handlers run now and may destroy either game object, this
            // component or the system, or change the records: everything is
            // looked up again afterwards.
            const int otherID = hit.gameObject != nullptr ? hit.gameObject->GetInstanceID() : 0;
            if (auto* self = dynamic_object_cast<GameObject>(Object::FindByInstanceID(gameObjectID)))
                self->SendMessageToComponents(
                    kOnParticleCollision, MessageData::ObjectArgument(hit.gameObject, kMessageArgGameObject));
            // Both are looked up after the first message, which may have destroyed either of them.
            auto* other = dynamic_object_cast<GameObject>(Object::FindByInstanceID(otherID));
            auto* self = dynamic_object_cast<GameObject>(Object::FindByInstanceID(gameObjectID));
            if (other != nullptr && IsAlive(ownerID) && IsAlive(selfID))
                other->SendMessageToComponents(kOnParticleCollision,
                                               MessageData::ObjectArgument(self, kMessageArgGameObject));
            // Without the emitter or this component the particle array and info may be gone too,
            // so neither is touched again.
            if (!IsAlive(ownerID) || !IsAlive(selfID))
                return;
            if (i >= particles.size())
                break;
        }

        // Fetched anew, as a handler may have made the array move its storage and left p dangling.
        Particle& bounced = particles[i];
        bounced.energy -= energyLoss;
        // Written so that a NaN energy also kills. With energy 1 and a loss of 0.4 the particle
        // survives two bounces (0.6, 0.2) and dies on the third.
        if (!(bounced.energy > 0.0f) || killSpeedSquared > SqrMagnitude(bounced.velocity))
        {
            RemoveSwapLast(particles, i);
            continue;
        }
        // The bounce moved the particle, so the bounds must grow to hold its new place.
        info.aabb.Encapsulate(bounced.position);
        ++i;
    }
}

template <class TransferFunction> void WorldParticleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BounceFactor, "m_BounceFactor");
    transfer.Transfer(m_CollisionEnergyLoss, "m_CollisionEnergyLoss");
    transfer.Transfer(m_CollidesWith, "m_CollidesWith");
    transfer.Transfer(m_SendCollisionMessage, "m_SendCollisionMessage");
    // Pads after the single bool so that the float behind it starts aligned; moving either field
    // changes the serialized layout.
    transfer.Align();
    transfer.Transfer(m_MinKillVelocity, "m_MinKillVelocity");
}

IMPLEMENT_CLASS(WorldParticleCollider)
IMPLEMENT_OBJECT_SERIALIZE(WorldParticleCollider)
