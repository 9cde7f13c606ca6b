/*
 * Builds, combines, inverts and applies 4x4 transforms and projections held as sixteen
 * column-major floats. The translation, rotation and scale setters take their rotation from the
 * quaternion code and then fill in scale and position, in that order. Products go through
 * MultiplyMatrices4x4 and inversion through InvertMatrix4x4Full; both work in local storage, which
 * lets the in-place operators hand over the same matrix as input and output.
 */
#include "Runtime/Math/Matrix4x4.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"

#include <cstring>
#include <utility>

Matrix4x4f::Matrix4x4f(const float data[16])
{
    std::memcpy(m_Data, data, sizeof(m_Data));
}

// The source has a column stride of 3 and this matrix a stride of 4, so the bottom row has to be
// filled in between the columns.
Matrix4x4f::Matrix4x4f(const Matrix3x3f& m)
{
    const float* s = m.GetPtr();
    m_Data[0] = s[0];
    m_Data[1] = s[1];
    m_Data[2] = s[2];
    m_Data[3] = 0.0f;
    m_Data[4] = s[3];
    m_Data[5] = s[4];
    m_Data[6] = s[5];
    m_Data[7] = 0.0f;
    m_Data[8] = s[6];
    m_Data[9] = s[7];
    m_Data[10] = s[8];
    m_Data[11] = 0.0f;
    m_Data[12] = m_Data[13] = m_Data[14] = 0.0f;
    m_Data[15] = 1.0f;
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    std::memset(m_Data, 0, sizeof(m_Data));
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    SetIdentity();
    m_Data[0] = s.x;
    m_Data[5] = s.y;
    m_Data[10] = s.z;
    return *this;
}

// QuaternionToMatrix writes all sixteen elements, so the old contents don't matter. It also clears
// the translation, so the position has to be set after it.
Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& t, const Quaternionf& q)
{
    QuaternionToMatrix(q, *this);
    SetPosition(t);
    return *this;
}

// Scaling whole columns puts the scale before the rotation: a point is scaled along its own axes,
// then rotated, then moved. The position is set last and is therefore not scaled.
Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& t, const Quaternionf& q, const Vector3f& s)
{
    QuaternionToMatrix(q, *this);
    for (int i = 0; i < 3; ++i)
    {
        m_Data[i] *= s.x;
        m_Data[4 + i] *= s.y;
        m_Data[8 + i] *= s.z;
    }
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& t, const Quaternionf& q)
{
    QuaternionToMatrix(QuaternionConjugate(q), *this);
    // MultiplyVector3 already uses the inverse rotation written just above, so the two statements
    // can't be exchanged. With no rotation and t = (1, 0, 0) the position becomes (-1, 0, 0).
    SetPosition(MultiplyVector3(-t));
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& v)
{
    // Row 3 is included, so the result is also right for a projection matrix, whose bottom row is
    // not (0, 0, 0, 1).
    for (int r = 0; r < 4; ++r)
        m_Data[12 + r] += m_Data[r] * v.x + m_Data[4 + r] * v.y + m_Data[8 + r] * v.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& v)
{
    for (int r = 0; r < 4; ++r)
    {
        m_Data[r] *= v.x;
        m_Data[4 + r] *= v.y;
        m_Data[8 + r] *= v.z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& b)
{
    MultiplyMatrices4x4(*this, b, *this);
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    // Visits only the six pairs above the diagonal; going over all elements would swap each pair
    // back again.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(m_Data[r + c * 4], m_Data[c + r * 4]);
    return *this;
}

bool Matrix4x4f::Invert()
{
    return InvertMatrix4x4Full(m_Data, m_Data);
}

// Maps the box to -1..1 on the three axes, with the view looking down -z: z = -zNear gives -1 and
// z = -zFar gives 1. The extents are divisors, so left and right, bottom and top, and zNear and
// zFar must differ.
Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetIdentity();
    float width = right - left;
    float height = top - bottom;
    float depth = zFar - zNear;
    Get(0, 0) = 2.0f / width;
    Get(1, 1) = 2.0f / height;
    Get(2, 2) = -2.0f / depth;
    Get(0, 3) = -(right + left) / width;
    Get(1, 3) = -(top + bottom) / height;
    Get(2, 3) = -(zFar + zNear) / depth;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovYDegrees, float aspect, float zNear, float zFar)
{
    float half = Deg2Rad(fovYDegrees) * 0.5f;
    float cotangent = std::cos(half) / std::sin(half);
    SetPerspectiveCotan(cotangent, zNear, zFar);
    // Must follow SetPerspectiveCotan, which rewrites the whole matrix. For 90 degrees and aspect
    // 2 the cotangent is 1 and m00 becomes 0.5.
    Get(0, 0) = cotangent / aspect;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    SetZero();
    float deltaZ = zNear - zFar;
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    // With zNear = 1 and zFar = 3, m22 is -2 and m23 is -3. A point at z = -1 gets z = -1, w = 1,
    // so depth -1; one at z = -3 gets z = 3, w = 3, so depth 1.
    Get(2, 2) = (zFar + zNear) / deltaZ;
    Get(2, 3) = 2.0f * zNear * zFar / deltaZ;
    // Makes w equal to -z, the distance in front of the eye, which the later division by w turns
    // into foreshortening.
    Get(3, 2) = -1.0f;
    return *this;
}

Vector4f Matrix4x4f::MultiplyVector4(const Vector4f& v) const
{
    const float* m = m_Data;
    return Vector4f(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                    m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                    m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                    m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}

bool Matrix4x4f::ProjectPoint(const Vector3f& p, Vector3f& result) const
{
    Vector4f h = MultiplyVector4(Vector4f(p, 1.0f));
    // Only the magnitude of w is tested: a point behind the eye of a perspective projection has
    // negative w and is still divided and reported as true.
    if (std::fabs(h.w) <= 1.0e-7f)
    {
        result = Vector3f::zero;
        return false;
    }
    float invW = 1.0f / h.w;
    result = Vector3f(h.x * invW, h.y * invW, h.z * invW);
    return true;
}

void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    const float* l = a.GetPtr();
    const float* r = b.GetPtr();
    // Collected locally because out may be a or b, whose elements are still being read until the
    // loops end.
    float result[16];
    for (int c = 0; c < 4; ++c)
    {
        const float* rc = r + c * 4;
        for (int row = 0; row < 4; ++row)
            result[c * 4 + row] =
                l[row] * rc[0] + l[4 + row] * rc[1] + l[8 + row] * rc[2] + l[12 + row] * rc[3];
    }
    std::memcpy(out.GetPtr(), result, sizeof(result));
}

Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(a, b, out);
    return out;
}

bool operator==(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                    Matrix4x4f* out, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // The local product lets out be the same array as a or b. base must not lie inside out,
        // since it is read again for later elements.
        Matrix4x4f baseTimesA;
        MultiplyMatrices4x4(base, a[i], baseTimesA);
        MultiplyMatrices4x4(baseTimesA, b[i], out[i]);
    }
}

void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = m.MultiplyPoint3(in[i]);
}

void TransformDirections3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = m.MultiplyVector3(in[i]);
}

void CopyMatrix(const float* source, float* destination)
{
    // memmove, so the two ranges may overlap.
    std::memmove(destination, source, 16 * sizeof(float));
}

// Gauss-Jordan on the 4x8 augmented matrix [M | I]. Partial pivoting keeps
// the elimination stable; no tolerance is applied, so only a pivot of exactly
// zero counts as singular (callers that care about near-singular input test
// the result themselves).
bool InvertMatrix4x4Full(const float* in, float* out)
{
    // in is copied completely before out is written, which is what allows both to be the same
    // array. w is indexed row first, unlike the matrix, so that rows can be swapped whole.
    float w[4][8];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            w[r][c] = in[r + c * 4];
            w[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    }

    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        // The largest magnitude on or below the diagonal wins: for 1, -4, 2, 0 in the first
        // column, row 1 is chosen. A NaN on the diagonal stays in best, because comparisons with
        // it are false.
        float best = std::fabs(w[col][col]);
        for (int r = col + 1; r < 4; ++r)
        {
            float v = std::fabs(w[r][col]);
            if (v > best)
            {
                best = v;
                pivot = r;
            }
        }
        // A NaN pivot is refused like a zero one.
        if (best == 0.0f || IsNaN(best))
        {
            std::memset(out, 0, 16 * sizeof(float));
            return false;
        }
        if (pivot != col)
            std::swap(w[pivot], w[col]);

        // Columns left of col are already zero in the pivot row.
        float inv = 1.0f / w[col][col];
        for (int c = col; c < 8; ++c)
            w[col][c] *= inv;
        // Rows above the pivot are cleared as well as those below, so the left half ends as the
        // identity and no back substitution is needed.
        for (int r = 0; r < 4; ++r)
        {
            if (r == col)
                continue;
            // Read before the inner loop, whose first step overwrites this element with zero.
            float f = w[r][col];
            if (f == 0.0f)
                continue;
            for (int c = col; c < 8; ++c)
                w[r][c] -= f * w[col][c];
        }
    }

    // The right half now holds the inverse; it goes back to column-major order here.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r + c * 4] = w[r][c + 4];
    return true;
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
    for (int i = 0; i < 16; ++i)
        if (!CompareApproximately(a[i], b[i], epsilon))
            return false;
    return true;
}

// Relies on the scalar exponent test, so one NaN or infinity among the sixteen elements gives
// false.
bool IsFinite(const Matrix4x4f& m)
{
    for (int i = 0; i < 16; ++i)
        if (!IsFinite(m[i]))
            return false;
    return true;
}
