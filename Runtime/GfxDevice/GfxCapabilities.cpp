/*
 * Defines the global capability record and its starting values, which hold until the device probe
 * replaces them. The strings start as empty literals, so they can be read before the probe but
 * must not be freed.
 */
#include "Runtime/GfxDevice/GfxCapabilities.h"

GfxCapabilities gGraphicsCaps;

GfxCapabilities::GfxCapabilities()
    : rendererString(""), vendorString(""), driverVersionString(""), shaderLevel(5), lightLimit(8),
      anisotropyLimit(1), textureUnitCount(1), textureSizeLimit(256), maxRenderTextureSize(128),
      anisotropyExtension(false), lodBiasExtension(false), fixedFunctionPipeline(true),
      antialiasNeedsScreenGrab(false), constantBlendFactors(false), colorBlendFactors(false),
      separateAlphaBlending(false), compressOnImageLoad(false), lightTextureStages(false),
      renderTextureMipmaps(false), cubeMapTextures(false), volumeTextures(false),
      nonPowerOfTwoRenderTextures(0), framebufferObjects(false), depthRenderTextures(false),
      depthTextureBesideColor(false), shadowMapRenderTextures(false), rgbmLightmaps(true),
      swizzleVertexColors(false), depthTextureBesideColorOff(false), uint32Indices(false)
{
    // Formats 0 to 12 start as supported and 13 to 34 as unsupported.
    for (int i = 0; i < kTexFormatCount; ++i)
        textureFormatTable[i] = i <= 12;
    // No render texture format counts as supported until the probe says so.
    for (int i = 0; i < kRTFormatCount; ++i)
        renderTextureFormatTable[i] = false;
}
