/*
 * Places newborn particles at random points of an ellipsoid shell and gives them their starting
 * velocity. InitNewParticles walks the new tail of the array, lets InitParticle fill each entry
 * and grows the emitter's bounds by the resulting position. InitParticle works out the shell
 * offset in the emitter's own axes and uses the rotation argument to turn both the offset and the
 * tangent push.
 */
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"

#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/Rand.h"

#include <cmath>

EllipsoidParticleEmitter::EllipsoidParticleEmitter(BaseAllocator* allocator, ObjectCreationMode mode)
    : Super(allocator, mode)
{
}

EllipsoidParticleEmitter::~EllipsoidParticleEmitter() = default;

void EllipsoidParticleEmitter::InitNewParticles(ParticleArray& particles, const Vector3f& velocity,
                                                const Matrix3x3f& rotation, int first)
{
    const float deltaTime = GetSpawnDeltaTime();
    MinMaxAABB& bounds = GetInfo().aabb;
    // Entries below first are older particles and stay untouched; first equal to the size does
    // nothing.
    for (std::size_t i = static_cast<std::size_t>(first); i < particles.size(); ++i)
    {
        InitParticle(particles[i], velocity, rotation, deltaTime);
        bounds.Encapsulate(particles[i].position);
    }
}

void EllipsoidParticleEmitter::InitParticle(Particle& particle, const Vector3f& velocity,
                                            const Matrix3x3f& rotation, float deltaTime)
{
    // The order of the draws is part of the behaviour: the same seeds and
    // frame times give the same particles.
    Rand& rand = GetParticleRand(kEllipsoidEmitterRand);
    InitParticleEnergy(rand, particle, deltaTime);
    particle.position = SpawnPosition(rand, velocity, deltaTime);
    Vector3f offset = Scale(RandomUnitVector(rand), m_Ellipsoid);
    // With a minimum range of 0 a draw of 0.125 gives half the radius; with 0.5 no point lies
    // below about 0.79 of it.
    offset *= std::pow(rand.GetRange(m_MinEmitterRange, 1.0f), 0.333333343f);
    particle.position += rotation.MultiplyVector3(offset);
    particle.velocity = velocity;
    InitParticleMotion(rand, particle, rotation);

    const Vector3f around = NormalizeSafe(Vector3f(offset.z, 0.0f, -offset.x));
    const Vector3f along = NormalizeSafe(Vector3f(offset.x, 0.0f, -offset.y));
    const Vector3f outward = NormalizeSafe(offset);
    // The three directions come from the unrotated offset, so they need the same rotation as the
    // position. Adding keeps the velocity set above.
    particle.velocity += rotation.MultiplyVector3(around * tangentVelocity.x) +
                         rotation.MultiplyVector3(along * tangentVelocity.y) +
                         rotation.MultiplyVector3(outward * tangentVelocity.z);
}

template <class TransferFunction> void EllipsoidParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Ellipsoid, "m_Ellipsoid", kTransferSettingMark);
    transfer.Transfer(m_MinEmitterRange, "m_MinEmitterRange");
}

IMPLEMENT_CLASS(EllipsoidParticleEmitter)
IMPLEMENT_OBJECT_SERIALIZE(EllipsoidParticleEmitter)
