#pragma once
// Rounding of GUI coordinates to whole pixels.

#include <cmath>

// floor(v + 0.5): the nearest whole number, halves rounded up.
inline float RoundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}
