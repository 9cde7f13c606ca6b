#pragma once
// What the engine core and the loaders call of the texture, shader and
// material side of graphics. The base class is the inert implementation, so
// the core runs before (or without) those subsystems: nothing is parsed,
// uploaded or created, and lookups answer null.
//
// The graphics subsystem derives from GraphicsServices, overrides what it
// provides and installs one instance when its classes register:
//   ServiceSlot<GraphicsServices>::Install(&gGraphicsServices);
//
// The device's own operations (frame bracket, invalidation, statistics) are
// on GfxDevice (GfxDevice.h), not here.

#include "Runtime/Utilities/ServiceSlot.h"

#include <cstddef>
#include <cstdint>

class Object;
class Semaphore;

class GraphicsServices
{
public:
    virtual ~GraphicsServices() = default;

    // Once per process: the global property sheet and shader globals.
    virtual void InitializeShaderLab(void* parameter) {}
    // The default shader, made on first use (null while shaders do not exist).
    virtual Object* GetDefaultShader() { return nullptr; }
    // Clears the shader's needs-parsing flag and parses text into it.
    virtual void ParseShader(Object* shader, const char* text, size_t length) {}
    // Resolves a parsed shader's dependencies and property defaults.
    virtual void PostLoadShader(Object* shader) {}
    virtual void CleanupShaders() {}
    // Forgets the last applied shader pass.
    virtual void ResetLastAppliedPass() {}
    // Drops a material's built property sheet.
    virtual void ClearMaterialProperties(Object* material) {}
    // Makes the screen the target and releases every render texture's surfaces.
    virtual void ReleaseAllRenderTextures() {}
    // Loading thread: queues a texture for upload on the main thread.
    virtual void PrepareTextureOnLoadingThread(Object* texture) {}
    // Main thread: uploads the textures the loading thread queued.
    virtual void UploadQueuedTextures() {}
    // Posted, from any thread, whenever a queued texture may have become
    // ready to upload, so a main thread waiting for a load can upload it
    // then; null stops the posts.
    virtual void SetTextureUploadSignal(Semaphore* signal) {}
    // A new registered Texture2D awakened with the mode (null while textures do not exist).
    virtual Object* CreateTexture2DObject(int awakeMode) { return nullptr; }
    // Decodes PNG or JPEG bytes into the texture; false when nothing was loaded.
    virtual bool LoadMemoryImageIntoTexture(Object* texture, const uint8_t* bytes, size_t size, bool flag)
    {
        return false;
    }
    // 0 off, 1 per texture, 2 forced.
    virtual void SetAnisotropicFiltering(int mode) {}
    // 0 full resolution; each step halves.
    virtual void SetMasterTextureLimit(int limit) {}
};
