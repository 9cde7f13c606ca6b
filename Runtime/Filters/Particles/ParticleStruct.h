#pragma once
// The particle record and the summary an emitter hands its animator,
// collider and renderer every frame. The emitter owns a flat array of
// records: births append at the end, deaths move the last record into the
// hole (RemoveSwapLast), so nothing allocates per particle after warm-up.

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

#include <cstddef>
#include <vector>

// The particle classes' IDs. They are not in the class list (level data
// never makes them); RegisterParticleClasses enters them.
constexpr int ClassID_ParticleAnimator = 12;
constexpr int ClassID_EllipsoidParticleEmitter = 15;
constexpr int ClassID_ParticleRenderer = 26;
constexpr int ClassID_WorldParticleCollider = 76;
constexpr int ClassID_MeshParticleEmitter = 87;
constexpr int ClassID_ParticleEmitter = 88;

// A system never holds more particles than this.
constexpr int kMaxParticleCount = 16250;

struct Particle
{
    Vector3f position; // world space, or the emitter's frame without scale
    Vector3f velocity; // units per second, same space
    float size;        // quad edge, world units
    float rotation;    // radians about the view axis
    float angularVelocity;
    float energy;      // seconds left; dies at 0
    float startEnergy; // energy at birth
    ColorRGBA32 color;
};
static_assert(sizeof(Particle) == 48, "a particle record is twelve words");

using ParticleArray = std::vector<Particle>;

// Moves the last record into slot i and drops the last; i < size.
inline void RemoveSwapLast(ParticleArray& particles, std::size_t i)
{
    particles[i] = particles.back();
    particles.pop_back();
}

struct ParticleEmitterInfo
{
    MinMaxAABB aabb;                     // around every particle position
    float maxEmitterParticleSize = 0.0f; // the emitter's largest birth size
    float maxParticleSize = 0.0f;        // raised by the animator's growth
    float maxEnergy = 0.0f;              // clamped to 0..1e20
    bool useWorldSpace = false;
    bool hasEmitted = false; // emission was on since construction or the last deactivation
    bool isEmitting = false; // emission is on this frame
};
