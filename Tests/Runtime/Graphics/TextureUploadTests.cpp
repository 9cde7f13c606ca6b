// Texture upload through the recording GL table: the decision per format,
// what each level becomes, the upload images of sizes that are not powers of
// two, the level numbering under the master texture limit and the device's
// size limit, the upload queue, textures read off the main thread and the
// settings that reach GL.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Tests/Runtime/Graphics/TextureTestSupport.h"
#include "Tools/Fuzz/Texture2DFuzzInput.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
// A device that lists these three takes DXT and PVRTC data as it is. ETC is still decoded in the
// format table below, although its extension is in the list.
const char kAllExtensions[] = "GL_EXT_texture_compression_s3tc GL_IMG_texture_compression_pvrtc "
                              "GL_OES_compressed_ETC1_RGB8_texture";

// A stored texture record of one image whose bytes count up from seed.
std::vector<std::uint8_t> MakeTextureRecord(int width, int height, int format, bool mipMap, int seed = 5)
{
    texturefuzz::Record record;
    record.width = width;
    record.height = height;
    record.format = format;
    record.mipMap = mipMap;
    // The stored size covers the whole chain when the record has mips and level 0 alone when it
    // has none. It has to match what the reader works out from size and format, or the record is
    // refused.
    record.completeImageSize = static_cast<int>(mipMap ? CalculateMipMapChainSize(width, height, format)
                                                       : GetTextureLevelSize(format, width, height));
    for (int i = 0; i < record.completeImageSize; ++i)
        record.data.push_back(static_cast<std::uint8_t>(i * 13 + seed));
    return texturefuzz::MakeRecord(record);
}

// Reads into a texture that exists already, so it can be one from Make that the fixture deletes,
// and the same texture can be read into twice.
bool ReadTextureRecord(Texture2D* texture, const std::vector<std::uint8_t>& bytes)
{
    return ReadFuzzBytes(bytes.data(), static_cast<int>(bytes.size()),
                         [texture](BinaryReadTransfer& transfer) { texture->TransferRead(transfer); });
}

// Reads the record into the texture on a thread of its own, as the loading
// thread does, and prepares it there when asked.
bool ReadTextureRecordOffTheMainThread(Texture2D* texture, const std::vector<std::uint8_t>& bytes,
                                       bool prepare = true)
{
    // The loading thread writes this through the lambda's reference. Reading it after join is free
    // of a race, because join orders the thread's writes before the return.
    bool read = false;
    std::thread loading(
        [&]
        {
            read = ReadTextureRecord(texture, bytes);
            if (prepare)
                texture->PrepareOnLoadingThread();
        });
    loading.join();
    return read;
}

// Uploads from the queue until the texture is uploaded (its helper-thread
// fill or conversion may still run).
void UploadFromTheQueue(Texture2D* texture)
{
    // The deadline turns a fill or conversion that never finishes into a failed expectation
    // instead of a hung test run. One call may find the texture still waiting for its helper, so
    // the queue is polled with a short sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!texture->IsUploaded() && std::chrono::steady_clock::now() < deadline)
    {
        Texture2D::UploadQueuedTextures();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(texture->IsUploaded());
}

// ARGB32 pixels in the byte order RGBA32 has.
std::vector<std::uint8_t> ARGBAsRGBA(const std::uint8_t* pixels, size_t bytes)
{
    std::vector<std::uint8_t> out(bytes);
    // Each pixel moves from alpha, red, green, blue to red, green, blue, alpha: 9, 1, 2, 3 becomes
    // 1, 2, 3, 9. The i + 3 bound keeps the reads inside the input when the length is no multiple
    // of 4.
    for (size_t i = 0; i + 3 < bytes; i += 4)
    {
        out[i] = pixels[i + 1];
        out[i + 1] = pixels[i + 2];
        out[i + 2] = pixels[i + 3];
        out[i + 3] = pixels[i];
    }
    return out;
}

TEST_F(TextureTest, EachFormatTakesItsUploadPath)
{
    const char* rgba = "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE)";
    // The sizes in the compressed calls follow from 8 x 8 pixels: four blocks give 32 bytes for
    // format 10 and 64 for format 12. The 4-bit PVRTC format takes 32, and the 2-bit one also
    // takes 32 because it is never smaller than 16 x 8.
    const struct
    {
        int format;
        const char* extensions;
        const char* call;
        const char* warning;
    } cases[] = {
        {1, "", "glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 8, 8, 0, GL_ALPHA, GL_UNSIGNED_BYTE)", nullptr},
        {2, "", "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4)",
         nullptr},
        {3, "", "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE)", nullptr},
        {4, "", rgba, nullptr},
        {5, "", rgba, nullptr},
        {6, "", rgba, nullptr},
        {7, "", "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5)", nullptr},
        {8, "", "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE)", nullptr},
        {9, "", "glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 8, 8, 0, GL_ALPHA, GL_UNSIGNED_BYTE)", nullptr},
        {10, "GL_EXT_texture_compression_dxt1",
         "glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, 32)", nullptr},
        {10, "", rgba, "decompressing DXTn"},
        {11, "GL_EXT_texture_compression_dxt1", rgba, "decompressing DXTn"},
        {12, kAllExtensions,
         "glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 0, 64)", nullptr},
        {12, "", rgba, "decompressing DXTn"},
        {33, kAllExtensions,
         "glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 8, 8, 0, 32)",
         nullptr},
        {30, kAllExtensions,
         "glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 8, 8, 0, 32)",
         nullptr},
        {32, "", rgba, "decompressing PVRTC"},
        {34, kAllExtensions, rgba, "decompressing ETC"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " with '" << c.extensions << "'");
        // A new device is installed for each case, since what it can take is worked out from the
        // extension list. Format 10 goes up compressed with the DXT1 extension and is decoded to
        // RGBA without it, while format 11 is decoded even with it.
        InstallDevice(c.extensions);
        std::vector<std::uint8_t> level(GetTextureLevelSize(c.format, 8, 8), 0x41);
        log.Clear();
        GetGfxDeviceGLES()->UploadTextureImage2D(7, kTexDim2D, level.data(), level.size(), 8, 8, c.format, 1,
                                                 true, 0, 0);
        // Both kinds of upload are summed, so the case also fails if a format is sent twice, for
        // example compressed and then decoded. The next check pins down which call it was.
        EXPECT_EQ(CallsStartingWith("glTexImage2D").size() +
                      CallsStartingWith("glCompressedTexImage2D").size(),
                  1u);
        EXPECT_EQ(CallsStartingWith(std::string(c.call)).size(), 1u) << c.call;
        if (c.warning != nullptr)
        {
            ASSERT_NE(log.Find(c.warning), nullptr);
            EXPECT_EQ(log.Find(c.warning)->mode, kLogModeWarning);
        }
        else
        {
            EXPECT_EQ(log.Find("WARNING: compression format"), nullptr);
        }
    }
}

TEST_F(TextureTest, ConvertedPixelsReachGLInTheTargetLayout)
{
    InstallDevice();
    // One pixel per format keeps the byte order visible. ARGB32 moves its alpha from first to
    // last, Alpha16 keeps only its high byte, and the 24-bit and RGBA32 pixels arrive unchanged.
    const struct
    {
        int format;
        std::vector<std::uint8_t> pixel;
        std::vector<std::uint8_t> uploaded;
    } cases[] = {
        {kTexFormatARGB4444, {0x23, 0xF1}, {0x3F, 0x12}}, // 0xF123 becomes 0x123F
        {kTexFormatARGB32, {9, 1, 2, 3}, {1, 2, 3, 9}},   {kTexFormatRGB24Legacy, {4, 5, 6}, {4, 5, 6}},
        {kTexFormatAlpha16, {0x34, 0x12}, {0x12}},        {kTexFormatRGBA32, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases)
    {
        gl.uploads.clear();
        GetGfxDeviceGLES()->UploadTextureImage2D(3, kTexDim2D, c.pixel.data(), c.pixel.size(), 1, 1, c.format,
                                                 1, true, 0, 0);
        ASSERT_EQ(gl.uploads.size(), 1u) << c.format;
        EXPECT_EQ(gl.uploads[0], c.uploaded) << c.format;
    }
}

// Conversions share one buffer kept by the device: a level converted after a
// larger one gets exactly its own bytes, and a buffer above the kept size is
// freed when its upload ends.
TEST_F(TextureTest, ConversionsReuseTheDevicesBufferAndKeepItSmall)
{
    InstallDevice();
    GfxDeviceGLES& device = *GetGfxDeviceGLES();
    auto argb = [](int width, int height, std::uint8_t seed)
    {
        std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(seed + i * 3);
        return pixels;
    };
    // The order of the cases matters, because each finds the buffer the one before left. 64 x 64
    // leaves 16384 bytes; 8 x 8 needs only 256 and keeps them; 1024 x 1024 needs 4194304, which is
    // freed, so the 2 x 2 case starts from nothing and leaves 16.
    const struct
    {
        int side;
        size_t keptAfter;
    } cases[] = {
        {64, 64 * 64 * 4},    // the first buffer
        {8, 64 * 64 * 4},     // fits the one there is
        {1024, 0},            // 4 MB: freed after its upload
        {2, 2 * 2 * 4},       // a new small one
        {512, 512 * 512 * 4}, // the largest kept
    };
    std::uint8_t seed = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.side);
        // A different seed for each size changes the contents, so bytes left in the shared buffer
        // by an earlier conversion would show in the comparison.
        const std::vector<std::uint8_t> pixels = argb(c.side, c.side, seed += 40);
        gl.uploads.clear();
        device.UploadTextureImage2D(3, kTexDim2D, pixels.data(), pixels.size(), c.side, c.side,
                                    kTexFormatARGB32, 1, true, 0, 0);
        ASSERT_EQ(gl.uploads.size(), 1u);
        EXPECT_TRUE(gl.uploads[0] == ARGBAsRGBA(pixels.data(), pixels.size()));
        EXPECT_EQ(device.GetUploadScratchCapacity(), c.keptAfter);
    }
    // The 512 x 512 case showed that 1048576 bytes are still kept, so the limit is at least that.
    // This check bounds it from the other side.
    EXPECT_LE(kUploadScratchKeptBytes, size_t{512 * 512 * 4});

    // Part of an ARGB4444 level is rotated through the same buffer.
    const std::uint8_t part[4] = {0x23, 0xF1, 0x67, 0x45};
    gl.uploads.clear();
    // The arguments are name 3, level 0, offset (1, 1) and size 2 x 1. The pixels are 0xF123 and
    // 0x4567; moving the top four bits to the bottom gives 0x123F and 0x5674, stored low byte
    // first.
    device.UploadTextureSubData2D(3, 0, 1, 1, 2, 1, kTexFormatARGB4444, part);
    ASSERT_EQ(gl.uploads.size(), 1u);
    EXPECT_EQ(gl.uploads[0], (std::vector<std::uint8_t>{0x3F, 0x12, 0x74, 0x56}));
}

TEST_F(TextureTest, ANonPowerOfTwoTextureUploadsPaddedImagesUnderTwoNames)
{
    InstallDevice();
    // Each side is rounded up to the next power of two, 100 to 128 and 50 to 64. The data keeps
    // its own size, but the texel size follows the padded one, as it has to for coordinates that
    // span the GL image.
    Texture2D* texture = MakeFilled(100, 50, kTexFormatRGB24);
    EXPECT_EQ(texture->GetGLWidth(), 128);
    EXPECT_EQ(texture->GetGLHeight(), 64);
    EXPECT_EQ(texture->GetDataWidth(), 100);
    EXPECT_EQ(texture->GetTexelSizeX(), 1.0f / 128);
    EXPECT_EQ(texture->GetTexelSizeY(), 1.0f / 64);
    // Until an upload puts the second name to use, both getters return the same name. After Apply,
    // GetTextureID returns the second one.
    EXPECT_EQ(texture->GetTextureID(), texture->GetTextureName());

    texture->Apply();
    EXPECT_TRUE(texture->IsSecondNameInUse());
    EXPECT_EQ(texture->GetTextureID(), texture->GetSecondTextureName());
    const std::string upload = "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 128, 64, 0, GL_RGB, GL_UNSIGNED_BYTE)";
    EXPECT_EQ(CallsStartingWith(upload).size(), 2u);
    EXPECT_EQ(
        CallsStartingWith("glBindTexture(GL_TEXTURE_2D, " + std::to_string(texture->GetTextureName())).size(),
        1u);
    EXPECT_EQ(
        CallsStartingWith("glBindTexture(GL_TEXTURE_2D, " + std::to_string(texture->GetSecondTextureName()))
            .size(),
        1u);

    // Image B: the pixels at their own size, the last column and row repeated.
    ASSERT_EQ(gl.uploads.size(), 2u);
    // The image under the first name is uploaded first and the one under the second name next, so
    // index 1 is image B. Its rows are 128 pixels apart and those of the source 100, which is why
    // the two lambdas below use different strides.
    const std::vector<std::uint8_t>& b = gl.uploads[1];
    const std::uint8_t* data = texture->GetRawImageData();
    auto source = [&](int x, int y) { return data + (y * 100 + x) * 3; };
    auto padded = [&](int x, int y) { return b.data() + (y * 128 + x) * 3; };
    EXPECT_EQ(std::memcmp(padded(10, 20), source(10, 20), 3), 0);
    // Column 127 lies in the padding and must repeat column 99, the last real one; in the same way
    // row 63 repeats row 49. With that, filtering at the edge does not blend in unrelated colours.
    EXPECT_EQ(std::memcmp(padded(127, 20), source(99, 20), 3), 0);
    EXPECT_EQ(std::memcmp(padded(30, 63), source(30, 49), 3), 0);
    EXPECT_EQ(std::memcmp(padded(127, 63), source(99, 49), 3), 0);
}

TEST_F(TextureTest, TheMasterLimitSkipsTopLevelsAndRenumbersTheRest)
{
    InstallDevice();
    Texture2D* texture = MakeFilled(4, 4, kTexFormatRGBA32, kTextureInitMipMaps);
    // A new limit uploads every loaded texture again.
    Texture::SetMasterTextureLimit(5);
    // A 4 x 4 texture has only three levels, so a limit of 5 cannot skip five of them. The last
    // level is always sent, as GL level 0. Its pixel lies behind the 64 bytes of level 0 and the
    // 16 of level 1.
    auto uploads = UploadsOf(texture->GetTextureName());
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].first,
              "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE)");
    EXPECT_EQ(std::memcmp(uploads[0].second.data(), texture->GetRawImageData() + 64 + 16, 4), 0);

    // Calls and uploads are cleared together because UploadsOf matches the n-th upload call with
    // the n-th stored byte block.
    gl.Clear();
    gl.uploads.clear();
    Texture::SetMasterTextureLimit(1);
    uploads = UploadsOf(texture->GetTextureName());
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].first.rfind("glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2", 0), 0u);
    gl.Clear();
    // Setting the limit it already has must not touch GL, or each repeat would send all loaded
    // textures again.
    Texture::SetMasterTextureLimit(1);
    EXPECT_TRUE(gl.calls.empty());
}

TEST_F(TextureTest, LevelsAboveTheDeviceLimitShiftTheNumbering)
{
    InstallDevice("", 1024);
    // The chain has twelve levels, from 2048 x 2 down to 1 x 1. The first is wider than 1024 and
    // is left out, and the other eleven are numbered from 0 to 10, so the GL texture still begins
    // at level 0 and is complete.
    Texture2D* texture = MakeFilled(2048, 2, kTexFormatAlpha8, kTextureInitMipMaps);
    texture->ApplyWithoutMipmaps();
    const std::vector<std::string> uploads = CallsStartingWith("glTexImage2D");
    ASSERT_EQ(uploads.size(), 11u);
    EXPECT_EQ(uploads.front(),
              "glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 1024, 1, 0, GL_ALPHA, GL_UNSIGNED_BYTE)");
    EXPECT_EQ(uploads.back(),
              "glTexImage2D(GL_TEXTURE_2D, 10, GL_ALPHA, 1, 1, 0, GL_ALPHA, GL_UNSIGNED_BYTE)");

    // Without smaller levels nothing fits: reported, nothing sent.
    Texture2D* single = MakeFilled(2048, 2, kTexFormatAlpha8);
    gl.Clear();
    log.Clear();
    single->ApplyWithoutMipmaps();
    EXPECT_TRUE(CallsStartingWith("glTexImage2D").empty());
    EXPECT_NE(log.Find("larger than the device's limit of 1024"), nullptr);
}

TEST_F(TextureTest, AnETC1LevelShortOfItsBlocksIsReportedNotDecoded)
{
    InstallDevice(kAllExtensions);
    // 6 x 5 needs 4 blocks (32 bytes).
    std::vector<std::uint8_t> level(15, 0x77);
    GetGfxDeviceGLES()->UploadTextureImage2D(4, kTexDim2D, level.data(), level.size(), 6, 5,
                                             kTexFormatETC_RGB4, 1, true, 0, 0);
    EXPECT_TRUE(CallsStartingWith("glTexImage2D").empty());
    EXPECT_NE(log.Find("Texture data ends inside level 0: 15 bytes left of the 32 it takes"), nullptr);

    // A texture holds whole blocks: its level decodes.
    Texture2D* texture = MakeFilled(6, 5, kTexFormatETC_RGB4);
    gl.Clear();
    log.Clear();
    texture->Apply();
    // 6 x 5 is padded to 8 x 8, and the decoded picture is sent twice, once under each of the two
    // names.
    EXPECT_EQ(CallsStartingWith("glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8").size(), 2u);
    EXPECT_EQ(log.Find("needs 32 bytes"), nullptr);
}

TEST_F(TextureTest, DataThatEndsInsideALevelStopsTheWalk)
{
    InstallDevice();
    std::vector<std::uint8_t> data(4 * 4 * 4 + 8, 1); // level 0 and half of level 1
    // Three levels are asked for, but after the 64 bytes of level 0 only 8 of the 16 for the 2 x 2
    // level are left. Level 0 is sent before the shortage is found and stays uploaded, and level 2
    // is not tried.
    GetGfxDeviceGLES()->UploadTextureImage2D(5, kTexDim2D, data.data(), data.size(), 4, 4, kTexFormatRGBA32,
                                             3, true, 0, 0);
    EXPECT_EQ(CallsStartingWith("glTexImage2D").size(), 1u);
    EXPECT_NE(log.Find("Texture data ends inside level 1"), nullptr);

    gl.Clear();
    // The dimension is checked before anything is bound, so the refused upload leaves no GL call
    // at all and no binding changes.
    GetGfxDeviceGLES()->UploadTextureImage2D(5, kTexDim3D, data.data(), data.size(), 4, 4, kTexFormatRGBA32,
                                             1, true, 0, 0);
    EXPECT_TRUE(gl.calls.empty());
    EXPECT_NE(log.Find("Incorrect texture dimension! (dimension = 3)"), nullptr);
}

TEST_F(TextureTest, PartOfALevelIsReplacedWithTexSubImage)
{
    InstallDevice();
    const std::uint8_t pixels[2 * 4] = {};
    // The arguments are name 6, level 1, offset (3, 4) and size 2 x 1. RGBA32 pixels already have
    // the layout GL takes, so they go straight through.
    GetGfxDeviceGLES()->UploadTextureSubData2D(6, 1, 3, 4, 2, 1, kTexFormatRGBA32, pixels);
    EXPECT_EQ(
        CallsStartingWith("glTexSubImage2D"),
        std::vector<std::string>{"glTexSubImage2D(GL_TEXTURE_2D, 1, 3, 4, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE)"});
    gl.Clear();
    // An ETC texture was uploaded as decoded RGBA, so a block of its source format cannot replace
    // part of it. The call is refused before the name is bound.
    GetGfxDeviceGLES()->UploadTextureSubData2D(6, 0, 0, 0, 4, 4, kTexFormatETC_RGB4, pixels);
    EXPECT_TRUE(gl.calls.empty());
    EXPECT_NE(log.Find("Replacing part of a texture of format 34 is not supported"), nullptr);
}

TEST_F(TextureTest, ANonReadableTextureKeepsNoPixelsAfterItsUpload)
{
    InstallDevice();
    Texture2D* texture = MakeFilled(4, 4, kTexFormatRGBA32);
    // The flag is set before the upload because the pixels are released when the upload ends. The
    // GL texture lives on under its name, but from then on the object has nothing to send again or
    // to read back.
    texture->SetIsReadable(false);
    texture->Apply();
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_EQ(texture->GetRawImageData(), nullptr);
    EXPECT_EQ(texture->GetCompleteImageSize(), 0);
    EXPECT_TRUE(gl.liveTextures.count(static_cast<GLuint>(texture->GetTextureName())));

    gl.Clear();
    // A second upload finds no pixels. It has to report this and leave GL alone, or it would
    // overwrite the good texture with nothing.
    texture->UploadTexture(0);
    EXPECT_NE(log.Find("No Texture memory available to upload"), nullptr);
    EXPECT_TRUE(gl.calls.empty());
    ImageBuffer out(4, 4, kTexFormatRGBA32);
    EXPECT_FALSE(texture->ExtractImage(out, 0));
    EXPECT_NE(log.Find("Texture is not accessible."), nullptr);
}

TEST_F(TextureTest, SettingsReachGLOnlyWhenTheyChange)
{
    InstallDevice("GL_EXT_texture_filter_anisotropic");
    Texture2D* texture = MakeFilled(4, 4, kTexFormatRGBA32);
    texture->Apply();
    // Filling and applying may have marked the texture dirty already, so the flag is cleared to
    // make the two checks below show what the setters alone do.
    texture->ClearDirty();
    gl.Clear();
    texture->SetFilterMode(kTexFilterBilinear); // the current mode
    EXPECT_TRUE(gl.calls.empty());
    EXPECT_FALSE(texture->IsDirty());

    texture->SetWrapMode(kTexWrapClamp);
    EXPECT_TRUE(texture->IsDirty());
    // 0x2802 is the value of GL_TEXTURE_WRAP_S. The sum accepts either spelling in the recorded
    // text but still demands that the parameter is set exactly once.
    EXPECT_EQ(
        CallsStartingWith("glTexParameteri(GL_TEXTURE_2D, 0x2802, GL_CLAMP_TO_EDGE)").size() +
            CallsStartingWith("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)").size(),
        1u);

    // A texture never uploaded keeps its settings for the upload.
    Texture2D* idle = MakeFilled(4, 4, kTexFormatRGBA32);
    // A texture that was never uploaded has no GL state worth changing, so the setter only stores
    // the value. Nothing is bound for it before its first upload.
    gl.Clear();
    idle->SetWrapMode(kTexWrapClamp);
    EXPECT_TRUE(gl.calls.empty());
}

TEST_F(TextureTest, TheQueueStaysLockedWhileMoreThanHalfAMegabyteUploads)
{
    InstallDevice();
    const struct
    {
        // The threshold is passed only by more than 524288 bytes: 256 x 512 x 4 hits it exactly
        // and uploads with the queue unlocked, and one extra Alpha8 byte makes 524289 and keeps it
        // locked.
        int extraBytes;
        bool lockedDuringUpload;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases)
    {
        // 256 x 512 RGBA is 524288 bytes; one more alpha pixel passes it.
        std::vector<Texture2D*> queued = {MakeFilled(256, 512, kTexFormatRGBA32)};
        if (c.extraBytes > 0)
            queued.push_back(MakeFilled(1, 1, kTexFormatAlpha8));
        for (Texture2D* texture : queued)
            Texture2D::QueueForUpload(*texture);

        int uploads = 0;
        bool sawLocked = false;
        gl.onUpload = [&]
        {
            ++uploads;
            // The lock has to be tried from another thread, since the thread inside this callback
            // may be the one that holds it. Joining at once keeps the probe within the upload and
            // makes its write to sawLocked visible.
            std::thread probe(
                [&]
                {
                    std::unique_lock<Mutex> lock(Texture2D::GetUploadQueueMutex(), std::try_to_lock);
                    sawLocked = sawLocked || !lock.owns_lock();
                });
            probe.join();
        };
        Texture2D::UploadQueuedTextures();
        // The callback refers to locals of this loop pass, so it must be removed before they go
        // out of scope.
        gl.onUpload = nullptr;
        EXPECT_EQ(uploads, static_cast<int>(queued.size()));
        EXPECT_EQ(sawLocked, c.lockedDuringUpload) << 524288 + c.extraBytes << " bytes";
        for (Texture2D* texture : queued)
            EXPECT_TRUE(texture->IsUploaded());
    }
    // An empty queue uploads nothing.
    gl.Clear();
    Texture2D::UploadQueuedTextures();
    EXPECT_TRUE(gl.calls.empty());
}

TEST_F(TextureTest, ATextureDestroyedWhileQueuedLeavesTheQueue)
{
    InstallDevice();
    Texture2D* texture = MakeFilled(2, 2, kTexFormatRGBA32);
    Texture2D::QueueForUpload(*texture);
    // The test deletes the texture itself, so TearDown must not. If the queue kept its entry, the
    // call below would reach into a deleted object.
    Forget(texture);
    DeleteObject(texture);
    Texture2D::UploadQueuedTextures();
    EXPECT_TRUE(CallsStartingWith("glTexImage2D").empty());
}

// A texture whose sides are no powers of two, read by a loading thread: its
// upload images are filled beside that thread once it is prepared there, the
// main thread uploads it from the queue when they are, and anything that uses
// it first (its upload, its pixels, its end) waits for the fill or makes it.
TEST_F(TextureTest, ATextureReadOffTheMainThreadGetsTheUploadImagesOfOneReadOnIt)
{
    InstallDevice();
    const std::vector<std::uint8_t> bytes = MakeTextureRecord(7, 5, kTexFormatRGBA32, false);
    // The bytes are copied out because the image only points at memory that the texture owns.
    auto imageBytes = [](const TextureUploadImage& image)
    { return std::vector<std::uint8_t>(image.data, image.data + image.imageSize); };

    const bool wasMainThread = CurrentThreadIsMainThread();
    // Makes the test's thread the main one, so that a read on the std::thread counts as one off
    // it. The earlier state is put back at the end, because it is shared by the whole process.
    SetMainThreadToCurrent();
    Texture2D* onMain = Make();
    ASSERT_TRUE(ReadTextureRecord(onMain, bytes));
    // The images of a texture read on the main thread are the reference. 7 x 5 is padded to 8 x 8,
    // so both images differ from the stored pixels and have to be filled.
    const std::vector<std::uint8_t> a = imageBytes(onMain->GetUploadImageA());
    const std::vector<std::uint8_t> b = imageBytes(onMain->GetUploadImageB());

    enum Then
    {
        kUploadFromTheQueue,
        kUseWithoutPreparing,
        kDeleteAtOnce,
    };
    for (Then then : {kUploadFromTheQueue, kUseWithoutPreparing, kDeleteAtOnce})
    {
        SCOPED_TRACE(then);
        Texture2D* texture = Make();
        // Without the preparing step no fill is started beside the loading thread, so the first
        // call to GetUploadImageA has to make it on this thread.
        ASSERT_TRUE(ReadTextureRecordOffTheMainThread(texture, bytes, then != kUseWithoutPreparing));
        if (then == kDeleteAtOnce)
        {
            Forget(texture);
            // The fill may still be running when the texture is deleted. Deletion has to wait for
            // it, or the helper would write into freed memory, and has to take the texture out of
            // the queue emptied next.
            DeleteObject(texture);
            Texture2D::UploadQueuedTextures();
            continue;
        }
        if (then == kUploadFromTheQueue)
            UploadFromTheQueue(texture);
        EXPECT_EQ(imageBytes(texture->GetUploadImageA()), a);
        EXPECT_EQ(imageBytes(texture->GetUploadImageB()), b);
    }
    if (!wasMainThread)
        ClearMainThread();
}

// A main thread waiting for a load sleeps on the upload signal: a texture
// read off the main thread posts it when it is queued and, for one whose
// upload images are filled beside the loading thread, again once they are.
// After the posts the texture uploads from the queue; with no signal set
// nothing is posted.
TEST_F(TextureTest, ATextureReadOffTheMainThreadSignalsWhenItCanUpload)
{
    InstallDevice();
    const bool wasMainThread = CurrentThreadIsMainThread();
    SetMainThreadToCurrent();
    Semaphore signal;
    struct Case
    {
        int width, height, posts;
    };
    // 8 x 4 has power-of-two sides and needs no filling, so it posts once when queued. 7 x 5 has
    // to be padded and posts a second time when its images are ready.
    for (const Case& c : {Case{8, 4, 1}, Case{7, 5, 2}})
    {
        SCOPED_TRACE(c.width);
        texturefuzz::Record record;
        record.width = c.width;
        record.height = c.height;
        record.completeImageSize = c.width * c.height * 4;
        record.data.assign(static_cast<size_t>(record.completeImageSize), 77);
        const std::vector<std::uint8_t> bytes = texturefuzz::MakeRecord(record);
        Texture2D* texture = Make();
        // The signal is set before the thread starts, or the first post could be missed and the
        // waits below would run into their timeout.
        Texture2D::SetUploadSignal(&signal);
        std::thread loading(
            [&]
            {
                ASSERT_TRUE(ReadTextureRecord(texture, bytes));
                texture->PrepareOnLoadingThread();
            });
        for (int i = 0; i < c.posts; ++i)
            EXPECT_TRUE(signal.TimedWait(10.0));
        // The join comes after the waits, so the main thread is waiting while the load is under
        // way. The thread is written out here because the shared helper joins before it returns.
        loading.join();
        Texture2D::UploadQueuedTextures();
        EXPECT_TRUE(texture->IsUploaded());
        // A wait of zero seconds finds a post left over, so this checks that there were no more
        // than expected. An extra one would wake a waiting main thread for nothing.
        EXPECT_FALSE(signal.TimedWait(0.0));

        // The semaphore is local, so the pointer to it has to be taken back before the test ends.
        // Queueing again after that shows that a null signal is simply skipped.
        Texture2D::SetUploadSignal(nullptr);
        Texture2D::QueueForUpload(*texture);
        Texture2D::UploadQueuedTextures();
        EXPECT_FALSE(signal.TimedWait(0.0));
    }
    if (!wasMainThread)
        ClearMainThread();
}

// A texture read off the main thread whose image the device converts has it
// converted beside the loading thread: the main thread's upload sends the
// same bytes, level for level, as an upload that converts, converts nothing
// itself, and keeps no converted copy after it.
TEST_F(TextureTest, AnImageConvertedBesideTheLoadingThreadUploadsTheBytesOfOneConvertedAtUpload)
{
    // ARGB32, RGBAFloat, Alpha16 and RGB24Legacy are converted beside the loading thread; the last
    // three rows are not. The skipped-level rows check that conversion and upload agree on where
    // to begin: 16 x 4 under a limit of 8 starts at the 8 x 2 level.
    const struct
    {
        const char* name;
        int format;
        int width;
        int height;
        bool mipMap;
        bool readable;
        int masterLimit;
        int sizeLimit;
        bool converted; // beside the loading thread
    } cases[] = {
        {"ARGB32", kTexFormatARGB32, 8, 8, false, true, 0, 2048, true},
        {"ARGB32 with mips", kTexFormatARGB32, 8, 4, true, true, 0, 2048, true},
        {"top level skipped", kTexFormatARGB32, 8, 8, true, true, 1, 2048, true},
        {"above the device limit", kTexFormatARGB32, 16, 4, true, true, 0, 8, true},
        {"not readable", kTexFormatARGB32, 4, 4, false, false, 0, 2048, true},
        {"RGBAFloat", kTexFormatRGBAFloat, 4, 2, true, true, 0, 2048, true},
        {"Alpha16", kTexFormatAlpha16, 4, 4, false, true, 0, 2048, true},
        {"RGB24Legacy", kTexFormatRGB24Legacy, 2, 2, false, true, 0, 2048, true},
        {"RGBA32 goes as it is", kTexFormatRGBA32, 4, 4, false, true, 0, 2048, false},
        {"ARGB4444 is rotated at upload", kTexFormatARGB4444, 4, 4, false, true, 0, 2048, false},
        {"DXT1 is decoded at upload", kTexFormatDXT1, 4, 4, false, true, 0, 2048, false},
    };
    const bool wasMainThread = CurrentThreadIsMainThread();
    SetMainThreadToCurrent();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The limit is set before the device is installed, because a new limit sends all loaded
        // textures again. InstallDevice then clears the record, so expected holds nothing but this
        // texture's uploads.
        Texture::SetMasterTextureLimit(c.masterLimit);
        const std::vector<std::uint8_t> bytes = MakeTextureRecord(c.width, c.height, c.format, c.mipMap);

        InstallDevice("", c.sizeLimit);
        Texture2D* onMain = Make();
        ASSERT_TRUE(ReadTextureRecord(onMain, bytes));
        onMain->SetIsReadable(c.readable);
        onMain->UploadTexture(0);
        const std::vector<std::vector<std::uint8_t>> expected = gl.uploads;
        const std::vector<std::string> expectedCalls = CallsStartingWith("glTexImage2D");
        ASSERT_FALSE(expected.empty());

        // A second device gives the loaded texture an empty record and an unused conversion
        // buffer. Without that, the capacity check below could see the buffer left by the first
        // upload.
        InstallDevice("", c.sizeLimit);
        Texture2D* loaded = Make();
        ASSERT_TRUE(ReadTextureRecordOffTheMainThread(loaded, bytes));
        EXPECT_EQ(loaded->HasConvertedUploadImage(), c.converted);
        loaded->SetIsReadable(c.readable);
        UploadFromTheQueue(loaded);
        EXPECT_EQ(gl.uploads, expected);
        EXPECT_EQ(CallsStartingWith("glTexImage2D"), expectedCalls);
        if (c.converted)
        {
            // The device's buffer grows only when it converts during an upload, so 0 shows that
            // the main thread had no conversion to do. ARGB4444 is rotated at upload and may fill
            // the buffer, which is why only the converted rows are checked.
            EXPECT_EQ(GetGfxDeviceGLES()->GetUploadScratchCapacity(), 0u);
        }
        EXPECT_FALSE(loaded->HasConvertedUploadImage());
        if (c.readable)
        {
            // With the converted copy gone, image A points at the texture's own pixels again.
            // Those are still in the stored format, since the conversion never wrote to them.
            EXPECT_EQ(loaded->GetUploadImageA().data, loaded->GetRawImageData());
            EXPECT_EQ(std::memcmp(loaded->GetRawImageData(), onMain->GetRawImageData(),
                                  static_cast<size_t>(loaded->GetCompleteImageSize())),
                      0);
        }
        else
        {
            EXPECT_EQ(loaded->GetRawImageData(), nullptr);
        }
    }
    if (!wasMainThread)
        ClearMainThread();
}

// A texture read off the main thread and uploaded before the queue reaches
// it (its awakening waits for the fill and uploads; a script applies it) is
// not uploaded again from the queue; the queue still uploads the others.
TEST_F(TextureTest, AQueuedTextureUploadedBeforeItsTurnIsNotUploadedAgain)
{
    enum UploadedBy
    {
        kItsUpload,
        kApply,
    };
    const bool wasMainThread = CurrentThreadIsMainThread();
    SetMainThreadToCurrent();
    InstallDevice();
    for (UploadedBy by : {kItsUpload, kApply})
    {
        SCOPED_TRACE(by);
        Texture2D* early = Make();
        Texture2D* other = Make();
        // 7 x 5 gives this texture padded images under two names, so a repeated upload could show
        // under either, and both are checked below. The 4 x 4 one uses a single name.
        ASSERT_TRUE(
            ReadTextureRecordOffTheMainThread(early, MakeTextureRecord(7, 5, kTexFormatARGB32, false)));
        ASSERT_TRUE(
            ReadTextureRecordOffTheMainThread(other, MakeTextureRecord(4, 4, kTexFormatARGB32, false)));
        if (by == kItsUpload)
            early->UploadTexture(0);
        else
            early->Apply();
        ASSERT_TRUE(early->IsUploaded());
        // Clearing here drops the early uploads from the record, so whatever is found afterwards
        // came from the queue.
        gl.Clear();
        gl.uploads.clear();
        UploadFromTheQueue(other);
        EXPECT_EQ(UploadsOf(early->GetTextureName()).size(), 0u);
        EXPECT_EQ(UploadsOf(early->GetSecondTextureName()).size(), 0u);
        EXPECT_EQ(UploadsOf(other->GetTextureName()).size(), 1u);
    }
    if (!wasMainThread)
        ClearMainThread();
}

// Whatever may change the pixels between the read and the upload drops the
// converted image: the upload sends the pixels as they are then.
TEST_F(TextureTest, AConvertedImageIsDroppedWhenThePixelsChangeBeforeItsUpload)
{
    enum Change
    {
        kWritePixels,
        kWriteAndApply,
        kNewSize,
        kReadAgainOnTheMainThread,
    };
    const bool wasMainThread = CurrentThreadIsMainThread();
    SetMainThreadToCurrent();
    InstallDevice();
    // The seeds 1 and 99 give records of the same size with different pixels, so sending a
    // conversion kept from the first read would show up as wrong bytes.
    const std::vector<std::uint8_t> bytes = MakeTextureRecord(4, 4, kTexFormatARGB32, false, 1);
    const std::vector<std::uint8_t> otherBytes = MakeTextureRecord(4, 4, kTexFormatARGB32, false, 99);
    for (Change change : {kWritePixels, kWriteAndApply, kNewSize, kReadAgainOnTheMainThread})
    {
        SCOPED_TRACE(change);
        Texture2D* texture = Make();
        ASSERT_TRUE(ReadTextureRecordOffTheMainThread(texture, bytes));
        // A precondition: without a converted image at this point, the checks further down would
        // pass without testing anything.
        ASSERT_TRUE(texture->HasConvertedUploadImage());
        switch (change)
        {
        case kWritePixels:
        case kWriteAndApply:
            // The write goes through a plain pointer and the texture cannot notice it. Handing the
            // pointer out is therefore what drops the converted image, and the same holds for
            // callers that only read through it.
            texture->GetRawImageData()[0] ^= 0xFF;
            break;
        case kNewSize:
            ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatARGB32));
            break;
        case kReadAgainOnTheMainThread:
            ASSERT_TRUE(ReadTextureRecord(texture, otherBytes));
            break;
        }
        EXPECT_FALSE(texture->HasConvertedUploadImage());
        gl.uploads.clear();
        if (change == kWriteAndApply)
            texture->Apply();
        else
            UploadFromTheQueue(texture);
        ASSERT_EQ(gl.uploads.size(), 1u);
        // The expected bytes are taken from the pixels the texture has now, so one check covers
        // all four changes: for the new size these are 16 bytes, for the others 64.
        EXPECT_EQ(gl.uploads[0], ARGBAsRGBA(texture->GetRawImageData(),
                                            static_cast<size_t>(texture->GetCompleteImageSize())));
        // Still queued, but uploaded already.
        gl.uploads.clear();
        Texture2D::UploadQueuedTextures();
        EXPECT_TRUE(gl.uploads.empty());
    }

    // Without a device nothing uploads, and the conversion is not kept.
    Texture2D* texture = Make();
    ASSERT_TRUE(ReadTextureRecordOffTheMainThread(texture, bytes));
    ASSERT_TRUE(texture->HasConvertedUploadImage());
    SetGfxDevice(nullptr);
    // The queue drops the conversion even when there is no device to take it, so the second copy
    // of the pixels does not stay in memory. The texture remains not uploaded.
    Texture2D::UploadQueuedTextures();
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_FALSE(texture->HasConvertedUploadImage());
    if (!wasMainThread)
        ClearMainThread();
}

// Images padded to powers of two hold RGBA when the texture is ARGB32: the
// fill converts while it resamples, and the upload sends the bytes a fill in
// ARGB32 converted at upload would.
TEST_F(TextureTest, PaddedImagesOfAnARGBTextureAreFilledAsTheDeviceTakesThem)
{
    InstallDevice();
    Texture2D* texture = MakeFilled(7, 5, kTexFormatARGB32);
    texture->Apply();
    EXPECT_EQ(texture->GetUploadImageA().format, kTexFormatRGBA32);
    EXPECT_EQ(texture->GetUploadImageB().format, kTexFormatRGBA32);
    ASSERT_EQ(gl.uploads.size(), 2u);
    // The first image is the picture stretched to 8 x 8, the second the picture at its own size
    // with its edge repeated. ExtractImage makes either one, chosen by its last argument.
    const bool scaled[2] = {true, false};
    for (int i = 0; i < 2; ++i)
    {
        // Extracting into ARGB32 and swapping the bytes afterwards follows the slower route,
        // resample first and convert second. The upload has to match it byte for byte, rounding
        // included.
        ImageBuffer argb(8, 8, kTexFormatARGB32);
        ASSERT_TRUE(texture->ExtractImage(argb, 0, scaled[i]));
        EXPECT_EQ(gl.uploads[static_cast<size_t>(i)], ARGBAsRGBA(argb.GetImageData(), 8 * 8 * 4)) << i;
    }
}

TEST_F(TextureTest, ApplyRebuildsMipLevelsOfUncompressedFormatsOnly)
{
    InstallDevice(kAllExtensions);
    Texture2D* texture = MakeFilled(2, 2, kTexFormatAlpha8, kTextureInitMipMaps);
    const std::uint8_t level0[4] = {0, 100, 200, 100};
    std::memcpy(texture->GetRawImageData(), level0, 4);
    texture->Apply();
    // Level 1 is one pixel right behind the four of level 0, and its value is their average: (0 +
    // 100 + 200 + 100) / 4 = 100.
    EXPECT_EQ(texture->GetRawImageData()[4], 100);
    ASSERT_EQ(gl.uploads.size(), 2u);
    EXPECT_EQ(gl.uploads[1], std::vector<std::uint8_t>{100});

    Texture2D* dxt = MakeFilled(8, 8, kTexFormatDXT5, kTextureInitMipMaps);
    gl.Clear();
    dxt->Apply();
    EXPECT_NE(log.Find("Rebuilding mipmaps of compressed textures is not supported"), nullptr);
    // Apply reports that it cannot rebuild the levels but still uploads. All four, 8 x 8, 4 x 4, 2
    // x 2 and 1 x 1, go up compressed as they are stored.
    EXPECT_EQ(CallsStartingWith("glCompressedTexImage2D").size(), 4u);
}
} // namespace
