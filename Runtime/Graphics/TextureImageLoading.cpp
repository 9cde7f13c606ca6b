// Encoded images (PNG, JPEG) decoded into textures.

#include "Runtime/Graphics/ImageDecoders.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
// Gives the decoder the texture's level 0, first resizing the texture to
// the picture when its size or format differs. A texture that cannot take
// the picture stops decoding before any row is written.
class TextureImageDestination : public ImageDestination
{
public:
    explicit TextureImageDestination(Texture2D& texture) : m_Texture(texture) {}

    ImageReference PrepareImage(int width, int height, int format) override
    {
        if (m_Texture.GetDataWidth() != width || m_Texture.GetDataHeight() != height ||
            m_Texture.GetTextureFormat() != format || m_Texture.GetRawImageData() == nullptr)
        {
            const int flags = m_Texture.HasMipMap() ? kTextureInitMipMaps : 0;
            if (!m_Texture.InitTexture(width, height, format, flags, 1))
                return ImageReference();
        }
        ImageReference level0;
        m_Texture.GetImageReference(level0, 0, 0);
        return level0;
    }

private:
    Texture2D& m_Texture;
};
} // namespace

bool LoadPNGIntoTexture(Texture2D& texture, const std::uint8_t* data, size_t size, std::string* error)
{
    TextureImageDestination destination(texture);
    return DecodePNG(data, size, destination, error);
}

bool LoadJPEGIntoTexture(Texture2D& texture, const std::uint8_t* data, size_t size, std::string* error)
{
    TextureImageDestination destination(texture);
    return DecodeJPEG(data, size, destination, error);
}

bool LoadMemoryImageIntoTexture(Texture2D& texture, const std::uint8_t* data, size_t size, bool compress)
{
    // Compressing decoded images is not offered on this device.
    (void)compress;
    std::string jpegError, pngError;
    if (!LoadJPEGIntoTexture(texture, data, size, &jpegError) &&
        !LoadPNGIntoTexture(texture, data, size, &pngError))
    {
        QUELT_LOG_AT(Format("The image could not be decoded (JPEG: %s; PNG: %s); the texture shows the error "
                            "picture",
                            jpegError.c_str(), pngError.c_str()),
                     kLogModeError, texture.GetInstanceID());
        if (texture.InitTexture(kErrorPictureSize, kErrorPictureSize, kTexFormatRGB24, 0, 1))
            std::memcpy(texture.GetRawImageData(), GetErrorPicturePixels(),
                        kErrorPictureSize * kErrorPictureSize * 3);
    }
    texture.Apply();
    return true;
}
