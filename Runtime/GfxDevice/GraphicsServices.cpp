/*
 * Holds one process-wide table of function pointers for graphics operations, filled at start with
 * functions that do nothing and answer null or false. GetGraphicsServices lends the table itself,
 * so a caller's changes to it reach all other users, and ResetGraphicsServices puts the inert
 * functions back.
 */
#include "Runtime/GfxDevice/GraphicsServices.h"

namespace
{
void InertInitializeShaderLab(void*) {}
Object* InertGetDefaultShader()
{
    return nullptr;
}
void InertParseShader(Object*, const char*, size_t) {}
void InertObject(Object*) {}
void InertVoid() {}
Object* InertCreateTexture2DObject(int)
{
    return nullptr;
}
bool InertLoadMemoryImage(Object*, const uint8_t*, size_t, bool)
{
    return false;
}
void InertInt(int) {}

GraphicsServices MakeDefaults()
{
    GraphicsServices s;
    s.initializeShaderLab = &InertInitializeShaderLab;
    s.getDefaultShader = &InertGetDefaultShader;
    s.parseShader = &InertParseShader;
    s.postLoadShader = &InertObject;
    s.cleanupShaders = &InertVoid;
    s.resetLastAppliedPass = &InertVoid;
    s.clearMaterialProperties = &InertObject;
    s.releaseAllRenderTextures = &InertVoid;
    s.prepareTextureOnLoadingThread = &InertObject;
    s.uploadQueuedTextures = &InertVoid;
    s.createTexture2DObject = &InertCreateTexture2DObject;
    s.loadMemoryImageIntoTexture = &InertLoadMemoryImage;
    s.setAnisotropicFiltering = &InertInt;
    s.setMasterTextureLimit = &InertInt;
    return s;
}

GraphicsServices gServices = MakeDefaults();
} // namespace

GraphicsServices& GetGraphicsServices()
{
    return gServices;
}

void ResetGraphicsServices()
{
    // Assigns into the same object, so references handed out earlier stay valid and see the inert
    // functions from then on.
    gServices = MakeDefaults();
}
