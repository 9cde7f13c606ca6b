/*
 * Checks how vertex channels are sized and packed into one interleaved vertex buffer. ChannelData
 * owns known bytes for the channels and lends pointers to them through a VertexStreamRecord, so it
 * has to outlive the records it hands out. The tests pass such records to the counting and
 * interleaving functions, then compare byte totals, returned strides and copied bytes. A stride of
 * 0 is the answer for a refused channel set.
 */
#include "Runtime/GfxDevice/VBO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Three vertices of every channel, each element's bytes counting up from a
// per-channel base, so an interleaved copy shows where each byte came from.
struct ChannelData
{
    std::vector<uint8_t> bytes[kShaderChannelCount];

    ChannelData()
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            bytes[c].resize(static_cast<size_t>(GetVertexChannelSize(c)) * 3);
            // Ranges of different channels never overlap or wrap: channel 0 holds 0 to 35, channel
            // 1 starts at 40, and channel 5 ends at 200 + 47 = 247, still within a byte.
            for (size_t i = 0; i < bytes[c].size(); ++i)
                bytes[c][i] = static_cast<uint8_t>(c * 40 + i);
        }
    }

    VertexStreamRecord Stream(uint32_t mask)
    {
        // Strides stay at their default here; the tests expect that to be read as tightly packed
        // data.
        VertexStreamRecord s;
        s.vertexCount = 3;
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            if (mask & (1u << c))
                s.channel[c] = bytes[c].data();
        }
        return s;
    }
};
} // namespace

TEST(VertexChannels, SizesAndUsedBytes)
{
    const int sizes[] = {12, 12, 4, 8, 8, 16};
    for (int c = 0; c < kShaderChannelCount; ++c)
        EXPECT_EQ(GetVertexChannelSize(c), sizes[c]) << c;
    EXPECT_EQ(GetVertexChannelSize(-1), 0);
    EXPECT_EQ(GetVertexChannelSize(6), 0);

    ChannelData data;
    VertexStreamRecord s = data.Stream(kVertexChannelPosition | kVertexChannelColor | kVertexChannelTangent);
    // Ten vertices at 12 + 4 + 16 = 32 bytes give 320. The arrays hold three vertices, so this
    // record serves for counting, not copying.
    s.vertexCount = 10;
    EXPECT_EQ(CountUsedVertexChannels(s), 10u * (12 + 4 + 16));
}

TEST(VertexChannels, InterleavedStrideByChannelSet)
{
    const struct
    {
        uint32_t mask;
        int stride;
    } cases[] = {
        {kVertexChannelPosition, 12},
        {kVertexChannelPosition | kVertexChannelColor | kVertexChannelTexCoord1, 24},
        {kVertexChannelPosition | kVertexChannelNormal | kVertexChannelTexCoord0, 32},
        {kVertexChannelsAll, 60},
        {kVertexChannelsAll & ~kVertexChannelTangent, 44},
        {kVertexChannelPosition | kVertexChannelTangent, 28},
        // Not produced by any mesh or skinned buffer: refused.
        {kVertexChannelPosition | kVertexChannelTexCoord0 | kVertexChannelTexCoord1 | kVertexChannelTangent,
         0},
        {kVertexChannelColor, 0},
        {kVertexChannelTexCoord0 | kVertexChannelTexCoord1, 0},
        {0, 0},
    };
    ChannelData data;
    for (const auto& c : cases)
    {
        // The largest stride, 60, needs 180 of these 192 bytes. The 0xEE fill makes a stray write
        // by a refused set visible.
        std::vector<uint8_t> out(64 * 3, 0xEE);
        EXPECT_EQ(InterleaveVertexChannels(data.Stream(c.mask), out.data()), c.stride) << std::hex << c.mask;
        if (c.stride == 0)
        {
            EXPECT_EQ(out, std::vector<uint8_t>(64 * 3, 0xEE)) << "a refused set writes nothing";
        }
    }
}

TEST(VertexChannels, InterleavingReadsSourceStridesAndKeepsChannelOrder)
{
    ChannelData data;
    // Positions inside a wider record: 12 bytes used of every 20.
    std::vector<uint8_t> padded(60, 0);
    // Vertex 1 is read from byte 12 and stored at byte 20. Reading the padded array as if packed
    // would pick up zeros from the gap.
    for (int v = 0; v < 3; ++v)
        std::memcpy(&padded[v * 20], &data.bytes[0][v * 12], 12);
    // Position is left out of the mask because its pointer and stride are set by hand below.
    VertexStreamRecord s = data.Stream(kVertexChannelColor | kVertexChannelTexCoord1);
    s.channel[kShaderChannelVertex] = padded.data();
    s.stride[kShaderChannelVertex] = 20;

    std::vector<uint8_t> out(24 * 3);
    ASSERT_EQ(InterleaveVertexChannels(s, out.data()), 24);
    for (int v = 0; v < 3; ++v)
    {
        // Position sits at offset 0, colour at 12 and the second texture coordinate at 16, which
        // adds up to the stride of 24.
        const uint8_t* vertex = &out[v * 24];
        EXPECT_EQ(0, std::memcmp(vertex, &data.bytes[0][v * 12], 12)) << v;
        EXPECT_EQ(0, std::memcmp(vertex + 12, &data.bytes[2][v * 4], 4)) << v;
        EXPECT_EQ(0, std::memcmp(vertex + 16, &data.bytes[4][v * 8], 8)) << v;
    }
}
