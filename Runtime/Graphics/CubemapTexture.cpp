/*
 * Checks the sizes of cubemaps and 3D textures before Texture2D allocates their storage, and
 * passes their uploads to the GLES device. Both keep their faces or slices as the image count of
 * the base class. InitTexture has to succeed before an upload makes sense, and m_Uploaded is set
 * only once the device call has been made.
 */
#include "Runtime/Graphics/CubemapTexture.h"

#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <bit>

namespace
{
// The sign test must stay: cast to unsigned, the lowest int is 0x80000000, which has a single bit.
bool IsPowerOfTwoSide(int v)
{
    return v > 0 && std::has_single_bit(static_cast<unsigned>(v));
}
} // namespace

Cubemap::Cubemap(BaseAllocator* allocator, ObjectCreationMode mode) : Texture2D(allocator, mode) {}

Cubemap::~Cubemap() = default;

bool Cubemap::InitTexture(int width, int height, int format, int flags, int)
{
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height))
    {
        QUELT_LOG_AT("Texture has non-power of two size", kLogModeError, GetInstanceID());
        return false;
    }
    if (width != height)
    {
        QUELT_LOG_AT("Cubemap faces must be square", kLogModeError, GetInstanceID());
        return false;
    }
    SetDirty();
    return Texture2D::InitTexture(width, height, format, flags, 6);
}

// Without cube map support this returns silently; the size check matters only past that point.
void Cubemap::UploadTexture(int, bool)
{
    if (!gGraphicsCaps.cubeMapTextures)
        return;
    if (GetGLWidth() != GetGLHeight() || m_ImageCount != 6)
    {
        QUELT_LOG_AT("GetGLWidth() != GetGLHeight() || m_ImageCount != 6", kLogModeError, GetInstanceID());
        return;
    }
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    device->UploadTextureImageCube();
    m_TextureSettings.m_WrapMode = 1;
    ApplySettings();
    m_Uploaded = true;
}

Texture3D::Texture3D(BaseAllocator* allocator, ObjectCreationMode mode) : Texture2D(allocator, mode) {}

Texture3D::~Texture3D() = default;

bool Texture3D::InitTexture(int width, int height, int format, int flags, int depth)
{
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height) || !IsPowerOfTwoSide(depth))
    {
        QUELT_LOG_AT("Texture has non-power of two size", kLogModeError, GetInstanceID());
        return false;
    }
    // The old depth stays with the old data when the size is refused.
    const int previousDepth = m_Depth;
    // Set before the base call, so that a chain length asked for through GetMipMapCountForSize
    // already counts the new depth.
    m_Depth = depth;
    if (Texture2D::InitTexture(width, height, format, flags, depth))
        return true;
    m_Depth = previousDepth;
    return false;
}

// An 8 x 4 texture of depth 32 counts from 32 and has 6 levels.
int Texture3D::GetMipMapCountForSize(int width, int height) const
{
    return CalculateMipMapCount(std::max(width, height), m_Depth);
}

void Texture3D::UploadTexture(int, bool)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return;
    device->UploadTextureImage3D();
    ApplySettings();
    m_Uploaded = true;
}

template <class TransferFunction> void Cubemap::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS(Cubemap)
IMPLEMENT_OBJECT_SERIALIZE(Cubemap)
