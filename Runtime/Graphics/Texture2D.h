#pragma once
// The texture that owns pixel data in main memory: m_ImageCount images of
// m_CompleteImageSize bytes, each a mip chain (levels back to back, level 0
// first) or level 0 alone, in one texture format (TextureFormat.h). Rows are
// stored bottom row first.
//
// Upload: a texture whose sides are powers of two uploads its own pixels. Any
// other size uploads two padded images: image A, its pixels resampled to the
// next powers of two (format 4 when compressed), under the texture name that
// texture environments bind; and image B, its pixels at their own size in the
// bottom-left corner with the last column and row repeated, under a second
// name that GetTextureID answers once it is in use (the GUI draws with it).
//
// A texture read on the loading thread is queued and uploaded on the main
// thread by UploadQueuedTextures. Its upload images are filled (resampled)
// beside the loading thread by a helper thread when it is prepared there;
// whatever uses them or the pixels first waits for that. Upload images hold
// the device's format where it costs no memory (ARGB32 becomes RGBA32), and a
// power-of-two image the device would convert is converted by that helper
// too, kept until its first upload, which sends it as it is.

#include "Runtime/Graphics/Texture.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Mutex;
class Semaphore;

// One of the two images a texture uploads.
struct TextureUploadImage
{
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int format = 5;
    size_t imageSize = 0; // one image with its levels
    bool ownsData = false;
};

enum
{
    kMaxTextureSide = 10000,
    kTextureUploadQueueUnlockedBytes = 512 * 1024,
};

enum TextureInitFlags
{
    kTextureInitMipMaps = 1,
};

class Texture2D : public Texture
{
    REGISTER_DERIVED_CLASS(Texture2D, Texture)
    DECLARE_OBJECT_SERIALIZE(Texture2D)
public:
    Texture2D(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Texture2D() override;

    void Awaken(AwakenMode mode) override;
    void PrepareOnLoadingThread() override;
    void SetDefaultValues() override;

    int GetDimension() const override { return m_TextureDimension; }
    bool ExtractImage(const ImageReference& destination, int imageIndex) const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    int GetTextureID() const override { return m_SecondNameInUse ? m_SecondTextureName : m_TexID; }
    int GetGLWidth() const override { return m_UploadA.width; }
    int GetGLHeight() const override { return m_UploadA.height; }
    void ApplySettings() override;
    bool HasMipMap() const override { return m_MipMap; }
    void ReloadToDevice() override;

    // Uploads image A of the image and, for a size that is not a power of
    // two, image B. Reported and nothing done when there are no pixels.
    virtual void UploadTexture(int imageIndex, bool reupload = false);
    virtual int GetTextureFormat() const { return m_TextureFormat; }
    // Gives the texture new, uncleared pixel data. False (reported) for a
    // side outside 0..10000 or an invalid format, the texture unchanged;
    // false without data when the size overflows or memory cannot be had.
    virtual bool InitTexture(int width, int height, int format, int flags = 0, int imageCount = 1);
    // Rebuilds the mip levels from level 0 (uncompressed formats), refills
    // the upload images and uploads.
    virtual void Apply();
    virtual void ApplyWithoutMipmaps();

    // A view of one uncompressed level. False when there are no pixels, the
    // format is compressed or the image or level does not exist.
    bool GetImageReference(ImageReference& out, int imageIndex, int level) const;
    // The extraction of upload preparation: scaled resamples with filtering,
    // unscaled copies and repeats the last column and row.
    bool ExtractImage(const ImageReference& destination, int imageIndex, bool scaled) const;

    std::uint8_t* GetRawImageData()
    {
        FinishFill();
        // The caller may change the pixels: a conversion made before is stale.
        DropConvertedImage();
        return m_Data;
    }
    const std::uint8_t* GetRawImageData() const { return m_Data; }
    int GetImageCount() const { return m_ImageCount; }
    int GetCompleteImageSize() const { return m_CompleteImageSize; }
    int GetMipMapCount() const;
    bool IsPowerOfTwo() const { return m_PowerOfTwo; }
    bool IsUploaded() const { return m_Uploaded; }
    // A power-of-two image converted off the main thread is waiting for
    // its upload.
    bool HasConvertedUploadImage()
    {
        FinishFill();
        return m_Converted.data != nullptr;
    }
    bool IsSecondNameInUse() const { return m_SecondNameInUse; }
    int GetSecondTextureName() const { return m_SecondTextureName; }
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void SetKeepOnDevice(bool keep) { m_KeepOnDevice = keep; }
    const TextureUploadImage& GetUploadImageA()
    {
        FinishFill();
        return m_UploadA;
    }
    const TextureUploadImage& GetUploadImageB()
    {
        FinishFill();
        return m_UploadB;
    }

    // Main thread: uploads what the loading thread queued, but for textures
    // uploaded since. While the queued textures total more than 512 KB the
    // queue stays locked during the uploads, else it is unlocked before them.
    static void UploadQueuedTextures();
    static void QueueForUpload(Texture2D& texture);
    // Posted whenever a queued texture may have become ready: when it is
    // queued and when its upload images are filled. Null stops the posts.
    static void SetUploadSignal(Semaphore* signal);
    static Mutex& GetUploadQueueMutex();

protected:
    // Frees the pixels and upload images and deletes the device textures.
    void UnloadFromGfxDevice();
    void Unload();
    // Frees the pixels and upload images; the device textures stay.
    void FreePixels();
    void SetupUploadImages();
    void FillUploadImages();
    // The helper thread's part for a texture read off the main thread: fills
    // the upload images, or, for a power-of-two image of a format the device
    // converts, converts the image that uploads next into m_Converted.
    void PrepareUploadImages();
    void DropConvertedImage();
    // Waits for the helper thread's fill of the upload images, or fills them
    // here when a read off the main thread left them to the preparation.
    void FinishFill();
    // Bytes of one image by the size rules: the chain or level 0.
    size_t ComputeImageSize(int width, int height, int format, bool mipMap) const;
    // Levels in a full mip chain of an image of this size.
    virtual int GetMipMapCountForSize(int width, int height) const;
    // Checks a record's fields against the size rules; false (reported)
    // when they disagree.
    bool CheckRecord(int dataBytes) const;

    int m_Width = 0;
    int m_Height = 0;
    int m_CompleteImageSize = 0;
    int m_TextureFormat = 5;
    bool m_MipMap = false;
    bool m_IsReadable = true;
    bool m_ReadAllowed = true;
    int m_ImageCount = 0;
    int m_TextureDimension = 0;
    int m_LightmapFormat = 0;

    std::uint8_t* m_Data = nullptr;
    size_t m_DataSize = 0;
    TextureUploadImage m_UploadA;
    TextureUploadImage m_UploadB;
    int m_SecondTextureName;
    int m_UploadImageIndex = 0;
    bool m_PowerOfTwo = true;
    bool m_Uploaded = false;
    bool m_SecondNameInUse = false;
    bool m_KeepOnDevice = false;
    // Read off the main thread: the upload images are filled when prepared.
    bool m_FillDeferred = false;
    // The helper thread's fill job, 0 when none is outstanding.
    std::uint64_t m_FillTicket = 0;
    // Image m_ConvertedImageIndex in the device's format, made by
    // PrepareUploadImages; freed by the upload it serves or by anything
    // that may change the pixels first.
    TextureUploadImage m_Converted;
    int m_ConvertedImageIndex = 0;

private:
    void UploadImage(const TextureUploadImage& image, int textureName, int imageIndex, bool firstUpload);
    void RebuildMipMaps();
};

// A new registered Texture2D with its default values, awakened with the mode.
Texture2D* CreateTexture2DObject(int awakeMode);

// Decodes PNG or JPEG bytes into the texture (format 5 from PNG, format 3
// from JPEG, the texture's mip flag kept) and applies it. Bytes that neither
// decodes give the 8 x 8 error picture, reported; the result is still true,
// since callers go on with the texture.
bool LoadMemoryImageIntoTexture(Texture2D& texture, const std::uint8_t* data, size_t size,
                                bool compress = false);
// False (error set when given) when the bytes are not a PNG, or a JPEG, the
// texture cannot take the picture or decoding fails; no rows are written then
// into a texture that could not be resized.
bool LoadPNGIntoTexture(Texture2D& texture, const std::uint8_t* data, size_t size,
                        std::string* error = nullptr);
bool LoadJPEGIntoTexture(Texture2D& texture, const std::uint8_t* data, size_t size,
                         std::string* error = nullptr);
