/*
 * Holds a 2D texture's pixels in m_Data, derives from them the images the device takes, and
 * uploads those. A power-of-two texture uploads m_Data itself or a converted copy; other sizes get
 * a stretched image A and a padded image B under two device names. A record read off the main
 * thread defers that work to a fill worker, and the texture waits in a queue until
 * UploadQueuedTextures sends it from the main thread. Code that frees or rewrites pixels calls
 * FinishFill first, since the worker may still be using them. Textures that are not readable drop
 * their pixels after the upload.
 */
#include "Runtime/Graphics/Texture2D.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Runtime/Threads/WorkerThread.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
// Guarded by GetUploadQueueMutex, which callers lock before touching it. The pointers are
// borrowed; the destructor takes a dying texture out.
std::vector<Texture2D*>& UploadQueue()
{
    static std::vector<Texture2D*> s_Queue;
    return s_Queue;
}

// A mutex of its own: the fill worker posts while the main thread may hold
// the queue's during its uploads. Never destroyed, as the worker.
Mutex& UploadSignalMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
// Borrowed from the caller of SetUploadSignal and guarded by the mutex above; null while nobody
// wants to be woken.
Semaphore* gUploadSignal = nullptr;

void PostUploadSignal()
{
    // The lock is held through the post, so once SetUploadSignal has returned, no thread is still
    // posting to the signal it replaced.
    Mutex::AutoLock lock(UploadSignalMutex());
    if (gUploadSignal != nullptr)
        gUploadSignal->Post();
}

// Fills the upload images of textures the loading thread has read. Never
// destroyed: textures may wait for it during static destruction.
WorkerThread& TextureFillWorker()
{
    static WorkerThread* s_Worker = new WorkerThread();
    return *s_Worker;
}

// 0 counts as a power of two.
bool IsPowerOfTwoOrZero(int v)
{
    return v <= 0 || std::has_single_bit(static_cast<unsigned>(v));
}

// Gives 8 for both 5 and 8, and 1 for zero or negative sizes.
int NextPowerOfTwo(int v)
{
    return v <= 1 ? 1 : static_cast<int>(std::bit_ceil(static_cast<unsigned>(v)));
}

// Gives 2 for 5 and 3 for 8; 0 and 1 both give 0.
int Log2Floor(int v)
{
    return v <= 1 ? 0 : static_cast<int>(std::bit_width(static_cast<unsigned>(v))) - 1;
}

// Bytes after the last image that keep word-wise readers inside the block.
size_t PixelMargin(int format)
{
    return IsCompressedTextureFormat(format) ? 0 : static_cast<size_t>(GetBytesFromTextureFormat(format));
}

std::uint8_t* AllocatePixels(size_t bytes)
{
    // Asks for at least one byte, because malloc(0) may return null and callers take null for out
    // of memory. The block is released with std::free.
    return static_cast<std::uint8_t*>(std::malloc(std::max<size_t>(bytes, 1)));
}

// The format a texture format's levels are converted into for the blitter.
// Compressed formats resample into RGBA; B keeps their blocks.
int UploadImageFormat(int format, bool keepBlocks)
{
    if (IsCompressedTextureFormat(format))
        return keepBlocks ? format : kTexFormatRGBA32;
    return GetBlittableTextureFormat(format);
}

// The format an upload image holds: the one the device converts the
// blitter's format into when that takes as many bytes (ARGB32 -> RGBA32),
// so the fill writes what the device uploads as it is.
int PaddedImageFormat(int format, bool keepBlocks)
{
    const int blittable = UploadImageFormat(format, keepBlocks);
    if (GetConvertedUploadSize(blittable, 1, 1, 1) == 0)
        return blittable;
    const int target = GetTextureUploadDecision(blittable).targetFormat;
    // The blitter has to write the target format directly, and an equal pixel size keeps the image
    // size the same. If either fails, the blitter's format stays and conversion is left to the
    // upload.
    if (GetBlittableTextureFormat(target) != target ||
        GetBytesFromTextureFormat(target) != GetBytesFromTextureFormat(blittable))
        return blittable;
    return target;
}

ImageReference LevelReference(std::uint8_t* image, int width, int height, int format, int level)
{
    // Sides halve per level but stop at 1, so level 2 of an 8 x 2 image is 2 x 1. Rows are packed
    // with no padding, and the result points into the caller's image.
    const int w = std::max(width >> level, 1), h = std::max(height >> level, 1);
    return ImageReference(w, h, w * GetBytesFromTextureFormat(format), format,
                          image + CalculateMipMapOffset(width, height, format, level));
}

// Copies whole blocks of a compressed level into a larger one at its
// bottom-left corner; the rest of the destination is zero. Reads and writes
// stay inside both levels' bytes.
void CopyCompressedBlocks(int format, const std::uint8_t* src, int srcWidth, int srcHeight, std::uint8_t* dst,
                          int dstWidth, int dstHeight)
{
    const size_t blockBytes = (format == kTexFormatETC_RGB4 || format == kTexFormatDXT1) ? 8 : 16;
    const size_t srcBytes = GetTextureLevelSize(format, srcWidth, srcHeight);
    const size_t dstBytes = GetTextureLevelSize(format, dstWidth, dstHeight);
    // Partial blocks count as whole ones: a width of 5 takes 2 blocks.
    const int srcBlocksX = (srcWidth + 3) / 4, srcBlocksY = (srcHeight + 3) / 4;
    const int dstBlocksX = (dstWidth + 3) / 4, dstBlocksY = (dstHeight + 3) / 4;
    std::memset(dst, 0, dstBytes);
    for (int by = 0; by < std::min(srcBlocksY, dstBlocksY); ++by)
    {
        for (int bx = 0; bx < std::min(srcBlocksX, dstBlocksX); ++bx)
        {
            // The row strides differ, so a block changes its index. From 3 blocks a row into 4,
            // with 8-byte blocks, block (1, 1) is read at (1 * 3 + 1) * 8 = 32 and written at (1 *
            // 4 + 1) * 8 = 40.
            const size_t s = (static_cast<size_t>(by) * srcBlocksX + bx) * blockBytes;
            const size_t d = (static_cast<size_t>(by) * dstBlocksX + bx) * blockBytes;
            if (s + blockBytes <= srcBytes && d + blockBytes <= dstBytes)
                std::memcpy(dst + d, src + s, blockBytes);
        }
    }
}
} // namespace

Texture2D::Texture2D(BaseAllocator* allocator, ObjectCreationMode mode)
    : Texture(allocator, mode), m_SecondTextureName(GfxDeviceGLES::CreateTextureID())
{
}

Texture2D::~Texture2D()
{
    // The fill job holds a plain pointer to this texture, so it has to end before the members go.
    // Removal from the queue then keeps UploadQueuedTextures from picking up a dead pointer;
    // std::remove also catches a texture queued twice.
    FinishFill();
    {
        Mutex::AutoLock lock(GetUploadQueueMutex());
        std::vector<Texture2D*>& queue = UploadQueue();
        queue.erase(std::remove(queue.begin(), queue.end(), this), queue.end());
    }
    Unload();
}

// ---------------------------------------------------------------------------
// Storage

size_t Texture2D::ComputeImageSize(int width, int height, int format, bool mipMap) const
{
    // The offset of the level after the last one is the size of the whole chain.
    if (mipMap)
        return CalculateMipMapOffset(width, height, format, GetMipMapCountForSize(width, height));
    return GetTextureLevelSize(format, std::max(width, 1), std::max(height, 1));
}

int Texture2D::GetMipMapCountForSize(int width, int height) const
{
    return CalculateMipMapCount(width, height);
}

int Texture2D::GetMipMapCount() const
{
    return m_MipMap ? GetMipMapCountForSize(m_Width, m_Height) : 1;
}

void Texture2D::UnloadFromGfxDevice()
{
    // Pixels in memory are untouched, so ReloadToDevice can upload them again. The names stay in
    // their members for reuse, and clearing m_Uploaded makes the next upload a first one.
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
    {
        if (m_Uploaded)
            device->DestroyTextureName(m_TexID);
        if (m_SecondNameInUse)
            device->DestroyTextureName(m_SecondTextureName);
    }
    m_Uploaded = false;
    m_SecondNameInUse = false;
}

void Texture2D::Unload()
{
    FinishFill();
    UnloadFromGfxDevice();
    FreePixels();
}

void Texture2D::FreePixels()
{
    // The worker may be writing into the buffers freed below.
    FinishFill();
    DropConvertedImage();
    for (TextureUploadImage* image : {&m_UploadA, &m_UploadB})
    {
        // For a power-of-two texture both images alias m_Data and own nothing; freeing them here
        // would release the same block again below.
        if (image->ownsData)
            std::free(image->data);
        image->data = nullptr;
        image->ownsData = false;
    }
    std::free(m_Data);
    m_Data = nullptr;
    m_DataSize = 0;
}

bool Texture2D::InitTexture(int width, int height, int format, int flags, int imageCount)
{
    // Size and format are checked before Unload, so a refused call leaves the present texture as
    // it was. The failures further down come after the old pixels are gone and leave a texture
    // with no images.
    if (width < 0 || width > kMaxTextureSide || height < 0 || height > kMaxTextureSide)
    {
        QUELT_LOG_AT("Texture has out of range widht / height", kLogModeError, GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        QUELT_LOG_AT("TextureFormat is invalid!", kLogModeError, GetInstanceID());
        return false;
    }
    Unload();
    SetDirty();
    m_TextureDimension = kTexDim2D;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_MipMap = (flags & kTextureInitMipMaps) != 0;
    m_ImageCount = std::max(imageCount, 0);
    const size_t imageSize = ComputeImageSize(width, height, format, m_MipMap);
    // Summed in 64 bits because the product can pass the int range that m_CompleteImageSize and
    // the serialized byte count use. With images of 67,108,864 bytes, 32 of them make
    // 2,147,483,648, one more than INT_MAX, and are refused.
    const unsigned long long total =
        static_cast<unsigned long long>(imageSize) * static_cast<unsigned>(m_ImageCount) +
        PixelMargin(format);
    // The image size is tested by itself too, since with zero images the total would hide an
    // oversized one.
    if (imageSize > static_cast<size_t>(INT_MAX) || total > static_cast<unsigned long long>(INT_MAX))
    {
        QUELT_LOG_AT(Format("A %d x %d texture of %d images is too large", width, height, imageCount),
                     kLogModeError, GetInstanceID());
        m_CompleteImageSize = 0;
        m_ImageCount = 0;
        return false;
    }
    m_CompleteImageSize = static_cast<int>(imageSize);
    // The memory comes uninitialised; the caller fills it before applying the texture.
    m_Data = AllocatePixels(static_cast<size_t>(total));
    if (m_Data == nullptr)
    {
        QUELT_LOG_AT(Format("Out of memory for a %d x %d texture", width, height), kLogModeError,
                     GetInstanceID());
        m_CompleteImageSize = 0;
        m_ImageCount = 0;
        return false;
    }
    m_DataSize = static_cast<size_t>(total);
    SetupUploadImages();
    m_UploadImageIndex = 0;
    return true;
}

bool Texture2D::GetImageReference(ImageReference& out, int imageIndex, int level) const
{
    out = ImageReference();
    // Compressed formats have no pixel rows to point at, so they are refused, as are images and
    // levels out of range.
    if (m_Data == nullptr || IsCompressedTextureFormat(m_TextureFormat) || imageIndex < 0 ||
        imageIndex >= m_ImageCount || level < 0 || level >= GetMipMapCount())
        return false;
    // The reference points into m_Data and is not a copy. It dies when the pixels are freed, which
    // an upload also does if the texture is not readable, and writes through it reach the device
    // with the next Apply.
    out = LevelReference(m_Data + static_cast<size_t>(imageIndex) * m_CompleteImageSize, m_Width, m_Height,
                         m_TextureFormat, level);
    return out.IsValid();
}

// ---------------------------------------------------------------------------
// Upload images

void Texture2D::SetupUploadImages()
{
    // The old images go first: they may alias a pixel block that has since been replaced, or be
    // the target of a running fill.
    FinishFill();
    DropConvertedImage();
    for (TextureUploadImage* image : {&m_UploadA, &m_UploadB})
    {
        if (image->ownsData)
            std::free(image->data);
        *image = TextureUploadImage();
    }
    m_PowerOfTwo = IsPowerOfTwoOrZero(m_Width) && IsPowerOfTwoOrZero(m_Height);
    if (m_PowerOfTwo)
    {
        // Both images borrow m_Data, so edits to the pixels need no refill before an upload.
        m_UploadA = {m_Data, m_Width, m_Height, m_TextureFormat, static_cast<size_t>(m_CompleteImageSize),
                     false};
        m_UploadB = m_UploadA;
    }
    else
    {
        // A 600 x 300 texture gets two 1024 x 512 images: A is stretched over the whole area, B
        // holds the pixels at their own size with the rest padded. They may differ in format,
        // because B keeps compressed blocks.
        const int width = NextPowerOfTwo(m_Width), height = NextPowerOfTwo(m_Height);
        const bool keepBlocks[2] = {false, true};
        TextureUploadImage* images[2] = {&m_UploadA, &m_UploadB};
        for (int i = 0; i < 2; ++i)
        {
            TextureUploadImage& image = *images[i];
            image.width = width;
            image.height = height;
            image.format = PaddedImageFormat(m_TextureFormat, keepBlocks[i]);
            image.imageSize = ComputeImageSize(width, height, image.format, m_MipMap);
            // Without pixels the sizes and formats are still set, which the texel size below
            // needs, but no memory is taken.
            if (m_Data == nullptr)
                continue;
            image.data = AllocatePixels(image.imageSize * static_cast<size_t>(m_ImageCount) +
                                        PixelMargin(image.format));
            // After a failed allocation data stays null; FillUploadImages then does nothing and
            // UploadTexture reports the texture as not uploadable.
            image.ownsData = image.data != nullptr;
            if (image.data == nullptr)
                QUELT_LOG_AT(Format("Out of memory for the %d x %d upload image of a texture", width, height),
                             kLogModeError, GetInstanceID());
        }
    }
    // Texel size follows the upload image, not the source: a width of 600 gives 1/1024. A zero
    // side gives 1 instead of a division by zero.
    SetTexelSize(m_UploadA.width > 0 ? 1.0f / static_cast<float>(m_UploadA.width) : 1.0f,
                 m_UploadA.height > 0 ? 1.0f / static_cast<float>(m_UploadA.height) : 1.0f);
    if (m_TextureDimension == kTexDim1D)
        m_TextureDimension = kTexDim2D;
}

void Texture2D::FinishFill()
{
    // A ticket means the worker has the job, so this waits for it. Jobs on the worker must not
    // come here, as they would wait for themselves.
    if (m_FillTicket != 0)
    {
        TextureFillWorker().Wait(m_FillTicket);
        m_FillTicket = 0;
    }
    // Nobody has started the work, so it runs on the calling thread. This path fills padded images
    // but makes no converted copy; a power-of-two texture is then converted during the upload.
    if (m_FillDeferred)
    {
        m_FillDeferred = false;
        FillUploadImages();
    }
}

void Texture2D::PrepareUploadImages()
{
    // Runs on the fill worker. Other sizes need their padded images; a power-of-two texture has
    // none to fill, so the time goes into converting its pixels ahead of the upload.
    if (!m_PowerOfTwo)
    {
        FillUploadImages();
        return;
    }
    // Cubemaps and volumes upload their own way.
    if (m_Data == nullptr || GetClassID() != ClassID_Texture2D || m_UploadImageIndex < 0 ||
        m_UploadImageIndex >= m_ImageCount)
        return;
    const int mipCount = GetMipMapCount();
    // Zero means the device takes this format without a conversion, so m_Data can be uploaded
    // directly.
    const size_t bytes = GetConvertedUploadSize(m_TextureFormat, m_Width, m_Height, mipCount);
    if (bytes == 0)
        return;
    // Without the memory the upload converts on the main thread as usual.
    std::uint8_t* converted = AllocatePixels(bytes);
    if (converted == nullptr)
        return;
    // Converts the one image that is due for upload, with its mip chain. If that fails the buffer
    // is freed and the upload falls back to m_UploadA.
    if (!ConvertTextureChainForUpload(
            m_TextureFormat, m_Data + static_cast<size_t>(m_UploadImageIndex) * m_CompleteImageSize,
            static_cast<size_t>(m_CompleteImageSize), m_Width, m_Height, mipCount, converted))
    {
        std::free(converted);
        return;
    }
    // The copy owns its memory and holds a single image, so UploadTexture reads it at index 0. The
    // recorded source index lets it tell whether the copy matches the image asked for.
    m_Converted = {converted, m_Width, m_Height, GetTextureUploadDecision(m_TextureFormat).targetFormat,
                   bytes,     true};
    m_ConvertedImageIndex = m_UploadImageIndex;
}

void Texture2D::DropConvertedImage()
{
    // Also called wherever the pixels change, so that a copy of the old ones is not uploaded. With
    // no copy present, freeing null does nothing.
    std::free(m_Converted.data);
    m_Converted = TextureUploadImage();
}

void Texture2D::FillUploadImages()
{
    // Power-of-two images alias m_Data and need no filling. If either buffer is missing, both are
    // left alone.
    if (m_PowerOfTwo || m_UploadA.data == nullptr || m_UploadB.data == nullptr)
        return;
    if (m_Data == nullptr)
    {
        QUELT_LOG_AT("Texture data can not be accessed", kLogModeError, GetInstanceID());
        return;
    }
    for (int image = 0; image < m_ImageCount; ++image)
    {
        std::uint8_t* a = m_UploadA.data + static_cast<size_t>(image) * m_UploadA.imageSize;
        std::uint8_t* b = m_UploadB.data + static_cast<size_t>(image) * m_UploadB.imageSize;
        // Levels are counted from the padded size, which may have more of them than the source;
        // the source level is therefore clamped both here and in ExtractImage.
        const int levels = m_MipMap ? CalculateMipMapCount(m_UploadA.width, m_UploadA.height) : 1;
        for (int level = 0; level < levels; ++level)
        {
            // A is resampled to cover the whole level, B copied without scaling and padded at the
            // border.
            ExtractImage(LevelReference(a, m_UploadA.width, m_UploadA.height, m_UploadA.format, level), image,
                         true);
            if (!IsCompressedTextureFormat(m_UploadB.format))
            {
                ExtractImage(LevelReference(b, m_UploadB.width, m_UploadB.height, m_UploadB.format, level),
                             image, false);
                continue;
            }
            const int dstWidth = std::max(m_UploadB.width >> level, 1);
            const int dstHeight = std::max(m_UploadB.height >> level, 1);
            // Finds the source level from the widths: level 3 of a 1024-wide image is 128 wide,
            // and 10 - 7 = 3. Past the source's last level, that last one is used again.
            const int source = std::clamp(std::max(Log2Floor(m_UploadB.width) - Log2Floor(dstWidth), 0), 0,
                                          GetMipMapCount() - 1);
            // Compressed pixels can't be resampled in place, so whole blocks move over and the
            // area outside the source stays zero.
            CopyCompressedBlocks(
                m_TextureFormat,
                m_Data + static_cast<size_t>(image) * m_CompleteImageSize +
                    CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, source),
                std::max(m_Width >> source, 1), std::max(m_Height >> source, 1),
                b + CalculateMipMapOffset(m_UploadB.width, m_UploadB.height, m_UploadB.format, level),
                dstWidth, dstHeight);
        }
    }
}

bool Texture2D::ExtractImage(const ImageReference& destination, int imageIndex) const
{
    return ExtractImage(destination, imageIndex, true);
}

bool Texture2D::ExtractImage(const ImageReference& destination, int imageIndex, bool scaled) const
{
    // Does not call FinishFill, because FillUploadImages runs this on the fill worker, which would
    // then wait for its own job.
    if (m_Data == nullptr)
    {
        QUELT_LOG_AT("Texture is not accessible.", kLogModeError, GetInstanceID());
        return false;
    }
    if (!destination.IsValid() || imageIndex < 0 || imageIndex >= m_ImageCount)
        return false;
    const int dw = destination.GetWidth(), dh = destination.GetHeight();
    // Picks the source level nearest in size by comparing rounded-up powers of two. For a 600 x
    // 300 texture and a 256 x 128 destination, 10 - 8 and 9 - 7 both give level 2, which is 150 x
    // 75. A larger destination gives a negative difference and takes level 0; without mip levels
    // it is also 0.
    const int byWidth = Log2Floor(NextPowerOfTwo(m_Width)) - Log2Floor(NextPowerOfTwo(dw));
    const int byHeight = Log2Floor(NextPowerOfTwo(m_Height)) - Log2Floor(NextPowerOfTwo(dh));
    const int level = std::clamp(std::max(byWidth, byHeight), 0, GetMipMapCount() - 1);
    const int lw = std::max(m_Width >> level, 1), lh = std::max(m_Height >> level, 1);
    const std::uint8_t* pixels = m_Data + static_cast<size_t>(imageIndex) * m_CompleteImageSize +
                                 CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, level);

    // Declared outside the branch so that the converted pixels live until the blit has read them
    // through source.
    ImageBuffer converted;
    ImageReference source;
    if (IsCompressedTextureFormat(m_TextureFormat) ||
        GetBlittableTextureFormat(m_TextureFormat) != m_TextureFormat)
    {
        const size_t levelBytes = GetTextureLevelSize(m_TextureFormat, lw, lh);
        if (!converted.SetImage(lw, lh, UploadImageFormat(m_TextureFormat, false)) ||
            !ConvertTextureLevel(m_TextureFormat, pixels, levelBytes, lw, lh, converted))
        {
            // The destination may be freshly allocated memory, so it is cleared rather than left
            // with undefined pixels.
            for (int y = 0; y < dh; ++y)
                std::memset(destination.GetRowPtr(y), 0, static_cast<size_t>(destination.GetRowBytes()));
            return false;
        }
        source = converted;
    }
    else
    {
        // The cast is needed because ImageReference takes a writable pointer; here it serves as
        // the source of a blit.
        source = ImageReference(lw, lh, lw * GetBytesFromTextureFormat(m_TextureFormat), m_TextureFormat,
                                const_cast<std::uint8_t*>(pixels));
    }
    if (scaled)
        return Blit(destination, source, kBlitFiltered);
    // Copies at the original size. For a 600 x 300 level going into 1024 x 512, the border call
    // gets 600 and 300 as the extent that holds real pixels and pads beyond it.
    const bool copied = Blit(destination, source, kBlitConvert);
    PadImageBorder(destination, std::min(lw, dw), std::min(lh, dh));
    return copied;
}

// ---------------------------------------------------------------------------
// Applying and uploading

void Texture2D::RebuildMipMaps()
{
    // A running fill reads the levels rewritten below, and a converted copy would still hold the
    // old ones.
    FinishFill();
    DropConvertedImage();
    if (m_Data == nullptr || !m_MipMap)
        return;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        QUELT_LOG_AT("Rebuilding mipmaps of compressed textures is not supported", kLogModeError,
                     GetInstanceID());
        return;
    }
    if (GetBlittableTextureFormat(m_TextureFormat) != m_TextureFormat)
    {
        QUELT_LOG_AT(Format("Rebuilding mipmaps of texture format %d is not supported", m_TextureFormat),
                     kLogModeError, GetInstanceID());
        return;
    }
    // Level 0 of an image is the source of its other levels. The padded upload images are not
    // refreshed here; Apply does that next through ApplyWithoutMipmaps.
    for (int image = 0; image < m_ImageCount; ++image)
        CreateMipMapChain(m_Data + static_cast<size_t>(image) * m_CompleteImageSize, m_Width, m_Height,
                          m_TextureFormat, GetMipMapCount());
}

void Texture2D::Apply()
{
    RebuildMipMaps();
    ApplyWithoutMipmaps();
}

void Texture2D::ApplyWithoutMipmaps()
{
    // The order matters: an earlier fill must end before the buffers are written again, and the
    // converted copy must go, or UploadTexture would prefer it to the new pixels. The refill comes
    // before the upload because UploadTexture sends the images as they stand.
    FinishFill();
    DropConvertedImage();
    FillUploadImages();
    UploadTexture(m_UploadImageIndex);
    SetDirty();
}

void Texture2D::ApplySettings()
{
    Texture::ApplySettings();
    // The base class has dealt with m_TexID; a texture that is not a power of two has a second
    // name that needs the same sampling.
    if (m_SecondNameInUse)
        m_TextureSettings.Apply(m_SecondTextureName, GetDimension(), HasMipMap());
}

void Texture2D::UploadImage(const TextureUploadImage& image, int textureName, int imageIndex,
                            bool firstUpload)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    // Counted from the image being sent, since a padded image has its own chain. The caller has
    // checked that the device and the image data exist.
    const int mipCount = m_MipMap ? CalculateMipMapCount(image.width, image.height) : 1;
    device->UploadTextureImage2D(textureName, GetDimension(),
                                 image.data + static_cast<size_t>(imageIndex) * image.imageSize,
                                 image.imageSize, image.width, image.height, image.format, mipCount,
                                 firstUpload, GetMasterTextureLimit(), m_LightmapFormat);
    // Follows the upload because Apply skips a name the device does not know yet.
    m_TextureSettings.Apply(textureName, GetDimension(), m_MipMap);
}

void Texture2D::UploadTexture(int imageIndex, bool reupload)
{
    FinishFill();
    if (m_Data == nullptr || m_UploadA.data == nullptr || m_UploadB.data == nullptr)
    {
        QUELT_LOG_AT("No Texture memory available to upload", kLogModeError, GetInstanceID());
        return;
    }
    // Nothing is sent without a device or for an image out of range, and m_Uploaded keeps its
    // value, so a later call can still make the first upload.
    if (GetGfxDeviceGLES() == nullptr || imageIndex < 0 || imageIndex >= m_ImageCount)
    {
        DropConvertedImage();
        return;
    }
    const bool firstUpload = !m_Uploaded || reupload;
    if (m_Converted.data != nullptr && imageIndex == m_ConvertedImageIndex)
        UploadImage(m_Converted, m_TexID, 0, firstUpload);
    else
        UploadImage(m_UploadA, m_TexID, imageIndex, firstUpload);
    // The converted image serves one upload: after it the texture keeps what
    // it kept before.
    DropConvertedImage();
    m_Uploaded = true;
    if (!m_PowerOfTwo)
    {
        // From here on UnloadFromGfxDevice and ApplySettings include the second name.
        m_SecondNameInUse = true;
        UploadImage(m_UploadB, GetTextureID(), imageIndex, firstUpload);
    }
    if (!m_IsReadable)
    {
        // The device textures stay.
        FreePixels();
        // Width, height and format stay for callers that ask. With the pixels gone, ReloadToDevice
        // has to read them from disk again, and the queue counts this texture as zero bytes.
        m_CompleteImageSize = 0;
    }
}

void Texture2D::ReloadToDevice()
{
    if (m_KeepOnDevice)
        return;
    // Clears m_Uploaded, so the upload that follows is a first one and uses the current master
    // limit.
    UnloadFromGfxDevice();
    if (m_Data != nullptr || m_IsReadable)
    {
        UploadTexture(m_UploadImageIndex);
        return;
    }
    // Reading the record overwrites the settings, so changes made at run time, such as through
    // SetFilterMode, are saved here, put back and applied again.
    const GLTextureSettings settings = m_TextureSettings;
    if (PersistentManager* manager = GetPersistentManagerPtr())
        manager->ReloadFromDisk(this);
    m_TextureSettings = settings;
    ApplySettings();
}

void Texture2D::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // Has to come before the look at m_Uploaded and the upload: a worker may still be filling the
    // images.
    FinishFill();
    // Nothing to upload: a texture made empty, or a record refused as corrupt.
    if (m_Data == nullptr)
        return;
    // The queue may have uploaded a threaded load already; a second upload would repeat the work.
    // If it has not, the upload happens here and the queue passes over the texture later.
    if ((mode & kAwakenLoadedThreaded) && m_Uploaded)
        return;
    UploadTexture(m_UploadImageIndex);
}

void Texture2D::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_TextureSettings = GLTextureSettings();
    m_LightmapFormat = 0;
}

// ---------------------------------------------------------------------------
// The upload queue

Mutex& Texture2D::GetUploadQueueMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}

void Texture2D::QueueForUpload(Texture2D& texture)
{
    {
        // The entry is in the queue before the signal goes out, so a woken thread finds it. The
        // lock is released first, which lets that thread take the queue at once.
        Mutex::AutoLock lock(GetUploadQueueMutex());
        UploadQueue().push_back(&texture);
    }
    PostUploadSignal();
}

void Texture2D::SetUploadSignal(Semaphore* signal)
{
    // Passing null stops the wake-ups. The caller keeps ownership and may release the old signal
    // once this returns.
    Mutex::AutoLock lock(UploadSignalMutex());
    gUploadSignal = signal;
}

void Texture2D::PrepareOnLoadingThread()
{
    // The resampling runs beside this thread, which goes on reading; the
    // main thread uploads the texture once it is done.
    if (m_FillDeferred)
    {
        // Cleared before the job is posted, so FinishFill waits for the ticket instead of filling
        // the same images from another thread. The signal from QueueForUpload may arrive before
        // the fill is done and the texture then stays queued; the signal posted after the fill
        // prompts another try.
        m_FillDeferred = false;
        m_FillTicket = TextureFillWorker().Post([this] { PrepareUploadImages(); });
        // A job of its own, so the fill counts as run when the signal comes.
        TextureFillWorker().Post(PostUploadSignal);
    }
    // No pause after queueing: the main thread uploads from the queue at its
    // next integration step whether or not this thread sleeps, and a fixed
    // sleep per texture only lengthened every load by a millisecond a texture
    // (the start-up's first level by tens of them).
    QueueForUpload(*this);
}

void Texture2D::UploadQueuedTextures()
{
    std::unique_lock<Mutex> lock(GetUploadQueueMutex());
    std::vector<Texture2D*> textures;
    // Takes the whole batch and leaves the queue empty. A texture in the local batch is no longer
    // found by its destructor, so it must stay alive until this call ends.
    textures.swap(UploadQueue());
    size_t total = 0;
    for (Texture2D* texture : textures)
        total += static_cast<size_t>(std::max(texture->m_CompleteImageSize, 0));
    // A small batch lets loading threads go on queueing during the uploads. A larger one keeps the
    // lock, so QueueForUpload blocks until the batch is through.
    if (total <= kTextureUploadQueueUnlockedBytes)
        lock.unlock();
    // A texture whose upload images are still being filled stays queued. One
    // uploaded since it was queued (its awakening waited for the fill, or it
    // was applied) has its pixels on the device already.
    std::vector<Texture2D*> unfilled;
    for (Texture2D* texture : textures)
    {
        // Asks without waiting, so a slow fill doesn't stall the main thread. The ticket is tested
        // before the pixels are looked at, and the FinishFill inside UploadTexture then finds the
        // job done.
        if (texture->m_FillTicket != 0 && !TextureFillWorker().HasRun(texture->m_FillTicket))
            unfilled.push_back(texture);
        else if (texture->m_Data != nullptr && !texture->m_Uploaded)
            texture->UploadTexture(texture->m_UploadImageIndex);
    }
    if (unfilled.empty())
        return;
    // The lock may have been given up above. Unfilled textures go to the front, ahead of those
    // queued in the meantime, so they keep their turn.
    if (!lock.owns_lock())
        lock.lock();
    std::vector<Texture2D*>& queue = UploadQueue();
    queue.insert(queue.begin(), unfilled.begin(), unfilled.end());
}

// ---------------------------------------------------------------------------
// Serialization

bool Texture2D::CheckRecord(int dataBytes) const
{
    // Sides and format are checked first because the size calculation below depends on them.
    if (m_Width < 0 || m_Width > kMaxTextureSide || m_Height < 0 || m_Height > kMaxTextureSide)
    {
        QUELT_LOG_AT("Texture has out of range widht / height", kLogModeError, GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(m_TextureFormat))
    {
        QUELT_LOG_AT("TextureFormat is invalid!", kLogModeError, GetInstanceID());
        return false;
    }
    // No images with no bytes is a valid empty texture; no images with bytes is not.
    if (m_ImageCount < 0 || (m_ImageCount == 0 && dataBytes != 0))
    {
        QUELT_LOG_AT(Format("Texture record is corrupt: %d images with %d bytes of image data", m_ImageCount,
                            dataBytes),
                     kLogModeError, GetInstanceID());
        return false;
    }
    if (m_ImageCount == 0)
        return true;
    const size_t imageSize = ComputeImageSize(m_Width, m_Height, m_TextureFormat, m_MipMap);
    // The size is worked out again and compared with the record, since image and level offsets are
    // later computed from both. A mismatch could lead them outside the block.
    if (static_cast<long long>(imageSize) != m_CompleteImageSize)
    {
        QUELT_LOG_AT(Format("Texture record is corrupt: a %d x %d image of format %d%s takes %zu bytes, "
                            "the record says %d",
                            m_Width, m_Height, m_TextureFormat, m_MipMap ? " with mip levels" : "", imageSize,
                            m_CompleteImageSize),
                     kLogModeError, GetInstanceID());
        return false;
    }
    // Multiplied in 64 bits: 64 images of 67,108,864 bytes make 4,294,967,296, which would wrap to
    // 0 in 32 bits and match a record with no data.
    const long long expected = static_cast<long long>(m_CompleteImageSize) * m_ImageCount;
    if (expected != dataBytes)
    {
        QUELT_LOG_AT(Format("Texture record is corrupt: %d images of %d bytes need %lld bytes of image data, "
                            "the record holds %d",
                            m_ImageCount, m_CompleteImageSize, expected, dataBytes),
                     kLogModeError, GetInstanceID());
        return false;
    }
    return true;
}

template <class TransferFunction> void Texture2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_CompleteImageSize, "m_CompleteImageSize");
    transfer.Transfer(m_TextureFormat, "m_TextureFormat");
    transfer.Transfer(m_MipMap, "m_MipMap");
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_ReadAllowed, "m_ReadAllowed");
    // Brings the stream back to its alignment after the flags and before the next integer; reading
    // and writing share this call, so they stay in step.
    transfer.Align();
    transfer.Transfer(m_ImageCount, "m_ImageCount");
    transfer.Transfer(m_TextureDimension, "m_TextureDimension");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");

    // Stays 0 when writing a texture whose pixels have been freed. When reading, the header call
    // supplies the count.
    int dataBytes = 0;
    if (!transfer.IsReading() && m_Data != nullptr)
        dataBytes = m_CompleteImageSize * m_ImageCount;
    transfer.TransferTypelessDataHeader(dataBytes, "image data");
    if (!transfer.IsReading())
    {
        transfer.TransferTypelessData(dataBytes, m_Data);
        return;
    }

    // Old pixels and device textures go before the check, so a refused record does not leave the
    // previous image under the new fields.
    Unload();
    if (!CheckRecord(dataBytes))
    {
        // Skip the bytes so the read ends where the record does; keep no data.
        std::vector<std::uint8_t> skipped(static_cast<size_t>(std::max(dataBytes, 0)));
        transfer.TransferTypelessData(dataBytes, skipped.data());
        // Turns the object into an empty texture whose fields agree with each other. The format is
        // replaced if unknown, because the setup below passes it to the format functions.
        m_Width = m_Height = m_CompleteImageSize = m_ImageCount = 0;
        if (!IsValidTextureFormat(m_TextureFormat))
            m_TextureFormat = kTexFormatARGB32;
        SetupUploadImages();
        return;
    }
    if (dataBytes > 0)
    {
        // The record holds no margin, so it is added here just as InitTexture does.
        m_Data = AllocatePixels(static_cast<size_t>(dataBytes) + PixelMargin(m_TextureFormat));
        if (m_Data == nullptr)
        {
            QUELT_LOG_AT(Format("Out of memory for a %d x %d texture", m_Width, m_Height), kLogModeError,
                         GetInstanceID());
            m_CompleteImageSize = m_ImageCount = 0;
            SetupUploadImages();
            return;
        }
        m_DataSize = static_cast<size_t>(dataBytes) + PixelMargin(m_TextureFormat);
        transfer.TransferTypelessData(dataBytes, m_Data);
    }
    SetupUploadImages();
    // Off the main thread the preparation that follows the read fills them,
    // or converts a power-of-two image the device would convert at upload.
    const bool convertible = m_Data != nullptr && GetClassID() == ClassID_Texture2D &&
                             GetConvertedUploadSize(m_TextureFormat, m_Width, m_Height, 1) != 0;
    // On the main thread padded images are filled at once, while a power-of-two conversion is left
    // to the upload. Elsewhere the work is deferred if there is some: a size that needs padding,
    // or a format the device would convert. In the remaining case FillUploadImages returns
    // immediately. The size test uses one level because it matters only whether the result is
    // zero.
    if (CurrentThreadIsMainThread() || (m_PowerOfTwo && !convertible))
        FillUploadImages();
    else
        m_FillDeferred = true;
}

Texture2D* CreateTexture2DObject(int awakeMode)
{
    Object* texture = Object::CreateByClassID(ClassID_Texture2D, 0, nullptr, kCreateObjectDefault);
    if (texture == nullptr)
        return nullptr;
    // Defaults come before awakening, as for a loaded object. There are no pixels yet, so Awaken
    // uploads nothing; the caller gives the texture its size with InitTexture.
    texture->SetDefaultValues();
    texture->Awaken(static_cast<AwakenMode>(awakeMode));
    return static_cast<Texture2D*>(texture);
}

IMPLEMENT_CLASS(Texture2D)
IMPLEMENT_OBJECT_SERIALIZE(Texture2D)
