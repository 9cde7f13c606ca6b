// The vertex transform routines and their dispatcher, against a plain loop
// that reads every channel at its own offset. Sources are heap buffers of
// exactly their vertices, so a read past the last vertex shows under ASan.

#include "Runtime/Filters/Mesh/TransformVertex.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// An interleaved source of the masked channels in channel order, or at the
// given offsets.
struct Source
{
    std::vector<std::uint8_t> bytes;
    // -1 marks a channel the source lacks. StreamsOf skips such a channel by testing for a
    // negative offset, and At must not be called for one, since -1 would be added as a byte
    // distance.
    int offset[kShaderChannelCount] = {-1, -1, -1, -1, -1, -1};
    int stride = 0;
    int count = 0;

    const std::uint8_t* At(int channel, int vertex) const
    {
        return bytes.data() + static_cast<size_t>(vertex) * stride + offset[channel];
    }
};

// Without offsets the channels are packed: position, normal and UV0 land at 0, 12 and 24 with a
// stride of 32. The default stride is the sum of the channel sizes and ignores gaps, so a caller
// passing its own offsets must pass a stride that covers them too.
Source MakeSource(std::uint32_t mask, int count, const int* offsets = nullptr, int stride = 0)
{
    Source s;
    s.count = count;
    int next = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((mask & (1u << c)) == 0)
            continue;
        s.offset[c] = offsets != nullptr ? offsets[c] : next;
        next += GetVertexChannelSize(c);
    }
    s.stride = stride != 0 ? stride : next;
    s.bytes.resize(static_cast<size_t>(s.stride) * count);
    // Distinct values everywhere; floats stay small and finite.
    for (size_t i = 0; i < s.bytes.size() / 4; ++i)
    {
        // Quarter steps from -3 to 6 are exact in a float. The colour word is filled the same way,
        // so no copied word is a NaN pattern, which would fail every comparison with itself.
        const float f = 0.25f * static_cast<float>(i % 37) - 3.0f;
        std::memcpy(&s.bytes[i * 4], &f, 4);
    }
    return s;
}

// The streams point into the source's bytes, so the Source has to outlive them. A channel that is
// unwanted or absent keeps the value VertexStreams gives it.
VertexStreams StreamsOf(const Source& s, std::uint32_t wanted)
{
    VertexStreams streams;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if ((wanted & (1u << c)) != 0 && s.offset[c] >= 0)
            streams.channel[c] = s.At(c, 0);
    return streams;
}

Matrix4x4f TestMatrix()
{
    Matrix4x4f m;
    // The translation separates points from directions: a normal treated as a point would be off
    // by (1.5, -2, 3). The rotation about a slanted axis mixes all three components, so swapped
    // matrix elements show up.
    m.SetTRS(Vector3f(1.5f, -2.0f, 3.0f), Quaternionf(0.2391176f, 0.3696438f, 0.0990458f, 0.8923991f),
             Vector3f(2.0f, 2.0f, 2.0f));
    return m;
}

// What any correct transform writes: position, normal, colour, UV0, UV1,
// tangent, each when wanted.
std::vector<float> Reference(const Source& s, std::uint32_t wanted, const Matrix4x4f& m)
{
    std::vector<float> out;
    auto read = [](const std::uint8_t* p, int i) -> float
    {
        float f;
        // Copying through memcpy reads a float from raw bytes without depending on their alignment
        // or breaking the aliasing rules.
        std::memcpy(&f, p + 4 * i, 4);
        return f;
    };
    for (int v = 0; v < s.count; ++v)
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            if ((wanted & (1u << c)) == 0)
                continue;
            // There is no check for an absent channel here, so the wanted channels must be a
            // subset of the source's.
            const std::uint8_t* p = s.At(c, v);
            if (c == kShaderChannelVertex || c == kShaderChannelNormal || c == kShaderChannelTangent)
            {
                const Vector3f x(read(p, 0), read(p, 1), read(p, 2));
                const Vector3f y = c == kShaderChannelVertex ? m.MultiplyPoint3(x) : m.MultiplyVector3(x);
                out.insert(out.end(), {y.x, y.y, y.z});
                if (c == kShaderChannelTangent)
                    out.push_back(read(p, 3));
            }
            else
                for (int i = 0; i < GetVertexChannelSize(c) / 4; ++i)
                    out.push_back(read(p, i));
        }
    return out;
}

// Output floats against the reference: copied words bit for bit (compared
// as floats they are the same values), transformed ones within precision.
void ExpectMatches(const std::vector<float>& actual, const std::vector<float>& expected,
                   const std::string& what)
{
    // A failed ASSERT returns from this helper only; the calling test goes on with its next case.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    // The tolerance grows with the value: 1e-4 around 0, 4e-4 for an expected 3.
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], 1e-4f * (1.0f + std::fabs(expected[i])))
            << what << " float " << i;
}

constexpr std::uint32_t P = kVertexChannelPosition, N = kVertexChannelNormal, C = kVertexChannelColor,
                        U0 = kVertexChannelTexCoord0, U1 = kVertexChannelTexCoord1, T = kVertexChannelTangent;
} // namespace

TEST(TransformVerticesStrided, EachChannelSetTakesItsRoutineAndMatchesThePlainLoop)
{
    struct Case
    {
        std::uint32_t source;
        std::uint32_t wanted;
        const char* routine;
        int outputStride;
    };
    // The source often holds more than is wanted, so the routine has to step over the rest by
    // offset and stride. The output is packed from the wanted channels alone: position, normal and
    // UV0 give 12 + 12 + 8 = 32 bytes.
    const Case cases[] = {
        {P, P, "s_TransformVertices_Strided_XYZ_0_VFP", 12},
        {P | N | C, P | C, "s_TransformVertices_Strided_XYZ_1_VFP", 16},
        {P | N | U0, P | N | U0, "s_TransformVertices_Strided_XYZN_2_VFP", 32},
        {P | C | U0, P | C | U0, "s_TransformVertices_Strided_XYZ_3_VFP", 24},
        {P | N | U0 | U1, P | U0 | U1, "s_TransformVertices_Strided_XYZ_4_VFP", 28},
        {P | N | C | U0 | U1, P | N | C | U0 | U1, "s_TransformVertices_Strided_XYZN_5_VFP", 44},
        // Colour and UV1 with UV0 between them in the source.
        {P | C | U0 | U1, P | C | U1, "s_TransformVertices_Strided_XYZ_CUV2_VFP", 24},
        {P | N | C | U0 | U1, P | N | C | U1, "s_TransformVertices_Strided_XYZN_CUV2_VFP", 36},
        // Colour and UV1 next to each other: three contiguous words.
        {P | C | U1, P | C | U1, "s_TransformVertices_Strided_XYZ_3_VFP", 24},
        {P | N | C | U1, P | N | C | U1, "s_TransformVertices_Strided_XYZN_3_VFP", 36},
        {P | N | C | U0 | T, P | N | C | U0 | T, "s_TransformVertices_Strided_XYZNT_3_VFP", 52},
        {P | N | C | U0 | U1 | T, P | N | C | U1 | T, "s_TransformVertices_Strided_XYZNT_CUV2_VFP", 52},
        {P | N | T, P | N | T, "s_TransformVertices_Strided_XYZNT_0_VFP", 40},
        // Tangents without normals have no routine.
        {P | U0 | T, P | U0 | T, "portable", 36},
    };
    const Matrix4x4f m = TestMatrix();
    for (const Case& c : cases)
        for (int count : {1, 5})
        {
            const Source source = MakeSource(c.source, count);
            const VertexStreams streams = StreamsOf(source, c.wanted);
            const std::string what = std::string(c.routine) + " x" + std::to_string(count);
            // The name is checked separately because the portable loop would produce the same
            // numbers, and a missed routine would otherwise go unnoticed.
            EXPECT_STREQ(ChooseTransformVertices(streams, count, source.stride).name, c.routine) << what;
            ASSERT_EQ(GetVertexStride(c.wanted), c.outputStride) << what;

            std::vector<float> out(static_cast<size_t>(c.outputStride / 4) * count);
            TransformVerticesStrided(out.data(), streams, count, source.stride, m);
            ExpectMatches(out, Reference(source, c.wanted, m), what);
        }
}

TEST(TransformVerticesStrided, LayoutsNoRoutineReadsCorrectlyGoThroughThePortableLoop)
{
    // The normal not right after the position, and copied words apart.
    const int offsets[kShaderChannelCount] = {0, 16, 28, 36, 48, -1};
    // In each 60-byte vertex the position ends at 12 but the normal starts at 16, the colour ends
    // at 32 but UV0 starts at 36, and UV0 ends at 44 but UV1 starts at 48.
    const Source source = MakeSource(P | N | C | U0 | U1, 4, offsets, 60);
    const Matrix4x4f m = TestMatrix();
    // Each set meets one gap: the normal 4 bytes late, UV0 4 bytes after the colour's end, UV1 4
    // bytes after UV0's end, and UV1 20 bytes from the colour's start where a packed source with
    // UV0 between them has 12.
    for (std::uint32_t wanted : {P | N, P | C | U0, P | U0 | U1, P | C | U1})
    {
        const VertexStreams streams = StreamsOf(source, wanted);
        EXPECT_STREQ(ChooseTransformVertices(streams, 4, source.stride).name, "portable") << wanted;
        std::vector<float> out(static_cast<size_t>(GetVertexStride(wanted) / 4) * 4);
        TransformVerticesStrided(out.data(), streams, 4, source.stride, m);
        ExpectMatches(out, Reference(source, wanted, m), "mask " + std::to_string(wanted));
    }
}

TEST(TransformVerticesStrided, ZeroVerticesOrNoPositionWriteNothing)
{
    const Source source = MakeSource(P | N, 2);
    // Twelve floats are exactly two vertices of position and normal, filled with a marker value so
    // that any write is visible.
    std::vector<float> out(12, 7.0f);
    TransformVerticesStrided(out.data(), StreamsOf(source, P | N), 0, source.stride, TestMatrix());
    TransformVerticesStrided(out.data(), StreamsOf(source, N), 2, source.stride, TestMatrix());
    EXPECT_EQ(out, std::vector<float>(12, 7.0f));
}

TEST(TransformVerticesStrided, NormalsStayUnnormalisedAndTangentWPassesThrough)
{
    // One vertex: position 0, normal +z, tangent +x with w -1.
    const float vertex[10] = {0, 0, 0, 0, 0, 1, 1, 0, 0, -1};
    VertexStreams streams;
    streams.channel[kShaderChannelVertex] = vertex;
    streams.channel[kShaderChannelNormal] = vertex + 3;
    streams.channel[kShaderChannelTangent] = vertex + 6;
    Matrix4x4f scale;
    scale.SetScale(Vector3f(3.0f, 3.0f, 3.0f));
    float out[10] = {};
    // The output is packed as position 0 to 2, normal 3 to 5, tangent 6 to 8 and its w at 9. The
    // unit z of the normal therefore arrives in out[5] and the unit x of the tangent in out[6].
    TransformVerticesStrided(out, streams, 1, sizeof(vertex), scale);
    EXPECT_FLOAT_EQ(out[5], 3.0f) << "normal length follows the scale";
    EXPECT_FLOAT_EQ(out[6], 3.0f);
    EXPECT_FLOAT_EQ(out[9], -1.0f) << "tangent w";
}
