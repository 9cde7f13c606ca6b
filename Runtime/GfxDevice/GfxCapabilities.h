#pragma once
// What the graphics device can do. Built with defaults before any context
// exists and filled once by the device's capability probe; read-only after.

enum
{
    kTexFormatCount = 35,
    kRTFormatCount = 4,
};

struct GfxCapabilities
{
    GfxCapabilities();

    const char* rendererString;
    const char* vendorString;
    const char* driverVersionString;

    int shaderLevel;
    int lightLimit;
    int anisotropyLimit;
    int textureUnitCount;     // 1..8 after the probe
    int textureSizeLimit;     // largest texture side
    int maxRenderTextureSize; // largest render surface side
    bool anisotropyExtension;
    bool lodBiasExtension;
    bool fixedFunctionPipeline;
    bool antialiasNeedsScreenGrab;
    bool constantBlendFactors;
    bool colorBlendFactors;
    bool separateAlphaBlending;
    bool compressOnImageLoad;
    bool lightTextureStages;
    bool renderTextureMipmaps;
    bool textureFormatTable[kTexFormatCount];      // by texture format number
    bool renderTextureFormatTable[kRTFormatCount]; // by render texture format number
    bool cubeMapTextures;
    bool volumeTextures;
    int nonPowerOfTwoRenderTextures;
    bool framebufferObjects;
    bool depthRenderTextures;
    bool depthTextureBesideColor;
    bool shadowMapRenderTextures;
    bool rgbmLightmaps;
    bool swizzleVertexColors;
    bool depthTextureBesideColorOff;
    bool uint32Indices; // index data may be 32-bit (GL_UNSIGNED_INT)
};

extern GfxCapabilities gGraphicsCaps;
