/*
 * Decides how many particles are born in a frame and drives the rest of the particle system.
 * Active emitters sit in a global list; UpdateAllParticleSystems walks it and calls
 * UpdateParticleSystem, which fills the shared ParticleEmitterInfo, emits, and then runs the
 * animator, the collider and the renderer's mark in that order. Emission goes from EmitForFrame
 * through SpawnParticles to the subclass's InitNewParticles, which uses the protected helpers for
 * energy, position and motion. The emitter's current and previous positions are kept between
 * frames, so births can be spread along its path.
 */
#include "Runtime/Filters/Particles/ParticleEmitter.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/Rand.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr float kMaxParticleEnergy = 1e20f;

// The list is built on first use, so it does not depend on the order in which static objects are
// initialised.
List<ParticleEmitter>& Emitters()
{
    static List<ParticleEmitter> s_Emitters;
    return s_Emitters;
}

// x clamped to 0..limit; NaN gives 0.
float ClampCount(float x, float limit)
{
    return x > 0.0f ? std::min(x, limit) : 0.0f;
}

// A NaN or negative energy gives 0, and infinity gives the cap, so later arithmetic stays finite.
float ClampEnergy(float energy)
{
    return energy > 0.0f ? std::min(energy, kMaxParticleEnergy) : 0.0f;
}
} // namespace

ParticleEmitter::ParticleEmitter(BaseAllocator* allocator, ObjectCreationMode mode) : Super(allocator, mode)
{
}

ParticleEmitter::~ParticleEmitter() = default;

void ParticleEmitter::SetRegistered(bool registered)
{
    // A repeated call does nothing, so Awaken and ClearParticles can call this in whatever state
    // the node is in.
    if (registered == IsRegistered())
        return;
    if (registered)
        Emitters().PushFront(m_EmittersNode);
    else
        m_EmittersNode.RemoveFromList();
}

void ParticleEmitter::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    const bool active = IsActive();
    if (active)
    {
        // Without the reset, a move made while the object was inactive would count as one frame's
        // travel.
        ResetEmitterPosition();
        if (oneShot)
            m_Particles.clear();
    }
    SetRegistered(active);
}

void ParticleEmitter::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    // An armed animator must see a new emission after reactivation before it may destroy the
    // object.
    m_PrivateInfo.hasEmitted = false;
    SetRegistered(false);
}

void ParticleEmitter::ClearParticles()
{
    m_Particles.clear();
    // A system whose object is inactive stays off the list even when it is cleared by hand.
    SetRegistered(IsActive());
}

int ParticleEmitter::GetRegisteredCount()
{
    return static_cast<int>(Emitters().Size());
}

void ParticleEmitter::UpdateAllParticleSystems()
{
    const TimeManager* time = GetTimeManagerPtr();
    const float deltaTime = time != nullptr ? time->GetDeltaTime() : 0.0f;
    // The walk goes over the instance IDs listed at its start: an update may
    // destroy other systems (a collision handler), and one that has gone or
    // left the list is skipped. The ID buffer is reused from frame to frame.
    static std::vector<int> s_Walk;
    std::vector<int> ids;
    // The buffer is taken out of the static while the walk runs, so a nested call would start with
    // its own empty vector and leave these IDs alone.
    ids.swap(s_Walk);
    ids.clear();
    for (ListNode<ParticleEmitter>& node : Emitters())
        ids.push_back(node->GetInstanceID());
    for (int id : ids)
    {
        // IDs are looked up again instead of keeping pointers, which would dangle once an emitter
        // is destroyed. An emitter listed during the walk gets its first step in the next one.
        auto* emitter = dynamic_object_cast<ParticleEmitter>(Object::FindByInstanceID(id));
        if (emitter != nullptr && emitter->IsRegistered())
            emitter->UpdateParticleSystem(deltaTime);
    }
    // The larger buffer goes back, since a nested call may have left one of its own.
    if (ids.capacity() > s_Walk.capacity())
        s_Walk.swap(ids);
}

void ParticleEmitter::UpdateParticleSystem(float deltaTime)
{
    // A disabled emitter skips the whole step, so its existing particles do not age either.
    if (!enabled || !IsActive())
        return;
    m_PrivateInfo.maxEmitterParticleSize = maxSize;
    m_PrivateInfo.maxParticleSize = maxSize;
    m_PrivateInfo.maxEnergy = ClampEnergy(maxEnergy);
    m_PrivateInfo.useWorldSpace = useWorldSpace;
    // hasEmitted stays set until Deactivate, while isEmitting follows the setting each frame; the
    // animator needs both to tell a finished system from one that has not begun.
    if (emit)
        m_PrivateInfo.hasEmitted = true;
    m_PrivateInfo.isEmitting = emit;

    ParticleAnimator* animator = QueryComponent<ParticleAnimator>();
    // A finished one-shot system that is about to go is not refilled.
    const bool finished =
        animator != nullptr && oneShot && m_Particles.empty() && animator->ShouldAutodestruct(m_PrivateInfo);
    // Emission comes before the animator, so newborns are aged in the same frame;
    // InitParticleEnergy adds the frame's time to make up for it.
    if (emit && !finished)
        EmitForFrame(deltaTime);
    if (animator != nullptr)
        animator->Animate(m_Particles, m_PrivateInfo, deltaTime);
    if (WorldParticleCollider* collider = QueryComponent<WorldParticleCollider>())
    {
        // The ID is read beforehand because no member may be touched once the object has been
        // destroyed. The lookup then shows whether this emitter still exists.
        const int self = GetInstanceID();
        collider->CollideParticles(m_Particles, m_PrivateInfo, deltaTime);
        // A collision handler may have destroyed this system.
        if (Object::FindByInstanceID(self) != this)
            return;
    }
    if (ParticleRenderer* renderer = QueryComponent<ParticleRenderer>())
        renderer->MarkForUpdate();
}

void ParticleEmitter::EmitForFrame(float deltaTime)
{
    const float limit = static_cast<float>(kMaxParticleCount);
    // Rounded up for a continuous emitter (in double, so that a whole
    // product stays whole), to the nearest for a burst.
    const std::size_t capacity =
        oneShot ? static_cast<std::size_t>(ClampCount(maxEmission, limit) + 0.5f)
                : static_cast<std::size_t>(static_cast<double>(ClampCount(maxEmission * maxEnergy, limit)) +
                                           0.99999994);
    // Capacity doubles as the limit on live particles. A continuous emitter with maxEmission 50
    // and maxEnergy 3 reserves 150 records. It never shrinks here, so lower settings keep the
    // earlier room.
    if (m_Particles.capacity() < capacity)
        m_Particles.reserve(capacity);

    // The rate is drawn even when a one-shot emitter still has particles, so the generator
    // advances every time.
    float rate = GetParticleRand(kParticleEmissionRand).GetRange(minEmission, maxEmission);
    if (rate > static_cast<float>(capacity))
        rate = static_cast<float>(capacity);

    int count = 0;
    if (!oneShot)
    {
        // The fraction of a birth is carried over: at a rate of 50 and steps of 0.03 seconds, the
        // first frame has 1.5 births and makes 1, and the next has 0.5 + 1.5 and makes 2.
        const float births = m_EmissionRemainder + rate * deltaTime;
        if (births > 0.0f)
        {
            // The minimum keeps the conversion to int in range.
            count = static_cast<int>(std::min(births, limit + 1.0f));
            m_EmissionRemainder = births - std::floor(births);
        }
        else
        {
            // A negative total keeps its fraction, so -1.25 leaves -0.25. A NaN or infinite total
            // is dropped, or it would spoil every later frame.
            m_EmissionRemainder = std::isfinite(births) ? births - std::trunc(births) : 0.0f;
        }
    }
    else if (m_Particles.empty())
    {
        // A one-shot emitter bursts only when it has no particles left, so its next burst waits
        // for the last one to die.
        count = static_cast<int>(ClampCount(rate, limit) + 0.5f);
    }

    // Births beyond the reserved room are dropped, not postponed: with 149 of 150 records in use,
    // a count of 2 becomes 1.
    const int free = static_cast<int>(m_Particles.capacity()) - static_cast<int>(m_Particles.size());
    if (free <= count)
        count = std::max(free, 0);

    if (useWorldSpace)
    {
        const Transform* transform = QueryComponent<Transform>();
        // The old position must be saved before the new one is read; the pair gives the emitter's
        // path over this frame.
        m_PreviousEmitterPosition = m_EmitterPosition;
        m_EmitterPosition = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    }
    else
    {
        // Local-space records are relative to the emitter, so its own movement plays no part.
        m_PreviousEmitterPosition = m_EmitterPosition = Vector3f::zero;
    }
    // Set before SpawnParticles, because subclasses read it through GetSpawnDeltaTime. A direct
    // call to SpawnParticles uses the value left by the last EmitForFrame.
    m_SpawnDeltaTime = deltaTime;
    if (count > 0)
        SpawnParticles(count, InverseOrOne(deltaTime));
}

void ParticleEmitter::SpawnParticles(int count, float inverseDeltaTime)
{
    if (count <= 0)
        return;
    // The first spawn has no valid previous position. A jump of 100 units in 0.02 seconds would
    // count as a speed of 5000 and, at the default scale of 0.05, add 250 to each newborn's
    // velocity.
    if (m_FirstFrame)
    {
        ResetEmitterPosition();
        m_FirstFrame = false;
    }
    const int old = static_cast<int>(m_Particles.size());
    const int total = std::min(old + count, kMaxParticleCount);
    if (total <= old)
        return;
    // Value-initialised: a record the subclass cannot set up (a missing or
    // unusable mesh) has zero energy, and the animator removes it at once.
    m_Particles.resize(static_cast<std::size_t>(total), Particle{});
    Vector3f velocity;
    Matrix3x3f rotation;
    // The motion is worked out once and shared by the whole batch; old is the index of the first
    // new record.
    ComputeEmitterMotion(inverseDeltaTime, velocity, rotation);
    InitNewParticles(m_Particles, velocity, rotation, old);
}

void ParticleEmitter::ResetEmitterPosition()
{
    const Transform* transform = QueryComponent<Transform>();
    if (useWorldSpace && transform != nullptr)
        m_EmitterPosition = transform->GetPosition();
    else
        m_EmitterPosition = Vector3f::zero;
    m_PreviousEmitterPosition = m_EmitterPosition;
}

// Returns velocity and rotation in the space the particles are simulated in. A local-space system
// gets the identity rotation, and its world velocity is turned into the object's axes instead.
void ParticleEmitter::ComputeEmitterMotion(float inverseDeltaTime, Vector3f& velocity, Matrix3x3f& rotation)
{
    const Transform* transform = QueryComponent<Transform>();
    if (useWorldSpace)
    {
        if (transform != nullptr)
        {
            // Read again here because SpawnParticles can be called without EmitForFrame.
            m_EmitterPosition = transform->GetPosition();
            QuaternionToMatrix(transform->GetRotation(), rotation);
        }
        else
        {
            rotation.SetIdentity();
        }
        // The emitter's own speed is its travel over the frame's time: 0.2 units in 0.02 seconds
        // is 10, of which a scale of 0.05 passes on 0.5.
        velocity = rotation.MultiplyVector3(localVelocity) + worldVelocity +
                   (m_EmitterPosition - m_PreviousEmitterPosition) * inverseDeltaTime * emitterVelocityScale;
    }
    else
    {
        rotation.SetIdentity();
        velocity = localVelocity + (transform != nullptr ? transform->InverseTransformDirection(worldVelocity)
                                                         : worldVelocity);
    }
}

void ParticleEmitter::InitParticleEnergy(Rand& rand, Particle& particle, float deltaTime) const
{
    const float energy = ClampEnergy(rand.GetRange(minEnergy, maxEnergy));
    // startEnergy leaves out the extra time because the colour ramp divides by it. The added 0.001
    // keeps a newborn with zero energy alive through its first ageing step.
    particle.startEnergy = energy;
    particle.energy = energy + deltaTime + 0.001f;
}

Vector3f ParticleEmitter::SpawnPosition(Rand& rand, const Vector3f& velocity, float deltaTime) const
{
    // Both random shares spread a frame's births out so that they do not bunch at one point. If
    // the emitter goes from x = 0 to 1 in 0.1 seconds at velocity 2, newborns start between 0 and
    // 1.2.
    Vector3f position = m_PreviousEmitterPosition + velocity * rand.GetRange(0.0f, deltaTime);
    const float along = rand.GetUnitFraction();
    return position + (m_EmitterPosition - m_PreviousEmitterPosition) * along;
}

void ParticleEmitter::InitParticleMotion(Rand& rand, Particle& particle, const Matrix3x3f& rotation) const
{
    // This adds to the velocity, so the subclass must have assigned it first. Scaling each axis of
    // the point in the sphere makes rndVelocity the greatest random speed along that axis, in the
    // emitter's axes.
    particle.velocity += rotation.MultiplyVector3(Scale(RandomPointInsideUnitSphere(rand), rndVelocity));
    particle.rotation = rndRotation ? rand.GetRange(0.0f, 6.28318548f) : 0.0f;
    const float degrees = rand.GetRange(-rndAngularVelocity, rndAngularVelocity) + angularVelocity;
    // The setting is in degrees but the particle stores radians, so 90 becomes about 1.57.
    particle.angularVelocity = degrees / 360.0f * 2.0f * 3.14159274f;
    particle.color = ColorRGBA32(255, 255, 255, 255);
    particle.size = rand.GetRange(minSize, maxSize);
}

// Only settings are transferred. Particles, positions and the emission remainder are runtime
// state, so a loaded emitter starts without them.
template <class TransferFunction> void ParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(enabled, "m_Enabled", kTransferInternalField);
    transfer.Transfer(emit, "m_Emit", kTransferSettingMark);
    transfer.Align();
    transfer.Transfer(minSize, "minSize", kTransferSettingMark);
    transfer.Transfer(maxSize, "maxSize", kTransferSettingMark);
    transfer.Transfer(minEnergy, "minEnergy", kTransferSettingMark);
    transfer.Transfer(maxEnergy, "maxEnergy", kTransferSettingMark);
    transfer.Transfer(minEmission, "minEmission", kTransferSettingMark);
    transfer.Transfer(maxEmission, "maxEmission", kTransferSettingMark);
    transfer.Transfer(worldVelocity, "worldVelocity", kTransferSettingMark);
    transfer.Transfer(localVelocity, "localVelocity", kTransferSettingMark);
    transfer.Transfer(rndVelocity, "rndVelocity", kTransferSettingMark);
    transfer.Transfer(emitterVelocityScale, "emitterVelocityScale");
    transfer.Transfer(tangentVelocity, "tangentVelocity");
    transfer.Transfer(angularVelocity, "angularVelocity", kTransferSettingMark);
    transfer.Transfer(rndAngularVelocity, "rndAngularVelocity", kTransferSettingMark);
    transfer.Transfer(rndRotation, "rndRotation", kTransferSettingMark);
    transfer.Transfer(useWorldSpace, "Simulate in Worldspace?");
    transfer.Transfer(oneShot, "m_OneShot");
}

IMPLEMENT_CLASS(ParticleEmitter)
IMPLEMENT_OBJECT_SERIALIZE(ParticleEmitter)

void RegisterClass_EllipsoidParticleEmitter();
void RegisterClass_MeshParticleEmitter();
void RegisterClass_ParticleAnimator();
void RegisterClass_ParticleRenderer();
void RegisterClass_WorldParticleCollider();

void RegisterParticleClasses()
{
    // The calls follow the rising numbers beside them, which puts the ParticleEmitter base after
    // its subclasses.
    RegisterClass_ParticleAnimator();         // 12
    RegisterClass_EllipsoidParticleEmitter(); // 15
    RegisterClass_ParticleRenderer();         // 26
    RegisterClass_WorldParticleCollider();    // 76
    RegisterClass_MeshParticleEmitter();      // 87
    RegisterClass_ParticleEmitter();          // 88
}
