// Every blit goes through rows of RGBA bytes: the source row is unpacked into
// 8-bit channels, resampled if asked, and packed into the destination layout.
// Layouts whose channels are whole bytes are unpacked and packed by byte
// offsets; others go through per-width lookup tables. Equal layouts copy rows
// as they are.
//
// Filtered resampling is separable: a horizontal pass into 8.8 fixed-point
// rows, then a vertical pass. Along an axis that shrinks, each destination
// pixel averages the source pixels its footprint covers (fractional pixels at
// the ends weighed by coverage), so halving averages pairs exactly; along an
// axis that grows or keeps its size, it is bilinear between the two nearest
// source pixel centres (keeping the size copies).

#include "Runtime/Graphics/PixelBlitter.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
int HighestBit(std::uint32_t mask)
{
    int bit = -1;
    for (int i = 0; i < 32; ++i)
        if (mask & (1u << i))
            bit = i;
    return bit;
}

int LowestBit(std::uint32_t mask)
{
    for (int i = 0; i < 32; ++i)
        if (mask & (1u << i))
            return i;
    return 0;
}

// A descriptor compiled for unpacking and packing.
struct Layout
{
    int bytes = 0;
    bool present[kChannelCount] = {};
    std::uint32_t mask[kChannelCount] = {};
    int shift[kChannelCount] = {};
    int bits[kChannelCount] = {};
    // Byte offset of each channel when every present channel is a whole,
    // byte-aligned byte; -1 otherwise.
    int byteOffset[kChannelCount] = {-1, -1, -1, -1};
    bool byteChannels = false;
    // For 16-bit layouts read often enough: the RGBA bytes of every word.
    const std::uint8_t* wordTable = nullptr;
};

bool SameLayout(const Layout& a, const Layout& b)
{
    if (a.bytes != b.bytes)
        return false;
    for (int c = 0; c < kChannelCount; ++c)
        if (a.present[c] != b.present[c] || a.mask[c] != b.mask[c])
            return false;
    return true;
}

// Compiles a descriptor; false (reported) when the blitter cannot read it.
bool MakeLayout(const PixelFormatDescriptor& format, Layout& layout)
{
    if (format.flags & kPixelFormatFloat)
    {
        ErrorString("Float blitting is not supported in the standalone player");
        return false;
    }
    const int bitsPerPixel = format.BitsPerPixel();
    if (bitsPerPixel == 0 || bitsPerPixel % 8 != 0 || bitsPerPixel > 32)
    {
        ErrorString(Format("The pixel blitter cannot handle a %d-bit pixel layout", bitsPerPixel));
        return false;
    }
    layout.bytes = bitsPerPixel / 8;
    layout.byteChannels = true;
    for (int c = 0; c < kChannelCount; ++c)
    {
        const std::uint32_t mask = format.masks[c];
        if (mask == 0)
            continue;
        const int low = LowestBit(mask);
        const int width = HighestBit(mask) - low + 1;
        if (HighestBit(mask) >= bitsPerPixel || width > 16 || (mask >> low) != (1u << width) - 1u)
        {
            ErrorString(Format("The pixel blitter cannot handle the channel mask 0x%X", mask));
            return false;
        }
        layout.present[c] = true;
        layout.mask[c] = mask;
        layout.shift[c] = low;
        layout.bits[c] = width;
        if (width == 8 && low % 8 == 0)
            layout.byteOffset[c] = low / 8;
        else
            layout.byteChannels = false;
    }
    return true;
}

// Widening (n bits to 8) and narrowing (8 bits to n) tables for n = 1..8.
struct ScaleTables
{
    std::uint8_t widen[9][256];
    std::uint8_t narrow[9][256];
    ScaleTables()
    {
        for (int n = 1; n <= 8; ++n)
        {
            const int top = (1 << n) - 1;
            for (int v = 0; v < 256; ++v)
            {
                widen[n][v] = static_cast<std::uint8_t>(v <= top ? (v * 255 + top / 2) / top : 255);
                narrow[n][v] = static_cast<std::uint8_t>((v * top + 127) / 255);
            }
        }
    }
};

const ScaleTables& Tables()
{
    static const ScaleTables s_Tables;
    return s_Tables;
}

// Source row (width pixels) into RGBA bytes.
// Four whole-byte channels in four bytes, in any order.
bool IsFourByteChannels(const Layout& layout)
{
    return layout.byteChannels && layout.bytes == 4 && layout.present[0] && layout.present[1] &&
           layout.present[2] && layout.present[3];
}

void UnpackRow(const Layout& layout, const std::uint8_t* source, int width, std::uint8_t* rgba)
{
    if (IsFourByteChannels(layout))
    {
        const int r = layout.byteOffset[0], g = layout.byteOffset[1], b = layout.byteOffset[2],
                  a = layout.byteOffset[3];
        for (int x = 0; x < width; ++x, source += 4, rgba += 4)
        {
            rgba[0] = source[r];
            rgba[1] = source[g];
            rgba[2] = source[b];
            rgba[3] = source[a];
        }
        return;
    }
    if (layout.byteChannels)
    {
        for (int x = 0; x < width; ++x, source += layout.bytes, rgba += 4)
            for (int c = 0; c < kChannelCount; ++c)
                rgba[c] = layout.present[c] ? source[layout.byteOffset[c]] : 255;
        return;
    }
    if (layout.wordTable != nullptr)
    {
        for (int x = 0; x < width; ++x, source += 2, rgba += 4)
            std::memcpy(rgba, layout.wordTable + 4 * (source[0] | (source[1] << 8)), 4);
        return;
    }
    const ScaleTables& tables = Tables();
    for (int x = 0; x < width; ++x, source += layout.bytes, rgba += 4)
    {
        std::uint32_t word = 0;
        for (int b = 0; b < layout.bytes; ++b)
            word |= static_cast<std::uint32_t>(source[b]) << (8 * b);
        for (int c = 0; c < kChannelCount; ++c)
        {
            if (!layout.present[c])
            {
                rgba[c] = 255;
                continue;
            }
            const std::uint32_t value = (word & layout.mask[c]) >> layout.shift[c];
            rgba[c] = layout.bits[c] <= 8 ? tables.widen[layout.bits[c]][value]
                                          : static_cast<std::uint8_t>(value >> (layout.bits[c] - 8));
        }
    }
}

// RGBA bytes into a destination row (width pixels). Bits outside every mask
// are written as zero.
void PackRow(const Layout& layout, const std::uint8_t* rgba, int width, std::uint8_t* destination)
{
    if (IsFourByteChannels(layout))
    {
        const int r = layout.byteOffset[0], g = layout.byteOffset[1], b = layout.byteOffset[2],
                  a = layout.byteOffset[3];
        for (int x = 0; x < width; ++x, destination += 4, rgba += 4)
        {
            destination[r] = rgba[0];
            destination[g] = rgba[1];
            destination[b] = rgba[2];
            destination[a] = rgba[3];
        }
        return;
    }
    if (layout.byteChannels)
    {
        int channelOfByte[4] = {-1, -1, -1, -1};
        for (int c = 0; c < kChannelCount; ++c)
            if (layout.present[c])
                channelOfByte[layout.byteOffset[c]] = c;
        for (int x = 0; x < width; ++x, destination += layout.bytes, rgba += 4)
            for (int b = 0; b < layout.bytes; ++b)
                destination[b] = channelOfByte[b] >= 0 ? rgba[channelOfByte[b]] : 0;
        return;
    }
    const ScaleTables& tables = Tables();
    for (int x = 0; x < width; ++x, destination += layout.bytes, rgba += 4)
    {
        std::uint32_t word = 0;
        for (int c = 0; c < kChannelCount; ++c)
        {
            if (!layout.present[c])
                continue;
            const std::uint32_t value =
                layout.bits[c] <= 8
                    ? tables.narrow[layout.bits[c]][rgba[c]]
                    : (static_cast<std::uint32_t>(rgba[c]) * ((1u << layout.bits[c]) - 1u) + 127u) / 255u;
            word |= (value << layout.shift[c]) & layout.mask[c];
        }
        for (int b = 0; b < layout.bytes; ++b)
            destination[b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
}

// Scratch memory that reports instead of throwing when it cannot be had.
class Scratch
{
public:
    explicit Scratch(size_t bytes)
        : m_Data(static_cast<std::uint8_t*>(std::malloc(std::max<size_t>(bytes, 1))))
    {
    }
    ~Scratch() { std::free(m_Data); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::uint8_t* Get() const { return m_Data; }
    template <class T> T* As() const { return reinterpret_cast<T*>(m_Data); }

private:
    std::uint8_t* m_Data;
};

bool ScratchFailed(const Scratch& scratch)
{
    if (scratch.Get() != nullptr)
        return false;
    ErrorString("The pixel blitter could not allocate its scratch memory");
    return true;
}

const int kWeightBits = 14;
const int kWeightOne = 1 << kWeightBits;

// The source pixels and weights (summing to kWeightOne) of one destination
// pixel along an axis.
struct Tap
{
    int first = 0;
    int count = 0;
    int weightStart = 0; // into the axis' weight list
};

void MakeTaps(int sourceSize, int destinationSize, std::vector<Tap>& taps, std::vector<int>& weights)
{
    taps.resize(static_cast<size_t>(destinationSize));
    weights.clear();
    const double scale = static_cast<double>(sourceSize) / destinationSize;
    std::vector<double> raw;
    for (int d = 0; d < destinationSize; ++d)
    {
        Tap& tap = taps[static_cast<size_t>(d)];
        raw.clear();
        if (scale > 1.0)
        {
            const double begin = d * scale, end = (d + 1) * scale;
            tap.first = static_cast<int>(begin);
            const int last = std::min(sourceSize - 1, static_cast<int>(end - 1e-9));
            for (int s = tap.first; s <= last; ++s)
                raw.push_back(std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s)));
        }
        else
        {
            const double centre = std::max(0.0, (d + 0.5) * scale - 0.5);
            tap.first = std::min(static_cast<int>(centre), sourceSize - 1);
            const double fraction = centre - tap.first;
            raw.push_back(1.0 - fraction);
            if (fraction > 0.0 && tap.first + 1 < sourceSize)
                raw.push_back(fraction);
        }
        double total = 0.0;
        for (double w : raw)
            total += w;
        tap.count = static_cast<int>(raw.size());
        tap.weightStart = static_cast<int>(weights.size());
        // Rounded weights; the last one takes what is left so they sum to one.
        int sum = 0;
        for (size_t i = 0; i < raw.size(); ++i)
        {
            const int w =
                i + 1 == raw.size() ? kWeightOne - sum : static_cast<int>(raw[i] / total * kWeightOne + 0.5);
            weights.push_back(w);
            sum += w;
        }
    }
}

// Taps of one or two source pixels each (an axis that grows or keeps its
// size), as flat lists for loops without branches: the element offset of
// each pixel and its weight; a single pixel is read twice, the second time
// with weight 0, which adds nothing to its sum.
struct PairTaps
{
    std::vector<size_t> first, second;
    std::vector<std::uint32_t> firstWeight, secondWeight;
};

// False, with nothing made, unless every tap has one or two pixels. `stride` is
// the elements from one source pixel to the next along the axis.
bool MakePairTaps(const std::vector<Tap>& taps, const std::vector<int>& weights, size_t stride,
                  PairTaps& pairs)
{
    for (const Tap& tap : taps)
        if (tap.count < 1 || tap.count > 2)
            return false;
    for (const Tap& tap : taps)
    {
        const size_t first = static_cast<size_t>(tap.first) * stride;
        const bool two = tap.count == 2;
        pairs.first.push_back(first);
        pairs.second.push_back(two ? first + stride : first);
        pairs.firstWeight.push_back(
            static_cast<std::uint32_t>(weights[static_cast<size_t>(tap.weightStart)]));
        pairs.secondWeight.push_back(
            two ? static_cast<std::uint32_t>(weights[static_cast<size_t>(tap.weightStart) + 1]) : 0u);
    }
    return true;
}

// out[i] = a[i] * wa + b[i] * wb in 8.8 fixed point times 14-bit weights, 22
// fraction bits rounded off. The weights sum to kWeightOne and the inputs are
// at most 255 << 8, so every result fits a byte.
//
// With SSE2 the products are summed in pairs by pmaddwd, which takes signed
// 16-bit inputs: a and b are offset by -32768, which takes 32768 * kWeightOne
// off every sum; adding it back gives the same sums exactly.
void BlendRowPair(const std::uint16_t* __restrict a, const std::uint16_t* __restrict b, std::uint32_t wa,
                  std::uint32_t wb, std::uint8_t* __restrict out, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i offset = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i weights = _mm_set1_epi32(static_cast<int>((wb << 16) | wa));
    const __m128i bias = _mm_set1_epi32((32768 << kWeightBits) + (1 << 21));
    const auto blend8 = [&](size_t at)
    {
        const __m128i va = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)), offset);
        const __m128i vb = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)), offset);
        const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(va, vb), weights), bias);
        const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(va, vb), weights), bias);
        return _mm_packs_epi32(_mm_srli_epi32(low, 22), _mm_srli_epi32(high, 22));
    };
    for (; i + 16 <= count; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(blend8(i), blend8(i + 8)));
#endif
    for (; i < count; ++i)
        out[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb + (1u << 21)) >> 22);
}

// The horizontal pass of pair taps over one row of four-byte pixels: out gets
// each destination pixel's four channels in 8.8 fixed point. With SSE2 two
// pixels at a time, each channel's two products summed by pmaddwd; the sums
// (at most 255 << 8) are offset by -32768 to pack as signed words and the
// offset is flipped back, which gives the plain loop's values exactly.
void BlendPixelPairs(const std::uint8_t* row, const PairTaps& pairs, std::uint16_t* out, size_t width)
{
    const std::uint32_t half = 1u << (kWeightBits - 9);
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(static_cast<int>(half));
    const __m128i offset = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const auto blend = [&](size_t at)
    {
        std::uint32_t a = 0, b = 0;
        std::memcpy(&a, row + pairs.first[at], 4);
        std::memcpy(&b, row + pairs.second[at], 4);
        const __m128i va = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a)), zero);
        const __m128i vb = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(b)), zero);
        const __m128i weights =
            _mm_set1_epi32(static_cast<int>((pairs.secondWeight[at] << 16) | pairs.firstWeight[at]));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(va, vb), weights), bias);
        return _mm_sub_epi32(_mm_srli_epi32(sum, kWeightBits - 8), offset);
    };
    for (; x + 2 <= width; x += 2, out += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_xor_si128(_mm_packs_epi32(blend(x), blend(x + 1)), flip));
#endif
    for (; x < width; ++x, out += 4)
    {
        const std::uint8_t* a = row + pairs.first[x];
        const std::uint8_t* b = row + pairs.second[x];
        const std::uint32_t wa = pairs.firstWeight[x], wb = pairs.secondWeight[x];
        for (int c = 0; c < 4; ++c)
            out[c] = static_cast<std::uint16_t>((a[c] * wa + b[c] * wb + half) >> (kWeightBits - 8));
    }
}

// The k for which every destination byte b of four-byte pixels is source
// byte (b + k) % 4 (ARGB to RGBA and back), or -1.
int FourByteRotation(const Layout& to, const Layout& from, const int sourceByte[4])
{
    if (from.bytes != 4 || to.bytes != 4)
        return -1;
    for (int k = 0; k < 4; ++k)
        if (sourceByte[0] == k && sourceByte[1] == (k + 1) % 4 && sourceByte[2] == (k + 2) % 4 &&
            sourceByte[3] == (k + 3) % 4)
            return k;
    return -1;
}

// For layouts of whole-byte channels: the source byte of each destination
// byte (-1 for a constant) and the constants (255 for a channel the source
// lacks, 0 for bytes outside every channel).
void MapSourceBytes(const Layout& to, const Layout& from, int sourceByte[4], std::uint8_t constant[4])
{
    for (int b = 0; b < 4; ++b)
    {
        sourceByte[b] = -1;
        constant[b] = 0;
    }
    for (int c = 0; c < kChannelCount; ++c)
        if (to.present[c])
        {
            sourceByte[to.byteOffset[c]] = from.present[c] ? from.byteOffset[c] : -1;
            constant[to.byteOffset[c]] = 255;
        }
}

// FourByteRotation of two layouts where a rotated word gives it: whole-byte
// channels on a little-endian machine; -1 otherwise.
int WordRotation(const Layout& to, const Layout& from)
{
    if (!from.byteChannels || !to.byteChannels || std::endian::native != std::endian::little)
        return -1;
    int sourceByte[4];
    std::uint8_t constant[4];
    MapSourceBytes(to, from, sourceByte, constant);
    return FourByteRotation(to, from, sourceByte);
}

// Such pixels a word at a time: the little-endian word rotated by k bytes.
// A constant k lets the compiler rotate several words at once.
template <int k> void RotateFourByteRowBy(const std::uint8_t* in, std::uint8_t* out, int width)
{
    int x = 0;
#if defined(__SSE2__)
    if constexpr (k != 0)
    {
        for (; x + 4 <= width; x += 4, in += 16, out += 16)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_or_si128(_mm_srli_epi32(v, 8 * k), _mm_slli_epi32(v, 32 - 8 * k)));
        }
    }
#endif
    for (; x < width; ++x, in += 4, out += 4)
    {
        std::uint32_t word = 0;
        std::memcpy(&word, in, 4);
        word = std::rotr(word, 8 * k);
        std::memcpy(out, &word, 4);
    }
}

void RotateFourByteRow(const std::uint8_t* in, std::uint8_t* out, int width, int k)
{
    switch (k)
    {
    case 1:
        RotateFourByteRowBy<1>(in, out, width);
        break;
    case 2:
        RotateFourByteRowBy<2>(in, out, width);
        break;
    case 3:
        RotateFourByteRowBy<3>(in, out, width);
        break;
    default:
        RotateFourByteRowBy<0>(in, out, width);
        break;
    }
}

void RotateFourBytePixels(const BlitSurface& destination, const BlitSurface& source, int width, int height,
                          int k)
{
    for (int y = 0; y < height; ++y)
        RotateFourByteRow(source.pixels + static_cast<size_t>(y) * source.rowBytes,
                          destination.pixels + static_cast<size_t>(y) * destination.rowBytes, width, k);
}

bool BlitConvert(const BlitSurface& destination, const Layout& to, const BlitSurface& source,
                 const Layout& from)
{
    const int width = std::min(destination.width, source.width);
    const int height = std::min(destination.height, source.height);
    if (SameLayout(to, from))
    {
        for (int y = 0; y < height; ++y)
            std::memmove(destination.pixels + static_cast<size_t>(y) * destination.rowBytes,
                         source.pixels + static_cast<size_t>(y) * source.rowBytes,
                         static_cast<size_t>(width) * to.bytes);
        return true;
    }
    if (from.byteChannels && to.byteChannels)
    {
        // Whole-byte channels on both sides: each destination byte is a
        // source byte or a constant.
        const int rotation = WordRotation(to, from);
        if (rotation >= 0)
        {
            RotateFourBytePixels(destination, source, width, height, rotation);
            return true;
        }
        int sourceByte[4];
        std::uint8_t constant[4];
        MapSourceBytes(to, from, sourceByte, constant);
        for (int y = 0; y < height; ++y)
        {
            const std::uint8_t* in = source.pixels + static_cast<size_t>(y) * source.rowBytes;
            std::uint8_t* out = destination.pixels + static_cast<size_t>(y) * destination.rowBytes;
            for (int x = 0; x < width; ++x, in += from.bytes, out += to.bytes)
                for (int b = 0; b < to.bytes; ++b)
                    out[b] = sourceByte[b] >= 0 ? in[sourceByte[b]] : constant[b];
        }
        return true;
    }
    Scratch row(static_cast<size_t>(width) * 4);
    if (ScratchFailed(row))
        return false;
    for (int y = 0; y < height; ++y)
    {
        UnpackRow(from, source.pixels + static_cast<size_t>(y) * source.rowBytes, width, row.Get());
        PackRow(to, row.Get(), width, destination.pixels + static_cast<size_t>(y) * destination.rowBytes);
    }
    return true;
}

bool BlitNearest(const BlitSurface& destination, const Layout& to, const BlitSurface& source,
                 const Layout& from)
{
    Scratch sourceRow(static_cast<size_t>(source.width) * 4);
    Scratch destinationRow(static_cast<size_t>(destination.width) * 4);
    if (ScratchFailed(sourceRow) || ScratchFailed(destinationRow))
        return false;
    std::vector<int> columns(static_cast<size_t>(destination.width));
    for (int x = 0; x < destination.width; ++x)
        columns[static_cast<size_t>(x)] =
            static_cast<int>((2 * static_cast<std::int64_t>(x) + 1) * source.width /
                             (2 * static_cast<std::int64_t>(destination.width)));
    int unpacked = -1;
    for (int y = 0; y < destination.height; ++y)
    {
        const int sy = static_cast<int>((2 * static_cast<std::int64_t>(y) + 1) * source.height /
                                        (2 * static_cast<std::int64_t>(destination.height)));
        if (sy != unpacked)
        {
            UnpackRow(from, source.pixels + static_cast<size_t>(sy) * source.rowBytes, source.width,
                      sourceRow.Get());
            unpacked = sy;
        }
        for (int x = 0; x < destination.width; ++x)
            std::memcpy(destinationRow.Get() + 4 * static_cast<size_t>(x),
                        sourceRow.Get() + 4 * static_cast<size_t>(columns[static_cast<size_t>(x)]), 4);
        PackRow(to, destinationRow.Get(), destination.width,
                destination.pixels + static_cast<size_t>(y) * destination.rowBytes);
    }
    return true;
}

// Exact halving (the mip step): each pixel is the rounded mean of a 2 x 2
// square, as the general path computes it, without its weight lists.
bool BlitHalf(const BlitSurface& destination, const Layout& to, const BlitSurface& source, const Layout& from)
{
    const size_t sourceRowSize = static_cast<size_t>(source.width) * 4;
    Scratch rows(sourceRowSize * 2 + static_cast<size_t>(destination.width) * 4);
    if (ScratchFailed(rows))
        return false;
    std::uint8_t* upper = rows.Get();
    std::uint8_t* lower = upper + sourceRowSize;
    std::uint8_t* out = lower + sourceRowSize;
    for (int y = 0; y < destination.height; ++y)
    {
        UnpackRow(from, source.pixels + static_cast<size_t>(2 * y) * source.rowBytes, source.width, upper);
        UnpackRow(from, source.pixels + static_cast<size_t>(2 * y + 1) * source.rowBytes, source.width,
                  lower);
        for (size_t i = 0, n = static_cast<size_t>(destination.width) * 4; i < n; ++i)
        {
            const size_t left = (i / 4) * 8 + i % 4;
            out[i] = static_cast<std::uint8_t>(
                (upper[left] + upper[left + 4] + lower[left] + lower[left + 4] + 2) >> 2);
        }
        PackRow(to, out, destination.width,
                destination.pixels + static_cast<size_t>(y) * destination.rowBytes);
    }
    return true;
}

bool BlitFiltered(const BlitSurface& destination, const Layout& to, const BlitSurface& source,
                  const Layout& from)
{
    if (source.width == 2 * destination.width && source.height == 2 * destination.height)
        return BlitHalf(destination, to, source, from);
    std::vector<Tap> columnTaps, rowTaps;
    std::vector<int> columnWeights, rowWeights;
    MakeTaps(source.width, destination.width, columnTaps, columnWeights);
    MakeTaps(source.height, destination.height, rowTaps, rowWeights);

    const size_t sourceRowSize = static_cast<size_t>(source.width) * 4;
    const size_t wideRowSize = static_cast<size_t>(destination.width) * 4;
    // Rows that grow or keep their count read each source row for two
    // neighbouring destination rows at most, in order: two resampled rows
    // serve as a sliding window. Otherwise every source row is kept.
    PairTaps rowPairs;
    const bool rowsInPairs = MakePairTaps(rowTaps, rowWeights, 1, rowPairs);
    const size_t wideRowCount = rowsInPairs ? 2 : static_cast<size_t>(source.height);
    Scratch sourceRow(sourceRowSize);
    // Source rows resampled horizontally, channels in 8.8 fixed point.
    Scratch wide(wideRowSize * wideRowCount * sizeof(std::uint16_t));
    // The weighted sums of one destination row, channel by channel.
    Scratch sums(wideRowSize * sizeof(std::uint32_t));
    Scratch destinationRow(wideRowSize);
    if (ScratchFailed(sourceRow) || ScratchFailed(wide) || ScratchFailed(sums) ||
        ScratchFailed(destinationRow))
        return false;

    std::uint16_t* wideRows = wide.As<std::uint16_t>();
    // Channels are filtered one by one, so four whole-byte channels laid out
    // alike on both sides are filtered where they are, without unpacking and
    // packing; laid out as a rotation of each other (ARGB and RGBA), each
    // filtered row is rotated into place.
    const int rotation = IsFourByteChannels(from) && !SameLayout(from, to) ? WordRotation(to, from) : -1;
    const bool inPlace = IsFourByteChannels(from) && (SameLayout(from, to) || rotation >= 0);
    PairTaps columnPairs;
    const bool columnsInPairs = MakePairTaps(columnTaps, columnWeights, 4, columnPairs);
    const auto resampleRow = [&](int y, std::uint16_t* out)
    {
        const std::uint8_t* row = source.pixels + static_cast<size_t>(y) * source.rowBytes;
        if (!inPlace)
        {
            UnpackRow(from, row, source.width, sourceRow.Get());
            row = sourceRow.Get();
        }
        const std::uint32_t half = 1u << (kWeightBits - 9);
        if (columnsInPairs)
        {
            BlendPixelPairs(row, columnPairs, out, static_cast<size_t>(destination.width));
            return;
        }
        for (int x = 0; x < destination.width; ++x, out += 4)
        {
            const Tap& tap = columnTaps[static_cast<size_t>(x)];
            const int* weight = columnWeights.data() + tap.weightStart;
            const std::uint8_t* in = row + 4 * static_cast<size_t>(tap.first);
            std::uint32_t sum0 = 0, sum1 = 0, sum2 = 0, sum3 = 0;
            for (int i = 0; i < tap.count; ++i, in += 4)
            {
                const std::uint32_t w = static_cast<std::uint32_t>(weight[i]);
                sum0 += in[0] * w;
                sum1 += in[1] * w;
                sum2 += in[2] * w;
                sum3 += in[3] * w;
            }
            out[0] = static_cast<std::uint16_t>((sum0 + half) >> (kWeightBits - 8));
            out[1] = static_cast<std::uint16_t>((sum1 + half) >> (kWeightBits - 8));
            out[2] = static_cast<std::uint16_t>((sum2 + half) >> (kWeightBits - 8));
            out[3] = static_cast<std::uint16_t>((sum3 + half) >> (kWeightBits - 8));
        }
    };
    if (!rowsInPairs)
        for (int y = 0; y < source.height; ++y)
            resampleRow(y, wideRows + wideRowSize * static_cast<size_t>(y));
    // The source row each window slot holds (source row r lives in slot r % 2).
    int windowRow[2] = {-1, -1};
    const auto windowSlot = [&](size_t sourceY)
    {
        const size_t slot = sourceY % 2;
        if (windowRow[slot] != static_cast<int>(sourceY))
        {
            resampleRow(static_cast<int>(sourceY), wideRows + wideRowSize * slot);
            windowRow[slot] = static_cast<int>(sourceY);
        }
        return wideRows + wideRowSize * slot;
    };
    // Row by row of taps, so the inner loops run over whole rows.
    std::uint32_t* sum = sums.As<std::uint32_t>();
    for (int y = 0; y < destination.height; ++y)
    {
        std::uint8_t* row = destination.pixels + static_cast<size_t>(y) * destination.rowBytes;
        std::uint8_t* out = inPlace && rotation < 0 ? row : destinationRow.Get();
        if (rowsInPairs)
        {
            const size_t k = static_cast<size_t>(y);
            const std::uint16_t* first = windowSlot(rowPairs.first[k]);
            BlendRowPair(first, windowSlot(rowPairs.second[k]), rowPairs.firstWeight[k],
                         rowPairs.secondWeight[k], out, wideRowSize);
        }
        else
        {
            const Tap& tap = rowTaps[static_cast<size_t>(y)];
            const int* weight = rowWeights.data() + tap.weightStart;
            const std::uint16_t* in = wideRows + wideRowSize * static_cast<size_t>(tap.first);
            const std::uint32_t first = static_cast<std::uint32_t>(weight[0]);
            for (size_t i = 0; i < wideRowSize; ++i)
                sum[i] = in[i] * first;
            for (int k = 1; k < tap.count; ++k)
            {
                in += wideRowSize;
                const std::uint32_t w = static_cast<std::uint32_t>(weight[k]);
                for (size_t i = 0; i < wideRowSize; ++i)
                    sum[i] += in[i] * w;
            }
            // 8.8 times a 14-bit weight: 22 fraction bits, rounded.
            for (size_t i = 0; i < wideRowSize; ++i)
                out[i] =
                    static_cast<std::uint8_t>(std::min<std::uint32_t>(255u, (sum[i] + (1u << 21)) >> 22));
        }
        if (rotation >= 0)
            RotateFourByteRow(out, row, destination.width, rotation);
        else if (!inPlace)
            PackRow(to, out, destination.width, row);
    }
    return true;
}
} // namespace

PixelFormatDescriptor PixelFormatDescriptor::Make(std::uint32_t flags, std::uint32_t red, std::uint32_t green,
                                                  std::uint32_t blue, std::uint32_t alpha)
{
    PixelFormatDescriptor d;
    d.flags = flags;
    const std::uint32_t masks[kChannelCount] = {red, green, blue, alpha};
    for (int c = 0; c < kChannelCount; ++c)
    {
        d.masks[c] = masks[c];
        if (masks[c] == 0)
            continue;
        d.highBit[c] = static_cast<std::uint8_t>(HighestBit(masks[c]));
        d.bits[c] = static_cast<std::uint8_t>(HighestBit(masks[c]) - LowestBit(masks[c]) + 1);
    }
    return d;
}

bool BlitSurfaces(const BlitSurface& destination, const BlitSurface& source, BlitMode mode)
{
    if (destination.pixels == nullptr || source.pixels == nullptr || destination.width <= 0 ||
        destination.height <= 0 || source.width <= 0 || source.height <= 0)
        return false;
    Layout to, from;
    if (!MakeLayout(source.format, from) || !MakeLayout(destination.format, to))
        return false;
    // A 16-bit source of more pixels than its table has words is read
    // through the table.
    std::vector<std::uint8_t> wordTable;
    if (from.bytes == 2 && static_cast<std::int64_t>(source.width) * source.height > 65536)
    {
        wordTable.resize(65536 * 4);
        std::uint8_t word[2];
        for (int w = 0; w < 65536; ++w)
        {
            word[0] = static_cast<std::uint8_t>(w);
            word[1] = static_cast<std::uint8_t>(w >> 8);
            UnpackRow(from, word, 1, &wordTable[4 * static_cast<size_t>(w)]);
        }
        from.wordTable = wordTable.data();
    }
    switch (mode)
    {
    case kBlitConvert:
        return BlitConvert(destination, to, source, from);
    case kBlitNearest:
        return BlitNearest(destination, to, source, from);
    case kBlitFiltered:
        return BlitFiltered(destination, to, source, from);
    }
    ErrorString(Format("Unknown blit mode %d", static_cast<int>(mode)));
    return false;
}
