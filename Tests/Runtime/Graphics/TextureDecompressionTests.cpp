// The compressed-texture decoders against blocks worked out by hand from the
// format descriptions.

#include "Runtime/Graphics/TextureDecompression.h"

#include "Tests/TestSupport/LogEntryCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using Pixel = std::vector<int>; // red, green, blue, alpha

// A format 4 image of width x height, filled with 0xCD.
struct Decoded
{
    Decoded(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w * h * 4), 0xCD) {}
    ImageReference Image()
    {
        return ImageReference(width, height, width * 4, kTexFormatRGBA32, pixels.data());
    }
    Pixel At(int x, int y) const
    {
        const std::uint8_t* p = &pixels[static_cast<size_t>((y * width + x) * 4)];
        return {p[0], p[1], p[2], p[3]};
    }
    int width, height;
    Bytes pixels;
};

Decoded Decode(int format, const Bytes& data, int width, int height)
{
    Decoded out(width, height);
    EXPECT_TRUE(DecompressTextureLevel(format, data.data(), data.size(), width, height, out.Image()));
    return out;
}

// ---- ETC1 ----

TEST(ETC1Decoder, IndividualModeSideBySideHalves)
{
    // Left half (4-bit 15, 0, 8) = (255, 0, 136), table 0 (2, 8); right half
    // (0, 15, 4) = (0, 255, 68), table 7 (47, 183); not flipped.
    // Index bits (msb, lsb) by pixel x * 4 + y: (1,0) 01, (0,1) 10, (1,3) 11,
    // (2,1) 01, (3,3) 11; all others 00.
    const Bytes block = {0xF0, 0x0F, 0x84, 0x1C, 0x80, 0x82, 0x82, 0x90};
    const Decoded d = Decode(kTexFormatETC_RGB4, block, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            Pixel expected = x < 2 ? Pixel{255, 2, 138, 255} : Pixel{47, 255, 115, 255};
            if (x == 1 && y == 0)
                expected = {255, 8, 144, 255};
            if (x == 0 && y == 1)
                expected = {253, 0, 134, 255};
            if (x == 1 && y == 3)
                expected = {247, 0, 128, 255};
            if (x == 2 && y == 1)
                expected = {183, 255, 251, 255};
            if (x == 3 && y == 3)
                expected = {0, 72, 0, 255};
            EXPECT_EQ(d.At(x, y), expected) << x << "," << y;
        }
}

TEST(ETC1Decoder, DifferentialModeStackedHalves)
{
    // Top half 5-bit (16, 31, 0) = (132, 255, 0), table 1 (5, 17); bottom
    // half deltas (-4, -1, +3) give (12, 30, 3) = (99, 247, 24), table 2
    // (9, 29); flipped. Index bits: (3,1) 11, (0,2) 01, (3,3) 10.
    const Bytes block = {0x84, 0xFF, 0x03, 0x2B, 0xA0, 0x00, 0x20, 0x04};
    const Decoded d = Decode(kTexFormatETC_RGB4, block, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            Pixel expected = y < 2 ? Pixel{137, 255, 5, 255} : Pixel{108, 255, 33, 255};
            if (x == 3 && y == 1)
                expected = {115, 238, 0, 255};
            if (x == 0 && y == 2)
                expected = {128, 255, 53, 255};
            if (x == 3 && y == 3)
                expected = {90, 238, 15, 255};
            EXPECT_EQ(d.At(x, y), expected) << x << "," << y;
        }
}

TEST(ETC1Decoder, BlocksAreRowMajorAndLevelsOfAnySizeDecode)
{
    // Individual mode, both halves one colour, all indices 0 (+2 on table 0).
    auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        return Bytes{static_cast<std::uint8_t>(r << 4 | r),
                     static_cast<std::uint8_t>(g << 4 | g),
                     static_cast<std::uint8_t>(b << 4 | b),
                     0,
                     0,
                     0,
                     0,
                     0};
    };
    Bytes data;
    for (const Bytes& block : {solid(1, 0, 0), solid(0, 1, 0), solid(0, 0, 1), solid(1, 1, 1)})
        data.insert(data.end(), block.begin(), block.end());
    // 6 x 5: four blocks, the right and bottom ones cut by the level's size.
    const Decoded d = Decode(kTexFormatETC_RGB4, data, 6, 5);
    EXPECT_EQ(d.At(0, 0), (Pixel{19, 2, 2, 255}));
    EXPECT_EQ(d.At(5, 3), (Pixel{2, 19, 2, 255}));
    EXPECT_EQ(d.At(3, 4), (Pixel{2, 2, 19, 255}));
    EXPECT_EQ(d.At(5, 4), (Pixel{19, 19, 19, 255}));

    // A destination rounded up to whole blocks receives them whole.
    Decoded whole(8, 8);
    ASSERT_TRUE(DecompressTextureLevel(kTexFormatETC_RGB4, data.data(), data.size(), 6, 5, whole.Image()));
    EXPECT_EQ(whole.At(7, 7), (Pixel{19, 19, 19, 255}));
}

// ---- DXT ----

TEST(DXTDecoder, DXT1WithoutAlphaHasFourOpaqueColours)
{
    // c0 red > c1 blue: red, blue, 2/3 red + 1/3 blue, 1/3 red + 2/3 blue.
    // Rows of indices: 0 1 2 3 / all 3 / all 0 / all 1.
    const Bytes block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xFF, 0x00, 0x55};
    const Decoded d = Decode(kTexFormatDXT1, block, 4, 4);
    const Pixel colours[4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(d.At(x, 0), colours[x]);
        EXPECT_EQ(d.At(x, 1), colours[3]);
        EXPECT_EQ(d.At(x, 2), colours[0]);
        EXPECT_EQ(d.At(x, 3), colours[1]);
    }
}

// Black comes out as the native upload shows it: format 10 is RGB, so the
// black of DXT1's three-colour mode (c0 <= c1: blue, red, their mean, black)
// is opaque; the formats that carry alpha take it from their alpha blocks,
// so their black pixels at alpha 0 stay transparent.
TEST(DXTDecoder, BlackIsOpaqueUnlessTheFormatCarriesAlpha)
{
    // Column 3 black in DXT1's three-colour mode; column 1 black (c1) in the
    // four-colour blocks of DXT3 and DXT5, at alpha 0 there and 255 elsewhere.
    const Bytes threeColours = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    const Bytes redBlack = {0x00, 0xF8, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    const Bytes dxt3Alpha = {0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0xFF};
    const Bytes dxt5Alpha = {255, 0, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};
    const struct
    {
        const char* name;
        int format;
        Bytes alphaBlock, colourBlock;
        int blackColumn;
        Pixel black;
    } cases[] = {
        {"DXT1", kTexFormatDXT1, {}, threeColours, 3, {0, 0, 0, 255}},
        {"DXT3", kTexFormatDXT3, dxt3Alpha, redBlack, 1, {0, 0, 0, 0}},
        {"DXT5", kTexFormatDXT5, dxt5Alpha, redBlack, 1, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes block = c.alphaBlock;
        block.insert(block.end(), c.colourBlock.begin(), c.colourBlock.end());
        const Decoded d = Decode(c.format, block, 4, 4);
        for (int y = 0; y < 4; ++y)
        {
            EXPECT_EQ(d.At(c.blackColumn, y), c.black) << y;
            EXPECT_EQ(d.At(0, y)[3], 255) << y;
        }
    }
    const Decoded dxt1 = Decode(kTexFormatDXT1, threeColours, 4, 4);
    EXPECT_EQ(dxt1.At(0, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(dxt1.At(1, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(dxt1.At(2, 0), (Pixel{128, 0, 128, 255})) << "the mean";
}

TEST(DXTDecoder, DXT3HasFourBitAlphaAndAlwaysFourColours)
{
    // Alpha of pixel i is i (times 17); c0 green < c1 red, yet index 2 is
    // 2/3 green + 1/3 red, as DXT3 colour blocks never use three colours.
    const Bytes block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                         0xE0, 0x07, 0x00, 0xF8, 0xAA, 0xAA, 0xAA, 0xAA};
    const Decoded d = Decode(kTexFormatDXT3, block, 4, 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(d.At(i % 4, i / 4), (Pixel{85, 170, 0, 17 * i})) << i;
}

TEST(DXTDecoder, DXT5InterpolatesEightOrSixAlphas)
{
    // Two white blocks side by side; pixel i of each uses alpha index i % 8.
    // Left: a0 255 > a1 0, six values between. Right: a0 0 <= a1 255, four
    // values between, then 0 and 255.
    const Bytes indices = {0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
    const Bytes white = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    Bytes data = {255, 0};
    data.insert(data.end(), indices.begin(), indices.end());
    data.insert(data.end(), white.begin(), white.end());
    data.insert(data.end(), {0, 255});
    data.insert(data.end(), indices.begin(), indices.end());
    data.insert(data.end(), white.begin(), white.end());
    const Decoded d = Decode(kTexFormatDXT5, data, 8, 4);
    const int left[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    const int right[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(d.At(i % 4, i / 4), (Pixel{255, 255, 255, left[i % 8]})) << "left " << i;
        EXPECT_EQ(d.At(4 + i % 4, i / 4), (Pixel{255, 255, 255, right[i % 8]})) << "right " << i;
    }
}

// ---- PVRTC ----

// Colour words: A opaque blue (bits 0-15, bit 0 the mode), B opaque red.
const std::uint32_t kBlueRed = 0xFC00801Eu;

Bytes PVRTCBlocks(int count, std::uint32_t modulation, std::uint32_t colours)
{
    Bytes data;
    for (int i = 0; i < count; ++i)
        for (std::uint32_t word : {modulation, colours})
            for (int b = 0; b < 4; ++b)
                data.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    return data;
}

TEST(PVRTCDecoder, FourBitModulationMixesAAndBInEighths)
{
    // Every pixel row is indices 0 1 2 3: weights of B 0, 3/8, 5/8, 1.
    const Bytes data = PVRTCBlocks(4, 0xE4E4E4E4u, kBlueRed);
    const Decoded d = Decode(kTexFormatPVRTC_RGBA4, data, 8, 8);
    const Pixel expected[4] = {{0, 0, 255, 255}, {96, 0, 159, 255}, {159, 0, 96, 255}, {255, 0, 0, 255}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(d.At(x, y), expected[x % 4]) << x << "," << y;
}

TEST(PVRTCDecoder, PunchThroughModeClearsAlphaOfIndexTwo)
{
    const Bytes data = PVRTCBlocks(4, 0xE4E4E4E4u, kBlueRed | 1u);
    const Pixel rgba[4] = {{0, 0, 255, 255}, {128, 0, 128, 255}, {128, 0, 128, 0}, {255, 0, 0, 255}};
    const Decoded d = Decode(kTexFormatPVRTC_RGBA4, data, 8, 8);
    // The RGB format is opaque whatever the block says.
    const Decoded opaque = Decode(kTexFormatPVRTC_RGB4, data, 8, 8);
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(d.At(x, 5), rgba[x]) << x;
        EXPECT_EQ(opaque.At(x, 5)[3], 255) << x;
    }
}

TEST(PVRTCDecoder, ColoursBlendBetweenBlockCentresInMortonOrder)
{
    // 8 x 8 at 4 bits: 2 x 2 blocks stored (0,0), (0,1), (1,0), (1,1). Colour
    // A: block (0,0) white, block (1,0) red, the others black; modulation 0
    // everywhere, so every pixel shows its blended A.
    const std::uint32_t white = 0x0000FFFEu, red = 0x0000FC00u, black = 0x00008000u;
    Bytes data;
    for (std::uint32_t a : {white, black, red, black})
    {
        const Bytes block = PVRTCBlocks(1, 0, a);
        data.insert(data.end(), block.begin(), block.end());
    }
    const Decoded d = Decode(kTexFormatPVRTC_RGBA4, data, 8, 8);
    EXPECT_EQ(d.At(2, 2), (Pixel{255, 255, 255, 255})) << "centre of (0,0)";
    EXPECT_EQ(d.At(6, 2), (Pixel{255, 0, 0, 255})) << "centre of (1,0)";
    EXPECT_EQ(d.At(2, 6), (Pixel{0, 0, 0, 255})) << "centre of (0,1)";
    EXPECT_EQ(d.At(4, 2), (Pixel{255, 128, 128, 255})) << "half way between (0,0) and (1,0)";
    EXPECT_EQ(d.At(2, 4), (Pixel{128, 128, 128, 255})) << "half way between (0,0) and (0,1)";
    // Wrapping: pixel (0, 0) lies between all four centres.
    EXPECT_EQ(d.At(0, 0), (Pixel{128, 64, 64, 255}));
}

TEST(PVRTCDecoder, TwoBitDirectModeHasOneBitAPixel)
{
    // 16 x 8 at 2 bits: 2 x 2 blocks of 8 x 4. Row bytes 0x55, 0x00, 0xFF, 0x0F.
    const Bytes data = PVRTCBlocks(4, 0x0FFF0055u, kBlueRed);
    const Decoded d = Decode(kTexFormatPVRTC_RGBA2, data, 16, 8);
    const Pixel blue = {0, 0, 255, 255}, red = {255, 0, 0, 255};
    for (int x = 0; x < 16; ++x)
    {
        EXPECT_EQ(d.At(x, 0), x % 2 == 0 ? red : blue) << x;
        EXPECT_EQ(d.At(x, 1), blue) << x;
        EXPECT_EQ(d.At(x, 6), red) << x;
        EXPECT_EQ(d.At(x, 7), x % 8 < 4 ? red : blue) << x;
    }
}

TEST(PVRTCDecoder, TwoBitInterpolatedModesAverageStoredNeighbours)
{
    // Stored pixels (x + y even) carry 2-bit values: (2,0) and the centre
    // (4,2) are 3 (all B), the rest 0. The first bit set picks a
    // one-direction mode; bit 20 picks vertical over horizontal.
    const Pixel blue = {0, 0, 255, 255}, red = {255, 0, 0, 255}, half = {128, 0, 128, 255};
    struct Case
    {
        const char* name;
        std::uint32_t modulation;
        Pixel at10, at41, at52;
    };
    const Case cases[] = {
        {"horizontal", 0x0020000Du, half, blue, half},
        {"vertical", 0x0030000Du, blue, half, blue},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(kTexFormatPVRTC_RGBA2, PVRTCBlocks(4, c.modulation, kBlueRed | 1u), 16, 8);
        EXPECT_EQ(d.At(0, 0), blue);
        EXPECT_EQ(d.At(2, 0), red);
        EXPECT_EQ(d.At(4, 2), red);
        EXPECT_EQ(d.At(1, 0), c.at10);
        EXPECT_EQ(d.At(4, 1), c.at41);
        EXPECT_EQ(d.At(5, 2), c.at52);
    }
}

TEST(PVRTCDecoder, SmallLevelsDecodeFromTheirMinimumSize)
{
    // A 2 x 2 level at 4 bits is stored as 8 x 8: 32 bytes.
    EXPECT_EQ(GetCompressedLevelSize(kTexFormatPVRTC_RGBA4, 2, 2), 32u);
    EXPECT_EQ(GetCompressedLevelSize(kTexFormatPVRTC_RGB2, 2, 2), 32u);
    const Decoded d = Decode(kTexFormatPVRTC_RGBA4, PVRTCBlocks(4, 0xFFFFFFFFu, kBlueRed), 2, 2);
    EXPECT_EQ(d.At(1, 1), (Pixel{255, 0, 0, 255}));
}

// ---- Refusals ----

TEST(TextureDecompression, RefusesWhatItCannotDecodeSafely)
{
    const Bytes eightBlocks(64, 0x5A);
    struct Case
    {
        const char* name;
        int format;
        size_t size;
        int width, height;
        int destinationFormat;
        int destinationSide;
        const char* message;
    };
    const Case cases[] = {
        {"uncompressed format", kTexFormatRGBA32, 64, 4, 4, 4, 4, "No decoder"},
        {"zero size", kTexFormatDXT1, 64, 0, 4, 4, 4, "No decoder"},
        {"destination not RGBA", kTexFormatETC_RGB4, 64, 4, 4, kTexFormatARGB32, 4, "decodes into"},
        {"destination too small", kTexFormatDXT5, 64, 8, 4, 4, 4, "decodes into"},
        {"ETC1 6 x 5 needs four blocks", kTexFormatETC_RGB4, 15, 6, 5, 4, 8, "needs 32 bytes, it has 15"},
        {"DXT5 short by a byte", kTexFormatDXT5, 63, 8, 8, 4, 8, "needs 64 bytes"},
        {"PVRTC short", kTexFormatPVRTC_RGB4, 31, 8, 8, 4, 8, "needs 32 bytes"},
        {"PVRTC side not a power of two", kTexFormatPVRTC_RGBA4, 64, 12, 8, 4, 16, "powers of two"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes pixels(static_cast<size_t>(c.destinationSide * c.destinationSide * 4), 0xCD);
        const ImageReference destination(c.destinationSide, c.destinationSide, c.destinationSide * 4,
                                         c.destinationFormat, pixels.data());
        LogEntryCapture log;
        EXPECT_FALSE(
            DecompressTextureLevel(c.format, eightBlocks.data(), c.size, c.width, c.height, destination));
        EXPECT_NE(log.Find(c.message), nullptr) << (log.Entries().empty() ? "" : log.Entries()[0].message);
        EXPECT_EQ(pixels, Bytes(pixels.size(), 0xCD));
    }
}
} // namespace
