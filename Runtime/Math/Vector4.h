/*
 * Extends the Vector3f arithmetic with a fourth component that is treated just like the other
 * three: sums, products, Dot and Lerp all include w. Nothing here divides by w, so code working
 * with homogeneous points does that itself. A Vector3f enters through the constructor that takes a
 * separate w and leaves through GetVector3.
 */
#pragma once
// Four-component float vector (homogeneous points, shader vectors, planes).
// Same memory layout as the scripts' Vector4 (x, y, z, w).

#include "Runtime/Math/Vector3.h"

struct Vector4f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Zero by default, so a default Vector4f equals Vector4f::zero; Quaternionf starts with w = 1
    // instead.
    float w = 0.0f;

    constexpr Vector4f() = default;
    constexpr Vector4f(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
    // For homogeneous points, inW = 1 lets a matrix translation apply and inW = 0 leaves a
    // direction untranslated.
    constexpr Vector4f(const Vector3f& v, float inW) : x(v.x), y(v.y), z(v.z), w(inW) {}

    // Index 0 to 3; any other index reads w.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    // Drops w without dividing: (2, 4, 6, 2) gives (2, 4, 6), not (1, 2, 3).
    Vector3f GetVector3() const { return Vector3f(x, y, z); }

    bool operator==(const Vector4f& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vector4f& v) const { return !(*this == v); }

    static const Vector4f zero;
};

inline constexpr Vector4f Vector4f::zero{0.0f, 0.0f, 0.0f, 0.0f};

static_assert(sizeof(Vector4f) == 16, "Vector4f is four packed floats");

inline Vector4f operator+(const Vector4f& a, const Vector4f& b)
{
    return Vector4f(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Vector4f operator-(const Vector4f& a, const Vector4f& b)
{
    return Vector4f(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline Vector4f operator-(const Vector4f& v)
{
    return Vector4f(-v.x, -v.y, -v.z, -v.w);
}
inline Vector4f operator*(const Vector4f& v, float s)
{
    return Vector4f(v.x * s, v.y * s, v.z * s, v.w * s);
}
inline Vector4f operator*(float s, const Vector4f& v)
{
    return v * s;
}
// With a plane stored as (normal, d) and a point as (p, 1), this is normal . p + d.
inline float Dot(const Vector4f& a, const Vector4f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline Vector4f Lerp(const Vector4f& a, const Vector4f& b, float t)
{
    return Vector4f(Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t), Lerp(a.w, b.w, t));
}
inline bool IsFinite(const Vector4f& v)
{
    return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z) && IsFinite(v.w);
}
