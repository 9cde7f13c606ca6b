#pragma once
// Bounces the particles of the emitter on its game object off the physics
// world, run by the emitter after the animator each frame: a ray along each
// particle's step of the frame; a particle whose step hit a collider on the
// layers of m_CollidesWith is put just over half its size off the surface,
// its velocity reflected and scaled by m_BounceFactor, its energy reduced by
// m_CollisionEnergyLoss, and it dies when it has no energy left or is slower
// than m_MinKillVelocity. With m_SendCollisionMessage both game objects
// receive "OnParticleCollision" with the other as argument.
//
// A handler may change or destroy the system: the collider then stops, or
// goes on with the records as they are, and never touches a freed one.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Utilities/BitField.h"

class WorldParticleCollider : public Component
{
    REGISTER_DERIVED_CLASS(WorldParticleCollider, Component)
    DECLARE_OBJECT_SERIALIZE(WorldParticleCollider)
public:
    WorldParticleCollider(BaseAllocator* allocator, ObjectCreationMode mode);
    ~WorldParticleCollider() override;

    // Bounce 0.5, no energy loss or kill speed, every layer, no messages.
    void SetDefaultValues() override;

    void CollideParticles(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime);

    float m_BounceFactor = 0.5f;
    float m_CollisionEnergyLoss = 0.0f;
    float m_MinKillVelocity = 0.0f;
    BitField m_CollidesWith{0xFFFFFFFFu};
    bool m_SendCollisionMessage = false;
};
