#pragma once
// Fixed-function texture stages and the 32-bit combiner words that describe
// one stage's colour or alpha setup:
//   byte 0: argument 1, byte 2: argument 0 - bits 0..1 source, bits 2..3 operand
//   byte 1: operation 0..7, or with its top bit set an interpolation whose
//           argument 2 is in bits 0..1 (source) and bit 3 (one-minus alpha)
//   byte 3: scale 1, 2 or 4

#include <cstdint>

class GfxDeviceGLES;

enum CombinerSource
{
    kCombSrcPrevious = 0,
    kCombSrcTexture = 1,
    kCombSrcConstant = 2,
    kCombSrcPrimaryColor = 3,
};

enum CombinerOperand
{
    kCombOperandSrcColor = 0,
    kCombOperandSrcAlpha = 1,
    kCombOperandOneMinusSrcColor = 2,
    kCombOperandOneMinusSrcAlpha = 3,
};

enum CombinerOperation
{
    kCombReplace = 0,
    kCombModulate,
    kCombAdd,
    kCombAddSigned,
    kCombSubtract,
    kCombLerp,
    kCombDot3,
    kCombDot3RGBA,
};

enum
{
    kCombinerInterpolateBit = 0x80, // in byte 1
    kCombinerInterpolateOneMinus = 0x08,
    kCombinerRefusedBits = 0x60, // bits 5..6 of an interpolation byte
};

inline uint32_t CombinerArg(int source, int operand)
{
    return static_cast<uint32_t>((source & 3) | ((operand & 3) << 2));
}

inline uint32_t MakeCombiner(int operation, uint32_t arg0, uint32_t arg1, int scale)
{
    return (arg1 & 0xFF) | ((static_cast<uint32_t>(operation) & 0xFF) << 8) | ((arg0 & 0xFF) << 16) |
           ((static_cast<uint32_t>(scale) & 0xFF) << 24);
}

// Interpolation of arg0 and arg1 by the alpha of arg2Source.
inline uint32_t MakeLerpCombiner(uint32_t arg0, uint32_t arg1, int arg2Source, bool oneMinus, int scale)
{
    int op = kCombinerInterpolateBit | (arg2Source & 3) | (oneMinus ? kCombinerInterpolateOneMinus : 0);
    return MakeCombiner(op, arg0, arg1, scale);
}

// One texture stage of a shader pass.
struct GfxTextureStage
{
    int texturePropertyName = -1;
    int matrixPropertyName = -1; // -1: none
    uint32_t colorCombiner = 0;
    uint32_t alphaCombiner = 0;
    int constantColorPropertyName = -1; // -1: the literal below
    float constantColor[4] = {0, 0, 0, 0};
    bool hasConstantColor = false;
};

// What a material's property sheet offers the combiners. The sheet resolves
// a stage's texture environment (its own, the global sheet's, or the
// default) and binds it on a unit through the device.
class GfxTexEnvSource
{
public:
    virtual ~GfxTexEnvSource();
    // Dimension of the texture the property resolves to.
    virtual int GetTextureDimension(int texturePropertyName) const = 0;
    // True for the light attenuation texture properties.
    virtual bool IsLightTextureProperty(int texturePropertyName) const = 0;
    // Binds the stage's texture, bias and transform on the unit.
    virtual void ApplyTextureStage(GfxDeviceGLES& device, int unit, const GfxTextureStage& stage) = 0;
    virtual void GetConstantColor(const GfxTextureStage& stage, float outColor[4]) const = 0;
};

// A pass's stages in a form the device can run. Points at the pass's stage
// array; does not own it.
struct CombinerSetGLES
{
    int stageCount = 0;
    const GfxTextureStage* stages = nullptr;
};
