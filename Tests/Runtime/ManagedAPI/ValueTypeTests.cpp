// The managed value types and math: the scripts' tables of edge cases, and
// results checked bit for bit against the arithmetic they promise (every
// expression in double, rounded to float when stored).

#include "Runtime/Math/MathInternalCalls.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Shared steps of the tests: draw random floats, work out the expected floats in C++, send the
// same input to a script method through Batch, and compare with SameBits. The input is one flat
// list whose stride each test sets, so a layout here must match what the named script method
// reads.
class ManagedValueTypes : public ScriptingTest
{
protected:
    // Runs a table of the test scripts; "" when every row holds.
    std::string RunRows(const char* method)
    {
        return Text(CallStaticMonoMethodNoOut(TestMethod("ValueTypeCalls", method), nullptr));
    }

    // Calls a batch method with the floats and returns its floats.
    std::vector<float> Batch(const char* method, const std::vector<float>& input)
    {
        // A managed float array holds its elements contiguously, so one memcpy each way is enough.
        // The copy is skipped for an empty list, which has no element 0 to address.
        MonoArray* array = mono_array_new(mono_domain_get(), mono_get_single_class(), input.size());
        if (!input.empty())
            std::memcpy(mono_array_addr(array, float, 0), input.data(), input.size() * sizeof(float));
        // Mono takes a reference-type argument as the object pointer itself, so the array goes in
        // directly and not by its address.
        void* args[] = {array};
        MonoArray* result = reinterpret_cast<MonoArray*>(
            CallStaticMonoMethodNoOut(TestMethod("ValueTypeCalls", method), args));
        std::vector<float> output;
        // A null result leaves the output empty, which SameBits then reports as a size mismatch
        // when results were expected.
        if (result != nullptr)
        {
            output.resize(mono_array_length(result));
            if (!output.empty())
                std::memcpy(output.data(), mono_array_addr(result, float, 0), output.size() * sizeof(float));
        }
        return output;
    }

    // Draws advance m_Random, so a second call within one test continues the sequence instead of
    // repeating it.
    std::vector<float> RandomFloats(size_t count, float range)
    {
        std::uniform_real_distribution<float> spread(-range, range);
        std::vector<float> values(count);
        for (float& v : values)
            v = spread(m_Random);
        return values;
    }

    // The fixed seed repeats the inputs from run to run. gtest builds a new fixture for each test,
    // so the inputs don't depend on which tests ran before. The distribution's algorithm is up to
    // the standard library, so another toolchain may draw other values.
    std::mt19937 m_Random{20261214};
};

std::uint32_t Bits(float f)
{
    std::uint32_t bits;
    // Copying the bytes avoids the undefined behavior of reading a float through an integer
    // pointer.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::string Describe(float f)
{
    char text[64];
    // Nine significant digits identify a float uniquely, and the hex form shows differences in the
    // last bit.
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", f, Bits(f));
    return text;
}

// Bitwise equality of two float lists, reporting the first difference.
::testing::AssertionResult SameBits(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // Checked first because the loop indexes both lists by the size of one.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " results instead of " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
    {
        // Comparing bits tells 0.0 from -0.0 and lets a NaN match an identical NaN, neither of
        // which == would do.
        if (Bits(actual[i]) != Bits(expected[i]))
            return ::testing::AssertionFailure() << "result " << i << ": " << Describe(actual[i])
                                                 << " instead of " << Describe(expected[i]);
    }
    return ::testing::AssertionSuccess();
}

// Marks the places where the scripts store to a float; everything between two calls of F stays in
// double.
float F(double d)
{
    return static_cast<float>(d);
}

// q * v as the scripts promise it: float intermediates, double expressions.
void RotateReference(const float* in, std::vector<float>& out)
{
    // The seven inputs are the quaternion x, y, z, w and then the point.
    const double x = in[0], y = in[1], z = in[2], w = in[3];
    const double px = in[4], py = in[5], pz = in[6];
    // Each product is rounded to float and widened again, as if kept in a float local. Leaving out
    // one of these roundings could change the last bit of the results.
    const double s = F(x * 2), t = F(y * 2), u = F(z * 2);
    const double xx = F(x * s), yy = F(y * t), zz = F(z * u);
    const double xy = F(x * t), xz = F(x * u), yz = F(y * u);
    const double wx = F(w * s), wy = F(w * t), wz = F(w * u);
    // Three double products are summed and rounded once. For q = (0, 0, 1, 0) and point (1, 0, 0),
    // u and zz are 2, so x is (1 - 2) * 1 = -1: half a turn about z.
    out.push_back(F((1 - (yy + zz)) * px + (xy - wz) * py + (xz + wy) * pz));
    out.push_back(F((xy + wz) * px + (1 - (xx + zz)) * py + (yz - wx) * pz));
    out.push_back(F((xz - wy) * px + (yz + wx) * py + (1 - (xx + yy)) * pz));
}

// The same in plain float arithmetic: what a runtime keeping floats in
// single precision would give.
void RotateInFloat(const float* in, std::vector<float>& out)
{
    const float x = in[0], y = in[1], z = in[2], w = in[3];
    const float px = in[4], py = in[5], pz = in[6];
    const float s = x * 2, t = y * 2, u = z * 2;
    const float xx = x * s, yy = y * t, zz = z * u, xy = x * t, xz = x * u, yz = y * u;
    const float wx = w * s, wy = w * t, wz = w * u;
    // The volatile array forces each result to be stored as a float before it is copied out.
    volatile float r[3];
    r[0] = (1 - (yy + zz)) * px + (xy - wz) * py + (xz + wy) * pz;
    r[1] = (xy + wz) * px + (1 - (xx + zz)) * py + (yz - wx) * pz;
    r[2] = (xz - wy) * px + (yz + wx) * py + (1 - (xx + yy)) * pz;
    out.insert(out.end(), {r[0], r[1], r[2]});
}

// Elements are stored column by column: row 1, column 2 is index 1 + 4 * 2 = 9. Returning double
// makes the callers' products double as well.
double At(const float* m, int row, int column)
{
    return m[row + 4 * column];
}

TEST_F(ManagedValueTypes, EdgeCaseTables)
{
    struct Case
    {
        const char* method;
    } cases[] = {{"VectorEdges"},    {"MathfEdges"},  {"ColorAndRectEdges"},
                 {"MatrixIndexing"}, {"Conventions"}, {"InsetsAndRecords"}};
    for (const Case& c : cases)
        EXPECT_EQ(RunRows(c.method), "") << c.method;
}

TEST_F(ManagedValueTypes, RotationOfAPointRoundsAsPromised)
{
    // Seven floats per case. The quaternions are not normalized, which is fine because both sides
    // evaluate the same polynomial.
    std::vector<float> input = RandomFloats(7 * 2000, 2.0f);
    std::vector<float> expected, inFloat;
    for (size_t i = 0; i < input.size(); i += 7)
    {
        // Points farther out than the unit quaternion's range.
        for (int k = 4; k < 7; ++k)
            input[i + k] *= 50.0f;
        RotateReference(&input[i], expected);
        RotateInFloat(&input[i], inFloat);
    }
    // If float evaluation gave the same bits, the comparison below could not show which precision
    // the scripts use, so the test stops here.
    ASSERT_FALSE(SameBits(inFloat, expected)) << "the inputs must tell double from float evaluation";
    EXPECT_TRUE(SameBits(Batch("Rotate", input), expected));
}

TEST_F(ManagedValueTypes, CompositionSumsEachComponentInDouble)
{
    // Eight floats per case: the left quaternion, then the right one.
    std::vector<float> input = RandomFloats(8 * 2000, 2.0f);
    std::vector<float> expected;
    for (size_t i = 0; i < input.size(); i += 8)
    {
        const double lx = input[i], ly = input[i + 1], lz = input[i + 2], lw = input[i + 3];
        const double rx = input[i + 4], ry = input[i + 5], rz = input[i + 6], rw = input[i + 7];
        // The Hamilton product with one rounding per component and no normalization. The terms
        // keep a fixed order because double addition is not associative. Left (0, 0, 1, 0) times
        // right (1, 0, 0, 0) gives y = lz * rx = 1 and zeros elsewhere.
        expected.push_back(F(lw * rx + lx * rw + ly * rz - lz * ry));
        expected.push_back(F(lw * ry + ly * rw + lz * rx - lx * rz));
        expected.push_back(F(lw * rz + lz * rw + lx * ry - ly * rx));
        expected.push_back(F(lw * rw - lx * rx - ly * ry - lz * rz));
    }
    EXPECT_TRUE(SameBits(Batch("Compose", input), expected));
}

TEST_F(ManagedValueTypes, MatrixPointAndProductRoundOncePerValue)
{
    // Nineteen floats per case: a column-major matrix in the first 16, then the point.
    std::vector<float> points = RandomFloats(19 * 1000, 10.0f);
    std::vector<float> expectedPoints;
    for (size_t i = 0; i < points.size(); i += 19)
    {
        const float* m = &points[i];
        const double vx = points[i + 16], vy = points[i + 17], vz = points[i + 18];
        float r[4];
        for (int row = 0; row < 4; ++row)
            r[row] = F(At(m, row, 0) * vx + At(m, row, 1) * vy + At(m, row, 2) * vz + At(m, row, 3));
        // The reciprocal is rounded to float before it multiplies, so a result can differ in the
        // last bit from dividing r[k] by r[3] directly.
        const float w = F(1.0 / r[3]);
        for (int k = 0; k < 3; ++k)
            expectedPoints.push_back(F(static_cast<double>(r[k]) * w));
    }
    EXPECT_TRUE(SameBits(Batch("MultiplyPoint", points), expectedPoints));

    std::vector<float> pairs = RandomFloats(32 * 500, 10.0f);
    std::vector<float> expectedProducts;
    for (size_t i = 0; i < pairs.size(); i += 32)
    {
        const float* a = &pairs[i];
        const float* b = &pairs[i + 16];
        for (int k = 0; k < 16; ++k)
        {
            // Results are listed in storage order, column by column: k = 6 is row 2, column 1.
            const int row = k % 4, column = k / 4;
            expectedProducts.push_back(F(At(a, row, 0) * At(b, 0, column) + At(a, row, 1) * At(b, 1, column) +
                                         At(a, row, 2) * At(b, 2, column) +
                                         At(a, row, 3) * At(b, 3, column)));
        }
    }
    EXPECT_TRUE(SameBits(Batch("MatrixProduct", pairs), expectedProducts));
}

TEST_F(ManagedValueTypes, VectorProductsAndLerp)
{
    std::vector<float> input = RandomFloats(6 * 2000, 100.0f);
    std::vector<float> expected;
    for (size_t i = 0; i < input.size(); i += 6)
    {
        const double ax = input[i], ay = input[i + 1], az = input[i + 2];
        const double bx = input[i + 3], by = input[i + 4], bz = input[i + 5];
        expected.push_back(F(ax * bx + ay * by + az * bz));
        // Two roundings: the squared length becomes a float first, and the square root is taken of
        // that float.
        expected.push_back(F(std::sqrt(static_cast<double>(F(ax * ax + ay * ay + az * az)))));
        // Only x and y enter here, as for a two-component vector.
        expected.push_back(F(ax * ax + ay * ay));
        // The first vector's y doubles as the blend factor, clamped to 0..1. With y drawn from
        // -100 to 100, about one case in 200 lands between the ends, so most rows test the clamp.
        const double t = ay < 0 ? 0 : (ay > 1 ? 1 : ay);
        expected.push_back(F(ax + (bx - ax) * t));
    }
    EXPECT_TRUE(SameBits(Batch("Products", input), expected));
}

// Degrees become radians with the float nearest pi / 180, each component
// rounded, before the engine's conversion.
TEST_F(ManagedValueTypes, EulerTakesDegreesThroughTheFloatFactor)
{
    std::vector<float> input = RandomFloats(3 * 500, 720.0f);
    // Two more triples with plain angles; the list length must stay a multiple of three.
    input.insert(input.end(), {0.0f, 90.0f, 0.0f, 45.0f, -30.0f, 270.0f});
    std::vector<float> expected;
    for (size_t i = 0; i < input.size(); i += 3)
    {
        // The float literal is widened, so the products use the float's value and not the closer
        // double of pi / 180.
        const double factor = 0.0174532924f;
        Vector3f radians(F(input[i] * factor), F(input[i + 1] * factor), F(input[i + 2] * factor));
        // The expected quaternion comes from the engine's own conversion, so this checks the
        // scripts' step from degrees to radians and not the quaternion formula.
        Quaternionf q = Quaternion_CUSTOM_INTERNAL_CALL_Internal_FromEulerRad(&radians);
        expected.insert(expected.end(), {q.x, q.y, q.z, q.w});
    }
    EXPECT_TRUE(SameBits(Batch("Euler", input), expected));
}
} // namespace
