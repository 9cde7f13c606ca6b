/*
 * Works out vertex layouts and packs a mesh's separate channel arrays into interleaved vertices.
 * Channels are taken in ascending number throughout, so the stride from GetVertexStride matches
 * what InterleaveVertexChannels writes for an accepted set. The interleaver collects the present
 * channels, checks their sizes against the accepted sequences, and only then copies.
 */
#include "Runtime/GfxDevice/VBO.h"

#include <algorithm>
#include <cstring>

namespace
{
const int kChannelSizes[kShaderChannelCount] = {12, 12, 4, 8, 8, 16};

// The sequences of present-channel sizes the interleaver takes, each ended by 0.
const uint8_t kAcceptedSequences[][7] = {
    {12, 0},
    {12, 16, 0},
    {12, 12, 0},
    {12, 8, 0},
    {12, 4, 0},
    {12, 12, 16, 0},
    {12, 12, 8, 0},
    {12, 12, 4, 0},
    {12, 8, 16, 0},
    {12, 8, 8, 0},
    {12, 4, 16, 0},
    {12, 4, 8, 0},
    {12, 12, 8, 16, 0},
    {12, 12, 8, 8, 0},
    {12, 12, 4, 8, 0},
    {12, 12, 4, 16, 0},
    {12, 4, 8, 16, 0},
    {12, 4, 8, 8, 0},
    {12, 12, 8, 8, 16, 0},
    {12, 12, 4, 8, 16, 0},
    {12, 12, 4, 8, 8, 0},
    {12, 12, 4, 8, 8, 16, 0},
};

bool IsAcceptedSequence(const uint8_t* sizes, int count)
{
    for (const uint8_t* seq : kAcceptedSequences)
    {
        int n = 0;
        while (seq[n] != 0)
            ++n;
        // The count must match as well, or {12, 8} would pass as the start of {12, 8, 16}. Sizes
        // do not name channels: position with either texture coordinate gives {12, 8}.
        if (n == count && std::equal(sizes, sizes + count, seq))
            return true;
    }
    return false;
}
} // namespace

uint32_t VertexStreamRecord::GetChannelMask() const
{
    uint32_t mask = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (channel[c] != nullptr)
            mask |= 1u << c;
    }
    return mask;
}

int GetVertexChannelSize(int channel)
{
    return channel >= 0 && channel < kShaderChannelCount ? kChannelSizes[channel] : 0;
}

int GetVertexStride(uint32_t channelMask)
{
    int stride = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        // Mask 0x0B, position, normal and first texture coordinate, gives 12 + 12 + 8 = 32. Bits
        // beyond the last channel add nothing.
        if (channelMask & (1u << c))
            stride += kChannelSizes[c];
    }
    return stride;
}

size_t CountUsedVertexChannels(const VertexStreamRecord& stream)
{
    // A negative count becomes 0 here, since the cast would turn it into a huge size.
    size_t vertices = stream.vertexCount > 0 ? static_cast<size_t>(stream.vertexCount) : 0;
    return static_cast<size_t>(GetVertexStride(stream.GetChannelMask())) * vertices;
}

int InterleaveVertexChannels(const VertexStreamRecord& source, void* dest)
{
    struct Input
    {
        const uint8_t* data;
        size_t stride;
        size_t size;
        size_t offset;
    } inputs[kShaderChannelCount];
    uint8_t sizes[kShaderChannelCount];
    int count = 0;
    size_t stride = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (source.channel[c] == nullptr)
            continue;
        size_t size = static_cast<size_t>(kChannelSizes[c]);
        size_t sourceStride = source.stride[c] != 0 ? source.stride[c] : size;
        // The running stride is this channel's offset: position, colour and first texture
        // coordinate land at 0, 12 and 16, for a stride of 24.
        inputs[count] = Input{static_cast<const uint8_t*>(source.channel[c]), sourceStride, size, stride};
        sizes[count] = static_cast<uint8_t>(size);
        ++count;
        stride += size;
    }
    // Checked before dest is touched, so a refused set leaves it unchanged.
    if (count == 0 || !IsAcceptedSequence(sizes, count))
        return 0;

    uint8_t* out = static_cast<uint8_t*>(dest);
    for (int v = 0; v < source.vertexCount; ++v)
    {
        for (int i = 0; i < count; ++i)
        {
            const Input& in = inputs[i];
            std::memcpy(out + in.offset, in.data + static_cast<size_t>(v) * in.stride, in.size);
        }
        out += stride;
    }
    return static_cast<int>(stride);
}
