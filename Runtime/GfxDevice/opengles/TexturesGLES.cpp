// Texture upload: the format decision, CPU conversion and decoding, and the
// walk over the mip levels of one image.

#include "Runtime/GfxDevice/opengles/TexturesGLES.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace
{
// Picks the family name for the decompression warning by range, so it relies on the PVRTC and DXT
// constants each being contiguous. A format outside both ranges is called ETC, so a new compressed
// family needs its own test here.
const char* DecodedFormatName(int format)
{
    if (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatPVRTC_RGBA4)
        return "PVRTC";
    if (format >= kTexFormatDXT1 && format <= kTexFormatDXT5)
        return "DXTn";
    return "ETC";
}

// ARGB to RGBA nibble order: each 16-bit word rotated left by 4 bits.
void RotateARGB4444(const uint8_t* src, uint8_t* dst, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i)
    {
        // The word is put together low byte first, whatever the host's byte order. Example: bytes
        // 23 F1 give v = 0xF123 (alpha F, red 1, green 2, blue 3); the rotation gives 0x123F,
        // stored as 3F 12.
        const uint16_t v = static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        const uint16_t r = static_cast<uint16_t>((v << 4) | (v >> 12));
        dst[2 * i] = static_cast<uint8_t>(r & 0xFF);
        dst[2 * i + 1] = static_cast<uint8_t>(r >> 8);
    }
}

// Level number of the 1 x 1 mip of a texture v wide: 2048 has bit width 12 and gives 11. Values of
// 1 or less give 0 and never reach the unsigned cast.
int Log2Floor(int v)
{
    return v <= 1 ? 0 : static_cast<int>(std::bit_width(static_cast<unsigned>(v))) - 1;
}

// Writes a width x height level of format into out in the target format;
// false (reported by the converter) when it cannot.
bool PrepareLevel(const TextureUploadDecision& decision, int format, const uint8_t* src, size_t levelBytes,
                  int width, int height, uint8_t* out)
{
    const int target = decision.targetFormat;
    // Chosen by format and not by path: the decision for this format is native with the same
    // target number, so nothing else in it tells that the nibbles must move.
    if (format == kTexFormatARGB4444)
    {
        RotateARGB4444(src, out, static_cast<size_t>(width) * height);
        return true;
    }
    ImageReference destination(width, height, width * GetBytesFromTextureFormat(target), target, out);
    // Formats that are their own blittable format go through Blit below; the others need
    // ConvertTextureLevel, which gets the byte count of the level as well.
    if (GetBlittableTextureFormat(format) != format)
        return ConvertTextureLevel(format, src, levelBytes, width, height, destination);
    // ImageReference takes a mutable pointer, hence the cast; this reference serves only as the
    // source of the blit.
    ImageReference source(width, height, width * GetBytesFromTextureFormat(format), format,
                          const_cast<uint8_t*>(src));
    return Blit(destination, source, kBlitConvert);
}
} // namespace

// Uncompressed formats are decided by their number alone, so their answer is the same on every
// device and thread. Compressed ones other than ETC1 depend on gGraphicsCaps.
TextureUploadDecision GetTextureUploadDecision(int format)
{
    switch (format)
    {
    case kTexFormatAlpha8:
    // Native although its nibbles are rotated before upload: source and target share one format
    // number, so the callers test for it by name.
    case kTexFormatARGB4444:
    case kTexFormatRGB24:
    case kTexFormatRGBA32:
    case kTexFormatRGB565:
        return {kTextureUploadNative, format};
    case kTexFormatARGB32:
    case kTexFormatRGBAFloat:
        return {kTextureUploadConverted, kTexFormatRGBA32};
    case kTexFormatRGB24Legacy:
        return {kTextureUploadConverted, kTexFormatRGB24};
    case kTexFormatAlpha16:
        return {kTextureUploadConverted, kTexFormatAlpha8};
    // Settled ahead of the compressed branch below, so the device's format table is not consulted
    // for it.
    case kTexFormatETC_RGB4:
        return {kTextureUploadDecoded, kTexFormatRGBA32};
    default:
        break;
    }
    if (IsCompressedTextureFormat(format))
    {
        // The bound is tested first because format indexes the table.
        if (format < kTexFormatCount && gGraphicsCaps.textureFormatTable[format])
            return {kTextureUploadNative, format};
        return {kTextureUploadDecoded, kTexFormatRGBA32};
    }
    // Uncompressed formats not listed above pass as native; GetGLESTextureFormat then refuses
    // those it has no GL description for.
    return {kTextureUploadNative, format};
}

size_t GetConvertedUploadSize(int format, int width, int height, int mipCount)
{
    // Compressed formats are decided by the device's extensions: not read here.
    if (IsCompressedTextureFormat(format) || width <= 0 || height <= 0 || mipCount <= 0)
        return 0;
    const TextureUploadDecision decision = GetTextureUploadDecision(format);
    // Native formats end here with 0, ARGB4444 among them: its rotation is left to the upload.
    if (decision.path != kTextureUploadConverted)
        return 0;
    size_t bytes = 0;
    // Each side halves down to 1, as GL's mip levels do. A 4 x 2 ARGB32 chain of three levels
    // becomes RGBA32 levels of 4 x 2, 2 x 1 and 1 x 1: 32 + 8 + 4 = 44 bytes.
    for (int j = 0; j < mipCount; ++j, width = std::max(width / 2, 1), height = std::max(height / 2, 1))
        bytes += GetTextureLevelSize(decision.targetFormat, width, height);
    return bytes;
}

// The out block must hold at least GetConvertedUploadSize bytes for the same arguments. After a
// failure the levels before the bad one have already been written, so the block is to be dropped
// as a whole.
bool ConvertTextureChainForUpload(int format, const uint8_t* data, size_t dataSize, int width, int height,
                                  int mipCount, uint8_t* out)
{
    const TextureUploadDecision decision = GetTextureUploadDecision(format);
    // A size of 0 stands for every case with nothing to convert: native or compressed formats and
    // sizes or counts that are not positive.
    if (GetConvertedUploadSize(format, width, height, mipCount) == 0 || data == nullptr || out == nullptr)
        return false;
    for (int j = 0; j < mipCount; ++j, width = std::max(width / 2, 1), height = std::max(height / 2, 1))
    {
        const size_t levelBytes = GetTextureLevelSize(format, width, height);
        // Tested before the level is read; it also keeps the subtraction from dataSize below from
        // wrapping.
        if (levelBytes > dataSize)
        {
            ErrorString(Format("Texture data ends inside level %d: %zu bytes left of the %zu it takes", j,
                               dataSize, levelBytes));
            return false;
        }
        if (!PrepareLevel(decision, format, data, levelBytes, width, height, out))
            return false;
        data += levelBytes;
        dataSize -= levelBytes;
        // Input and output advance by different sizes, since the source and target formats may
        // differ in bytes per pixel.
        out += GetTextureLevelSize(decision.targetFormat, width, height);
    }
    return true;
}

// Expects the target format of a decision, not the source format: a converted format such as
// ARGB32 has no entry. When it returns false, out is left untouched.
bool GetGLESTextureFormat(int format, GLESTextureFormat& out)
{
    switch (format)
    {
    case kTexFormatAlpha8:
        out = {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, false};
        return true;
    case kTexFormatARGB4444:
        // This pixel type has red in the top four bits and alpha in the lowest, the order
        // RotateARGB4444 produces.
        out = {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, false};
        return true;
    case kTexFormatRGB24:
        out = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, false};
        return true;
    case kTexFormatRGBA32:
        out = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false};
        return true;
    case kTexFormatRGB565:
        out = {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false};
        return true;
    case kTexFormatDXT1:
        // Compressed entries leave format and type at 0, as glCompressedTexImage2D takes neither.
        out = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, true};
        return true;
    case kTexFormatDXT3:
        out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
        return true;
    case kTexFormatDXT5:
        out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
        return true;
    case kTexFormatPVRTC_RGB2:
        out = {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0, true};
        return true;
    case kTexFormatPVRTC_RGBA2:
        out = {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, true};
        return true;
    case kTexFormatPVRTC_RGB4:
        out = {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0, true};
        return true;
    case kTexFormatPVRTC_RGBA4:
        out = {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, true};
        return true;
    default:
        return false;
    }
}

// One block shared by all uploads of the device. A larger request frees it, so a pointer from an
// earlier call must not be used after the next one, and its contents are undefined.
uint8_t* GfxDeviceGLES::GetUploadScratch(size_t bytes)
{
    if (bytes <= m_UploadScratchBytes)
        return m_UploadScratch;
    // Nothing in it is kept: a new block, not a reallocation that copies.
    std::free(m_UploadScratch);
    // Zeroed before the allocation, so that a failure leaves a null block of size 0 and the next
    // request tries again.
    m_UploadScratchBytes = 0;
    m_UploadScratch = static_cast<uint8_t*>(std::malloc(bytes));
    if (m_UploadScratch == nullptr)
    {
        ErrorString(Format("Out of memory for the %zu bytes of a texture level's conversion", bytes));
        return nullptr;
    }
    m_UploadScratchBytes = bytes;
    return m_UploadScratch;
}

// Keeps a block of up to kUploadScratchKeptBytes for the next upload and frees a larger one. Call
// it only after GL has taken the pixels, since it may free the memory they lie in.
void GfxDeviceGLES::TrimUploadScratch()
{
    if (m_UploadScratchBytes <= kUploadScratchKeptBytes)
        return;
    std::free(m_UploadScratch);
    m_UploadScratch = nullptr;
    m_UploadScratchBytes = 0;
}

// Reads data as one tightly packed chain, largest level first, in the source format. Each level is
// sized, skipped or prepared, and sent in turn, so the conversion needs scratch for one level at a
// time.
void GfxDeviceGLES::UploadTextureImage2D(int textureName, int dimension, const uint8_t* data, size_t dataSize,
                                         int width, int height, int format, int mipCount, bool firstUpload,
                                         int skipTopLevels, int lightmapFormat)
{
    (void)firstUpload;
    (void)lightmapFormat;
    if (dimension != kTexDim2D)
    {
        ErrorString(Format("Incorrect texture dimension! (dimension = %d)", dimension));
        return;
    }
    if (data == nullptr || width <= 0 || height <= 0 || mipCount <= 0)
        return;
    const TextureUploadDecision decision = GetTextureUploadDecision(format);
    if (decision.path == kTextureUploadDecoded)
        WarningString(Format("WARNING: compression format is not supported on the platform, decompressing %s",
                             DecodedFormatName(format)));
    GLESTextureFormat glFormat;
    // Refused before the texture is bound, so a format GL cannot take leaves the GL state as it
    // was.
    if (!GetGLESTextureFormat(decision.targetFormat, glFormat))
    {
        ErrorString(Format("Format not supported: %d!", decision.targetFormat));
        return;
    }

    SetTexture(0, textureName, kTexDim2D);
    // Rows are packed without padding. With GL's default alignment of 4, a row of three RGB24
    // pixels would be read as 12 bytes and not 9, and the image would shear.
    m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // Levels larger than the device takes are left out as skipped top levels
    // are, so the largest level uploaded is GL level 0.
    const int limit = std::max(gGraphicsCaps.textureSizeLimit, 1);
    // The clamp leaves at least the last level to upload, however many are to be skipped.
    int skip = std::clamp(skipTopLevels, 0, mipCount - 1);
    int oversized = 0;
    // With a limit of 2048, an 8192 x 1024 chain stops at 2: 8192 and 4096 are too wide, 2048
    // fits.
    while (oversized < mipCount &&
           (std::max(width >> oversized, 1) > limit || std::max(height >> oversized, 1) > limit))
        ++oversized;
    if (oversized == mipCount)
    {
        ErrorString(Format("A %d x %d texture without smaller levels is larger than the device's limit of %d",
                           width, height, limit));
        return;
    }
    // The larger of the two, not their sum: both count from the first level of data.
    skip = std::max(skip, oversized);
    // A limit of 2048 gives 11, the last level GL accepts; deeper ones are passed over in the
    // loop.
    const int highestLevel = Log2Floor(limit);

    const uint8_t* src = data;
    size_t remaining = dataSize;
    int w = width, h = height;
    for (int j = 0; j < mipCount; ++j, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
    {
        const size_t levelBytes = GetTextureLevelSize(format, w, h);
        // Levels follow one another, so the rest cannot be there either. Those already sent stay
        // in the texture.
        if (levelBytes > remaining)
        {
            ErrorString(Format("Texture data ends inside level %d: %zu bytes left of the %zu it takes", j,
                               remaining, levelBytes));
            break;
        }
        // The source moves on before the level is tested, because a skipped level still takes up
        // its bytes in data.
        const uint8_t* level = src;
        src += levelBytes;
        remaining -= levelBytes;
        const int glLevel = j - skip;
        if (glLevel < 0 || glLevel > highestLevel)
            continue;
        const void* pixels = level;
        if (decision.path != kTextureUploadNative || format == kTexFormatARGB4444)
        {
            // The first level converted is the largest: later ones fit.
            uint8_t* scratch = GetUploadScratch(GetTextureLevelSize(decision.targetFormat, w, h));
            if (scratch == nullptr)
                break;
            // A level that cannot be converted is passed over and the smaller ones are still
            // tried.
            if (!PrepareLevel(decision, format, level, levelBytes, w, h, scratch))
                continue;
            pixels = scratch;
        }
        if (glFormat.compressed)
            m_GL.CompressedTexImage2D(GL_TEXTURE_2D, glLevel, glFormat.internalFormat, w, h, 0,
                                      static_cast<GLsizei>(GetTextureLevelSize(decision.targetFormat, w, h)),
                                      pixels);
        else
            m_GL.TexImage2D(GL_TEXTURE_2D, glLevel, static_cast<GLint>(glFormat.internalFormat), w, h, 0,
                            glFormat.format, glFormat.type, pixels);
    }
    // Also reached when the loop breaks off, so a large block is not kept after a failed upload.
    TrimUploadScratch();
    CheckGLErrors("UploadTextureImage2D");
}

// Takes tightly packed pixels in the texture's own format. The level is GL's number, counted after
// any top levels the full upload left out.
void GfxDeviceGLES::UploadTextureSubData2D(int textureName, int level, int x, int y, int width, int height,
                                           int format, const uint8_t* data)
{
    GLESTextureFormat glFormat;
    // No conversion is done here, so only native uncompressed formats pass. The middle test fills
    // glFormat, which the last one reads, so their order matters.
    if (GetTextureUploadDecision(format).path != kTextureUploadNative ||
        !GetGLESTextureFormat(format, glFormat) || glFormat.compressed)
    {
        ErrorString(Format("Replacing part of a texture of format %d is not supported", format));
        return;
    }
    if (data == nullptr || width <= 0 || height <= 0)
        return;
    SetTexture(0, textureName, kTexDim2D);
    m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The same rotation as in the full upload, at two bytes a pixel, so that the replaced part
    // matches the rest.
    if (format == kTexFormatARGB4444)
    {
        uint8_t* rotated = GetUploadScratch(static_cast<size_t>(width) * height * 2);
        if (rotated == nullptr)
            return;
        RotateARGB4444(data, rotated, static_cast<size_t>(width) * height);
        data = rotated;
    }
    m_GL.TexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, glFormat.format, glFormat.type, data);
    TrimUploadScratch();
    CheckGLErrors("UploadTextureSubData2D");
}
