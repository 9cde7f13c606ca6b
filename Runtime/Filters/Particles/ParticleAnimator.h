#pragma once
// The part of a particle system that makes its particles live, run by the
// emitter of its game object every frame: ages them and removes the dead,
// fades their colour through a five-key ramp (key 0 at birth, key 4 at
// death), applies damping, a constant and a random force and a rotation of
// the velocity, moves, grows and spins them, and recomputes the emitter's
// bounds. With autodestruct armed it destroys its game object once the
// system has emitted and has no particles left.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"

// Autodestruct states.
enum ParticleAutodestruct
{
    kParticleAutodestructOff = 0,
    kParticleAutodestructArmed = 1,
    kParticleAutodestructSeenParticles = 2, // armed, and particles have existed
};

class ParticleAnimator : public Component
{
    REGISTER_DERIVED_CLASS(ParticleAnimator, Component)
    DECLARE_OBJECT_SERIALIZE(ParticleAnimator)
public:
    static constexpr int kColorKeys = 5;

    ParticleAnimator(BaseAllocator* allocator, ObjectCreationMode mode);
    ~ParticleAnimator() override;

    // The frame's step over the emitter's records and info.
    void Animate(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime);
    // Whether the system is finished and its game object goes.
    bool ShouldAutodestruct(const ParticleEmitterInfo& info) const;

    int GetAutodestruct() const { return m_Autodestruct; }
    // On arms an unarmed animator; off disarms.
    void SetAutodestruct(bool on);

    Vector3f worldRotationAxis = Vector3f::zero; // radians per second, world axes
    Vector3f localRotationAxis = Vector3f::zero; // the same in the object's axes
    Vector3f rndForce = Vector3f::zero;
    Vector3f force = Vector3f::zero;
    float damping = 1.0f;  // velocity factor per second
    float sizeGrow = 0.0f; // size x (1 + sizeGrow) per second
    ColorRGBA32 colorAnimation[kColorKeys] = {{255, 255, 255, 10},
                                              {255, 255, 255, 180},
                                              {255, 255, 255, 255},
                                              {255, 255, 255, 180},
                                              {255, 255, 255, 10}};
    bool doesAnimateColor = true;
    bool stopSimulation = false;

private:
    void AnimateParticles(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime);

    int m_Autodestruct = kParticleAutodestructOff;
};
