#pragma once
// The engine's random generator: four words of xorshift state. Scripts'
// random functions and the particle code each keep their own. Results are
// part of the behaviour: a seed always gives the same values, bit for bit.

#include "Runtime/Math/Vector3.h"

#include <cstdint>

class Rand
{
public:
    constexpr explicit Rand(std::uint32_t seed = 0) : x(0), y(0), z(0), w(0) { SetSeed(seed); }

    constexpr void SetSeed(std::uint32_t seed)
    {
        // Each word is the previous one times 1812433253 plus 1, written out;
        // 32-bit wrap-around is intended.
        x = seed;
        y = seed * 1812433253u + 1u;
        z = seed * 88293849u + 1812433254u;
        w = seed * 1790253981u + 1900727103u;
    }

    std::uint32_t Get()
    {
        const std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    // A fraction in [0, 1 - 2^-23] from the low 23 bits of one draw.
    float GetUnitFraction() { return static_cast<float>(Get() & 0x7FFFFFu) * (1.0f / 8388608.0f); }

    // (1 - c) * max + c * min for one fraction c: max when c is 0, min only
    // where rounding lands on it. min > max mirrors the range. One draw,
    // even when min equals max.
    float GetRange(float min, float max);

    // min <= result < max when min < max, max < result <= min when min > max
    // (the distance taken as unsigned); min itself, without a draw, when the
    // two are equal.
    std::int32_t GetRangeInt(std::int32_t min, std::int32_t max);

    std::uint32_t x, y, z, w;
};

// A point on the unit sphere; two draws.
Vector3f RandomUnitVector(Rand& rand);
// A point in the unit ball, spread evenly by volume; three draws.
Vector3f RandomPointInsideUnitSphere(Rand& rand);

// The particle code's generators, one per use, with their seeds. Seeded at
// start and again after every level load, so particle effects repeat from
// level to level (the scripts' generator is never reseeded).
enum ParticleRandUse
{
    kParticleAnimatorRand = 0, // seed 2
    kEllipsoidEmitterRand = 1, // seed 3
    kMeshEmitterRand = 2,      // seed 4
    kParticleEmissionRand = 3, // seed 5: birth counts
    kParticleRandUseCount = 4
};
Rand& GetParticleRand(ParticleRandUse use);
void ReseedParticleRands();
