#pragma once
// The engine's random generator: four words of xorshift state. Scripts'
// random functions and the particle code each keep one.

#include <cstdint>

class Rand
{
public:
    explicit Rand(std::uint32_t seed = 0) { SetSeed(seed); }

    void SetSeed(std::uint32_t seed)
    {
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

    std::uint32_t x, y, z, w;
};
