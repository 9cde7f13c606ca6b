/*
 * Turns raw generator draws into float and integer ranges, directions and points in a ball, and
 * holds the particle code's generators. Results depend on the number and order of draws, so
 * adding, dropping or swapping one changes every later value from that generator.
 */
#include "Runtime/Utilities/Rand.h"

#include <cmath>

// Plain 32-bit float arithmetic: every product and sum is rounded to float.

float Rand::GetRange(float min, float max)
{
    const float c = GetUnitFraction();
    const float high = (1.0f - c) * max;
    const float low = c * min;
    return high + low;
}

std::int32_t Rand::GetRangeInt(std::int32_t min, std::int32_t max)
{
    // The distance and the remainder are unsigned, so the full int range
    // (distance 2^32 - 1) works; the sum wraps back into range.
    if (min < max)
    {
        // For min -5 and max 5 the span is 10; a draw of 23 leaves 3 and gives -2.
        const std::uint32_t span = static_cast<std::uint32_t>(max) - static_cast<std::uint32_t>(min);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(min) + Get() % span);
    }
    if (min > max)
    {
        const std::uint32_t span = static_cast<std::uint32_t>(min) - static_cast<std::uint32_t>(max);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(min) - Get() % span);
    }
    return min;
}

Vector3f RandomUnitVector(Rand& rand)
{
    // An even height with an even angle spreads points evenly over the sphere's surface. The
    // height must be drawn first to keep the sequence.
    const float z = rand.GetRange(-1.0f, 1.0f);
    const float angle = rand.GetRange(0.0f, 6.2831855f);
    const float zz = z * z;
    const float r = std::sqrt(1.0f - zz);
    const float x = r * std::cos(angle);
    const float y = r * std::sin(angle);
    return Vector3f(x, y, z);
}

Vector3f RandomPointInsideUnitSphere(Rand& rand)
{
    const Vector3f v = RandomUnitVector(rand);
    const float u = rand.GetUnitFraction();
    // Volume grows with the cube of the radius, so the cube root evens it out: 0.125 becomes
    // radius 0.5.
    const float s = std::pow(u, 0.33333334f);
    return Vector3f(v.x * s, v.y * s, v.z * s);
}

namespace
{
constexpr std::uint32_t ParticleRandSeed(int use)
{
    return static_cast<std::uint32_t>(use) + 2u;
}

// Initialised at compile time, so the generators are ready before any run-time static initialiser
// draws from them.
constinit Rand gParticleRands[kParticleRandUseCount] = {Rand(ParticleRandSeed(0)), Rand(ParticleRandSeed(1)),
                                                        Rand(ParticleRandSeed(2)), Rand(ParticleRandSeed(3))};
} // namespace

Rand& GetParticleRand(ParticleRandUse use)
{
    return gParticleRands[use];
}

void ReseedParticleRands()
{
    for (int use = 0; use < kParticleRandUseCount; ++use)
        gParticleRands[use].SetSeed(ParticleRandSeed(use));
}
