// Textures without a device: the size rules, InitTexture's checks, cubemap
// and 3D texture refusals, the sampling settings and their clamps, the user
// list, the record reader's checks and images decoded into textures.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecoders.h"
#include "Tests/Runtime/Graphics/TextureTestSupport.h"
#include "Tests/TestSupport/EncodedImages.h"
#include "Tools/Fuzz/Texture2DFuzzInput.h"

#include <cstring>

namespace
{
// Each case starts from a filled 2 x 2 texture, so a refusal shows in what happens to the old data
// as well as in the return value. Sides from 0 to 10000 are accepted, 0 x 0 included; 10001 and -1
// are refused, and so are the format values 0, 13 and 29.
TEST_F(TextureTest, InitTextureChecksSidesAndFormat)
{
    const struct
    {
        int width, height, format;
        bool accepted;
        const char* message;
    } cases[] = {
        {10000, 1, kTexFormatAlpha8, true, nullptr},
        {1, 10000, kTexFormatAlpha8, true, nullptr},
        {0, 0, kTexFormatRGBA32, true, nullptr},
        {10001, 1, kTexFormatAlpha8, false, "Texture has out of range widht / height"},
        {-1, 4, kTexFormatAlpha8, false, "Texture has out of range widht / height"},
        {4, -1, kTexFormatAlpha8, false, "Texture has out of range widht / height"},
        {4, 4, 13, false, "TextureFormat is invalid!"},
        {4, 4, 29, false, "TextureFormat is invalid!"},
        {4, 4, 0, false, "TextureFormat is invalid!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
        // Seed 9 gives the twelve bytes 9, 16, 23 and so on up to 86 (2 x 2 pixels of 3 bytes), so
        // a buffer that a refused call cleared or allocated anew would not match the copy in
        // before.
        Texture2D* texture = MakeFilled(2, 2, kTexFormatRGB24, 0, 9);
        const std::vector<std::uint8_t> before(texture->GetRawImageData(), texture->GetRawImageData() + 12);
        log.Clear();
        EXPECT_EQ(texture->InitTexture(c.width, c.height, c.format), c.accepted);
        // Accepted cases carry a null message, so they have to leave the loop body before the log
        // lookups below.
        if (c.accepted)
        {
            EXPECT_EQ(texture->GetDataWidth(), c.width);
            EXPECT_NE(texture->GetRawImageData(), nullptr);
            EXPECT_EQ(texture->GetDimension(), kTexDim2D);
            continue;
        }
        // This is an ASSERT because the next line dereferences the entry. That line also checks
        // that the message is tied to this texture's instance ID.
        ASSERT_NE(log.Find(c.message), nullptr);
        EXPECT_EQ(log.Find(c.message)->contextInstanceID, texture->GetInstanceID());
        // A refused size or format leaves the texture as it was.
        EXPECT_EQ(texture->GetDataWidth(), 2);
        EXPECT_EQ(std::vector<std::uint8_t>(texture->GetRawImageData(), texture->GetRawImageData() + 12),
                  before);
    }
}

TEST_F(TextureTest, InitTextureThatOverflowsLeavesNoData)
{
    Texture2D* texture = MakeFilled(2, 2, kTexFormatRGB24);
    // Three mip-mapped 10000 x 10000 float images pass 4 GB.
    EXPECT_FALSE(texture->InitTexture(10000, 10000, kTexFormatRGBAFloat, kTextureInitMipMaps, 3));
    EXPECT_EQ(texture->GetRawImageData(), nullptr);
    EXPECT_EQ(texture->GetCompleteImageSize(), 0);
}

TEST_F(TextureTest, LevelAndChainSizesFollowTheFormatRules)
{
    // Block formats round each side up to whole blocks: DXT5 at 5 x 5 is 2 x 2 blocks of 16 bytes
    // = 64, DXT1 the same four blocks at 8 bytes = 32, and ETC at 2 x 2 one block of 8. Plain
    // formats get no row padding: RGB24 at 3 x 2 is 3 x 2 x 3 = 18 bytes.
    const struct
    {
        int format, width, height;
        int bytes;
    } cases[] = {
        {kTexFormatPVRTC_RGBA4, 2, 2, 32}, // the 8 x 8 minimum
        {kTexFormatPVRTC_RGB2, 2, 2, 32},  // 16 x 8 at 2 bits
        {kTexFormatETC_RGB4, 2, 2, 8},     {kTexFormatDXT5, 5, 5, 64},      {kTexFormatDXT1, 5, 5, 32},
        {kTexFormatRGB24, 3, 2, 18},       {kTexFormatRGBAFloat, 2, 1, 32},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << " x " << c.height);
        Texture2D* texture = Make();
        ASSERT_TRUE(texture->InitTexture(c.width, c.height, c.format));
        EXPECT_EQ(texture->GetCompleteImageSize(), c.bytes);
    }

    // The chain runs until both sides are 1: widths 256, 128, 64, 32, 16, 8, 4, 2, 1 make nine
    // levels. The height gets to 1 at level 6 and its shift gives 0 from level 7 on, which is why
    // the sum below clamps each side to at least 1.
    Texture2D* chain = Make();
    ASSERT_TRUE(chain->InitTexture(256, 64, kTexFormatRGBA32, kTextureInitMipMaps));
    EXPECT_EQ(chain->GetMipMapCount(), 9);
    int expected = 0;
    for (int level = 0; level < 9; ++level)
        expected += std::max(256 >> level, 1) * std::max(64 >> level, 1) * 4;
    EXPECT_EQ(chain->GetCompleteImageSize(), expected);
    ImageReference last;
    ASSERT_TRUE(chain->GetImageReference(last, 0, 8));
    EXPECT_EQ(last.GetWidth(), 1);
    EXPECT_EQ(last.GetHeight(), 1);
    // The 1 x 1 level takes 4 bytes and must end exactly where the data ends. Valid level indices
    // run from 0 to 8, so level 9 is refused instead of answered with a pointer past the end.
    EXPECT_EQ(last.GetImageData() + 4, chain->GetRawImageData() + expected);
    EXPECT_FALSE(chain->GetImageReference(last, 0, 9));
}

TEST_F(TextureTest, CubemapAndVolumeTexturesRefuseSizesTheyCannotHold)
{
    // 64 x 32 has power-of-two sides but is not square, and 48 x 48 is square but no power of two.
    // Zero does not count as a power of two here, although a plain 2D texture accepts 0 x 0. A
    // fresh cubemap per case lets the null data pointer show that nothing was allocated.
    const struct
    {
        int width, height;
        const char* message;
    } cases[] = {
        {64, 32, "Cubemap faces must be square"},
        {48, 48, "Texture has non-power of two size"},
        {0, 0, "Texture has non-power of two size"},
    };
    for (const auto& c : cases)
    {
        Cubemap* cube = Make<Cubemap>();
        log.Clear();
        EXPECT_FALSE(cube->InitTexture(c.width, c.height, kTexFormatRGBA32));
        EXPECT_NE(log.Find(c.message), nullptr) << c.width << " x " << c.height;
        EXPECT_EQ(cube->GetRawImageData(), nullptr);
    }
    Cubemap* cube = Make<Cubemap>();
    ASSERT_TRUE(cube->InitTexture(32, 32, kTexFormatRGB24));
    EXPECT_EQ(cube->GetImageCount(), 6);
    EXPECT_EQ(cube->GetDimension(), kTexDimCUBE);

    // Not in the class registry: made directly.
    Texture3D* volume =
        static_cast<Texture3D*>(ProduceObject<Texture3D>(&GetQueltDefaultAllocator(), kCreateObjectDefault));
    // The last cubemap case logged the same power-of-two message, so without this clear the lookup
    // below could pass on that older entry.
    log.Clear();
    // The depth follows the power-of-two rule as well: 3 is refused and 2 accepted, on the same
    // object, so a refusal does not spoil a later call. The accepted depth comes back as the image
    // count.
    EXPECT_FALSE(volume->InitTexture(4, 4, kTexFormatAlpha8, 0, 3));
    EXPECT_NE(log.Find("Texture has non-power of two size"), nullptr);
    EXPECT_TRUE(volume->InitTexture(4, 4, kTexFormatAlpha8, 0, 2));
    EXPECT_EQ(volume->GetImageCount(), 2);
    EXPECT_EQ(volume->GetDimension(), kTexDim3D);
    // The volume did not come from Make, so it is not in the fixture's list and TearDown will not
    // delete it.
    DeleteObject(volume);
}

TEST_F(TextureTest, AVolumesMipChainRunsDownFromItsLargestSide)
{
    // The depth counts as a side: 4 x 4 x 16 halves as 16, 8, 4, 2, 1 and has 5 levels, where the
    // faces alone would give 3. With depth 1 the same faces do give 3, and 1 x 1 x 8 has 4.
    const struct
    {
        int width, height, depth, levels;
    } cases[] = {
        {4, 4, 16, 5}, {16, 4, 2, 5}, {2, 8, 4, 4}, {4, 4, 1, 3}, {1, 1, 1, 1}, {1, 1, 8, 4},
    };
    for (const auto& c : cases)
    {
        Texture3D* volume = static_cast<Texture3D*>(
            ProduceObject<Texture3D>(&GetQueltDefaultAllocator(), kCreateObjectDefault));
        ASSERT_TRUE(volume->InitTexture(c.width, c.height, kTexFormatAlpha8, kTextureInitMipMaps, c.depth));
        EXPECT_EQ(volume->GetMipMapCount(), c.levels) << c.width << " x " << c.height << " x " << c.depth;
        // Every level of the last image lies inside the data, and the
        // chain's rebuild writes them all.
        ImageReference last;
        ASSERT_TRUE(volume->GetImageReference(last, c.depth - 1, c.levels - 1));
        EXPECT_FALSE(volume->GetImageReference(last, c.depth - 1, c.levels));
        // Alpha8 takes one byte per pixel, so the product of the three sides is a byte count. It
        // fits in the data even when the chain is a single level, as for 1 x 1 x 1.
        std::memset(volume->GetRawImageData(), 0x80, static_cast<size_t>(c.width) * c.height * c.depth);
        volume->Apply();
        DeleteObject(volume);
    }
    // A refused size keeps the chain of the data the volume holds.
    Texture3D* volume =
        static_cast<Texture3D*>(ProduceObject<Texture3D>(&GetQueltDefaultAllocator(), kCreateObjectDefault));
    ASSERT_TRUE(volume->InitTexture(2, 2, kTexFormatAlpha8, kTextureInitMipMaps, 8));
    // A depth of 16 would mean at least 5 levels, so the count of 4 below (8, 4, 2, 1) shows that
    // the level count is not updated before the width is refused.
    EXPECT_FALSE(volume->InitTexture(20000, 2, kTexFormatAlpha8, kTextureInitMipMaps, 16));
    EXPECT_EQ(volume->GetMipMapCount(), 4);
    DeleteObject(volume);
}

TEST_F(TextureTest, AnisotropyFollowsTheModeAndTheFilter)
{
    // Nearest filtering and the disabled mode give 1 whatever the texture asks for. Otherwise a
    // request of 20 is capped at 16 and a request of 0 counts as 1. The forced mode raises 4 to 9
    // and leaves 12 alone, but a texture that asks for 0 still gets 1.
    const struct
    {
        int mode, filter, aniso, effective;
    } cases[] = {
        {kAnisoPerTexture, kTexFilterBilinear, 0, 1},    {kAnisoPerTexture, kTexFilterNearest, 8, 1},
        {kAnisoPerTexture, kTexFilterTrilinear, 20, 16}, {kAnisoPerTexture, kTexFilterBilinear, 4, 4},
        {kAnisoForced, kTexFilterBilinear, 4, 9},        {kAnisoForced, kTexFilterBilinear, 12, 12},
        {kAnisoForced, kTexFilterBilinear, 0, 1},        {kAnisoDisabled, kTexFilterTrilinear, 8, 1},
    };
    for (const auto& c : cases)
    {
        Texture::SetAnisotropicFiltering(c.mode);
        GLTextureSettings settings;
        settings.m_FilterMode = c.filter;
        settings.m_Aniso = c.aniso;
        EXPECT_EQ(settings.GetEffectiveAniso(), c.effective)
            << "mode " << c.mode << " filter " << c.filter << " aniso " << c.aniso;
    }

    log.Clear();
    // Limits outside 1 to 16 are reported but not clamped, so code that reads them back has to
    // cope with such values. TearDown puts 1 and 16 back, because the limits are global and would
    // reach later tests.
    Texture::SetAnisoLimits(0, 17);
    EXPECT_NE(log.Find("gUserMinAniso < 1"), nullptr);
    EXPECT_NE(log.Find("gUserMaxAniso > 16"), nullptr);
    int minAniso = 0, maxAniso = 0;
    Texture::GetAnisoLimits(minAniso, maxAniso);
    EXPECT_EQ(minAniso, 0); // stored all the same
    EXPECT_EQ(maxAniso, 17);
}

TEST_F(TextureTest, ConsistencyClampsFilterAndWrapOnly)
{
    Texture2D* texture = Make();
    // The settings are held by reference, so the checks after CheckConsistency see what it
    // changed. Wrap 7 comes down to 1 and filter -3 up to 0, while anisotropy 99 and bias -4.5
    // pass through untouched.
    GLTextureSettings& settings = texture->GetSettings();
    settings.m_WrapMode = 7;
    settings.m_FilterMode = -3;
    settings.m_Aniso = 99;
    settings.m_MipBias = -4.5f;
    texture->CheckConsistency();
    EXPECT_EQ(settings.m_WrapMode, 1);
    EXPECT_EQ(settings.m_FilterMode, 0);
    EXPECT_EQ(settings.m_Aniso, 99);
    EXPECT_EQ(settings.m_MipBias, -4.5f);
}

struct RecordingUser : TextureUser
{
    float bias = 0.0f;
    float u = 0.0f, v = 0.0f;
    // Both setters raise this one counter, so a count of 2 together with the stored values means
    // one call to each.
    int changes = 0;
    void SetTextureMipBias(float b) override
    {
        bias = b;
        ++changes;
    }
    void SetTextureUVScale(float x, float y) override
    {
        u = x;
        v = y;
        ++changes;
    }
};

TEST_F(TextureTest, UsersHearOfChangesAndAreUnlinkedWhenTheTextureGoes)
{
    Texture2D* texture = Make();
    RecordingUser first, second;
    texture->AddTextureUser(first);
    texture->AddTextureUser(second);
    texture->GetSettings().m_MipBias = 0.75f;
    texture->NotifyMipBiasChanged();
    texture->NotifyUVScaleChanged();
    for (const RecordingUser* user : {&first, &second})
    {
        EXPECT_EQ(user->bias, 0.75f);
        EXPECT_EQ(user->u, 1.0f);
        EXPECT_EQ(user->changes, 2);
    }
    // Removal is static and takes only the user, which carries its own list node. The user is then
    // added again so that both are linked when the texture is deleted.
    Texture::RemoveTextureUser(first);
    EXPECT_FALSE(texture->HasTextureUser(first));
    texture->AddTextureUser(first);

    // Without Forget, TearDown would delete the texture a second time. The users outlive it here,
    // so their nodes must be out of the list or they would point into freed memory.
    Forget(texture);
    DeleteObject(texture);
    EXPECT_FALSE(first.m_TextureUserNode.IsInList());
    EXPECT_FALSE(second.m_TextureUserNode.IsInList());
}

// The object comes back even when the read was not clean, and clean tells the two apart. The
// caller owns it and must delete it, since it never enters the fixture's list.
Texture2D* ReadRecord(const std::vector<std::uint8_t>& bytes, bool& clean)
{
    Object* object = nullptr;
    clean = ReadObjectFromFuzzBytes(ClassID_Texture2D, bytes.data(), static_cast<int>(bytes.size()), object);
    return static_cast<Texture2D*>(object);
}

TEST_F(TextureTest, AValidRecordReadsItsPixels)
{
    texturefuzz::Record record;
    record.data.resize(64);
    for (size_t i = 0; i < 64; ++i)
        record.data[i] = static_cast<std::uint8_t>(i * 3);
    bool clean = false;
    Texture2D* texture = ReadRecord(texturefuzz::MakeRecord(record), clean);
    EXPECT_TRUE(clean);
    ASSERT_NE(texture->GetRawImageData(), nullptr);
    EXPECT_EQ(std::memcmp(texture->GetRawImageData(), record.data.data(), 64), 0);
    EXPECT_EQ(texture->GetTexelSizeX(), 0.25f);
    EXPECT_TRUE(WritesAndReadsBack(*texture, true));
    DeleteObject(texture);
}

// ETC1 levels take whole 4 x 4 blocks, as DXT levels do: a record of that
// size reads cleanly and every pixel decodes.
TEST_F(TextureTest, ETC1LevelsWhoseSidesAreNotMultiplesOfFourTakeWholeBlocks)
{
    // Individual mode, both halves red 15 of 15, table 0, every index 0.
    const std::uint8_t redBlock[8] = {0xFF, 0x00, 0x00, 0x00, 0, 0, 0, 0};
    // The block count is each side divided by 4, rounded up, and multiplied: 7 x 9 is 2 x 3 = 6
    // blocks, 48 bytes, and 3 x 2 still takes one whole block.
    const struct
    {
        int width, height;
        int blocks;
    } cases[] = {{5, 5, 4}, {6, 6, 4}, {6, 5, 4}, {7, 9, 6}, {4, 4, 1}, {3, 2, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        texturefuzz::Record record;
        record.width = c.width;
        record.height = c.height;
        record.format = kTexFormatETC_RGB4;
        record.completeImageSize = c.blocks * 8;
        for (int b = 0; b < c.blocks; ++b)
            record.data.insert(record.data.end(), redBlock, redBlock + 8);
        console.Clear();
        bool clean = false;
        Texture2D* texture = ReadRecord(texturefuzz::MakeRecord(record), clean);
        EXPECT_TRUE(clean) << console.Text();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetCompleteImageSize(), c.blocks * 8);
        ImageBuffer pixels(c.width, c.height, kTexFormatRGBA32);
        EXPECT_TRUE(texture->ExtractImage(pixels, 0, false)) << console.Text();
        int red = 0;
        // Red 15 of 15 expands to 255, and table 0 with index 0 adds 2 to each channel. Red stays
        // clamped at 255 and green goes from 0 to 2, so 255 and 2 prove that the block was
        // decoded, edge pixels included.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                red += pixels.GetRowPtr(y)[4 * x] == 255 && pixels.GetRowPtr(y)[4 * x + 1] == 2;
        EXPECT_EQ(red, c.width * c.height);
        DeleteObject(texture);
    }
}

TEST_F(TextureTest, CorruptRecordsAreRefusedWithTheirMessage)
{
    // Starts from a valid record with 64 bytes of data and makes one change, so each case can be
    // refused only for the field it names.
    auto with = [](auto change)
    {
        texturefuzz::Record r;
        r.data.assign(64, 0xAB);
        change(r);
        return r;
    };
    // The expected numbers follow from 4 x 4 pixels of 4 bytes: one level is 64 bytes, a full
    // chain 64 + 16 + 4 = 84, and two images 128.
    const struct
    {
        const char* name;
        texturefuzz::Record record;
        const char* message;
    } cases[] = {
        {"too wide", with([](auto& r) { r.width = 10001; }), "Texture has out of range widht / height"},
        {"negative height", with([](auto& r) { r.height = -4; }), "Texture has out of range widht / height"},
        {"unknown format", with([](auto& r) { r.format = 13; }), "TextureFormat is invalid!"},
        {"image size short by one", with([](auto& r) { r.completeImageSize = 63; }),
         "a 4 x 4 image of format 4 takes 64 bytes, the record says 63"},
        {"mip flag without the levels", with([](auto& r) { r.mipMap = true; }),
         "with mip levels takes 84 bytes, the record says 64"},
        {"two images, one image of data", with([](auto& r) { r.imageCount = 2; }),
         "2 images of 64 bytes need 128 bytes of image data, the record holds 64"},
        {"negative image count", with([](auto& r) { r.imageCount = -1; }), "-1 images with 64 bytes"},
        {"data but no images", with([](auto& r) { r.imageCount = 0; }), "0 images with 64 bytes"},
        {"more data than the record holds", with([](auto& r) { r.dataBytes = 1000; }),
         "need 64 bytes of image data, the record holds 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        bool clean = false;
        Texture2D* texture = ReadRecord(texturefuzz::MakeRecord(c.record), clean);
        EXPECT_NE(log.Find(c.message), nullptr);
        // A refused record still yields a texture object, but an empty one with zero width and
        // size. ExtractImage has to fail on it instead of reading from the null pointer.
        EXPECT_EQ(texture->GetRawImageData(), nullptr);
        EXPECT_EQ(texture->GetDataWidth(), 0);
        EXPECT_EQ(texture->GetCompleteImageSize(), 0);
        ImageBuffer out(2, 2, kTexFormatRGBA32);
        EXPECT_FALSE(texture->ExtractImage(out, 0));
        DeleteObject(texture);
    }
}

TEST_F(TextureTest, ImageBytesDecodeIntoTheTexture)
{
    using namespace encodedimages;
    PNGPicture picture;
    picture.width = 2;
    picture.height = 1;
    picture.colorType = PNG_COLOR_TYPE_RGB;
    picture.rows = {10, 20, 30, 200, 150, 100};
    Texture2D* texture = Make();
    const Bytes png = MakePNG(picture);
    EXPECT_TRUE(LoadMemoryImageIntoTexture(*texture, png.data(), png.size()));
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
    ASSERT_EQ(texture->GetDataWidth(), 2);
    // The PNG has no alpha, so each pixel gets 255, which ARGB32 stores first.
    const std::uint8_t argb[8] = {255, 10, 20, 30, 255, 200, 150, 100};
    EXPECT_EQ(std::memcmp(texture->GetRawImageData(), argb, 8), 0);

    // The same texture is loaded again and changes its format and size to suit the JPEG. The
    // compression loses precision, hence the tolerance of 2 around 90.
    const Bytes jpeg = MakeJPEG(8, 8, 1, SolidRows(8, 8, {90}));
    EXPECT_TRUE(LoadMemoryImageIntoTexture(*texture, jpeg.data(), jpeg.size()));
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatRGB24);
    EXPECT_NEAR(texture->GetRawImageData()[0], 90, 2);
}

TEST_F(TextureTest, BytesNoDecoderTakesGiveTheErrorPictureAndSayWhy)
{
    Texture2D* texture = MakeFilled(4, 4, kTexFormatRGBA32, kTextureInitMipMaps);
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The load returns true although nothing was decoded, because the error picture was put in
    // place. It replaces size, format and mip chain alike: 8 x 8 RGB24 without mips, 8 x 8 x 3 =
    // 192 bytes.
    EXPECT_TRUE(LoadMemoryImageIntoTexture(*texture, junk, sizeof(junk)));
    EXPECT_EQ(texture->GetDataWidth(), 8);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatRGB24);
    EXPECT_FALSE(texture->HasMipMap());
    EXPECT_EQ(std::memcmp(texture->GetRawImageData(), GetErrorPicturePixels(), 192), 0);
    const CapturedLogEntry* entry = log.Find("The image could not be decoded");
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->message.find("PNG: "), std::string::npos);
}

TEST_F(TextureTest, APictureTheTextureCannotTakeWritesNoRows)
{
    using namespace encodedimages;
    PNGPicture wide;
    // One more than the largest accepted side, so the PNG is valid but InitTexture refuses it. The
    // load then fails with the old 2 x 2 pixels intact, where undecodable bytes would bring in the
    // error picture.
    wide.width = 10001;
    wide.rows.assign(10001, 77);
    const Bytes png = MakePNG(wide);
    Texture2D* texture = MakeFilled(2, 2, kTexFormatARGB32, 0, 5);
    const std::vector<std::uint8_t> before(texture->GetRawImageData(), texture->GetRawImageData() + 16);
    std::string error;
    EXPECT_FALSE(LoadPNGIntoTexture(*texture, png.data(), png.size(), &error));
    EXPECT_NE(log.Find("Texture has out of range widht / height"), nullptr);
    EXPECT_EQ(texture->GetDataWidth(), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(texture->GetRawImageData(), texture->GetRawImageData() + 16), before);
}

TEST_F(TextureTest, FloatAndSixteenBitPixelsConvertForBlitting)
{
    Texture2D* floats = Make();
    ASSERT_TRUE(floats->InitTexture(1, 1, kTexFormatRGBAFloat));
    // The floats lie in memory as alpha, red, green, blue. Each is clamped to 0 to 1 and scaled
    // with rounding: 0.25 gives 63.75, so 64, and 0.5 gives 127.5, so 128. The -3 of blue becomes
    // 0.
    const float argb[4] = {0.25f, 1.0f, 0.5f, -3.0f};
    std::memcpy(floats->GetRawImageData(), argb, sizeof(argb));
    ImageBuffer out(1, 1, kTexFormatRGBA32);
    ASSERT_TRUE(floats->ExtractImage(out, 0));
    const std::uint8_t rgba[4] = {255, 128, 0, 64};
    EXPECT_EQ(std::memcmp(out.GetImageData(), rgba, 4), 0);

    Texture2D* wide = Make();
    ASSERT_TRUE(wide->InitTexture(2, 1, kTexFormatAlpha16));
    // Two little-endian words, 0x1234 and 0xEEFF. Conversion to 8 bits keeps the high byte, the
    // second of each pair.
    const std::uint8_t words[4] = {0x34, 0x12, 0xFF, 0xEE};
    std::memcpy(wide->GetRawImageData(), words, 4);
    ImageBuffer alpha(2, 1, kTexFormatAlpha8);
    ASSERT_TRUE(wide->ExtractImage(alpha, 0, false));
    EXPECT_EQ(alpha.GetImageData()[0], 0x12);
    EXPECT_EQ(alpha.GetImageData()[1], 0xEE);
}
} // namespace
