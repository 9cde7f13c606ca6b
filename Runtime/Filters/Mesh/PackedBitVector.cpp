/*
 * Packs integers, floats and quaternions into one least-significant-bit-first byte stream and
 * reads them back. Each pack call works out its bit size, zeroes a byte array of the exact length
 * and feeds items to WriteBits; each unpack call asks DataHolds first, then mirrors the same walk
 * with ReadBits. The two sides must agree on item order, widths and scaling, because nothing in
 * the stream marks where an item starts.
 */
#include "Runtime/Filters/Mesh/PackedBitVector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int kMaxBitSize = 32;
constexpr int kQuatBits = 32;

std::uint64_t BitCount(std::uint64_t items, int bitSize)
{
    return items * static_cast<std::uint64_t>(bitSize);
}

// Rounds up to whole bytes: 3 items of 5 bits are 15 bits and take 2 bytes.
std::size_t ByteCount(std::uint64_t items, int bitSize)
{
    return static_cast<std::size_t>((BitCount(items, bitSize) + 7) / 8);
}

// Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own.
std::uint32_t LowMask(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// Works in 64 bits: the largest 32-bit item count times 32 bits still fits, so a huge count cannot
// wrap round and pass. A bit size of 0 passes with any count.
bool DataHolds(const std::vector<std::uint8_t>& data, std::uint64_t items, int bitSize)
{
    return bitSize >= 0 && bitSize <= kMaxBitSize &&
           BitCount(items, bitSize) <= static_cast<std::uint64_t>(data.size()) * 8;
}

// Writes the low bits of value at stream bit position; the bytes start zeroed.
void WriteBits(std::uint8_t* data, std::uint64_t position, int bits, std::uint32_t value)
{
    // Each turn fills what is left of one byte. 5 bits at position 6 put the low 2 bits at the top
    // of byte 0 and the other 3 at the bottom of byte 1. Parts are ORed in, so a position can be
    // written only once.
    int done = 0;
    while (done < bits)
    {
        const int shift = static_cast<int>(position & 7);
        const int take = std::min(8 - shift, bits - done);
        const std::uint32_t part = (value >> done) & LowMask(take);
        data[position >> 3] |= static_cast<std::uint8_t>(part << shift);
        done += take;
        position += static_cast<std::uint64_t>(take);
    }
}

// The mirror of WriteBits. It has no bounds check of its own, so callers run IsValid first; 0 bits
// read nothing and give 0.
std::uint32_t ReadBits(const std::uint8_t* data, std::uint64_t position, int bits)
{
    std::uint32_t value = 0;
    int done = 0;
    while (done < bits)
    {
        const int shift = static_cast<int>(position & 7);
        const int take = std::min(8 - shift, bits - done);
        const std::uint32_t part = (static_cast<std::uint32_t>(data[position >> 3]) >> shift) & LowMask(take);
        value |= part << done;
        done += take;
        position += static_cast<std::uint64_t>(take);
    }
    return value;
}

// truncate(f32(2^bits - 1) * t) for t clamped to [0, 1]; a NaN t gives 0.
// f32(2^bits - 1) rounds up for bits above 24, so the result is capped at
// the largest item.
std::uint32_t Quantise(float t, int bits)
{
    // Written as a negated test because a comparison with NaN is false; t <= 0 would let NaN
    // through to the cast.
    if (!(t > 0.0f))
        return 0;
    if (t > 1.0f)
        t = 1.0f;
    const std::uint32_t largest = LowMask(bits);
    const float scaled = static_cast<float>(largest) * t;
    // At 32 bits the float of the largest item is 2^32, which a uint32 cannot hold, so this return
    // also keeps the cast below in range.
    if (scaled >= static_cast<float>(largest))
        return largest;
    return static_cast<std::uint32_t>(scaled);
}

// The widths make each quaternion exactly 32 bits: 3 for the code, 9 for one component and 10 for
// each of the other two. With largest 3 the short one is component 0.
int QuatComponentBits(int component, int largest)
{
    return component == ((largest + 1) & 3) ? 9 : 10;
}
} // namespace

template <class T> void PackedIntVector::PackInts(const T* values, std::size_t count)
{
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, static_cast<std::uint32_t>(values[i]));
    int bits = 0;
    // The width is tested first so that the shift stays below 32. A largest value of 5 stops at 3
    // bits.
    while (bits < kMaxBitSize && (largest >> bits) != 0)
        ++bits;
    m_NumItems = static_cast<std::uint32_t>(count);
    m_BitSize = static_cast<std::uint8_t>(bits);
    m_Data.assign(ByteCount(count, bits), 0);
    for (std::size_t i = 0; i < count; ++i)
        WriteBits(m_Data.data(), BitCount(i, bits), bits, static_cast<std::uint32_t>(values[i]));
}

bool PackedIntVector::IsValid() const
{
    return DataHolds(m_Data, m_NumItems, m_BitSize);
}

template <class T> bool PackedIntVector::UnpackInts(std::vector<T>& out) const
{
    if (!IsValid())
        return false;
    // Zero bits hold no data: only a count the caller has checked may size
    // anything, so the items are sized here and not before.
    out.resize(m_NumItems);
    for (std::uint32_t i = 0; i < m_NumItems; ++i)
        out[i] = static_cast<T>(ReadBits(m_Data.data(), BitCount(i, m_BitSize), m_BitSize));
    return true;
}

// The template bodies live in this source file, so only the element types instantiated here link
// from elsewhere.
template void PackedIntVector::PackInts<std::uint16_t>(const std::uint16_t*, std::size_t);
template void PackedIntVector::PackInts<std::uint32_t>(const std::uint32_t*, std::size_t);
template bool PackedIntVector::UnpackInts<std::uint16_t>(std::vector<std::uint16_t>&) const;
template bool PackedIntVector::UnpackInts<std::uint32_t>(std::vector<std::uint32_t>&) const;

void PackedFloatVector::PackFloats(const float* values, std::size_t count, int bits, bool adaptive)
{
    float minimum = HUGE_VALF;
    float maximum = -HUGE_VALF;
    for (std::size_t i = 0; i < count; ++i)
    {
        // NaN fails both comparisons, so it does not disturb the range.
        if (values[i] > maximum)
            maximum = values[i];
        if (values[i] < minimum)
            minimum = values[i];
    }
    m_Range = maximum - minimum;
    // A range of 4 turns 10 bits into 12, and a range of 0.25 turns them into 8.
    if (adaptive)
    {
        // The extra bits keep the step size when the range spans several units.
        if (m_Range > 0.0f && std::isfinite(m_Range))
            bits = static_cast<int>(static_cast<float>(bits) + std::ceil(std::log2(m_Range)));
        else
            bits = 0;
    }
    bits = std::clamp(bits, 0, kMaxBitSize);
    m_BitSize = static_cast<std::uint8_t>(bits);
    m_Start = minimum;
    m_NumItems = static_cast<std::uint32_t>(count);
    m_Data.assign(ByteCount(count, bits), 0);
    // With a range of 0 this is infinite and 0 times infinity is NaN, which Quantise turns into 0;
    // UnpackFloats then returns m_Start for every item.
    const float inverseRange = 1.0f / m_Range;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::uint32_t q = Quantise((values[i] - m_Start) * inverseRange, bits);
        WriteBits(m_Data.data(), BitCount(i, bits), bits, q);
    }
}

bool PackedFloatVector::IsValid() const
{
    return DataHolds(m_Data, m_NumItems, m_BitSize);
}

bool PackedFloatVector::UnpackFloats(std::vector<float>& out, int first, int count) const
{
    // first may equal m_NumItems, which gives an empty result when nothing more is asked for.
    if (!IsValid() || first < 0 || static_cast<std::uint32_t>(first) > m_NumItems)
        return false;
    const std::uint32_t available = m_NumItems - static_cast<std::uint32_t>(first);
    const std::uint32_t wanted = count < 0 ? available : static_cast<std::uint32_t>(count);
    if (wanted > available)
        return false;
    out.resize(wanted);
    if (m_Range == 0.0f || m_BitSize == 0)
    {
        std::fill(out.begin(), out.end(), m_Start);
        return true;
    }
    // The inverse of the packing scale: 8 bits over a range of 2 give 127.5, so item 255 decodes
    // to m_Start + 2.
    const float scale = static_cast<float>(LowMask(m_BitSize)) * (1.0f / m_Range);
    for (std::uint32_t i = 0; i < wanted; ++i)
    {
        const std::uint32_t q =
            ReadBits(m_Data.data(), BitCount(static_cast<std::uint64_t>(first) + i, m_BitSize), m_BitSize);
        out[i] = static_cast<float>(q) / scale + m_Start;
    }
    return true;
}

void PackedQuatVector::PackQuats(const Quaternionf* values, std::size_t count)
{
    m_NumItems = static_cast<std::uint32_t>(count);
    m_Data.assign(ByteCount(count, kQuatBits), 0);
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Quaternionf& q = values[i];
        int largest = 0;
        for (int c = 1; c < 4; ++c)
        {
            if (std::fabs(q[c]) > std::fabs(q[largest]))
                largest = c;
        }
        // Bits 0 and 1 hold the index and bit 2 the sign. On a tie the lowest index wins, as the
        // search above uses a strict comparison.
        const std::uint32_t code = static_cast<std::uint32_t>(largest) | (q[largest] < 0.0f ? 4u : 0u);
        WriteBits(m_Data.data(), position, 3, code);
        position += 3;
        for (int c = 0; c < 4; ++c)
        {
            if (c == largest)
                continue;
            const int bits = QuatComponentBits(c, largest);
            // Maps -1..1 to 0..1 first. A component of 0 in 10 bits is 511.5, cut to 511, and
            // decodes to about -0.001.
            WriteBits(m_Data.data(), position, bits, Quantise((q[c] + 1.0f) * 0.5f, bits));
            position += static_cast<std::uint64_t>(bits);
        }
    }
}

bool PackedQuatVector::IsValid() const
{
    return DataHolds(m_Data, m_NumItems, kQuatBits);
}

bool PackedQuatVector::UnpackQuats(std::vector<Quaternionf>& out) const
{
    if (!IsValid())
        return false;
    out.resize(m_NumItems);
    std::uint64_t position = 0;
    for (Quaternionf& q : out)
    {
        const std::uint32_t code = ReadBits(m_Data.data(), position, 3);
        position += 3;
        const int largest = static_cast<int>(code & 3);
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c)
        {
            if (c == largest)
                continue;
            const int bits = QuatComponentBits(c, largest);
            const std::uint32_t stored = ReadBits(m_Data.data(), position, bits);
            position += static_cast<std::uint64_t>(bits);
            const double decoded = stored / ((LowMask(bits)) * 0.5) - 1.0;
            q[c] = static_cast<float>(decoded);
            // Sums the decoded values, since the largest component is rebuilt from unit length as
            // the root of 1 minus this sum.
            sum += q[c] * q[c];
        }
        // Corrupt data can push the sum past 1: the component is 0 then, not NaN.
        const float rebuilt = std::sqrt(std::max(0.0f, 1.0f - sum));
        q[largest] = (code & 4) ? -rebuilt : rebuilt;
    }
    return true;
}
