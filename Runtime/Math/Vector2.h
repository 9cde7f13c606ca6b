/*
 * Gives 2D arithmetic to code such as Rectf, whose position, size and centre come back as
 * Vector2f. The compound operators change the object in place and return it, while the free
 * operators build a new vector and leave their operands alone. Lengths run through one chain: Dot
 * feeds SqrMagnitude, Magnitude takes its root, and NormalizeSafe divides by that.
 */
#pragma once
// Two-component float vector. Same memory layout as the scripts' Vector2
// (x, y), so bindings read and write it by address.

#include "Runtime/Math/MathUtility.h"

struct Vector2f
{
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2f() = default;
    constexpr Vector2f(float inX, float inY) : x(inX), y(inY) {}

    // No range check: index 0 is x and any other index, even 2 or -1, reaches y.
    float& operator[](int i) { return i == 0 ? x : y; }
    float operator[](int i) const { return i == 0 ? x : y; }

    Vector2f& operator+=(const Vector2f& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vector2f& operator-=(const Vector2f& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    Vector2f& operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    Vector2f& operator/=(float s)
    {
        x /= s;
        y /= s;
        return *this;
    }

    // Exact comparison: 0 equals -0, and a vector holding a NaN is not equal even to itself.
    // CompareApproximately suits computed values better.
    bool operator==(const Vector2f& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vector2f& v) const { return !(*this == v); }

    static const Vector2f zero;
    static const Vector2f one;
    static const Vector2f infinityVec;
    static const Vector2f xAxis;
    static const Vector2f yAxis;
};

// The constants are defined after the struct because Vector2f is still an incomplete type inside
// its own body; inline lets many source files include them.
inline constexpr Vector2f Vector2f::zero{0.0f, 0.0f};
inline constexpr Vector2f Vector2f::one{1.0f, 1.0f};
inline constexpr Vector2f Vector2f::infinityVec{HUGE_VALF, HUGE_VALF};
inline constexpr Vector2f Vector2f::xAxis{1.0f, 0.0f};
inline constexpr Vector2f Vector2f::yAxis{0.0f, 1.0f};

static_assert(sizeof(Vector2f) == 8, "Vector2f is two packed floats");

inline Vector2f operator+(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x + b.x, a.y + b.y);
}
inline Vector2f operator-(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x - b.x, a.y - b.y);
}
inline Vector2f operator-(const Vector2f& v)
{
    return Vector2f(-v.x, -v.y);
}
inline Vector2f operator*(const Vector2f& v, float s)
{
    return Vector2f(v.x * s, v.y * s);
}
inline Vector2f operator*(float s, const Vector2f& v)
{
    return Vector2f(v.x * s, v.y * s);
}
inline Vector2f operator/(const Vector2f& v, float s)
{
    return Vector2f(v.x / s, v.y / s);
}

inline Vector2f Scale(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x * b.x, a.y * b.y);
}
inline float Dot(const Vector2f& a, const Vector2f& b)
{
    return a.x * b.x + a.y * b.y;
}
inline float SqrMagnitude(const Vector2f& v)
{
    return Dot(v, v);
}
inline float Magnitude(const Vector2f& v)
{
    return std::sqrt(SqrMagnitude(v));
}
// v / |v| when |v| > 1e-5, else the zero vector (NaN lengths too).
inline Vector2f NormalizeSafe(const Vector2f& v)
{
    float mag = Magnitude(v);
    return mag > 0.00001f ? v / mag : Vector2f::zero;
}
inline Vector2f Lerp(const Vector2f& a, const Vector2f& b, float t)
{
    return Vector2f(Lerp(a.x, b.x, t), Lerp(a.y, b.y, t));
}
inline bool IsFinite(const Vector2f& v)
{
    return IsFinite(v.x) && IsFinite(v.y);
}
// Compares squares to save the root. The bound is on the distance, not on each component: a
// difference of (0.8e-5, 0.8e-5) is about 1.13e-5 long and fails the default epsilon.
inline bool CompareApproximately(const Vector2f& a, const Vector2f& b, float epsilon = 0.00001f)
{
    return SqrMagnitude(a - b) <= epsilon * epsilon;
}
