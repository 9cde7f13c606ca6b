/*
 * Advances a particle system's records by one frame. The emitter calls Animate after its emission:
 * an empty array leads to the autodestruct test, otherwise the bounds are emptied and
 * AnimateParticles ages, colours and moves each record while it rebuilds them. The emitter must
 * have filled in ParticleEmitterInfo beforehand, since the space, energy and emission flags are
 * read from it. m_Autodestruct moves from armed to seen once Animate finds a particle.
 */
#include "Runtime/Filters/Particles/ParticleAnimator.h"

#include "Runtime/GameCode/DestroyDelayed.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/Rand.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <cmath>

ParticleAnimator::ParticleAnimator(BaseAllocator* allocator, ObjectCreationMode mode) : Super(allocator, mode)
{
}

ParticleAnimator::~ParticleAnimator() = default;

// Turning it on again keeps the seen state, so a system that has had particles does not have to
// start over.
void ParticleAnimator::SetAutodestruct(bool on)
{
    if (!on)
        m_Autodestruct = kParticleAutodestructOff;
    else if (m_Autodestruct == kParticleAutodestructOff)
        m_Autodestruct = kParticleAutodestructArmed;
}

// Callers must have found the array empty first, because the seen state alone answers true here. A
// system that is armed but has never shown a particle counts as finished only after it has emitted
// and then stopped emitting.
bool ParticleAnimator::ShouldAutodestruct(const ParticleEmitterInfo& info) const
{
    if (m_Autodestruct == kParticleAutodestructOff || !ServiceSlot<PlatformServices>::Get().IsWorldPlaying())
        return false;
    if (m_Autodestruct == kParticleAutodestructSeenParticles)
        return true;
    return info.hasEmitted && !info.isEmitting;
}

void ParticleAnimator::Animate(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime)
{
    // Emptiness is tested before ageing, so when the last particle dies in this step, the test for
    // destruction waits for a later call.
    if (particles.empty())
    {
        if (ShouldAutodestruct(info))
            DestroyObjectDelayed(GetGameObjectPtr(), -100.0f);
        return;
    }
    // This comes before the stopSimulation test, so particles held still also count as seen.
    if (m_Autodestruct == kParticleAutodestructArmed)
        m_Autodestruct = kParticleAutodestructSeenParticles;
    if (stopSimulation)
        return;
    info.aabb.Init();
    AnimateParticles(particles, info, deltaTime);
    info.maxParticleSize = info.maxEmitterParticleSize + sizeGrow * info.maxEnergy;
}

void ParticleAnimator::AnimateParticles(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime)
{
    const Vector3f forceStep = force * deltaTime;
    Vector3f rotationStep = worldRotationAxis;
    // The axis must be in the space the particles are simulated in: the local axis is turned to
    // world axes for a world-space system, and the world axis to local ones otherwise.
    if (const Transform* transform = QueryComponent<Transform>())
        rotationStep = info.useWorldSpace
                           ? worldRotationAxis + transform->TransformDirection(localRotationAxis)
                           : transform->InverseTransformDirection(worldRotationAxis) + localRotationAxis;
    else
        rotationStep = worldRotationAxis + localRotationAxis;
    rotationStep *= deltaTime;
    // The power makes damping independent of the frame rate: damping 0.5 gives about 0.707 for a
    // step of 0.5 seconds, and two such steps give 0.5.
    const float dampFactor = std::pow(damping, deltaTime);
    const Vector3f rndStep = rndForce * deltaTime;
    const float growFactor = std::pow(sizeGrow + 1.0f, deltaTime);
    // Indexed by remaining life: key 4 is the birth colour, key 0 death's.
    ColorRGBA32 keys[kColorKeys];
    for (int k = 0; k < kColorKeys; ++k)
        keys[k] = colorAnimation[kColorKeys - 1 - k];
    // Keeping t just below 4 holds k at 3 or less, so that keys[k + 1] stays inside the five keys.
    const float limit = 4.0f - 9.99999975e-06f;
    Rand& rand = GetParticleRand(kParticleAnimatorRand);

    for (std::size_t i = 0; i < particles.size();)
    {
        Particle& p = particles[i];
        p.energy -= deltaTime;
        // Written as a negation so that a NaN energy is removed too.
        if (!(p.energy > 0.0f))
        {
            // The slot is filled from the end of the array, so i stays put and the record moved in
            // gets its own step.
            RemoveSwapLast(particles, i);
            continue;
        }
        if (doesAnimateColor)
        {
            // A start energy of 0 (or NaN) takes the birth end of the ramp.
            float t = p.energy * 4.0f / p.startEnergy;
            if (!(t < limit))
                t = limit;
            if (t < 0.0f)
                t = 0.0f;
            // With a start energy of 2 and 1.25 left, t is 2.5, so k = 2 and w = 128: about
            // halfway between colorAnimation[2] and colorAnimation[1].
            const int k = static_cast<int>(t);
            const int w = static_cast<int>((t - static_cast<float>(k)) * 255.0f + 0.5f);
            p.color = LerpColorRGBA32(keys[k], keys[k + 1], w);
        }
        p.velocity = p.velocity * dampFactor + forceStep;
        // Separate statements fix the order of the draws; C++ leaves the order of function
        // arguments open.
        const float rx = rand.GetRange(-rndStep.x, rndStep.x);
        const float ry = rand.GetRange(-rndStep.y, rndStep.y);
        const float rz = rand.GetRange(-rndStep.z, rndStep.z);
        p.velocity += Vector3f(rx, ry, rz);
        // Adding the cross product turns the velocity by a small-angle step. It comes before the
        // move, so the position uses this frame's final velocity.
        p.velocity += Cross(rotationStep, p.velocity);
        p.position += p.velocity * deltaTime;
        p.size *= growFactor;
        info.aabb.Encapsulate(p.position);
        p.rotation += p.angularVelocity * deltaTime;
        ++i;
    }
}

template <class TransferFunction> void ParticleAnimator::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(doesAnimateColor, "Does Animate Color?");
    transfer.Align();
    static const char* const kNames[kColorKeys] = {"colorAnimation[0]", "colorAnimation[1]",
                                                   "colorAnimation[2]", "colorAnimation[3]",
                                                   "colorAnimation[4]"};
    // The keys are stored in birth-to-death order; only AnimateParticles reverses them.
    for (int k = 0; k < kColorKeys; ++k)
        transfer.Transfer(colorAnimation[k], kNames[k], kTransferSettingMark);
    transfer.Transfer(worldRotationAxis, "worldRotationAxis");
    transfer.Transfer(localRotationAxis, "localRotationAxis");
    transfer.Transfer(sizeGrow, "sizeGrow", kTransferSettingMark);
    transfer.Transfer(rndForce, "rndForce", kTransferSettingMark);
    transfer.Transfer(force, "force", kTransferSettingMark);
    transfer.Transfer(damping, "damping", kTransferSettingMark);
    transfer.Transfer(stopSimulation, "stopSimulation", kTransferInternalField);
    // Stored as a bool; reading true keeps an armed animator's state.
    bool autodestruct = m_Autodestruct != kParticleAutodestructOff;
    transfer.Transfer(autodestruct, "autodestruct");
    if constexpr (TransferFunction::IsReading())
        SetAutodestruct(autodestruct);
}

IMPLEMENT_CLASS(ParticleAnimator)
IMPLEMENT_OBJECT_SERIALIZE(ParticleAnimator)
