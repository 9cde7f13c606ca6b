// Block decoders written from the format descriptions:
// - ETC1 as OES_compressed_ETC1_RGB8_texture prescribes: two 32-bit words in
//   big-endian byte order; individual (4-bit) or differential (5-bit plus a
//   signed 3-bit delta) base colours, the flip bit choosing side-by-side or
//   stacked 2 x 4 halves, a table codeword per half and two index bits per
//   pixel (column-major), channels clamped to 0..255.
// - DXT1/3/5 (S3TC): two RGB565 end points and 2-bit indices; DXT1 has a
//   three-colour mode with black when the first end point is not greater
//   than the second. Format 10 is RGB (its native upload is), so that black
//   is opaque; DXT3 adds 4-bit alpha, DXT5 interpolated alpha, and their
//   colour blocks always have four colours. Interpolated values are rounded
//   to nearest.
// - PVRTC 1: each 64-bit block holds modulation bits and two colours, A and
//   B. The A and B colours of the four blocks around a pixel are blended
//   bilinearly (block centres as the grid, wrapping at the edges) and the
//   pixel mixes the blended A and B by its modulation weight in eighths.
//   Blocks lie in Morton order: block row bits take the even positions.

#include "Runtime/Graphics/TextureDecompression.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
struct RGBA
{
    int r = 0, g = 0, b = 0, a = 255;
};

void PutPixel(const ImageReference& destination, int x, int y, int r, int g, int b, int a)
{
    if (x >= destination.GetWidth() || y >= destination.GetHeight())
        return;
    std::uint8_t* p = destination.GetRowPtr(y) + 4 * x;
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    p[3] = static_cast<std::uint8_t>(a);
}

int Clamp255(int v)
{
    return std::clamp(v, 0, 255);
}

// ---- ETC1 ----

const int kETC1Modifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},   {13, 42},
                                  {18, 60}, {24, 80}, {33, 106}, {47, 183}};

void DecodeETC1Block(const std::uint8_t* block, const ImageReference& destination, int left, int top)
{
    const std::uint32_t high = (std::uint32_t(block[0]) << 24) | (std::uint32_t(block[1]) << 16) |
                               (std::uint32_t(block[2]) << 8) | block[3];
    const std::uint32_t low = (std::uint32_t(block[4]) << 24) | (std::uint32_t(block[5]) << 16) |
                              (std::uint32_t(block[6]) << 8) | block[7];
    const bool differential = (high >> 1) & 1;
    const bool flip = high & 1;
    int base[2][3];
    for (int c = 0; c < 3; ++c)
    {
        const int shift = 24 - 8 * c; // red 24..31, green 16..23, blue 8..15
        if (differential)
        {
            const int first = static_cast<int>((high >> (shift + 3)) & 31);
            int delta = static_cast<int>((high >> shift) & 7);
            if (delta >= 4)
                delta -= 8;
            // A sum outside 0..31 makes an invalid block; it is clamped.
            const int second = std::clamp(first + delta, 0, 31);
            base[0][c] = (first << 3) | (first >> 2);
            base[1][c] = (second << 3) | (second >> 2);
        }
        else
        {
            base[0][c] = static_cast<int>((high >> (shift + 4)) & 15) * 17;
            base[1][c] = static_cast<int>((high >> shift) & 15) * 17;
        }
    }
    const int tables[2] = {static_cast<int>((high >> 5) & 7), static_cast<int>((high >> 2) & 7)};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const int half = flip ? (y >= 2) : (x >= 2);
            const int k = x * 4 + y;
            const int lsb = static_cast<int>((low >> k) & 1), msb = static_cast<int>((low >> (k + 16)) & 1);
            const int magnitude = kETC1Modifiers[tables[half]][lsb];
            const int modifier = msb ? -magnitude : magnitude;
            PutPixel(destination, left + x, top + y, Clamp255(base[half][0] + modifier),
                     Clamp255(base[half][1] + modifier), Clamp255(base[half][2] + modifier), 255);
        }
}

// ---- DXT ----

RGBA Expand565(std::uint32_t c)
{
    RGBA out;
    const int r = static_cast<int>((c >> 11) & 31), g = static_cast<int>((c >> 5) & 63),
              b = static_cast<int>(c & 31);
    out.r = (r << 3) | (r >> 2);
    out.g = (g << 2) | (g >> 4);
    out.b = (b << 3) | (b >> 2);
    return out;
}

RGBA Mix(const RGBA& p, int wp, const RGBA& q, int wq)
{
    const int total = wp + wq;
    RGBA out;
    out.r = (p.r * wp + q.r * wq + total / 2) / total;
    out.g = (p.g * wp + q.g * wq + total / 2) / total;
    out.b = (p.b * wp + q.b * wq + total / 2) / total;
    return out;
}

// The colour half of a DXT block; alpha (when given) per pixel in row order.
void DecodeDXTColors(const std::uint8_t* block, bool allowThreeColors, const int* alpha,
                     const ImageReference& destination, int left, int top)
{
    const std::uint32_t c0 = block[0] | (std::uint32_t(block[1]) << 8);
    const std::uint32_t c1 = block[2] | (std::uint32_t(block[3]) << 8);
    RGBA colors[4];
    colors[0] = Expand565(c0);
    colors[1] = Expand565(c1);
    if (c0 > c1 || !allowThreeColors)
    {
        colors[2] = Mix(colors[0], 2, colors[1], 1);
        colors[3] = Mix(colors[0], 1, colors[1], 2);
    }
    else
    {
        colors[2] = Mix(colors[0], 1, colors[1], 1);
        colors[3] = RGBA(); // opaque black: the formats with alpha pass theirs
    }
    const std::uint32_t indices = block[4] | (std::uint32_t(block[5]) << 8) |
                                  (std::uint32_t(block[6]) << 16) | (std::uint32_t(block[7]) << 24);
    for (int i = 0; i < 16; ++i)
    {
        const RGBA& c = colors[(indices >> (2 * i)) & 3];
        PutPixel(destination, left + i % 4, top + i / 4, c.r, c.g, c.b, alpha != nullptr ? alpha[i] : c.a);
    }
}

void DecodeDXT3Alpha(const std::uint8_t* block, int* alpha)
{
    for (int i = 0; i < 16; ++i)
        alpha[i] = ((block[i / 2] >> (4 * (i & 1))) & 15) * 17;
}

void DecodeDXT5Alpha(const std::uint8_t* block, int* alpha)
{
    const int a0 = block[0], a1 = block[1];
    int values[8] = {a0, a1, 0, 0, 0, 0, 0, 255};
    if (a0 > a1)
        for (int k = 2; k < 8; ++k)
            values[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    else
        for (int k = 2; k < 6; ++k)
            values[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
    std::uint64_t bits = 0;
    for (int b = 0; b < 6; ++b)
        bits |= std::uint64_t(block[2 + b]) << (8 * b);
    for (int i = 0; i < 16; ++i)
        alpha[i] = values[(bits >> (3 * i)) & 7];
}

void DecodeBlocks(int format, const std::uint8_t* data, int width, int height,
                  const ImageReference& destination)
{
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx)
        {
            int alpha[16];
            switch (format)
            {
            case kTexFormatETC_RGB4:
                DecodeETC1Block(data, destination, 4 * bx, 4 * by);
                data += 8;
                break;
            case kTexFormatDXT1:
                DecodeDXTColors(data, true, nullptr, destination, 4 * bx, 4 * by);
                data += 8;
                break;
            case kTexFormatDXT3:
                DecodeDXT3Alpha(data, alpha);
                DecodeDXTColors(data + 8, false, alpha, destination, 4 * bx, 4 * by);
                data += 16;
                break;
            default:
                DecodeDXT5Alpha(data, alpha);
                DecodeDXTColors(data + 8, false, alpha, destination, 4 * bx, 4 * by);
                data += 16;
                break;
            }
        }
}

// ---- PVRTC ----

bool IsPowerOfTwoExtent(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

int Log2(int v)
{
    int n = 0;
    while ((1 << n) < v)
        ++n;
    return n;
}

// Colours in 5 bits a channel and 4 bits of alpha.
struct PVRColor
{
    int r, g, b, a;
};

PVRColor ExpandColorB(std::uint32_t word)
{
    if (word & 0x80000000u)
        return {int((word >> 26) & 31), int((word >> 21) & 31), int((word >> 16) & 31), 15};
    const int r = int((word >> 24) & 15), g = int((word >> 20) & 15), b = int((word >> 16) & 15);
    return {(r << 1) | (r >> 3), (g << 1) | (g >> 3), (b << 1) | (b >> 3), int((word >> 28) & 7) << 1};
}

PVRColor ExpandColorA(std::uint32_t word)
{
    if (word & 0x8000u)
    {
        const int b = int((word >> 1) & 15);
        return {int((word >> 10) & 31), int((word >> 5) & 31), (b << 1) | (b >> 3), 15};
    }
    const int r = int((word >> 8) & 15), g = int((word >> 4) & 15), b = int((word >> 1) & 7);
    return {(r << 1) | (r >> 3), (g << 1) | (g >> 3), (b << 2) | (b >> 1), int((word >> 12) & 7) << 1};
}

class PVRTCImage
{
public:
    PVRTCImage(const std::uint8_t* data, int width, int height, bool twoBit)
        : m_Data(data), m_BlockWidth(twoBit ? 8 : 4), m_BlocksX(width / m_BlockWidth), m_BlocksY(height / 4),
          m_TwoBit(twoBit)
    {
        m_MinBits = Log2(std::min(m_BlocksX, m_BlocksY));
    }

    void Decode(const ImageReference& destination, bool opaque) const
    {
        const int width = m_BlocksX * m_BlockWidth, height = m_BlocksY * 4;
        const int total = m_BlockWidth * 4;
        for (int y = 0; y < std::min(height, destination.GetHeight()); ++y)
            for (int x = 0; x < std::min(width, destination.GetWidth()); ++x)
            {
                // The four block centres around the pixel and its place
                // between them.
                const int gx = x - m_BlockWidth / 2 + width, gy = y - 2 + height;
                const int bx0 = (gx / m_BlockWidth) % m_BlocksX, by0 = (gy / 4) % m_BlocksY;
                const int bx1 = (bx0 + 1) % m_BlocksX, by1 = (by0 + 1) % m_BlocksY;
                const int fx = gx % m_BlockWidth, fy = gy % 4;
                const int weights[4] = {(m_BlockWidth - fx) * (4 - fy), fx * (4 - fy),
                                        (m_BlockWidth - fx) * fy, fx * fy};
                const int corners[4][2] = {{bx0, by0}, {bx1, by0}, {bx0, by1}, {bx1, by1}};
                int a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
                for (int i = 0; i < 4; ++i)
                {
                    const std::uint32_t word = ColorWord(corners[i][0], corners[i][1]);
                    const PVRColor ca = ExpandColorA(word), cb = ExpandColorB(word);
                    a[0] += ca.r * weights[i], a[1] += ca.g * weights[i], a[2] += ca.b * weights[i];
                    a[3] += ca.a * weights[i];
                    b[0] += cb.r * weights[i], b[1] += cb.g * weights[i], b[2] += cb.b * weights[i];
                    b[3] += cb.a * weights[i];
                }
                int colorA[4], colorB[4];
                for (int c = 0; c < 4; ++c)
                {
                    const int top = (c == 3 ? 15 : 31) * total;
                    colorA[c] = (a[c] * 255 + top / 2) / top;
                    colorB[c] = (b[c] * 255 + top / 2) / top;
                }
                bool punchThrough = false;
                const int m = Modulation(x, y, punchThrough);
                int out[4];
                for (int c = 0; c < 4; ++c)
                    out[c] = (colorA[c] * (8 - m) + colorB[c] * m + 4) / 8;
                if (punchThrough)
                    out[3] = 0;
                if (opaque)
                    out[3] = 255;
                PutPixel(destination, x, y, out[0], out[1], out[2], out[3]);
            }
    }

private:
    const std::uint8_t* Block(int bx, int by) const
    {
        // Morton order over the square part; the longer side's upper bits
        // follow above it.
        size_t index = 0;
        for (int i = 0; i < m_MinBits; ++i)
            index |= (size_t((by >> i) & 1) << (2 * i)) | (size_t((bx >> i) & 1) << (2 * i + 1));
        const int rest = m_BlocksX > m_BlocksY ? bx >> m_MinBits : by >> m_MinBits;
        index |= size_t(rest) << (2 * m_MinBits);
        return m_Data + 8 * index;
    }

    static std::uint32_t Word(const std::uint8_t* p)
    {
        return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    }

    std::uint32_t ColorWord(int bx, int by) const { return Word(Block(bx, by) + 4); }

    // Weight of colour B in eighths at pixel (x, y) of the whole image.
    int Modulation(int x, int y, bool& punchThrough) const
    {
        static const int kWeights[4] = {0, 3, 5, 8};
        const int bx = x / m_BlockWidth, by = y / 4, px = x % m_BlockWidth, py = y % 4;
        const std::uint8_t* block = Block(bx, by);
        const std::uint32_t bits = Word(block);
        const bool mode = Word(block + 4) & 1;
        if (!m_TwoBit)
        {
            const int index = int((bits >> (2 * (4 * py + px))) & 3);
            if (!mode)
                return kWeights[index];
            punchThrough = index == 2;
            return index == 0 ? 0 : index == 3 ? 8 : 4;
        }
        if (!mode)
            return (bits >> (8 * py + px)) & 1 ? 8 : 0;
        if (((px ^ py) & 1) == 0)
            return kWeights[StoredIndex(bits, px, py)];
        // A pixel between stored ones: the average of its stored neighbours,
        // horizontal, vertical or all four as the block's first bit and the
        // centre pixel's low bit choose.
        const bool horizontal = !(bits & 1) || !((bits >> 20) & 1);
        const bool vertical = !(bits & 1) || ((bits >> 20) & 1);
        const int width = m_BlocksX * m_BlockWidth, height = m_BlocksY * 4;
        int sum = 0, count = 0;
        if (horizontal)
        {
            sum += StoredWeight((x + width - 1) % width, y) + StoredWeight((x + 1) % width, y);
            count += 2;
        }
        if (vertical)
        {
            sum += StoredWeight(x, (y + height - 1) % height) + StoredWeight(x, (y + 1) % height);
            count += 2;
        }
        return (sum + count / 2) / count;
    }

    // The 2-bit value of a stored pixel (px + py even) of a 2-bit block in
    // interpolated mode. Pixel (0, 0) and, in the one-direction modes, the
    // centre pixel (4, 2) lend their low bit to the mode and repeat their
    // high bit.
    static int StoredIndex(std::uint32_t bits, int px, int py)
    {
        const int slot = py * 4 + px / 2;
        int value = int((bits >> (2 * slot)) & 3);
        if (slot == 0 || (slot == 10 && (bits & 1)))
            value = (value & 2) ? 3 : 0;
        return value;
    }

    int StoredWeight(int x, int y) const
    {
        static const int kWeights[4] = {0, 3, 5, 8};
        const std::uint8_t* block = Block(x / m_BlockWidth, y / 4);
        const std::uint32_t bits = Word(block);
        const int px = x % m_BlockWidth, py = y % 4;
        if (!(Word(block + 4) & 1))
            return (bits >> (8 * py + px)) & 1 ? 8 : 0;
        return kWeights[StoredIndex(bits, px, py)];
    }

    const std::uint8_t* m_Data;
    int m_BlockWidth;
    int m_BlocksX;
    int m_BlocksY;
    bool m_TwoBit;
    int m_MinBits = 0;
};

bool IsPVRTC(int format)
{
    return format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatPVRTC_RGBA4;
}

bool IsTwoBitPVRTC(int format)
{
    return format == kTexFormatPVRTC_RGB2 || format == kTexFormatPVRTC_RGBA2;
}
} // namespace

size_t GetCompressedLevelSize(int format, int width, int height)
{
    if (width <= 0 || height <= 0 || !IsCompressedTextureFormat(format))
        return 0;
    return GetTextureLevelSize(format, width, height);
}

bool DecompressTextureLevel(int format, const std::uint8_t* data, size_t dataSize, int width, int height,
                            const ImageReference& destination)
{
    const size_t needed = GetCompressedLevelSize(format, width, height);
    if (needed == 0)
    {
        ErrorString(Format("No decoder for texture format %d at %d x %d", format, width, height));
        return false;
    }
    if (destination.GetImageData() == nullptr || destination.GetFormat() != kTexFormatRGBA32 ||
        destination.GetWidth() < width || destination.GetHeight() < height)
    {
        ErrorString(Format(
            "Texture format %d decodes into a %d x %d RGBA image, not a %d x %d image of format %d", format,
            width, height, destination.GetWidth(), destination.GetHeight(), destination.GetFormat()));
        return false;
    }
    if (data == nullptr || dataSize < needed)
    {
        ErrorString(Format("A %d x %d level of texture format %d needs %zu bytes, it has %zu", width, height,
                           format, needed, data != nullptr ? dataSize : size_t(0)));
        return false;
    }
    if (IsPVRTC(format))
    {
        const bool twoBit = IsTwoBitPVRTC(format);
        const int w = std::max(width, twoBit ? 16 : 8), h = std::max(height, 8);
        if (!IsPowerOfTwoExtent(w) || !IsPowerOfTwoExtent(h))
        {
            ErrorString(Format("PVRTC levels have sides that are powers of two, not %d x %d", width, height));
            return false;
        }
        const bool opaque = format == kTexFormatPVRTC_RGB2 || format == kTexFormatPVRTC_RGB4;
        PVRTCImage(data, w, h, twoBit).Decode(destination, opaque);
        return true;
    }
    DecodeBlocks(format, data, width, height, destination);
    return true;
}

int GetBlittableTextureFormat(int format)
{
    if (IsCompressedTextureFormat(format) || format == kTexFormatRGBAFloat)
        return kTexFormatRGBA32;
    if (format == kTexFormatAlpha16)
        return kTexFormatAlpha8;
    return format;
}

bool ConvertTextureLevel(int format, const std::uint8_t* data, size_t dataSize, int width, int height,
                         const ImageReference& destination)
{
    if (IsCompressedTextureFormat(format))
        return DecompressTextureLevel(format, data, dataSize, width, height, destination);
    const int target = GetBlittableTextureFormat(format);
    const size_t needed = GetTextureLevelSize(format, width, height);
    if (target == format || width <= 0 || height <= 0 || data == nullptr || dataSize < needed ||
        destination.GetImageData() == nullptr || destination.GetFormat() != target ||
        destination.GetWidth() < width || destination.GetHeight() < height)
    {
        ErrorString(Format("Cannot convert a %d x %d level of texture format %d (%zu bytes) into format %d",
                           width, height, format, data != nullptr ? dataSize : size_t(0),
                           destination.GetFormat()));
        return false;
    }
    for (int y = 0; y < height; ++y)
    {
        std::uint8_t* out = destination.GetRowPtr(y);
        const std::uint8_t* in = data + static_cast<size_t>(y) * width * GetBytesFromTextureFormat(format);
        for (int x = 0; x < width; ++x)
        {
            if (format == kTexFormatAlpha16)
            {
                out[x] = in[2 * x + 1]; // little-endian: the high byte
                continue;
            }
            float argb[4];
            std::memcpy(argb, in + 16 * static_cast<size_t>(x), sizeof(argb));
            const int order[4] = {1, 2, 3, 0}; // red, green, blue, alpha
            for (int c = 0; c < 4; ++c)
            {
                const float v = argb[order[c]];
                // NaN fails both comparisons and becomes 0.
                const float clamped = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
                out[4 * x + c] = static_cast<std::uint8_t>(clamped * 255.0f + 0.5f);
            }
        }
    }
    return true;
}
