/*
 * Holds the 3D arithmetic, which Quaternion.h and Vector4.h build on. Operators and helpers work
 * by component and return new vectors, apart from the compound assignments and Set, which write in
 * place. SqrMagnitude and Magnitude rest on Dot, and the normalising functions rest on Magnitude,
 * differing only in how they treat very short or NaN lengths. The named forms NormalizeVector3 and
 * LerpVector3 do the work for the overloads Normalize and Lerp.
 */
#pragma once
// Three-component float vector: positions, directions, scales, Euler angles.
// Same memory layout as the scripts' Vector3 (x, y, z), so bindings read and
// write it by address; serialized as "Vector3f" with fields "x", "y", "z".

#include "Runtime/Math/MathUtility.h"

#include <algorithm>

struct Vector3f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3f() = default;
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}

    // Index 0, 1, 2; any other index reads z.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    void Set(float inX, float inY, float inZ)
    {
        x = inX;
        y = inY;
        z = inZ;
    }

    Vector3f& operator+=(const Vector3f& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3f& operator-=(const Vector3f& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3f& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3f& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3f& v) const { return !(*this == v); }

    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f infinityVec;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
};

inline constexpr Vector3f Vector3f::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3f Vector3f::one{1.0f, 1.0f, 1.0f};
inline constexpr Vector3f Vector3f::infinityVec{HUGE_VALF, HUGE_VALF, HUGE_VALF};
inline constexpr Vector3f Vector3f::xAxis{1.0f, 0.0f, 0.0f};
inline constexpr Vector3f Vector3f::yAxis{0.0f, 1.0f, 0.0f};
inline constexpr Vector3f Vector3f::zAxis{0.0f, 0.0f, 1.0f};

// Arrays of Vector3f advance by 12 bytes, with no padding to 16; an added field or a virtual
// function would break access by address.
static_assert(sizeof(Vector3f) == 12, "Vector3f is three packed floats");

inline Vector3f operator+(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector3f operator-(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector3f operator-(const Vector3f& v)
{
    return Vector3f(-v.x, -v.y, -v.z);
}
inline Vector3f operator*(const Vector3f& v, float s)
{
    return Vector3f(v.x * s, v.y * s, v.z * s);
}
inline Vector3f operator*(float s, const Vector3f& v)
{
    return Vector3f(v.x * s, v.y * s, v.z * s);
}
inline Vector3f operator/(const Vector3f& v, float s)
{
    return Vector3f(v.x / s, v.y / s, v.z / s);
}

// Product by components.
inline Vector3f Scale(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z);
}
inline float Dot(const Vector3f& a, const Vector3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The order of arguments sets the sign: Cross(xAxis, yAxis) is (0, 0, 1 * 1 - 0 * 0), which is
// zAxis, and swapping them gives its negative. Parallel vectors give zero.
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Enough for comparing lengths without a root. The squares overflow to infinity once a component
// passes about 1.8e19.
inline float SqrMagnitude(const Vector3f& v)
{
    return Dot(v, v);
}
inline float Magnitude(const Vector3f& v)
{
    return std::sqrt(SqrMagnitude(v));
}

// v / |v|. A zero vector comes back unchanged instead of turning into NaNs.
inline Vector3f NormalizeVector3(const Vector3f& v)
{
    float mag = Magnitude(v);
    // The test is for exactly zero. A vector such as (1e-30, 0, 0), whose squares underflow to 0,
    // also comes back as it is, and a NaN length passes the test and spreads NaN to the result.
    return mag != 0.0f ? v / mag : v;
}
inline Vector3f Normalize(const Vector3f& v)
{
    return NormalizeVector3(v);
}

// v / |v| when |v| > 1e-5, else the zero vector (NaN lengths too).
inline Vector3f NormalizeSafe(const Vector3f& v)
{
    float mag = Magnitude(v);
    // Short vectors part ways here: (5e-6, 0, 0) gives zero, while NormalizeVector3 stretches it
    // to (1, 0, 0).
    return mag > 0.00001f ? v / mag : Vector3f::zero;
}

// By component: 1/s when |s| > 1e-5, else 0.
inline Vector3f InverseSafe(const Vector3f& v)
{
    // Each axis is handled alone, so a flattened scale keeps its other axes: (2, 0, 4) gives (0.5,
    // 0, 0.25).
    return Vector3f(InverseSafe(v.x), InverseSafe(v.y), InverseSafe(v.z));
}

// (1 - t) a + t b, by component.
inline Vector3f LerpVector3(const Vector3f& a, const Vector3f& b, float t)
{
    // Weighting both ends makes t = 1 give exactly b for finite input, since s is then 0. t is not
    // clamped: t = 2 extrapolates to 2b - a.
    float s = 1.0f - t;
    return Vector3f(s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z);
}
inline Vector3f Lerp(const Vector3f& a, const Vector3f& b, float t)
{
    return LerpVector3(a, b, t);
}

// v - 2 (v . n) n, for a unit normal n.
inline Vector3f ReflectVector(const Vector3f& v, const Vector3f& n)
{
    // For v = (1, -1, 0) and n = (0, 1, 0) the dot product is -1, so 2n is added and the result is
    // (1, 1, 0). With n not of unit length the result would change length.
    return v - 2.0f * Dot(v, n) * n;
}

inline Vector3f Abs(const Vector3f& v)
{
    return Vector3f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
}
// std::min and std::max return their first argument when a comparison fails, so in Min and Max a
// NaN in a stays and a NaN in b is dropped.
inline Vector3f Min(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}
inline Vector3f Max(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

inline bool IsFinite(const Vector3f& v)
{
    return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z);
}
inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float epsilon = 0.00001f)
{
    // Two equal infinite vectors fail this test, because infinity minus infinity is NaN, although
    // operator== accepts them.
    return SqrMagnitude(a - b) <= epsilon * epsilon;
}
