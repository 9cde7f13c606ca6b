#pragma once
// 4x4 float matrix, column-major: row r, column c at index 4c + r, the
// translation at indices 12, 13, 14. Matrices act on column vectors: a point p
// becomes M * (p, 1), and A * B applies B first. A world matrix is
// root * ... * father * local. Same memory layout as the scripts' Matrix4x4;
// serialized as "Matrix4x4f" with fields "e00", "e01" ... "e33" row by row.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct Quaternionf;
class Matrix3x3f;

class Matrix4x4f
{
public:
    // The identity.
    constexpr Matrix4x4f()
        : m_Data{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}
    {
    }
    // Elements given row by row, as the matrix is written on paper.
    constexpr Matrix4x4f(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                         float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                         float m32, float m33)
        : m_Data{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33}
    {
    }
    // Sixteen floats in memory (column-major) order.
    explicit Matrix4x4f(const float data[16]);
    // The 3x3 in the upper left, the rest from the identity.
    explicit Matrix4x4f(const Matrix3x3f& m);

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    float Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector4f GetColumn(int column) const
    {
        const float* c = m_Data + column * 4;
        return Vector4f(c[0], c[1], c[2], c[3]);
    }
    Vector4f GetRow(int row) const
    {
        return Vector4f(m_Data[row], m_Data[row + 4], m_Data[row + 8], m_Data[row + 12]);
    }
    void SetColumn(int column, const Vector4f& v)
    {
        float* c = m_Data + column * 4;
        c[0] = v.x;
        c[1] = v.y;
        c[2] = v.z;
        c[3] = v.w;
    }
    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    void SetPosition(const Vector3f& t)
    {
        m_Data[12] = t.x;
        m_Data[13] = t.y;
        m_Data[14] = t.z;
    }

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    // Identity with translation t.
    Matrix4x4f& SetTranslate(const Vector3f& t);
    // Diagonal (s.x, s.y, s.z, 1).
    Matrix4x4f& SetScale(const Vector3f& s);
    // T(t) * R(q).
    Matrix4x4f& SetTR(const Vector3f& t, const Quaternionf& q);
    // T(t) * R(q) * S(s): the rotation columns scaled by s.x, s.y, s.z.
    Matrix4x4f& SetTRS(const Vector3f& t, const Quaternionf& q, const Vector3f& s);
    // The inverse of T(t) * R(q): R(conjugate q) * T(-t). q must be a unit
    // quaternion.
    Matrix4x4f& SetTRInverse(const Vector3f& t, const Quaternionf& q);

    // M = M * T(v): column 3 += M * (v, 0).
    Matrix4x4f& Translate(const Vector3f& v);
    // M = M * S(v): columns 0, 1, 2 scaled.
    Matrix4x4f& Scale(const Vector3f& v);

    // M = M * b.
    Matrix4x4f& operator*=(const Matrix4x4f& b);

    Matrix4x4f& Transpose();
    // General inverse in place; false and the zero matrix when singular.
    bool Invert();

    // The OpenGL orthographic projection (as glOrtho).
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    // The OpenGL perspective projection (as gluPerspective); the field of
    // view is vertical and in degrees.
    Matrix4x4f& SetPerspective(float fovYDegrees, float aspect, float zNear, float zFar);
    // The same projection from the cotangent of half the field of view, with
    // no aspect (m00 = m11 = cotangent).
    Matrix4x4f& SetPerspectiveCotan(float cotangent, float zNear, float zFar);

    // M * (p, 1), x, y, z only, no division by w.
    Vector3f MultiplyPoint3(const Vector3f& p) const
    {
        const float* m = m_Data;
        return Vector3f(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                        m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                        m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
    }
    // The upper-left 3x3 applied to v.
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        const float* m = m_Data;
        return Vector3f(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                        m[2] * v.x + m[6] * v.y + m[10] * v.z);
    }
    Vector4f MultiplyVector4(const Vector4f& v) const;
    // M * (p, 1) divided by w. When |w| <= 1e-7 the result is the zero vector
    // and false.
    bool ProjectPoint(const Vector3f& p, Vector3f& result) const;

    static const Matrix4x4f identity;

private:
    float m_Data[16];
};

inline constexpr Matrix4x4f Matrix4x4f::identity{};

static_assert(sizeof(Matrix4x4f) == 64, "Matrix4x4f is sixteen packed floats");

// out = a * b. out may be a or b.
void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b);
bool operator==(const Matrix4x4f& a, const Matrix4x4f& b);
inline bool operator!=(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return !(a == b);
}

// out[i] = (base * a[i]) * b[i] for i < count.
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                    Matrix4x4f* out, int count);

inline Vector3f MultiplyPoint3(const Matrix4x4f& m, const Vector3f& p)
{
    return m.MultiplyPoint3(p);
}
// MultiplyPoint3 for each of count points; in and out may be the same array.
void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
// The upper-left 3x3 applied to each of count vectors; in and out may be the
// same array.
void TransformDirections3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);

// Sixteen floats copied.
void CopyMatrix(const float* source, float* destination);
inline void CopyMatrix(const Matrix4x4f& source, Matrix4x4f& destination)
{
    destination = source;
}

// Gauss-Jordan elimination with partial pivoting. On a pivot of exactly 0 the
// result is false and out is the zero matrix. out may be in.
bool InvertMatrix4x4Full(const float* in, float* out);
inline bool InvertMatrix4x4Full(const Matrix4x4f& in, Matrix4x4f& out)
{
    return InvertMatrix4x4Full(in.GetPtr(), out.GetPtr());
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon = 0.00001f);
bool IsFinite(const Matrix4x4f& m);
