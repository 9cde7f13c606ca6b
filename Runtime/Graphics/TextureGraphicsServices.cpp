/*
 * Passes the texture calls of the graphics services interface on to Texture, Texture2D,
 * RenderTexture and two free functions, and keeps no state of its own. Textures arrive as plain
 * Object pointers and are cast here; an object of another class is ignored or answered with false.
 */
#include "Runtime/Graphics/TextureGraphicsServices.h"

#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"

void TextureGraphicsServices::PrepareTextureOnLoadingThread(Object* texture)
{
    if (Texture2D* texture2D = dynamic_object_cast<Texture2D>(texture))
        texture2D->PrepareOnLoadingThread();
}

void TextureGraphicsServices::UploadQueuedTextures()
{
    Texture2D::UploadQueuedTextures();
}

void TextureGraphicsServices::SetTextureUploadSignal(Semaphore* signal)
{
    Texture2D::SetUploadSignal(signal);
}

Object* TextureGraphicsServices::CreateTexture2DObject(int awakeMode)
{
    // Without the leading :: the name would find this method again and recurse without end.
    return ::CreateTexture2DObject(awakeMode);
}

bool TextureGraphicsServices::LoadMemoryImageIntoTexture(Object* texture, const uint8_t* bytes, size_t size,
                                                         bool flag)
{
    Texture2D* texture2D = dynamic_object_cast<Texture2D>(texture);
    // True even for bytes that do not decode: the texture then shows the error picture.
    return texture2D != nullptr && ::LoadMemoryImageIntoTexture(*texture2D, bytes, size, flag);
}

void TextureGraphicsServices::SetAnisotropicFiltering(int mode)
{
    Texture::SetAnisotropicFiltering(mode);
}

void TextureGraphicsServices::SetMasterTextureLimit(int limit)
{
    Texture::SetMasterTextureLimit(limit);
}

void TextureGraphicsServices::ReleaseAllRenderTextures()
{
    RenderTexture::ReleaseAll();
}
