#pragma once
// The texture side of GraphicsServices: the upload queue, textures made for
// downloads and the global texture quality controls. The engine's graphics
// services (installed when the Shader class registers) derive from it.

#include "Runtime/GfxDevice/GraphicsServices.h"

class TextureGraphicsServices : public GraphicsServices
{
public:
    void PrepareTextureOnLoadingThread(Object* texture) override;
    void UploadQueuedTextures() override;
    void SetTextureUploadSignal(Semaphore* signal) override;
    Object* CreateTexture2DObject(int awakeMode) override;
    bool LoadMemoryImageIntoTexture(Object* texture, const uint8_t* bytes, size_t size, bool flag) override;
    void SetAnisotropicFiltering(int mode) override;
    void SetMasterTextureLimit(int limit) override;
    void ReleaseAllRenderTextures() override;
};
