/*
 * Checks the 4x4 and 3x3 matrices: storage order, inversion, composition of translation, rotation
 * and scale, products, projections and the array routines. Expected values are written out where
 * they are easy to work by hand; elsewhere two routes to the same matrix are compared, such as
 * SetTRS against a product of three matrices. Exact comparison is used where the arithmetic is
 * exact or identical, and Near where rounding may differ. Several tests also pass the same matrix
 * as input and output, which the routines must allow.
 */
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Math/MathTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
TEST(Matrix4x4, IsColumnMajorWithTranslationAt12To14)
{
    // The constructor takes its values row by row, while indexing follows storage by columns. Row
    // 2, column 1 holds 9 and sits at index 2 + 4 * 1 = 6.
    Matrix4x4f m(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const float expected[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], expected[i]) << "index " << i;
    EXPECT_EQ(m.Get(2, 1), 9.0f);

    Matrix4x4f t;
    t.SetTranslate(Vector3f(5, 6, 7));
    EXPECT_EQ(t[12], 5.0f);
    EXPECT_EQ(t[13], 6.0f);
    EXPECT_EQ(t[14], 7.0f);
    EXPECT_TRUE(Near(t.MultiplyPoint3(Vector3f(1, 1, 1)), Vector3f(6, 7, 8)));
    EXPECT_TRUE(Near(t.MultiplyVector3(Vector3f(1, 1, 1)), Vector3f(1, 1, 1)))
        << "directions ignore translation";
}

// One matrix with its inverse. When invertible is false, expected is the zero matrix, which a
// failed inversion must leave behind.
struct InverseCase
{
    const char* name;
    Matrix4x4f m;
    bool invertible;
    Matrix4x4f expected;
};

TEST(InvertMatrix4x4Full, InvertsOrReportsSingular)
{
    const Matrix4x4f zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The permutation has 0 in its top left corner, so elimination can't start without exchanging
    // rows. The row with a zero diagonal entry maps y to 3z + 2 and z to 3 - y; solving for z
    // gives the 1/3 and -2/3 of its inverse. A NaN must count as singular.
    const InverseCase cases[] = {
        {"identity", Matrix4x4f::identity, true, Matrix4x4f::identity},
        {"translation", Matrix4x4f(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1), true,
         Matrix4x4f(1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1)},
        {"scale", Matrix4x4f(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1), true,
         Matrix4x4f(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1)},
        {"permutation needs row swaps", Matrix4x4f(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0), true,
         Matrix4x4f(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0)},
        {"upper triangular", Matrix4x4f(1, 2, 3, 4, 0, 1, 2, 3, 0, 0, 1, 2, 0, 0, 0, 1), true,
         Matrix4x4f(1, -2, 1, 0, 0, 1, -2, 1, 0, 0, 1, -2, 0, 0, 0, 1)},
        {"zero diagonal entry", Matrix4x4f(2, 0, 0, 1, 0, 0, 3, 2, 0, -1, 0, 3, 0, 0, 0, 1), true,
         Matrix4x4f(0.5f, 0, 0, -0.5f, 0, 0, -1, 3, 0, 1.0f / 3, 0, -2.0f / 3, 0, 0, 0, 1)},
        {"dense", Matrix4x4f(4, 7, 2, 3, 3, 6, 1, 0, 2, 5, 3, 1, 1, 0, 2, 2), true,
         Matrix4x4f(-7 / 20.f, 19 / 20.f, -13 / 20.f, 17 / 20.f, 9 / 40.f, -13 / 40.f, 11 / 40.f, -19 / 40.f,
                    -3 / 10.f, 1 / 10.f, 3 / 10.f, 3 / 10.f, 19 / 40.f, -23 / 40.f, 1 / 40.f, -9 / 40.f)},
        {"zero column", Matrix4x4f(1, 0, 2, 3, 4, 0, 5, 6, 7, 0, 8, 9, 0, 0, 0, 1), false, zero},
        {"row twice another", Matrix4x4f(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 5, 2, 3, 0, 1, 1), false, zero},
        {"all zero", zero, false, zero},
        {"not a number",
         Matrix4x4f(std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
         false, zero},
    };
    for (const InverseCase& c : cases)
    {
        // Filled with 42 so that an output left untouched can't pass, above all in the singular
        // cases that expect zeros.
        Matrix4x4f out(std::vector<float>(16, 42.0f).data());
        EXPECT_EQ(InvertMatrix4x4Full(c.m, out), c.invertible) << c.name;
        EXPECT_TRUE(Near(out, c.expected, 1e-6f)) << c.name;

        Matrix4x4f inPlace = c.m;
        EXPECT_EQ(inPlace.Invert(), c.invertible) << c.name << " in place";
        EXPECT_TRUE(Near(inPlace, c.expected, 1e-6f)) << c.name << " in place";
    }
}

TEST(InvertMatrix4x4Full, TimesTheMatrixGivesTheIdentity)
{
    Matrix4x4f perspective;
    perspective.SetPerspective(60, 1.5f, 0.3f, 1000);
    Matrix4x4f ortho;
    ortho.SetOrtho(-4, 6, -2, 3, 0.1f, 50);
    // Covers a rigid transform, an uneven scale, a mirrored one and two projections, so the
    // inverse can't rely on a last row of 0, 0, 0, 1.
    const Matrix4x4f matrices[] = {
        TRS(Vector3f(1, -2, 3), EulerToQuaternion(0.3f, 1.2f, -0.4f), Vector3f(1, 1, 1)),
        TRS(Vector3f(10, 0, -5), EulerToQuaternion(-2.0f, 0.1f, 2.9f), Vector3f(2, 0.5f, 3)),
        TRS(Vector3f(0, 4, 0), EulerToQuaternion(0.7f, 0.7f, 0.7f), Vector3f(-1, 1, 1)),
        perspective,
        ortho,
    };
    for (const Matrix4x4f& m : matrices)
    {
        Matrix4x4f inverse;
        // Stops the test on failure, because the products below need a valid inverse.
        ASSERT_TRUE(InvertMatrix4x4Full(m, inverse)) << m;
        // Both orders are checked, with a looser tolerance than the table above because rounding
        // from the inverse and the product adds up.
        EXPECT_TRUE(Near(m * inverse, Matrix4x4f::identity, 1e-4f)) << m;
        EXPECT_TRUE(Near(inverse * m, Matrix4x4f::identity, 1e-4f)) << m;
    }
}

TEST(Matrix4x4, SetTRSIsTranslationTimesRotationTimesScale)
{
    Vector3f t(1, 2, 3);
    Quaternionf q = EulerToQuaternion(0.5f, -0.3f, 1.1f);
    // A different scale on each axis, one of them negative, makes a wrong multiplication order
    // visible.
    Vector3f s(2, -1, 0.5f);
    Matrix4x4f T, R, S, TR;
    T.SetTranslate(t);
    R = QuaternionToMatrix4x4(q);
    S.SetScale(s);
    TR.SetTR(t, q);

    EXPECT_TRUE(Near(TRS(t, q, s), T * R * S));
    EXPECT_TRUE(Near(TR, T * R));

    // A point is scaled, then rotated, then moved.
    Vector3f p(0.5f, 4, -1);
    EXPECT_TRUE(Near(TRS(t, q, s).MultiplyPoint3(p), RotateVectorByQuaternion(q, Scale(s, p)) + t, 1e-5f));

    // In-place Translate and Scale multiply on the right.
    Matrix4x4f m = TR;
    // Scaling on the right acts before the rotation already in m; scaling on the left would
    // stretch the turned axes and the translation.
    m.Scale(s);
    EXPECT_TRUE(Near(m, TR * S));
    m = TR;
    m.Translate(Vector3f(-3, 1, 2));
    Matrix4x4f T2;
    T2.SetTranslate(Vector3f(-3, 1, 2));
    EXPECT_TRUE(Near(m, TR * T2));
}

TEST(Matrix4x4, SetTRInverseUndoesSetTR)
{
    Vector3f t(4, -1, 2);
    Quaternionf q = EulerToQuaternion(1.0f, 2.0f, -0.5f);
    Matrix4x4f tr, inverse, general;
    tr.SetTR(t, q);
    // Built directly from t and q, then compared with the general inverse of the forward matrix.
    inverse.SetTRInverse(t, q);
    ASSERT_TRUE(InvertMatrix4x4Full(tr, general));
    EXPECT_TRUE(Near(inverse, general, 1e-5f));
    EXPECT_TRUE(Near(inverse.MultiplyPoint3(tr.MultiplyPoint3(Vector3f(1, 2, 3))), Vector3f(1, 2, 3), 1e-5f));
}

TEST(Matrix4x4, MultiplicationAppliesTheRightOperandFirstAndMayAlias)
{
    Matrix4x4f move, turn;
    move.SetTranslate(Vector3f(10, 0, 0));
    turn = QuaternionToMatrix4x4(AxisAngleToQuaternion(Vector3f::zAxis, kPI * 0.5f));
    // turn first: x axis -> y axis, then moved.
    EXPECT_TRUE(Near((move * turn).MultiplyPoint3(Vector3f::xAxis), Vector3f(10, 1, 0)));
    // move first, then turn: (11, 0, 0) -> (0, 11, 0).
    EXPECT_TRUE(Near((turn * move).MultiplyPoint3(Vector3f::xAxis), Vector3f(0, 11, 0)));

    Matrix4x4f product = move * turn;
    Matrix4x4f a = move;
    // An output element needs a full row of the left operand and a full column of the right, so
    // writing straight into an operand would spoil values still to be read.
    MultiplyMatrices4x4(a, turn, a);
    EXPECT_EQ(a, product) << "out aliasing the left operand";
    Matrix4x4f b = turn;
    MultiplyMatrices4x4(move, b, b);
    EXPECT_EQ(b, product) << "out aliasing the right operand";
    Matrix4x4f c = move;
    c *= turn;
    EXPECT_EQ(c, product);
}

TEST(Matrix4x4, ArrayProductWithBase)
{
    Matrix4x4f base = TRS(Vector3f(1, 2, 3), EulerToQuaternion(0.1f, 0.2f, 0.3f), Vector3f(2, 2, 2));
    Matrix4x4f a[2] = {TRS(Vector3f(0, 1, 0), Quaternionf::identity, Vector3f::one),
                       TRS(Vector3f(5, 0, 0), EulerToQuaternion(1, 0, 0), Vector3f::one)};
    Matrix4x4f b[2] = {TRS(Vector3f::zero, EulerToQuaternion(0, 1, 0), Vector3f(1, 3, 1)),
                       TRS(Vector3f(0, 0, 2), Quaternionf::identity, Vector3f::one)};
    Matrix4x4f out[3];
    // Clears the slot past the end as a marker: the products here have 1 at index 15, so an extra
    // write would show.
    out[2].SetZero();
    MultiplyMatrixArrayWithBase4x4(base, a, b, out, 2);
    EXPECT_TRUE(Near(out[0], (base * a[0]) * b[0]));
    EXPECT_TRUE(Near(out[1], (base * a[1]) * b[1]));
    EXPECT_EQ(out[2][15], 0.0f) << "only count entries are written";
    // A count of zero must write nothing, even at the first slot.
    MultiplyMatrixArrayWithBase4x4(base, a, b, out + 2, 0);
    EXPECT_EQ(out[2][15], 0.0f);
}

TEST(Matrix4x4, TransformsArraysOfPointsAndDirections)
{
    // A point is doubled, turned a quarter about z and moved: (1, 0, 0) becomes (2, 0, 0), then
    // (0, 2, 0), then (1, 4, 3).
    Matrix4x4f m =
        TRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f::zAxis, kPI * 0.5f), Vector3f(2, 2, 2));
    Vector3f points[2] = {{1, 0, 0}, {0, 0, 1}};
    Vector3f out[2];
    TransformPoints3x4(m, points, out, 2);
    EXPECT_TRUE(Near(out[0], Vector3f(1, 4, 3)));
    EXPECT_TRUE(Near(out[1], Vector3f(1, 2, 5)));
    // Input and output are the same array, and the translation is left out, so (1, 0, 0) ends at
    // (0, 2, 0).
    TransformDirections3x3(m, points, points, 2);
    EXPECT_TRUE(Near(points[0], Vector3f(0, 2, 0)));
    EXPECT_TRUE(Near(points[1], Vector3f(0, 0, 2)));

    float copy[16];
    CopyMatrix(m.GetPtr(), copy);
    EXPECT_EQ(Matrix4x4f(copy), m);
}

TEST(Matrix4x4, ProjectionsMatchTheOpenGLFormulas)
{
    Matrix4x4f ortho;
    // The symmetric unit volume leaves x and y alone and negates z, because the view looks down
    // the negative z axis.
    ortho.SetOrtho(-1, 1, -1, 1, -1, 1);
    EXPECT_EQ(ortho, Matrix4x4f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1));
    ortho.SetOrtho(0, 480, 0, 320, -100, 100);
    // With near -100 and far 100, z = -100 lies on the far plane and maps to +1.
    EXPECT_TRUE(Near(ortho.MultiplyPoint3(Vector3f(480, 320, -100)), Vector3f(1, 1, 1)));
    EXPECT_TRUE(Near(ortho.MultiplyPoint3(Vector3f(0, 0, 100)), Vector3f(-1, -1, -1)));

    Matrix4x4f perspective;
    // With a 90 degree field of view, cot 45 = 1 goes to y and 1 / 2 to x for the aspect of 2. For
    // near 1 and far 3 the depth terms are -(3 + 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3.
    perspective.SetPerspective(90, 2, 1, 3);
    EXPECT_TRUE(Near(perspective, Matrix4x4f(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -3, 0, 0, -1, 0), 1e-6f));
    Vector3f ndc;
    EXPECT_TRUE(perspective.ProjectPoint(Vector3f(0, 0, -1), ndc));
    EXPECT_TRUE(Near(ndc, Vector3f(0, 0, -1))) << "the near plane maps to -1";
    // Here z is -2 * -3 - 3 = 3 and w is 3, so y and depth both divide to 1.
    EXPECT_TRUE(perspective.ProjectPoint(Vector3f(0, 3, -3), ndc));
    EXPECT_TRUE(Near(ndc, Vector3f(0, 1, 1))) << "the far plane maps to +1";

    Matrix4x4f cotan;
    // The cotangent is used as given on both axes, with no aspect ratio. The -1 in the last row
    // makes w equal to -z.
    cotan.SetPerspectiveCotan(1.7f, 0.5f, 10);
    EXPECT_EQ(cotan.Get(0, 0), 1.7f);
    EXPECT_EQ(cotan.Get(1, 1), 1.7f);
    EXPECT_EQ(cotan.Get(3, 2), -1.0f);
    EXPECT_EQ(cotan.Get(3, 3), 0.0f);
}

TEST(Matrix4x4, ProjectPointRefusesAZeroW)
{
    Matrix4x4f perspective;
    perspective.SetPerspective(60, 1, 1, 100);
    // Starting from 7s proves that the refused call itself writes the zero vector.
    Vector3f result(7, 7, 7);
    EXPECT_FALSE(perspective.ProjectPoint(Vector3f(1, 1, 0), result)) << "a point in the eye plane has w = 0";
    EXPECT_EQ(result, Vector3f::zero);
}

TEST(Matrix3x3, InvertsThroughTheGeneralInverse)
{
    Matrix3x3f m = QuaternionToMatrix3x3(EulerToQuaternion(0.3f, 0.4f, 0.5f));
    // Uneven scale makes the inverse differ from the transpose, which it would equal for a pure
    // rotation.
    m.Scale(Vector3f(2, 3, 4));
    Matrix3x3f inverse = m;
    EXPECT_TRUE(inverse.Invert());
    EXPECT_TRUE(CompareApproximately(m * inverse, Matrix3x3f::identity, 1e-5f));

    Matrix3x3f invTrans = m;
    invTrans.InvertTranspose();
    Matrix3x3f expected = inverse;
    expected.Transpose();
    EXPECT_TRUE(CompareApproximately(invTrans, expected));

    // The second row is twice the first, so Invert must return false and leave zeros.
    Matrix3x3f singular(1, 2, 3, 2, 4, 6, 0, 1, 1);
    EXPECT_FALSE(singular.Invert());
    Matrix3x3f zero;
    zero.SetZero();
    EXPECT_EQ(singular, zero);
}

TEST(Matrix3x3, TakesTheUpperLeftOfA4x4AndMultiplies)
{
    Matrix4x4f m4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Drops the fourth row and column.
    Matrix3x3f m3(m4);
    EXPECT_EQ(m3, Matrix3x3f(1, 2, 3, 5, 6, 7, 9, 10, 11));
    EXPECT_TRUE(Near(m3.MultiplyVector3(Vector3f(1, 0, -1)), Vector3f(-2, -2, -2)));

    Matrix3x3f scale;
    scale.SetScale(Vector3f(1, 2, 3));
    Matrix3x3f product = m3;
    // Multiplying by a scale on the right scales the columns: row (1, 2, 3) becomes (1, 4, 9).
    product *= scale;
    EXPECT_EQ(product, Matrix3x3f(1, 4, 9, 5, 12, 21, 9, 20, 33));

    Matrix3x3f t = m3;
    t.Transpose();
    EXPECT_EQ(t, Matrix3x3f(1, 5, 9, 2, 6, 10, 3, 7, 11));
    EXPECT_EQ(Matrix3x3f(-1, 2, -3, 4, -5, 6, -7, 8, -9).Abs(), Matrix3x3f(1, 2, 3, 4, 5, 6, 7, 8, 9));
}
} // namespace
