// PNG encoding, PNG and JPEG decoding and the error picture, on files made in
// the test with libpng and libjpeg.

#include "Runtime/Graphics/ImageDecoders.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/EncodedImages.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace encodedimages;

// Hands out an image buffer and counts the calls; can be told to hand out a
// smaller image than asked for.
class RecordingDestination : public ImageDestination
{
public:
    // Records the request and fills the new image with 0xCD, so that Untouched can later tell
    // whether a decoder wrote into it. The decoder's writes must reach the buffer member, because
    // the tests read the pixels from there.
    ImageReference PrepareImage(int width, int height, int format) override
    {
        ++calls;
        askedWidth = width;
        askedHeight = height;
        askedFormat = format;
        // Only the width shrinks: with shrink at 1, a request for 4 x 3 gets an image of 3 x 3.
        buffer.SetImage(width - shrink, height, format);
        if (buffer.IsValid())
            std::memset(buffer.GetImageData(), 0xCD,
                        static_cast<size_t>(buffer.GetRowBytes()) * buffer.GetHeight());
        return buffer;
    }

    // Pixel (x, y) counted from the picture's top row.
    const std::uint8_t* TopDown(int x, int y) const
    {
        const int bytes = GetBytesFromTextureFormat(buffer.GetFormat());
        // Images are stored bottom row first, so the picture's row 0 is the last stored row. In an
        // image 7 rows high, y = 0 reads stored row 6 and y = 6 reads stored row 0.
        return buffer.GetRowPtr(buffer.GetHeight() - 1 - y) + x * bytes;
    }
    Bytes PixelTopDown(int x, int y) const
    {
        const std::uint8_t* p = TopDown(x, y);
        return Bytes(p, p + GetBytesFromTextureFormat(buffer.GetFormat()));
    }
    // Checks the same bytes that PrepareImage filled. A destination that was never asked for an
    // image must count as untouched too, which the refused JPEG cases rely on. A written byte that
    // happens to be 0xCD goes unnoticed.
    bool Untouched() const
    {
        for (int y = 0; y < buffer.GetHeight(); ++y)
            for (int i = 0; i < buffer.GetRowBytes(); ++i)
                if (buffer.GetRowPtr(y)[i] != 0xCD)
                    return false;
        return true;
    }

    ImageBuffer buffer;
    int calls = 0, askedWidth = 0, askedHeight = 0, askedFormat = 0;
    // Must be set before decoding, since it is read only when PrepareImage runs.
    int shrink = 0;
};

// Makes each pixel tell its position, so swapped channels, rows or columns show up. Pixel (3, 2)
// is red 30, green 20, blue 5, alpha 203. The casts wrap above 255, which the sizes used here, at
// most 16 x 16, never reach.
PNGPicture RGBAPicture(int width, int height)
{
    PNGPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.rows.insert(picture.rows.end(),
                                {static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(10 * y),
                                 static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(200 + x)});
    return picture;
}

// ---- PNG decoding ----

TEST(PNGDecoder, TooShortOrForeignDataIsRefusedBeforeTheLibrary)
{
    const Bytes png = MakePNG(RGBAPicture(1, 1));
    // Seven bytes are one short of the PNG signature. The last case has the full eight bytes, but
    // the wrong ones.
    const Bytes cases[] = {Bytes(png.begin(), png.begin() + 7), Bytes{},
                           Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}};
    for (const Bytes& data : cases)
    {
        RecordingDestination destination;
        std::string error;
        EXPECT_FALSE(IsPNGData(data.data(), data.size()));
        EXPECT_FALSE(DecodePNG(data.data(), data.size(), destination, &error));
        EXPECT_EQ(destination.calls, 0);
        EXPECT_NE(error.find("signature"), std::string::npos) << error;
    }
    RecordingDestination destination;
    // A null pointer is refused even with a length that claims data. The error argument is left
    // out here, so it is optional.
    EXPECT_FALSE(DecodePNG(nullptr, 100, destination));
}

TEST(PNGDecoder, GreyBecomesOpaqueColourInAlphaFirstOrder)
{
    PNGPicture picture;
    // Only the one sample is set. The rest relies on the defaults of PNGPicture, which make a
    // single 8-bit grey pixel.
    picture.rows = {0x40};
    const Bytes png = MakePNG(picture);
    RecordingDestination destination;
    ASSERT_TRUE(DecodePNG(png.data(), png.size(), destination));
    EXPECT_EQ(destination.askedFormat, kTexFormatARGB32);
    EXPECT_EQ(destination.askedWidth, 1);
    EXPECT_EQ(destination.PixelTopDown(0, 0), (Bytes{0xFF, 0x40, 0x40, 0x40}));
}

TEST(PNGDecoder, EveryKindOfPixelBecomesAlphaRedGreenBlue)
{
    struct Case
    {
        const char* name;
        PNGPicture picture;
        std::vector<Bytes> expected; // left to right
    };
    PNGPicture palette;
    palette.width = 3;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 0, 255}, {1, 2, 3}};
    palette.transparent = {0x80, 0x00}; // the third entry has no tRNS value
    palette.rows = {0, 1, 2};

    PNGPicture palette2Bit = palette;
    palette2Bit.bitDepth = 2;
    palette2Bit.rows = {0b00011000}; // indices 0, 1, 2, packed

    PNGPicture grey1Bit;
    grey1Bit.width = 3;
    grey1Bit.bitDepth = 1;
    // The top three bits are the pixels 1, 0, 1, that is white, black, white. The other five bits
    // only fill up the byte.
    grey1Bit.rows = {0b10100000};

    PNGPicture grey16;
    grey16.width = 1;
    grey16.bitDepth = 16;
    // PNG stores 16-bit samples high byte first, and the decoder keeps the high byte: 0xABCD
    // becomes 0xAB.
    grey16.rows = {0xAB, 0xCD};

    PNGPicture rgb16;
    rgb16.colorType = PNG_COLOR_TYPE_RGB;
    rgb16.bitDepth = 16;
    // The blue sample 0xFF00 tells dropping the low byte from scaling. Dropped, it gives 0xFF as
    // expected below; scaled, 65280 / 257 would give 254.
    rgb16.rows = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00};

    PNGPicture greyAlpha;
    greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.rows = {0x20, 0x90};

    PNGPicture rgba16;
    rgba16.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba16.bitDepth = 16;
    rgba16.rows = {1, 0, 2, 0, 3, 0, 0x7F, 0xFF};

    const Case cases[] = {
        {"palette with tRNS", palette, {{0x80, 255, 0, 0}, {0x00, 0, 0, 255}, {0xFF, 1, 2, 3}}},
        {"2-bit palette with tRNS", palette2Bit, {{0x80, 255, 0, 0}, {0x00, 0, 0, 255}, {0xFF, 1, 2, 3}}},
        {"1-bit grey", grey1Bit, {{0xFF, 255, 255, 255}, {0xFF, 0, 0, 0}, {0xFF, 255, 255, 255}}},
        {"16-bit grey", grey16, {{0xFF, 0xAB, 0xAB, 0xAB}}},
        {"16-bit colour", rgb16, {{0xFF, 0x12, 0xAB, 0xFF}}},
        {"grey with alpha", greyAlpha, {{0x90, 0x20, 0x20, 0x20}}},
        {"16-bit colour with alpha", rgba16, {{0x7F, 1, 2, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes png = MakePNG(c.picture);
        // An empty file would be refused for a reason that has nothing to do with the kind of
        // pixel under test.
        ASSERT_FALSE(png.empty());
        RecordingDestination destination;
        std::string error;
        ASSERT_TRUE(DecodePNG(png.data(), png.size(), destination, &error)) << error;
        // These pictures have one row, so the expected list covers the whole picture.
        for (size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(destination.PixelTopDown(static_cast<int>(x), 0), c.expected[x]) << "pixel " << x;
    }
}

TEST(PNGDecoder, TheFilesFirstRowIsTheImagesLastRow)
{
    for (bool interlaced : {false, true})
    {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        PNGPicture picture = RGBAPicture(9, 7); // every interlace pass has pixels
        picture.interlaced = interlaced;
        const Bytes png = MakePNG(picture);
        RecordingDestination destination;
        ASSERT_TRUE(DecodePNG(png.data(), png.size(), destination));
        ASSERT_EQ(destination.buffer.GetHeight(), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
            {
                // The file's rows are red, green, blue, alpha from the top down, and the decoded
                // pixel has alpha in front. Pixel (2, 1) starts at byte (9 + 2) * 4 = 44 and holds
                // {20, 10, 3, 202}, so {202, 20, 10, 3} is expected.
                const std::uint8_t* file = &picture.rows[static_cast<size_t>((y * 9 + x) * 4)];
                EXPECT_EQ(destination.PixelTopDown(x, y), (Bytes{file[3], file[0], file[1], file[2]}))
                    << x << "," << y;
            }
    }
}

TEST(PNGDecoder, GammaIsCorrectedOnlyWhenTheFileHasAGammaChunk)
{
    struct Case
    {
        double fileGamma;
        bool srgb;
        int grey;
    };
    // A file gamma of 0 stands for no gamma value, and 0.5 gives exponent 1, so both leave 128
    // alone. Gamma 1.0 gives exponent 0.5 and lifts 128 to about 181. Gamma 0.25 gives exponent 2
    // and takes 60 down to about 14. The sRGB case expects no change.
    const Case cases[] = {{0.0, false, 128}, {0.5, false, 128}, {1.0 / 2.2, false, 128},
                          {1.0, false, 128}, {0.25, false, 60}, {0.0, true, 128}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.fileGamma) + (c.srgb ? " sRGB" : ""));
        PNGPicture picture;
        picture.gamma = c.fileGamma;
        picture.srgb = c.srgb;
        picture.rows = {static_cast<std::uint8_t>(c.grey)};
        const Bytes png = MakePNG(picture);
        RecordingDestination destination;
        ASSERT_TRUE(DecodePNG(png.data(), png.size(), destination));
        // Screen gamma 2.0: out = in ^ (1 / (file gamma * 2)).
        const double exponent = c.fileGamma > 0.0 ? 1.0 / (c.fileGamma * 2.0) : 1.0;
        const double expected = 255.0 * std::pow(c.grey / 255.0, exponent);
        // Byte 0 is alpha, so the corrected grey is read from byte 1. One step of difference is
        // allowed for rounding.
        EXPECT_NEAR(destination.PixelTopDown(0, 0)[1], expected, 1.0);
    }
}

TEST(PNGDecoder, DataThatEndsEarlyFailsWithoutReadingPastIt)
{
    const Bytes png = MakePNG(RGBAPicture(16, 16));
    // The signature and header chunk take 33 bytes, so 20 cuts inside the header chunk and 40
    // inside the start of the next one. The last cut drops the 12-byte end chunk and one checksum
    // byte before it. Decoding must fail even there, where all the pixel data is present.
    for (size_t cut : {size_t(20), size_t(40), png.size() / 2, png.size() - 13})
    {
        SCOPED_TRACE(cut);
        // A copy of exactly the cut length, so reading past it is caught.
        const Bytes part(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
        RecordingDestination destination;
        std::string error;
        EXPECT_FALSE(DecodePNG(part.data(), part.size(), destination, &error));
        EXPECT_NE(error.find("ends early"), std::string::npos) << error;
    }
}

TEST(PNGDecoder, ASmallerDestinationIsRefusedBeforeAnyRowIsWritten)
{
    const Bytes png = MakePNG(RGBAPicture(4, 3));
    RecordingDestination destination;
    destination.shrink = 1;
    std::string error;
    EXPECT_FALSE(DecodePNG(png.data(), png.size(), destination, &error));
    // The size can only be found too small after asking, so one call is expected and no written
    // byte.
    EXPECT_EQ(destination.calls, 1);
    EXPECT_TRUE(destination.Untouched());
    EXPECT_NE(error.find("smaller"), std::string::npos) << error;

    // A destination that refuses outright stops decoding too.
    ImageBuffer buffer;
    // Made with 2, this destination turns the 4 x 3 picture down, and the buffer is left without
    // an image.
    ImageBufferDestination small(buffer, 2);
    EXPECT_FALSE(DecodePNG(png.data(), png.size(), small, &error));
    EXPECT_FALSE(buffer.IsValid());
}

// ---- PNG encoding ----

TEST(PNGEncoder, RoundTripsEveryFormat)
{
    // 3 x 2 pictures whose channels every format holds exactly.
    const std::uint8_t rgba[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 0}, {0, 0, 255, 255},
                                     {255, 255, 255, 0}, {0, 0, 0, 255}, {255, 0, 255, 255}};
    ImageBuffer source(3, 2, kTexFormatRGBA32);
    // Copies both rows at once, which needs the 12-byte rows to lie next to each other without
    // padding.
    std::memcpy(source.GetImageData(), rgba, sizeof(rgba));
    // Walks the format numbers in order, so a format added between these two is tested as well.
    for (int format = kTexFormatAlpha8; format <= kTexFormatRGB24Legacy; ++format)
    {
        if (format == kTexFormatRGBAFloat)
            continue;
        SCOPED_TRACE(format);
        ImageBuffer image(3, 2, format);
        ASSERT_TRUE(Blit(image, source, kBlitConvert));
        Bytes png;
        ASSERT_TRUE(ImageBuffer::EncodePNG(image, png));
        // The colour type in the header: RGB for formats 3 and 7, RGBA else.
        ASSERT_GT(png.size(), 26u);
        const bool rgb = format == kTexFormatRGB24 || format == kTexFormatRGB565;
        // The colour type is byte 25: 8 bytes of signature, 8 of chunk length and type, 8 of width
        // and height, and 1 of bit depth come before it.
        EXPECT_EQ(png[25], rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA);

        RecordingDestination destination;
        ASSERT_TRUE(DecodePNG(png.data(), png.size(), destination));
        ImageBuffer expected(3, 2, kTexFormatARGB32);
        // Converted from the image that was encoded and not from the source, because a format such
        // as Alpha8 has already lost the colours by then. Only the PNG round trip is judged.
        ASSERT_TRUE(Blit(expected, image, kBlitConvert));
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(0, std::memcmp(destination.buffer.GetRowPtr(y), expected.GetRowPtr(y), 12))
                << "row " << y;
    }
}

TEST(PNGEncoder, TheFilesFirstRowIsTheImagesTopRow)
{
    // Stored bottom row first: row 1 (green) is the top of the picture.
    ImageBuffer image(1, 2, kTexFormatRGB24);
    const std::uint8_t pixels[] = {255, 0, 0, 0, 255, 0};
    std::memcpy(image.GetImageData(), pixels, sizeof(pixels));
    Bytes png;
    ASSERT_TRUE(ImageBuffer::EncodePNG(image, png));

    // Read back with libpng itself. Through DecodePNG, a missing flip in the encoder and one in
    // the decoder would cancel out and the test would still pass.
    png_image read;
    std::memset(&read, 0, sizeof(read));
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&read, png.data(), png.size()));
    read.format = PNG_FORMAT_RGB;
    std::uint8_t rows[6] = {};
    // A row stride of 0 means packed rows, top row first, so the green pixel must come out before
    // the red one.
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, rows, 0, nullptr));
    EXPECT_EQ(Bytes(rows, rows + 6), (Bytes{0, 255, 0, 255, 0, 0}));
}

TEST(PNGEncoder, NothingToEncodeGivesFalse)
{
    // Starts with a byte in it to show that a refused encode empties the output instead of leaving
    // old data behind.
    Bytes png = {1};
    EXPECT_FALSE(ImageBuffer::EncodePNG(ImageReference(), png));
    EXPECT_TRUE(png.empty());
}

TEST(PNGEncoder, SavePNGWritesTheFileOrReports)
{
    TemporaryFolder folder;
    ImageBuffer image(2, 2, kTexFormatRGB565);
    // Four pixels of 2 bytes each.
    std::memset(image.GetImageData(), 0, 8);
    const std::string path = folder.Path() + "/shot.png";
    ASSERT_TRUE(ImageBuffer::SavePNG(image, path));
    std::string bytes;
    ASSERT_TRUE(ReadStringFromFile(&bytes, path));
    EXPECT_TRUE(IsPNGData(bytes.data(), bytes.size()));

    LogEntryCapture log;
    // The folders on this path were not made, so the file cannot be opened. The failure must show
    // in the return value and in the log.
    EXPECT_FALSE(ImageBuffer::SavePNG(image, folder.Path() + "/missing/folder/shot.png"));
    EXPECT_NE(log.Find("Could not write"), nullptr);
}

// ---- JPEG decoding ----

Bytes RedOverBlue(int width, int height)
{
    Bytes rows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows.insert(rows.end(), y < height / 2 ? std::initializer_list<std::uint8_t>{255, 0, 0}
                                                   : std::initializer_list<std::uint8_t>{0, 0, 255});
    return rows;
}

// Compares channel by channel within a tolerance, since JPEG is lossy and does not give back the
// exact input. The index has already moved on when the message is built, hence the i - 1.
void ExpectNear(const std::uint8_t* pixel, std::initializer_list<int> expected, int tolerance)
{
    int i = 0;
    for (int v : expected)
        EXPECT_NEAR(pixel[i++], v, tolerance) << "channel " << i - 1;
}

TEST(JPEGDecoder, PureRedDecodesRedInRGBOrder)
{
    for (bool progressive : {false, true})
    {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const Bytes jpeg = MakeJPEG(16, 16, 3, SolidRows(16, 16, {255, 0, 0}), 95, progressive);
        RecordingDestination destination;
        std::string error;
        ASSERT_TRUE(DecodeJPEG(jpeg.data(), jpeg.size(), destination, &error)) << error;
        // JPEG asks for three bytes per pixel and no alpha, unlike the ARGB32 of the PNG decoder.
        EXPECT_EQ(destination.askedFormat, kTexFormatRGB24);
        EXPECT_EQ(destination.askedWidth, 16);
        EXPECT_EQ(destination.askedHeight, 16);
        for (int y : {0, 15})
            for (int x : {0, 15})
                ExpectNear(destination.TopDown(x, y), {255, 0, 0}, 4);
    }
}

TEST(JPEGDecoder, RowsGoTopToBottomAndGreyFillsAllThreeChannels)
{
    const Bytes colour = MakeJPEG(16, 16, 3, RedOverBlue(16, 16));
    RecordingDestination destination;
    ASSERT_TRUE(DecodeJPEG(colour.data(), colour.size(), destination));
    // The colour changes at row 8. Rows 1 and 14 keep well away from it, where lossy coding may
    // blend the two colours.
    ExpectNear(destination.TopDown(3, 1), {255, 0, 0}, 8);
    ExpectNear(destination.TopDown(3, 14), {0, 0, 255}, 8);

    const Bytes grey = MakeJPEG(8, 8, 1, SolidRows(8, 8, {0x60}));
    RecordingDestination greyDestination;
    ASSERT_TRUE(DecodeJPEG(grey.data(), grey.size(), greyDestination));
    const std::uint8_t* p = greyDestination.TopDown(4, 4);
    EXPECT_NEAR(p[0], 0x60, 2);
    // The grey level may be slightly off, but the three channels must agree exactly, because they
    // come from one sample.
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[0], p[2]);
}

TEST(JPEGDecoder, HalfAFileDecodesWithAWarning)
{
    // Red over noise: the cut falls in the noise's scan data.
    Bytes rows = RedOverBlue(64, 64);
    // Overwrites the blue half. Noise compresses badly, so it takes up most of the file and the
    // middle of the file falls inside it. The values are computed from the index, so each run cuts
    // the same data.
    for (size_t i = rows.size() / 2; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    const Bytes jpeg = MakeJPEG(64, 64, 3, rows, 90);
    const Bytes half(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    LogEntryCapture log;
    RecordingDestination destination;
    std::string error;
    // A JPEG that ends early still counts as decoded and keeps its full size, whereas the PNG
    // decoder fails on such data.
    ASSERT_TRUE(DecodeJPEG(half.data(), half.size(), destination, &error)) << error;
    EXPECT_EQ(destination.buffer.GetWidth(), 64);
    EXPECT_EQ(destination.buffer.GetHeight(), 64);
    // The first rows came before the cut.
    ExpectNear(destination.TopDown(10, 2), {255, 0, 0}, 8);
    const CapturedLogEntry* warning = log.Find("Premature end of JPEG file");
    ASSERT_NE(warning, nullptr);
    // Tests the warning bit alone, as the mode may carry other bits.
    EXPECT_EQ(warning->mode & kLogModeWarning, kLogModeWarning);
}

TEST(JPEGDecoder, RefusedInputsLeaveTheDestinationUnwritten)
{
    struct Case
    {
        const char* name;
        Bytes data;
        int shrink;
        const char* error;
        // Tells refusals made from the header alone from the one that needs the destination's
        // answer first.
        bool asksDestination;
    };
    const Bytes jpeg = MakeJPEG(8, 8, 3, SolidRows(8, 8, {1, 2, 3}));
    // Each refusal must name its own reason. The four-component file is a complete JPEG and is
    // still turned down before the destination is asked; only the last case gets as far as
    // PrepareImage.
    const Case cases[] = {
        {"not a JPEG", Bytes{'h', 'e', 'l', 'l', 'o'}, 0, "Not a JPEG file", false},
        {"empty", Bytes{}, 0, "JPEG: ", false},
        {"a PNG", MakePNG(RGBAPicture(2, 2)), 0, "Not a JPEG file", false},
        {"cut inside the header", Bytes(jpeg.begin(), jpeg.begin() + 30), 0, "JPEG", false},
        {"four components", MakeJPEG(8, 8, 4, SolidRows(8, 8, {1, 2, 3, 4})), 0, "4 components", false},
        {"destination too small", jpeg, 1, "smaller", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only the case named "empty" may have no data. Elsewhere it would mean that the test file
        // was not made, and the refusal would prove nothing.
        ASSERT_FALSE(c.data.empty() && std::string(c.name) != "empty");
        RecordingDestination destination;
        destination.shrink = c.shrink;
        std::string error;
        EXPECT_FALSE(DecodeJPEG(c.data.data(), c.data.size(), destination, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(destination.calls, c.asksDestination ? 1 : 0);
        EXPECT_TRUE(destination.Untouched());
    }
}

// ---- The error picture ----

TEST(ImageErrorPicture, GarbageGivesTheRedQuestionMark)
{
    const Bytes garbage = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    RecordingDestination destination;
    std::string error;
    // The result is false although a picture is written, so a caller can show the image and still
    // know that decoding failed. The error text carries the reasons of both decoders.
    EXPECT_FALSE(DecodeMemoryImage(garbage.data(), garbage.size(), destination, &error));
    EXPECT_NE(error.find("JPEG: Not a JPEG file"), std::string::npos) << error;
    EXPECT_NE(error.find("PNG: the data does not start with the PNG signature"), std::string::npos) << error;
    ASSERT_EQ(destination.askedWidth, 8);
    ASSERT_EQ(destination.askedFormat, kTexFormatRGB24);

    // Written top row first for reading, while the image is stored bottom row first; PixelTopDown
    // bridges the two.
    const char* const topFirst[8] = {"WWRRRRWW", "WRRWWRRW", "WRRWWRRW", "WWWWRRWW",
                                     "WWWRRWWW", "WWWWWWWW", "WWWRRWWW", "WWWRRWWW"};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const bool red = topFirst[y][x] == 'R';
            EXPECT_EQ(destination.PixelTopDown(x, y), red ? (Bytes{255, 0, 0}) : (Bytes{255, 255, 255}))
                << x << "," << y;
        }
    // The 192 bytes are 8 x 8 pixels of 3 bytes. The shared pixels are compared with the image as
    // stored, so they hold the bottom row first.
    EXPECT_EQ(0, std::memcmp(destination.buffer.GetImageData(), GetErrorPicturePixels(), 192));
}

TEST(ImageErrorPicture, DecodableDataNeverFallsBack)
{
    // The widths 16 and 2 differ from the error picture's 8, so the asked width shows which image
    // was delivered.
    const Bytes files[] = {MakeJPEG(16, 8, 3, SolidRows(16, 8, {0, 200, 0})), MakePNG(RGBAPicture(2, 3))};
    for (const Bytes& file : files)
    {
        RecordingDestination destination;
        EXPECT_TRUE(DecodeMemoryImage(file.data(), file.size(), destination));
        // A single call shows that a decoder which does not recognise the data leaves the
        // destination alone before the other one gets its turn.
        EXPECT_EQ(destination.calls, 1);
        EXPECT_NE(destination.askedWidth, 8);
    }
}
} // namespace
