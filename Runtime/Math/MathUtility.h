#pragma once
// Scalar helpers shared by the vector, quaternion, matrix, box and colour types.
// Angles are radians everywhere in native code.

#include <cmath>
#include <cstdint>
#include <cstring>

// The float nearest to pi (3.1415927) and twice that value (6.2831855).
inline constexpr float kPI = 3.14159265358979323846f;
inline constexpr float kTwoPI = 2.0f * kPI;

// Degrees to radians as x / 360 * 2pi, in single precision.
inline float Deg2Rad(float degrees)
{
    return degrees / 360.0f * kTwoPI;
}

inline float Rad2Deg(float radians)
{
    return radians / kTwoPI * 360.0f;
}

// True for every value but NaN and +-infinity. Tests the exponent bits, so it
// holds whatever floating-point options the file is built with.
inline bool IsFinite(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

inline bool IsNaN(float f)
{
    return f != f;
}

inline bool CompareApproximately(float a, float b, float epsilon = 0.000001f)
{
    return std::fabs(a - b) <= epsilon;
}

// min when value < min, else max when value > max, else value (NaN stays NaN).
inline float Clamp(float value, float min, float max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

inline float Clamp01(float value)
{
    return Clamp(value, 0.0f, 1.0f);
}

// Unclamped linear interpolation: a at t = 0, b at t = 1.
inline float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

// 1/s when |s| > 1e-5, else 0. Used to undo a scale that may be zero.
inline float InverseSafe(float s)
{
    return std::fabs(s) > 0.00001f ? 1.0f / s : 0.0f;
}
