/*
 * Construction, arithmetic, inversion and comparison for the 3x3 matrix, and the split of a
 * rotation matrix into Euler angles. Elements are stored column by column, so an index step of 3
 * moves one column to the right. Inversion has no elimination of its own: it passes through the
 * 4x4 matrix and comes back. The in-place operations return the matrix itself so that calls can be
 * chained.
 */
#include "Runtime/Math/Matrix3x3.h"

#include "Runtime/Math/Matrix4x4.h"

#include <cstring>
#include <utility>

Matrix3x3f::Matrix3x3f(const Matrix4x4f& m)
{
    // Columns start at 0, 4 and 8 in the source; indices 3, 7 and 11 are its bottom row and are
    // skipped.
    const float* s = m.GetPtr();
    m_Data[0] = s[0];
    m_Data[1] = s[1];
    m_Data[2] = s[2];
    m_Data[3] = s[4];
    m_Data[4] = s[5];
    m_Data[5] = s[6];
    m_Data[6] = s[8];
    m_Data[7] = s[9];
    m_Data[8] = s[10];
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    std::memset(m_Data, 0, sizeof(m_Data));
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& s)
{
    SetIdentity();
    m_Data[0] = s.x;
    m_Data[4] = s.y;
    m_Data[8] = s.z;
    return *this;
}

Matrix3x3f& Matrix3x3f::Scale(const Vector3f& s)
{
    for (int r = 0; r < 3; ++r)
    {
        m_Data[r] *= s.x;
        m_Data[3 + r] *= s.y;
        m_Data[6 + r] *= s.z;
    }
    return *this;
}

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b)
{
    Matrix3x3f out;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c);
    return out;
}

// The product is finished in a separate matrix before the assignment, so b may be this matrix.
Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& b)
{
    *this = *this * b;
    return *this;
}

Matrix3x3f& Matrix3x3f::operator*=(float s)
{
    for (float& f : m_Data)
        f *= s;
    return *this;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

// Padding with the identity's last row and column leaves the inverse of the 3x3 in the upper left.
// On failure the 4x4 is zeroed, and the copy back makes this matrix zero too.
bool Matrix3x3f::Invert()
{
    Matrix4x4f m(*this);
    bool ok = m.Invert();
    *this = Matrix3x3f(m);
    return ok;
}

void Matrix3x3f::InvertTranspose()
{
    Invert();
    Transpose();
}

Matrix3x3f Matrix3x3f::Abs() const
{
    Matrix3x3f out;
    for (int i = 0; i < 9; ++i)
        out.m_Data[i] = std::fabs(m_Data[i]);
    return out;
}

bool operator==(const Matrix3x3f& a, const Matrix3x3f& b)
{
    for (int i = 0; i < 9; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

bool CompareApproximately(const Matrix3x3f& a, const Matrix3x3f& b, float epsilon)
{
    for (int i = 0; i < 9; ++i)
        if (!CompareApproximately(a[i], b[i], epsilon))
            return false;
    return true;
}

// Brings an angle from (-2pi, 2pi) into [-0.0001, 2pi - 0.0001] with at most
// one turn added or taken away.
static float MakePositive(float angle)
{
    // The small margin keeps rounding noise near zero from jumping a whole turn: -0.00005 stays as
    // it is, while -1.5708 becomes 4.7124.
    const float kNegativeFlip = -0.0001f;
    const float kPositiveFlip = 6.2830853f; // 2pi - 0.0001
    if (angle < kNegativeFlip)
        angle += kTwoPI;
    else if (angle > kPositiveFlip)
        angle -= kTwoPI;
    return angle;
}

bool MatrixToEuler(const Matrix3x3f& m, Vector3f& euler)
{
    // Rotation order z, x, y: m = Ry * Rx * Rz, so m12 = -sin(x).
    bool ok;
    float m12 = m.Get(1, 2);
    if (m12 < 0.999f && m12 > -0.999f)
    {
        // Here cos(x) is positive and is a common factor of both atan2 arguments, so it cancels.
        // Nearer to 90 degrees it approaches zero and the quotients lose their meaning, hence the
        // 0.999 limit.
        euler.x = std::asin(-m12);
        euler.y = std::atan2(m.Get(0, 2), m.Get(2, 2));
        euler.z = std::atan2(m.Get(1, 0), m.Get(1, 1));
        ok = true;
    }
    else if (m12 <= -0.999f)
    {
        // x = +90 degrees: only y - z is defined; put it all in y.
        euler.x = kPI * 0.5f;
        // With sin(x) = 1, m01 is sin(y - z) and m00 is cos(y - z).
        euler.y = std::atan2(m.Get(0, 1), m.Get(0, 0));
        euler.z = 0.0f;
        ok = false;
    }
    else
    {
        // x = -90 degrees (or a NaN matrix): only y + z is defined.
        euler.x = -kPI * 0.5f;
        // With sin(x) = -1, m01 is -sin(y + z), hence the changed sign.
        euler.y = std::atan2(-m.Get(0, 1), m.Get(0, 0));
        euler.z = 0.0f;
        ok = false;
    }
    euler.x = MakePositive(euler.x);
    euler.y = MakePositive(euler.y);
    euler.z = MakePositive(euler.z);
    return ok;
}
