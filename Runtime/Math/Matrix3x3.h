#pragma once
// 3x3 float matrix, column-major (row r, column c at index 3c + r), acting on
// column vectors. Not serialized.

#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
    // The identity.
    constexpr Matrix3x3f() : m_Data{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
    // Elements given row by row, as the matrix is written on paper.
    constexpr Matrix3x3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                         float m21, float m22)
        : m_Data{m00, m10, m20, m01, m11, m21, m02, m12, m22}
    {
    }
    // The upper-left 3x3 of a 4x4 matrix.
    explicit Matrix3x3f(const Matrix4x4f& m);

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    float Get(int row, int column) const { return m_Data[row + column * 3]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetColumn(int column) const
    {
        return Vector3f(m_Data[column * 3], m_Data[column * 3 + 1], m_Data[column * 3 + 2]);
    }

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    // Diagonal (s.x, s.y, s.z).
    Matrix3x3f& SetScale(const Vector3f& s);
    // M = M * S(s): columns scaled by s.x, s.y, s.z.
    Matrix3x3f& Scale(const Vector3f& s);

    Matrix3x3f& operator*=(const Matrix3x3f& b);
    Matrix3x3f& operator*=(float s);

    Matrix3x3f& Transpose();
    // Inverse through the general 4x4 inverse; on a singular matrix the
    // result is false and the matrix becomes zero.
    bool Invert();
    // Invert, then transpose (whatever the inversion's success).
    void InvertTranspose();

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        const float* m = m_Data;
        return Vector3f(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                        m[2] * v.x + m[5] * v.y + m[8] * v.z);
    }
    Vector3f MultiplyPoint3(const Vector3f& v) const { return MultiplyVector3(v); }

    // Every element made absolute.
    Matrix3x3f Abs() const;

    static const Matrix3x3f identity;

private:
    float m_Data[9];
};

inline constexpr Matrix3x3f Matrix3x3f::identity{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

static_assert(sizeof(Matrix3x3f) == 36, "Matrix3x3f is nine packed floats");

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b);
bool operator==(const Matrix3x3f& a, const Matrix3x3f& b);

// The rotation angles (x, y, z) of a rotation matrix, Euler order z, x, y,
// each brought into [-0.0001, 2pi - 0.0001] for angles within one turn.
// False in gimbal lock (|m12| >= 0.999), where z is 0 and y takes the whole
// turn about the vertical.
bool MatrixToEuler(const Matrix3x3f& m, Vector3f& euler);

bool CompareApproximately(const Matrix3x3f& a, const Matrix3x3f& b, float epsilon = 0.00001f);
