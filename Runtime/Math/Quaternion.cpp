/*
 * Converts between quaternions, axis-angle, Euler angles and rotation matrices, and blends between
 * two rotations. Both matrix sizes share one writer, and the way back to Euler angles leads
 * through a 3x3 matrix. A quaternion and its negative stand for the same rotation, which
 * comparison and blending take into account.
 */
#include "Runtime/Math/Quaternion.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

// Compares squared lengths of the difference and of the sum, so q and -q count as equal.
bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon)
{
    Quaternionf d = a - b;
    Quaternionf s = a + b;
    return Dot(d, d) <= epsilon * epsilon || Dot(s, s) <= epsilon * epsilon;
}

// The axis must have unit length for a unit result. A turn of pi/2 about y gives (0, 0.7071, 0,
// 0.7071).
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    float half = angle * 0.5f;
    float s = std::sin(half);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

Quaternionf EulerToQuaternion(float x, float y, float z)
{
    float hx = x * 0.5f, hy = y * 0.5f, hz = z * 0.5f;
    Quaternionf qX(std::sin(hx), 0.0f, 0.0f, std::cos(hx));
    Quaternionf qY(0.0f, std::sin(hy), 0.0f, std::cos(hy));
    Quaternionf qZ(0.0f, 0.0f, std::sin(hz), std::cos(hz));
    // The order y * x * z matches the Ry * Rx * Rz that MatrixToEuler takes apart; changing one
    // requires changing the other.
    return QuaternionMultiply(QuaternionMultiply(qY, qX), qZ);
}

Quaternionf EulerToQuaternion(const Vector3f& euler)
{
    return EulerToQuaternion(euler.x, euler.y, euler.z);
}

Vector3f QuaternionToEuler(const Quaternionf& q)
{
    Vector3f euler;
    MatrixToEuler(QuaternionToMatrix3x3(q), euler);
    return euler;
}

// Writes the rotation matrix of q into a column-major array with the given
// column stride (3 for 3x3, 4 for 4x4).
static void WriteRotation(const Quaternionf& q, float* m, int stride)
{
    // Holds for unit quaternions; nothing is normalized here. For (0, 0, 0.7071, 0.7071), zz and
    // wz are both 1, so the first column becomes (0, 1, 0).
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;

    float* c0 = m;
    float* c1 = m + stride;
    float* c2 = m + 2 * stride;
    c0[0] = 1.0f - (yy + zz);
    c0[1] = xy + wz;
    c0[2] = xz - wy;
    c1[0] = xy - wz;
    c1[1] = 1.0f - (xx + zz);
    c1[2] = yz + wx;
    c2[0] = xz + wy;
    c2[1] = yz - wx;
    c2[2] = 1.0f - (xx + yy);
}

void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& out)
{
    WriteRotation(q, out.GetPtr(), 3);
}

void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& out)
{
    float* m = out.GetPtr();
    WriteRotation(q, m, 4);
    // WriteRotation leaves the fourth row and column untouched, so they are completed here.
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

Matrix3x3f QuaternionToMatrix3x3(const Quaternionf& q)
{
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    return m;
}

Matrix4x4f QuaternionToMatrix4x4(const Quaternionf& q)
{
    Matrix4x4f m;
    QuaternionToMatrix(q, m);
    return m;
}

// Blends towards -b when the dot product is negative, to take the shorter way. Without this, b =
// -a at t = 0.5 would give a zero quaternion with no direction to normalize.
Quaternionf QuaternionLerp(const Quaternionf& a, const Quaternionf& b, float t)
{
    Quaternionf r;
    if (Dot(a, b) < 0.0f)
        r = a + (-b - a) * t;
    else
        r = a + (b - a) * t;
    return NormalizeQuaternion(r);
}

Quaternionf QuaternionSlerp(const Quaternionf& a, const Quaternionf& b, float t)
{
    float d = Dot(a, b);
    Quaternionf target = b;
    if (d < 0.0f)
    {
        target = -b;
        d = -d;
    }
    // For nearly equal rotations sin(theta) approaches zero as a divisor, so the linear blend
    // takes over. Below the limit, unit inputs keep s above about 0.31.
    if (d >= 0.95f)
        return QuaternionLerp(a, target, t);

    float theta = std::acos(d);
    float s = std::sin(theta);
    // At t = 0 the weights are s and 0, giving a; at t = 1 they are 0 and s, giving target.
    return (a * std::sin((1.0f - t) * theta) + target * std::sin(t * theta)) / s;
}
