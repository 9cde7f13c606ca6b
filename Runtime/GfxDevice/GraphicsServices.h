#pragma once
// What the engine core and the loaders call of the texture, shader and
// material side of graphics. Every entry starts as an inert default so the
// core runs before (or without) those subsystems; each graphics subsystem
// installs its own functions when it registers. Entries are never null.
//
// The device's own operations (frame bracket, invalidation, statistics) are
// on GfxDevice (GfxDevice.h), not here.

#include <cstddef>
#include <cstdint>

class Object;

struct GraphicsServices
{
    // Once per process: the global property sheet and shader globals.
    void (*initializeShaderLab)(void* parameter);
    // The default shader, made on first use (null while shaders do not exist).
    Object* (*getDefaultShader)();
    // Clears the shader's needs-parsing flag and parses text into it.
    void (*parseShader)(Object* shader, const char* text, size_t length);
    // Resolves a parsed shader's dependencies and property defaults.
    void (*postLoadShader)(Object* shader);
    void (*cleanupShaders)();
    // Forgets the last applied shader pass.
    void (*resetLastAppliedPass)();
    // Drops a material's built property sheet.
    void (*clearMaterialProperties)(Object* material);
    // Makes the screen the target and releases every render texture's surfaces.
    void (*releaseAllRenderTextures)();
    // Loading thread: queues a texture for upload on the main thread.
    void (*prepareTextureOnLoadingThread)(Object* texture);
    // Main thread: uploads the textures the loading thread queued.
    void (*uploadQueuedTextures)();
    // A new registered Texture2D awakened with the mode (null while textures do not exist).
    Object* (*createTexture2DObject)(int awakeMode);
    // Decodes PNG or JPEG bytes into the texture; false when nothing was loaded.
    bool (*loadMemoryImageIntoTexture)(Object* texture, const uint8_t* bytes, size_t size, bool flag);
    // 0 off, 1 per texture, 2 forced.
    void (*setAnisotropicFiltering)(int mode);
    // 0 full resolution; each step halves.
    void (*setMasterTextureLimit)(int limit);
};

// The process-wide table; assign entries to install implementations.
GraphicsServices& GetGraphicsServices();
// Puts every entry back to its inert default (tests).
void ResetGraphicsServices();
