#pragma once
// An emitter whose particles are born inside an ellipsoid shell around the
// game object: m_Ellipsoid holds the semi-axes in the emitter's axes, and
// m_MinEmitterRange (0..1) hollows the shell out (the spawn point's fraction
// of the radius is the cube root of a draw between it and 1, so points fill
// the shell evenly by volume). tangentVelocity pushes newborns around the
// vertical axis (x), along (ox, 0, -oy) (y) and outward (z).

#include "Runtime/Filters/Particles/ParticleEmitter.h"

class EllipsoidParticleEmitter : public ParticleEmitter
{
    REGISTER_DERIVED_CLASS(EllipsoidParticleEmitter, ParticleEmitter)
    DECLARE_OBJECT_SERIALIZE(EllipsoidParticleEmitter)
public:
    EllipsoidParticleEmitter(BaseAllocator* allocator, ObjectCreationMode mode);
    ~EllipsoidParticleEmitter() override;

    Vector3f m_Ellipsoid{1.0f, 1.0f, 1.0f};
    float m_MinEmitterRange = 0.0f;

protected:
    void InitNewParticles(ParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation,
                          int first) override;

private:
    void InitParticle(Particle& particle, const Vector3f& velocity, const Matrix3x3f& rotation,
                      float deltaTime);
};
