#pragma once
// The parse tree of one ShaderLab text: what the grammar read, before shader
// construction turns it into subshaders and passes. Property and texture
// names are interned (FastPropertyName indices, -1 for none); tag keys and
// values are tag numbers (ShaderTags.h).

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ShaderLab
{
// A number or a float property. A plain record (no constructor) so that the
// grammar can carry it as a token value.
struct ParserFloatVal
{
    int name;  // interned property name, -1 for none
    float val; // the number when not a property
    bool isProperty;

    static ParserFloatVal Number(float value) { return ParserFloatVal{-1, value, false}; }
    static ParserFloatVal Property(int propertyName) { return ParserFloatVal{propertyName, 0.0f, true}; }
};

// A colour: four values, or a colour property.
struct ParserColorVal
{
    std::string bracketedName; // the property name as written, empty for four values
    ParserFloatVal components[4] = {ParserFloatVal::Number(0), ParserFloatVal::Number(0),
                                    ParserFloatVal::Number(0), ParserFloatVal::Number(1)};
    int colorName = -1; // interned colour property name, -1 for none
    bool isProperty = false;

    static ParserColorVal Values(ParserFloatVal r, ParserFloatVal g, ParserFloatVal b, ParserFloatVal a);
    static ParserColorVal Property(const std::string& name);
};

using ParserTags = std::map<int, int>; // tag number -> value number

enum ParserPropertyKind
{
    kParserPropertyColor = 0,
    kParserPropertyVector = 1,
    kParserPropertyFloat = 2,
    kParserPropertyRange = 3,
    kParserPropertyTexture = 4,
};

struct ParserProperty
{
    std::string name;
    std::string description;
    int kind = kParserPropertyFloat;
    // Colour or vector: the four values. Float: the default first. Range:
    // default, minimum, maximum.
    float values[4] = {0, 0, 0, 0};
    std::string textureMatrixName; // empty for none
    std::string defaultTextureName;
    int textureDimension = kTexDimAny;
    int texGenMode = kTexGenNone;
};

// The render state of one block level. A block pushes a copy of its outer
// level, so state commands apply to everything inside the block only.
struct ParserState
{
    ParserState();

    std::string name;
    // Depth test and writes (LEqual, on), and the blend description: factors
    // One Zero for colour and alpha, all channels written, alpha test and
    // alpha to mask off.
    GfxDepthStateDesc depth;
    GfxBlendStateDesc blend;
    ParserFloatVal alphaTestRef = ParserFloatVal::Number(0);
    ParserFloatVal shininess = ParserFloatVal::Number(0);
    int culling = kCullBack;
    bool lighting = false;
    ParserColorVal color;
    ParserColorVal matDiffuse;
    ParserColorVal matAmbient;
    ParserColorVal matSpecular;
    ParserColorVal matEmissive;
    bool separateSpecular = false;
    ParserFloatVal fogStart;
    ParserFloatVal fogEnd;
    ParserFloatVal fogDensity;
    ParserColorVal fogColor;
    int fogMode = kFogUnknown;
    float offsetFactor = 0;
    float offsetUnits = 0;
    int colorMaterial = kColorMatDisabled;
    VertexChannelBindings channels;
    ParserTags tags;
    int lod = 0;
};

// Combiner words: first source in bits 16..23, operation in bits 8..15,
// second source in bits 0..7, scale in bits 24..31. A source byte: source
// number in bits 0..1, 4 for its alpha, 8 for one minus it.
enum ParserCombiner : uint32_t
{
    kParserCombinerSourcePrevious = 0,
    kParserCombinerSourceTexture = 1,
    kParserCombinerSourceConstant = 2,
    kParserCombinerSourcePrimary = 3,
    kParserCombinerSourceAlpha = 4,
    kParserCombinerSourceOneMinus = 8,

    kParserCombinerReplace = 0,
    kParserCombinerModulate = 1,
    kParserCombinerAdd = 2,
    kParserCombinerAddSigned = 3,
    kParserCombinerSubtract = 4,
    kParserCombinerDot3 = 6,
    kParserCombinerDot3RGBA = 7,
    kParserCombinerLerp = 128,
    kParserCombinerMulAdd = 160,
    kParserCombinerMulAddSigned = 192,
    kParserCombinerMulSub = 224,

    // The texture alone, and its alpha alone (the default stage).
    kParserCombinerDefaultColor = 16842752,
    kParserCombinerDefaultAlpha = 17104900,
};

struct ParserTextureStage
{
    int name = -1;       // interned texture property name
    int matrixName = -1; // interned matrix property name, -1 for none
    uint32_t colorCombiner = kParserCombinerDefaultColor;
    uint32_t alphaCombiner = kParserCombinerDefaultAlpha;
    ParserColorVal constantColor;
    bool hasConstantColor = false;
};

struct ParserSubProgram
{
    struct TextureParam
    {
        std::string name;
        int unit;
        int dimension;
    };
    struct VectorParam
    {
        std::string name;
        int index;
        int dimension; // 1 or 4 components
    };
    struct MatrixParam
    {
        std::string name;
        int index;
        int rowCount;
    };

    std::string programText;
    VertexChannelBindings channels;
    uint32_t keywordMask = 0;
    std::vector<TextureParam> textureParams;
    std::vector<VectorParam> vectorParams;
    std::vector<MatrixParam> matrixParams;
};

// A Program block: the sub-programs kept for this device.
using ParserProgram = std::vector<ParserSubProgram>;

enum ParserProgramSlot
{
    kParserProgramSlotUnused = 0,
    kParserProgramSlotVertex = 1,
    kParserProgramSlotFragment = 2,
    kParserProgramSlotCount = 3,
};

class ParserBasePass
{
public:
    enum Kind
    {
        kPass = 0,
        kUsePass = 1,
        kGrabPass = 2,
    };

    explicit ParserBasePass(Kind kind) : m_Kind(kind) {}
    virtual ~ParserBasePass() = default;
    Kind GetKind() const { return m_Kind; }

private:
    Kind m_Kind;
};

class ParserPass : public ParserBasePass
{
public:
    ParserPass() : ParserBasePass(kPass) {}

    ParserState state;
    std::vector<ParserTextureStage> textureStages;
    // Null where the pass has no Program block of that kind.
    std::unique_ptr<ParserProgram> programs[kParserProgramSlotCount];
};

class ParserUsePass : public ParserBasePass
{
public:
    explicit ParserUsePass(std::string passName) : ParserBasePass(kUsePass), name(std::move(passName)) {}

    std::string name; // "shader name/PASS NAME" as written
};

class ParserGrabPass : public ParserBasePass
{
public:
    ParserGrabPass() : ParserBasePass(kGrabPass) {}

    std::string name; // upper-cased
    ParserTags tags;
};

struct ParserSubShader
{
    std::vector<std::unique_ptr<ParserBasePass>> passes;
    ParserTags tags;
    int lod = 0;
};

struct ParserShader
{
    std::vector<ParserProperty> properties;
    std::vector<std::unique_ptr<ParserSubShader>> subShaders;
    std::string name;
    std::string fallbackName;
    std::vector<std::pair<std::string, std::string>> dependencies; // (name, shader name)
    bool fallbackOff = false;
};
} // namespace ShaderLab
