// Image references and buffers, the pixel blitter's conversions and
// resampling, edge fill and mip chains, on tiny images with exact bytes.

#include "Runtime/Graphics/Image.h"

#include "Tests/TestSupport/FileTextOnTheConsole.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A reference over bytes with rowBytes = width * bytes per pixel + padding.
ImageReference Over(Bytes& bytes, int width, int height, int format, int padding = 0)
{
    // The reference points at the vector's own storage, so the vector has to outlive it and must
    // not be resized meanwhile. Two pixels of format 4 with padding 3 give rows of 2 * 4 + 3 = 11
    // bytes.
    return ImageReference(width, height, width * GetBytesFromTextureFormat(format) + padding, format,
                          bytes.data());
}

// Copies the image out row by row without any bytes between rows, so a test can compare against a
// tight list of pixels whatever GetRowBytes says.
Bytes Pixels(const ImageReference& image)
{
    Bytes out;
    const int rowBytes = image.GetWidth() * GetBytesFromTextureFormat(image.GetFormat());
    for (int y = 0; y < image.GetHeight(); ++y)
        out.insert(out.end(), image.GetRowPtr(y), image.GetRowPtr(y) + rowBytes);
    return out;
}

TEST(PixelFormatDescriptor, EachTextureFormatHasItsLayout)
{
    // The flags carry the bits per pixel in their low part with the kind bits added on top, so
    // 16-bit 565 is 16 | color.
    const std::uint32_t color = kPixelFormatColor | kPixelFormatInteger;
    struct Row
    {
        int format;
        std::uint32_t flags, red, green, blue, alpha;
    };
    // Masks apply to the pixel read as a little-endian word: format 5 has alpha mask 0xFF because
    // alpha is its first byte in memory. The float row is different, since 128 bits do not fit a
    // 32-bit mask; its 2, 4, 8 and 1 are one bit for each channel. Formats without a layout here
    // give a descriptor of zeros.
    const Row rows[] = {
        {1, 8 | kPixelFormatAlphaOnly | kPixelFormatInteger, 0, 0, 0, 0xFF},
        {2, 16 | color, 0x0F00, 0x00F0, 0x000F, 0xF000},
        {3, 24 | color, 0xFF, 0xFF00, 0xFF0000, 0},
        {4, 32 | color, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
        {5, 32 | color, 0xFF00, 0xFF0000, 0xFF000000u, 0xFF},
        {6, 128 | kPixelFormatColor | kPixelFormatFloat, 2, 4, 8, 1},
        {7, 16 | color, 0xF800, 0x07E0, 0x001F, 0},
        {8, 24 | color, 0xFF, 0xFF00, 0xFF0000, 0},
        {0, 0, 0, 0, 0, 0},
        {9, 0, 0, 0, 0, 0},
        {10, 0, 0, 0, 0, 0},
        {34, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.format);
        const PixelFormatDescriptor d = GetPixelFormatDescriptor(row.format);
        EXPECT_EQ(d.flags, row.flags);
        EXPECT_EQ(d.masks[kChannelRed], row.red);
        EXPECT_EQ(d.masks[kChannelGreen], row.green);
        EXPECT_EQ(d.masks[kChannelBlue], row.blue);
        EXPECT_EQ(d.masks[kChannelAlpha], row.alpha);
    }
    // Widths and highest bits follow the masks; an empty mask has width 0.
    const PixelFormatDescriptor rgb565 = GetPixelFormatDescriptor(kTexFormatRGB565);
    // 0xF800 covers bits 11 to 15, hence width 5 and highest bit 15; 0x07E0 covers bits 5 to 10,
    // hence width 6 and highest bit 10.
    EXPECT_EQ(rgb565.bits[kChannelRed], 5);
    EXPECT_EQ(rgb565.highBit[kChannelRed], 15);
    EXPECT_EQ(rgb565.bits[kChannelGreen], 6);
    EXPECT_EQ(rgb565.highBit[kChannelGreen], 10);
    EXPECT_EQ(rgb565.bits[kChannelAlpha], 0);
    const PixelFormatDescriptor argb = GetPixelFormatDescriptor(kTexFormatARGB32);
    EXPECT_EQ(argb.bits[kChannelBlue], 8);
    EXPECT_EQ(argb.highBit[kChannelBlue], 31);
}

// Colours that every format holds exactly (channels 0 or 255), with their
// bytes in each format. R is opaque red, Gt transparent green, G opaque
// green, W opaque white, Wt transparent white.
enum Colour
{
    // The enumerators index the inner lists of kColourBytes, so their order must stay the order of
    // the columns there.
    R,
    Gt,
    G,
    W,
    Wt
};

// Keyed by texture format, with bytes in memory order. Sixteen-bit words are stored low byte
// first: transparent green in format 2 is the word 0x00F0, so F0 00. Formats without alpha repeat
// the same bytes for a colour and its transparent twin. The float format 6 is left out because the
// blitter refuses it.
const std::map<int, std::vector<Bytes>> kColourBytes = {
    {1, {{0xFF}, {0x00}, {0xFF}, {0xFF}, {0x00}}},
    {2, {{0x00, 0xFF}, {0xF0, 0x00}, {0xF0, 0xF0}, {0xFF, 0xFF}, {0xFF, 0x0F}}},
    {3, {{0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0xFF, 0}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}}},
    {4,
     {{0xFF, 0, 0, 0xFF},
      {0, 0xFF, 0, 0},
      {0, 0xFF, 0, 0xFF},
      {0xFF, 0xFF, 0xFF, 0xFF},
      {0xFF, 0xFF, 0xFF, 0}}},
    {5,
     {{0xFF, 0xFF, 0, 0},
      {0, 0, 0xFF, 0},
      {0xFF, 0, 0xFF, 0},
      {0xFF, 0xFF, 0xFF, 0xFF},
      {0, 0xFF, 0xFF, 0xFF}}},
    {7, {{0x00, 0xF8}, {0xE0, 0x07}, {0xE0, 0x07}, {0xFF, 0xFF}, {0xFF, 0xFF}}},
    {8, {{0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0xFF, 0}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}}},
};

// What a two-pixel image of R and Gt holds once stored in a format: formats
// without alpha make Gt opaque, the alpha-only format keeps only alpha
// (which reads back as white).
std::vector<Colour> Stored(int format)
{
    // Only alpha survives, so opaque red and transparent green come back as opaque white and
    // transparent white.
    if (format == 1)
        return {W, Wt};
    if (format == 3 || format == 7 || format == 8)
        return {R, G};
    return {R, Gt};
}

TEST(PixelBlitter, ConvertsBetweenEveryPairOfUncompressedFormats)
{
    // The table is crossed with itself, so a format added to it is tested both as source and as
    // destination, including onto itself.
    for (const auto& [from, fromColours] : kColourBytes)
        for (const auto& [to, toColours] : kColourBytes)
        {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            // Two rows of [R, Gt], source rows padded by 3 bytes.
            Bytes source;
            for (int y = 0; y < 2; ++y)
            {
                for (Colour c : {R, Gt})
                    source.insert(source.end(), fromColours[c].begin(), fromColours[c].end());
                // The padding value occurs in no colour of the table. A blitter that stepped by
                // width instead of by row bytes would read it as the second row and fail the
                // comparison.
                source.insert(source.end(), 3, 0xEE);
            }
            // The destination rows are tight, so the two images have different strides. The 0xCD
            // fill makes a byte that was never written show up.
            Bytes destination(2 * 2 * GetBytesFromTextureFormat(to), 0xCD);
            ASSERT_TRUE(Blit(Over(destination, 2, 2, to), Over(source, 2, 2, from, 3), kBlitConvert));

            // What is lost on reading depends on the source format, hence Stored(from); what the
            // destination cannot hold is already missing from its own column of bytes.
            Bytes expected;
            for (int y = 0; y < 2; ++y)
                for (Colour c : Stored(from))
                    expected.insert(expected.end(), toColours[c].begin(), toColours[c].end());
            EXPECT_EQ(destination, expected);
        }
}

TEST(PixelBlitter, WidensByBitReplicationAndNarrowsByRounding)
{
    struct Case
    {
        int from;
        Bytes source;
        int to;
        Bytes expected;
    };
    // Widening repeats the high bits in the low ones: nibble 8 becomes 0x88, and 5-bit red 16
    // becomes 16 * 8 + 16 / 4 = 132. Narrowing picks the nearest level: blue 0x08 to four bits is
    // 8 * 15 / 255, about 0.47, so 0, while to five bits it is 8 * 31 / 255, about 0.97, so 1. The
    // last case takes alpha from the first byte of an ARGB pixel.
    const Case cases[] = {
        // 4444 word 0x8421: alpha 8, red 4, green 2, blue 1.
        {2, {0x21, 0x84}, 4, {0x44, 0x22, 0x11, 0x88}},
        // 565 word 0x8401: red 16, green 32, blue 1.
        {7, {0x01, 0x84}, 3, {132, 130, 8}},
        {4, {0x88, 0x77, 0x08, 0xFF}, 2, {0x70, 0xF8}},
        {4, {132, 130, 8, 0}, 7, {0x01, 0x84}},
        {5, {0x80, 1, 2, 3}, 1, {0x80}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // Over needs a vector it may write through, and the case is const, so the source is copied
        // first.
        Bytes source = c.source;
        Bytes destination(c.expected.size(), 0xCD);
        ASSERT_TRUE(Blit(Over(destination, 1, 1, c.to), Over(source, 1, 1, c.from), kBlitConvert));
        EXPECT_EQ(destination, c.expected);
    }
}

TEST(PixelBlitter, LargeSixteenBitSourcesConvertLikeSmallOnes)
{
    // Large enough to be read through the word table: every 4444 word twice.
    ImageBuffer source(512, 256, kTexFormatARGB4444);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x)
        {
            // 512 * 256 is 131072 pixels, twice the 65536 possible words, so the mask makes the
            // second half of the image repeat the first.
            const int word = (y * 512 + x) & 0xFFFF;
            // Low byte first, the order in which the 4444 format is laid out in kColourBytes.
            source.GetRowPtr(y)[2 * x] = static_cast<std::uint8_t>(word);
            source.GetRowPtr(y)[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
        }
    ImageBuffer destination(512, 256, kTexFormatRGBA32);
    ASSERT_TRUE(Blit(destination, source, kBlitConvert));
    // Mismatches are counted and checked once, because a broken table could otherwise print up to
    // 524288 failures, one per channel.
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x)
        {
            const int word = (y * 512 + x) & 0xFFFF;
            const std::uint8_t* p = destination.GetRowPtr(y) + 4 * x;
            // Multiplying a nibble by 17 is the same as repeating it: 8 * 17 = 136 = 0x88. The
            // order is red, green, blue, alpha, with alpha taken from the top nibble of the word.
            const int expected[4] = {(word >> 8 & 15) * 17, (word >> 4 & 15) * 17, (word & 15) * 17,
                                     (word >> 12) * 17};
            for (int c = 0; c < 4; ++c)
                wrong += p[c] != expected[c];
        }
    EXPECT_EQ(wrong, 0);
}

// Convert mode does not scale. It works on the smaller width and the smaller height of the two
// images, here 2 x 2, starting at the first pixel.
TEST(PixelBlitter, ConversionCoversTheAreaBothImagesHave)
{
    Bytes source = {1, 2, 3, 4, 5, 6}; // 3 x 2 alpha
    Bytes destination(2 * 3, 0xCD);    // 2 x 3 alpha
    ASSERT_TRUE(Blit(Over(destination, 2, 3, 1), Over(source, 3, 2, 1), kBlitConvert));
    // The source rows start at 1 and 4, so its third column (3 and 6) is skipped, and the
    // destination's third row keeps its fill.
    EXPECT_EQ(destination, (Bytes{1, 2, 4, 5, 0xCD, 0xCD}));
}

TEST(PixelBlitter, NearestResamplingPicksThePixelUnderEachCentre)
{
    Bytes source = {10, 20, 30, 40}; // 2 x 2 alpha
    Bytes up(16, 0);
    ASSERT_TRUE(Blit(Over(up, 4, 4, 1), Over(source, 2, 2, 1), kBlitNearest));
    // Going from 2 to 4, the destination centres fall at 0.25, 0.75, 1.25 and 1.75 in source
    // pixels, which picks columns 0, 0, 1, 1; rows work the same way.
    EXPECT_EQ(up, (Bytes{10, 10, 20, 20, 10, 10, 20, 20, 30, 30, 40, 40, 30, 30, 40, 40}));

    Bytes row = {1, 2, 3, 4};
    Bytes down(2, 0);
    ASSERT_TRUE(Blit(Over(down, 2, 1, 1), Over(row, 4, 1, 1), kBlitNearest));
    // Going from 4 to 2, the centres fall at 1.0 and 3.0, exactly on a pixel's left edge, and the
    // pixel starting there is taken: the second and the fourth.
    EXPECT_EQ(down, (Bytes{2, 4}));
}

TEST(PixelBlitter, FilteredResamplingAveragesDownAndInterpolatesUp)
{
    struct Case
    {
        const char* name;
        int sourceWidth, sourceHeight;
        Bytes source;
        int width, height;
        Bytes expected;
    };
    // Shrinking takes the mean of the pixels covered, halves rounded up: 0 and 255 give 127.5, so
    // 128, and the top left 2 x 2 block 0, 4, 4, 0 gives 2. Growing 0, 200 to four pixels puts the
    // centres at -0.25, 0.25, 0.75 and 1.25 between the two source centres; the outer ones clamp
    // to 0 and 200, the inner ones give 50 and 150. The last case would drop to 254 if the weights
    // summed to less than one.
    const Case cases[] = {
        {"halving averages pairs", 2, 1, {0, 255}, 1, 1, {128}},
        {"a quarter averages 2 x 2",
         4,
         4,
         {0, 4, 8, 8, 4, 0, 8, 8, 100, 100, 1, 3, 100, 100, 3, 1},
         2,
         2,
         {2, 8, 100, 2}},
        {"a third averages triples", 3, 1, {3, 6, 9}, 1, 1, {6}},
        {"halving rounds to nearest, halves up", 4, 2, {0, 1, 1, 1, 1, 1, 1, 2}, 2, 1, {1, 1}},
        {"a half in one direction rounds alike", 2, 2, {0, 0, 1, 1}, 1, 1, {1}},
        {"a mean of one half rounds up", 2, 1, {0, 1}, 1, 1, {1}},
        {"growing is bilinear between centres", 2, 1, {0, 200}, 4, 1, {0, 50, 150, 200}},
        {"the same size copies", 3, 1, {7, 201, 13}, 3, 1, {7, 201, 13}},
        {"growing keeps full bytes full", 2, 2, {255, 255, 255, 255}, 8, 2, Bytes(16, 255)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes source = c.source;
        Bytes destination(c.expected.size(), 0xCD);
        ASSERT_TRUE(Blit(Over(destination, c.width, c.height, 1),
                         Over(source, c.sourceWidth, c.sourceHeight, 1), kBlitFiltered));
        EXPECT_EQ(destination, c.expected);
    }
}

// The bytes of every filtered resampling stay as they were: a fingerprint of
// the output for pictures that grow to the next power of two (as textures do
// for upload), keep their size, shrink, or grow along one axis and shrink
// along the other, in the byte layouts the textures use.
TEST(PixelBlitter, FilteredResamplingKeepsItsBytes)
{
    struct Case
    {
        int sourceWidth, sourceHeight, width, height, sourceFormat, format;
        std::uint64_t fingerprint;
    };
    // These are recorded results, tied to the source generator and the hash below; changing either
    // one invalidates all of them. A mismatch tells that some byte of the output changed, not
    // which one.
    const Case cases[] = {
        {240, 208, 256, 256, 5, 5, 4733839552524983975ull}, {233, 24, 256, 32, 5, 5, 13602926760773743923ull},
        {111, 53, 128, 64, 5, 4, 15988340526353899641ull},  {53, 53, 64, 64, 4, 4, 13571937996529341432ull},
        {7, 3, 8, 4, 5, 5, 9192934583668805573ull},         {1, 1, 4, 4, 4, 5, 5897990954846779173ull},
        {5, 9, 3, 16, 5, 5, 18265723761819069903ull},       {64, 64, 64, 64, 5, 5, 8808430355537058767ull},
        {100, 60, 37, 17, 4, 4, 4598634798456690630ull},    {300, 2, 512, 1, 5, 3, 13549035720387292397ull},
        {6, 6, 3, 3, 5, 5, 3713227245090159935ull},         {20, 30, 32, 32, 3, 4, 12012524387210668718ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.sourceWidth << " x " << c.sourceHeight << " -> " << c.width << " x " << c.height);
        const int sourceBytes = GetBytesFromTextureFormat(c.sourceFormat);
        Bytes source(static_cast<size_t>(c.sourceWidth * c.sourceHeight * sourceBytes));
        // The seed depends on the source size, and unsigned arithmetic wraps, so each case gets
        // the same picture on every run and platform.
        std::uint32_t state = 12345u + static_cast<std::uint32_t>(c.sourceWidth * 31 + c.sourceHeight);
        for (std::uint8_t& byte : source)
        {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator, taken modulo a power
            // of two, repeat after very short periods.
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        Bytes destination(static_cast<size_t>(c.width * c.height * GetBytesFromTextureFormat(c.format)),
                          0xCD);
        ASSERT_TRUE(Blit(Over(destination, c.width, c.height, c.format),
                         Over(source, c.sourceWidth, c.sourceHeight, c.sourceFormat), kBlitFiltered));
        // Each byte is mixed in before the multiplication, so the result depends on the order of
        // the bytes as well as on their values.
        std::uint64_t fingerprint = 14695981039346656037ull;
        for (std::uint8_t byte : destination)
            fingerprint = (fingerprint ^ byte) * 1099511628211ull;
        EXPECT_EQ(fingerprint, c.fingerprint);
    }
}

TEST(PixelBlitter, FilteredResamplingConvertsTheFormatToo)
{
    // 2 x 1 ARGB into 1 x 1 RGBA: every channel averaged.
    Bytes source = {0xFF, 10, 20, 30, 0x01, 30, 40, 50};
    Bytes destination(4, 0);
    ASSERT_TRUE(Blit(Over(destination, 1, 1, 4), Over(source, 2, 1, 5), kBlitFiltered));
    // Each channel is averaged on its own, then moved from ARGB to RGBA order: red (10 + 30) / 2 =
    // 20, alpha (255 + 1) / 2 = 128. Colour is not weighted by alpha; if it were, red would stay
    // close to 10, the value of the nearly opaque pixel.
    EXPECT_EQ(destination, (Bytes{20, 30, 40, 128}));
}

TEST(PixelBlitter, RefusesFloatFormatsAndLeavesTheDestination)
{
    // One pixel of the float format takes 128 bits, so 16 bytes.
    Bytes floats(16, 0);
    Bytes rgba = {1, 2, 3, 4};
    for (bool floatSource : {true, false})
        for (BlitMode mode : {kBlitConvert, kBlitNearest, kBlitFiltered})
        {
            SCOPED_TRACE(floatSource ? "from float" : "to float");
            // A fresh capture for each round, so that entry 0 below belongs to this blit and not
            // to an earlier one.
            LogEntryCapture log;
            const Bytes floatsBefore = floats, rgbaBefore = rgba;
            const bool blitted = floatSource ? Blit(Over(rgba, 1, 1, 4), Over(floats, 1, 1, 6), mode)
                                             : Blit(Over(floats, 1, 1, 6), Over(rgba, 1, 1, 4), mode);
            EXPECT_FALSE(blitted);
            // An ASSERT, since the next line indexes the first entry and needs the log not to be
            // empty.
            ASSERT_NE(log.Find("Float blitting is not supported in the standalone player"), nullptr);
            // Only the error bit is compared, as the mode may carry other bits too.
            EXPECT_EQ(log.Entries()[0].mode & kLogModeError, kLogModeError);
            EXPECT_EQ(floats, floatsBefore);
            EXPECT_EQ(rgba, rgbaBefore);
        }
}

TEST(PixelBlitter, NothingHappensWithoutPixels)
{
    Bytes rgba = {1, 2, 3, 4};
    LogEntryCapture log;
    // A valid size and format with a null pixel pointer counts as no pixels, just like the
    // default-made reference below.
    EXPECT_FALSE(Blit(Over(rgba, 1, 1, 4), ImageReference(1, 1, 4, 4, nullptr), kBlitConvert));
    EXPECT_FALSE(Blit(ImageReference(), Over(rgba, 1, 1, 4), kBlitConvert));
    // Unlike a refused float format, a blit without pixels returns false without logging anything.
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(rgba, (Bytes{1, 2, 3, 4}));
}

TEST(ImageReference, InvalidReferencesHoldNoPixels)
{
    std::uint8_t pixels[16] = {};
    // Both sides must be positive and the format must have a layout: 0, 9 and 34 are the ones
    // whose descriptors are all zero.
    const struct
    {
        int width, height, format;
        bool valid;
    } cases[] = {{1, 1, 1, true},  {2, 2, 8, true},  {0, 1, 4, false}, {1, -1, 4, false},
                 {1, 1, 0, false}, {1, 1, 9, false}, {1, 1, 34, false}};
    for (const auto& c : cases)
    {
        // The row bytes stay at 4 for all cases, so only size and format can make the difference
        // between valid and invalid.
        const ImageReference image(c.width, c.height, 4, c.format, pixels);
        EXPECT_EQ(image.IsValid(), c.valid) << c.width << " x " << c.height << " format " << c.format;
    }
}

TEST(ImageReference, SubImagesAreClampedToTheImage)
{
    Bytes pixels(4 * 3, 0); // 4 x 3 alpha
    const ImageReference image = Over(pixels, 4, 3, 1);
    // The origin is clamped first, then the size is cut to what remains. From 3, 2 a 5 x 5 request
    // leaves 1 x 1. A negative origin moves to 0 and keeps its size, so -2, -1 with 3 x 2 gives 3
    // x 2 at 0, 0 and not the 1 x 1 overlap. A negative width becomes 0.
    const struct
    {
        int x, y, width, height;
        int expectX, expectY, expectWidth, expectHeight;
    } cases[] = {
        {1, 1, 2, 2, 1, 1, 2, 2}, {3, 2, 5, 5, 3, 2, 1, 1},  {-2, -1, 3, 2, 0, 0, 3, 2},
        {9, 9, 1, 1, 4, 3, 0, 0}, {1, 0, -4, 2, 1, 0, 0, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const ImageReference sub = GetSubImage(image, c.x, c.y, c.width, c.height);
        EXPECT_EQ(sub.GetWidth(), c.expectWidth);
        EXPECT_EQ(sub.GetHeight(), c.expectHeight);
        // A sub-image keeps the row bytes of its parent, since stepping down a row must still
        // cross the parent's full width.
        EXPECT_EQ(sub.GetRowBytes(), 4);
        if (sub.IsValid())
        {
            // One byte per pixel and four per row, so the origin 1, 1 lies at offset 5. Empty
            // results are skipped, as only valid ones have a pixel address to check.
            EXPECT_EQ(sub.GetImageData(), pixels.data() + c.expectY * 4 + c.expectX);
        }
    }
    const ImageReference empty = GetSubImage(ImageReference(0, 0, 0, 4, nullptr), 0, 0, 1, 1);
    EXPECT_FALSE(empty.IsValid());
    // The format survives even when there is nothing to take a part of.
    EXPECT_EQ(empty.GetFormat(), 4);
}

TEST(ImageReference, BlittingIntoASubImageWritesOnlyItsArea)
{
    Bytes pixels(4 * 3, 0);
    Bytes source = {9, 9, 9, 9};
    // The sub-image shares the parent's pixels, so the blit lands at offsets 5, 6, 9 and 10 and
    // leaves the border around them at 0.
    ASSERT_TRUE(Blit(GetSubImage(Over(pixels, 4, 3, 1), 1, 1, 2, 2), Over(source, 2, 2, 1), kBlitConvert));
    EXPECT_EQ(pixels, (Bytes{0, 0, 0, 0, 0, 9, 9, 0, 0, 9, 9, 0}));
}

TEST(ImageEdgeFill, ThreeByTwoInsideFourByFourRepeatsLastColumnAndRow)
{
    // RGB pixels named by their first byte; 0xEE is what the fill replaces.
    const std::uint8_t e = 0xEE;
    Bytes pixels;
    const std::uint8_t rows[4][4] = {{1, 2, 3, e}, {4, 5, 6, e}, {e, e, e, e}, {e, e, e, e}};
    // The second byte is the first plus 100, which exposes a fill that is off by a byte within the
    // pixel. The cast is needed because braces reject narrowing from int; for 0xEE it wraps to 82.
    for (const auto& row : rows)
        for (std::uint8_t v : row)
            pixels.insert(pixels.end(), {v, static_cast<std::uint8_t>(v + 100), 7});
    // The 3 and 2 are the size of the used area in the top left corner; the rest of the 4 x 4
    // image is what gets filled.
    PadImageBorder(Over(pixels, 4, 4, 3), 3, 2);
    // The corner pixels take the last used pixel, 6, because the rows below repeat the second row
    // with its right edge already extended.
    const std::uint8_t expected[4][4] = {{1, 2, 3, 3}, {4, 5, 6, 6}, {4, 5, 6, 6}, {4, 5, 6, 6}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const std::uint8_t* p = &pixels[static_cast<size_t>((y * 4 + x) * 3)];
            EXPECT_EQ(p[0], expected[y][x]) << x << "," << y;
            EXPECT_EQ(p[1], expected[y][x] + 100) << x << "," << y;
        }
}

TEST(ImageBuffer, ReformatToTheSameSizeAndFormatDoesNothing)
{
    ImageBuffer image(2, 2, kTexFormatRGBA32);
    ASSERT_TRUE(image.IsValid());
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::memcpy(image.GetImageData(), pixels.data(), pixels.size());
    std::uint8_t* before = image.GetImageData();
    image.ReformatImage(2, 2, kTexFormatRGBA32, kBlitFiltered);
    // An unchanged address shows that the pixels were neither reallocated nor passed through the
    // filter, so pointers into the image stay usable in this case.
    EXPECT_EQ(image.GetImageData(), before);
    EXPECT_EQ(Pixels(image), pixels);
}

TEST(ImageBuffer, ReformatResamplesIntoNewPixels)
{
    ImageBuffer image(2, 2, kTexFormatRGBA32);
    const Bytes pixels = {0, 0, 0, 0, 4, 8, 12, 16, 8, 16, 24, 32, 12, 24, 36, 48};
    std::memcpy(image.GetImageData(), pixels.data(), pixels.size());
    image.ReformatImage(1, 1, kTexFormatRGB24, kBlitFiltered);
    EXPECT_EQ(image.GetWidth(), 1);
    EXPECT_EQ(image.GetFormat(), kTexFormatRGB24);
    EXPECT_EQ(image.GetRowBytes(), 3);
    // Red is (0 + 4 + 8 + 12) / 4 = 6, green 48 / 4 = 12 and blue 72 / 4 = 18; alpha is dropped by
    // the RGB format.
    EXPECT_EQ(Pixels(image), (Bytes{6, 12, 18}));
}

TEST(ImageBuffer, ReformatToAFloatFormatGivesZeroedPixels)
{
    ImageBuffer image(2, 1, kTexFormatRGBA32);
    // Eight bytes are the whole 2 x 1 image. The non-zero fill makes sure that zeros seen later
    // are not the old contents.
    std::memset(image.GetImageData(), 0x7F, 8);
    LogEntryCapture log;
    image.ReformatImage(2, 1, kTexFormatRGBAFloat, kBlitConvert);
    EXPECT_NE(log.Find("Float blitting is not supported"), nullptr);
    EXPECT_EQ(image.GetFormat(), kTexFormatRGBAFloat);
    // The blit is refused, yet the image still takes the new format, with 2 * 16 = 32 zero bytes
    // instead of the old pixels.
    EXPECT_EQ(Pixels(image), Bytes(32, 0));
}

TEST(ImageBuffer, SizesThatOverflowAreRefused)
{
    LogEntryCapture log;
    ImageBuffer image;
    // 100000 * 100000 * 4 is 40 billion bytes, more than 32 bits can count. The call fails,
    // reports it and leaves the image empty with width 0.
    EXPECT_FALSE(image.SetImage(100000, 100000, kTexFormatRGBA32));
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_NE(log.Find("too large"), nullptr);
    // An invalid size or format is kept as an empty image without a report.
    log.Clear();
    // Returns true although no pixels result: a format the buffer cannot hold is not an error
    // here, so callers have to ask IsValid rather than trust the return value.
    EXPECT_TRUE(image.SetImage(4, 4, kTexFormatDXT1));
    EXPECT_FALSE(image.IsValid());
    EXPECT_TRUE(log.Entries().empty());
}

TEST(ImageMipChain, EachLevelAveragesTheOneBefore)
{
    // The longer side decides: 256 halves eight times to reach 1, and with the full-size level
    // that makes nine. The 64 side stays at 1 once it gets there.
    EXPECT_EQ(CalculateMipMapCount(256, 64), 9);
    EXPECT_EQ(CalculateMipMapCount(1, 1), 1);
    EXPECT_EQ(CalculateMipMapChainSize(4, 2, kTexFormatRGB24), (8u + 2u + 1u) * 3u);

    // 4 x 2 alpha, then 2 x 1 and 1 x 1 behind it.
    Bytes chain = {0, 4, 100, 200, 8, 12, 50, 250, 0xCD, 0xCD, 0xCD};
    // The levels are written right behind the base image, so the buffer must already have room for
    // the whole chain, here 8 + 2 + 1 = 11 bytes.
    CreateMipMapChain(chain.data(), 4, 2, kTexFormatAlpha8);
    // The first block gives (0 + 4 + 8 + 12) / 4 = 6 and the second 600 / 4 = 150. The 2 x 1 level
    // has a single row, so the last level averages just a pair: (6 + 150) / 2 = 78.
    EXPECT_EQ(chain, (Bytes{0, 4, 100, 200, 8, 12, 50, 250, 6, 150, 78}));
}
} // namespace

// A PNG file's folder may have a name of anyone's bytes: the line of a write
// that failed shows its path escaped.
TEST(ImageBuffer, APNGFileThatCannotBeWrittenIsNamedEscaped)
{
    ExpectFileTextShownEscapedAndShort({
        FileTextLine::Printable("a folder that is not there", "Could not write @/",
                                [](const std::string& folder, const std::string& name)
                                {
                                    // The image itself is valid, so the failure comes from the
                                    // path: the given name is used as a folder, and nothing here
                                    // creates it.
                                    ImageBuffer image(1, 1, kTexFormatRGBA32);
                                    EXPECT_FALSE(ImageBuffer::SavePNG(image, folder + "/" + name + "/a.png"));
                                    return std::string();
                                }),
    });
}
