#pragma once
// Value types the graphics device shares with its callers (shader passes,
// cameras, lights). Codes are the shader language's.

#include <cstdint>

enum GfxClearFlags
{
    kGfxClearColor = 1,
    kGfxClearDepth = 2,
    kGfxClearStencil = 4,
    kGfxClearAll = 7,
};

// Depth and alpha-test compare codes.
enum CompareFunction
{
    kFuncDisabled = 0, // test off
    kFuncNever,
    kFuncLess,
    kFuncEqual,
    kFuncLEqual,
    kFuncGreater,
    kFuncNotEqual,
    kFuncGEqual,
    kFuncAlways,
    kFuncCount
};

// Blend factor codes.
enum BlendMode
{
    kBlendZero = 0,
    kBlendOne,
    kBlendDstColor,
    kBlendSrcColor,
    kBlendOneMinusDstColor,
    kBlendSrcAlpha,
    kBlendOneMinusSrcColor,
    kBlendDstAlpha,
    kBlendOneMinusDstAlpha,
    kBlendSrcAlphaSaturate,
    kBlendOneMinusSrcAlpha,
    kBlendConstantColor,
    kBlendOneMinusConstantColor,
    kBlendConstantAlpha,
    kBlendOneMinusConstantAlpha,
    kBlendModeCount
};

enum CullMode
{
    kCullOff = 0,
    kCullFront = 1,
    kCullBack = 2,
};

// Colour write mask bits.
enum ColorWriteMask
{
    kColorWriteA = 1,
    kColorWriteB = 2,
    kColorWriteG = 4,
    kColorWriteR = 8,
    kColorWriteAll = 15,
};

enum FogMode
{
    kFogUnknown = -1, // a shader pass that leaves fog to the global setting
    kFogDisabled = 0,
    kFogLinear = 1,
    kFogExp = 2,
    kFogExp2 = 3,
};

// Colour material: which material colours follow the vertex colour.
enum ColorMaterialMode
{
    kColorMatDisabled = 0,
    kColorMatEmission = 1,
    kColorMatAmbientAndDiffuse = 2,
};

enum TextureDimension
{
    kTexDimNone = 0,
    kTexDim1D = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCUBE = 4,
    kTexDimAny = 5,
};

// Texture-coordinate generation modes of a texture unit.
enum TexGenMode
{
    kTexGenNone = 0,
    kTexGenSphereMap = 1,
    kTexGenObject = 2,
    kTexGenEyeLinear = 3,
    kTexGenCubeReflect = 4,
    kTexGenCubeNormal = 5,
};

enum TextureFilterMode
{
    kTexFilterNearest = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};

enum TextureWrapMode
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
};

// State descriptions. Equal descriptions give the same device state object,
// so passes compare states by pointer.
struct GfxDepthStateDesc
{
    bool depthWrite = true;
    int depthFunc = kFuncLEqual;
};

struct GfxBlendStateDesc
{
    int srcBlend = kBlendOne;
    int dstBlend = kBlendZero;
    int srcBlendAlpha = kBlendOne;
    int dstBlendAlpha = kBlendZero;
    int renderTargetWriteMask = kColorWriteAll;
    int alphaTest = kFuncDisabled;
    bool alphaToMask = false;
};

struct GfxRasterStateDesc
{
    int cullMode = kCullBack;
    int depthBias = 0;
    float slopeScaledDepthBias = 0.0f;
};

struct GfxFogParams
{
    int mode = kFogDisabled;
    float color[4] = {0, 0, 0, 0};
    float start = 0.0f;
    float end = 300.0f;
    float density = 0.01f;
};

// One fixed-function light as the light setup hands it to the device.
struct GfxVertexLight
{
    float position[4] = {0, 0, 1, 0}; // w 0: a direction
    float spotDirection[4] = {0, 0, -1, 0};
    float color[4] = {1, 1, 1, 1};
    float range = 10.0f;
    float quadAtten = 0.0f;
    float spotAngle = -1.0f; // degrees; -1 for no spot
    int type = 1;
};

// The last object applied to a texture unit or light, so that repeated
// set-ups of the same object can be skipped.
struct GfxAppliedObject
{
    int instanceID = 0;
    uint32_t changeCount = 0;
};
