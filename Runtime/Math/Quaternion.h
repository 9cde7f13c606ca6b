#pragma once
// Rotation quaternion (x, y, z, w), w the scalar part; identity (0, 0, 0, 1).
// Same memory layout as the scripts' Quaternion; serialized as "Quaternionf".
//
// Conventions: a * b is the Hamilton product and rotates by b first, then a.
// Euler angles (x, y, z) are radians and mean: about z first, then about x,
// then about y, i.e. qY * qX * qZ.

#include "Runtime/Math/Vector3.h"

class Matrix3x3f;
class Matrix4x4f;

struct Quaternionf
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternionf() = default;
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    void Set(float inX, float inY, float inZ, float inW)
    {
        x = inX;
        y = inY;
        z = inZ;
        w = inW;
    }

    bool operator==(const Quaternionf& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternionf& q) const { return !(*this == q); }

    static const Quaternionf identity;
};

inline constexpr Quaternionf Quaternionf::identity{0.0f, 0.0f, 0.0f, 1.0f};

static_assert(sizeof(Quaternionf) == 16, "Quaternionf is four packed floats");

inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline Quaternionf operator-(const Quaternionf& q)
{
    return Quaternionf(-q.x, -q.y, -q.z, -q.w);
}
inline Quaternionf operator*(const Quaternionf& q, float s)
{
    return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s);
}
inline Quaternionf operator*(float s, const Quaternionf& q)
{
    return q * s;
}
// Each of the four components divided by d.
inline Quaternionf QuaternionDivide(const Quaternionf& q, float d)
{
    return Quaternionf(q.x / d, q.y / d, q.z / d, q.w / d);
}
inline Quaternionf operator/(const Quaternionf& q, float d)
{
    return QuaternionDivide(q, d);
}

// Hamilton product a * b: rotates by b first, then by a.
inline Quaternionf QuaternionMultiply(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
        a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b)
{
    return QuaternionMultiply(a, b);
}

inline float Dot(const Quaternionf& a, const Quaternionf& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// (-x, -y, -z, w): the inverse of a unit quaternion. No division by the
// squared length.
inline Quaternionf QuaternionConjugate(const Quaternionf& q)
{
    return Quaternionf(-q.x, -q.y, -q.z, q.w);
}

inline float QuaternionMagnitude(const Quaternionf& q)
{
    return std::sqrt(Dot(q, q));
}

// q / |q|, with no check for zero: callers pass products of unit quaternions.
inline Quaternionf NormalizeQuaternion(const Quaternionf& q)
{
    return QuaternionDivide(q, QuaternionMagnitude(q));
}

// q / |q|, or the identity when |q| is below 1e-5 or not a number.
inline Quaternionf QuaternionNormalizeSafe(const Quaternionf& q)
{
    float mag = QuaternionMagnitude(q);
    if (!(mag >= 0.00001f))
        return Quaternionf::identity;
    return QuaternionDivide(q, mag);
}

// Rotates v by the unit quaternion q; equal to the rotation matrix of q
// applied to v. q is not normalised first.
inline Vector3f RotateVectorByQuaternion(const Quaternionf& q, const Vector3f& v)
{
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return Vector3f((1.0f - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
                    (xy + wz) * v.x + (1.0f - (xx + zz)) * v.y + (yz - wx) * v.z,
                    (xz - wy) * v.x + (yz + wx) * v.y + (1.0f - (xx + yy)) * v.z);
}
inline Vector3f operator*(const Quaternionf& q, const Vector3f& v)
{
    return RotateVectorByQuaternion(q, v);
}

inline bool IsFinite(const Quaternionf& q)
{
    return IsFinite(q.x) && IsFinite(q.y) && IsFinite(q.z) && IsFinite(q.w);
}

// True when a and b are the same rotation within epsilon (q and -q count as
// the same rotation).
bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon = 0.00001f);

// (axis * sin(angle / 2), cos(angle / 2)); axis must be a unit vector.
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle);

// qY * qX * qZ: rotates about z, then x, then y (radians).
Quaternionf EulerToQuaternion(float x, float y, float z);
Quaternionf EulerToQuaternion(const Vector3f& euler);

// Euler angles of the rotation through its 3x3 matrix (MatrixToEuler). Each
// angle lies in [-0.0001, 2pi - 0.0001] for a unit quaternion.
Vector3f QuaternionToEuler(const Quaternionf& q);

// The rotation matrix of a unit quaternion; the 4x4 form has no translation.
Matrix3x3f QuaternionToMatrix3x3(const Quaternionf& q);
Matrix4x4f QuaternionToMatrix4x4(const Quaternionf& q);
void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& out);
void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& out);

// Spherical interpolation along the shorter arc; the normalised linear path
// when the two are within a cosine of 0.95. Not normalised otherwise.
Quaternionf QuaternionSlerp(const Quaternionf& a, const Quaternionf& b, float t);

// Linear interpolation by component along the shorter arc, normalised.
Quaternionf QuaternionLerp(const Quaternionf& a, const Quaternionf& b, float t);
