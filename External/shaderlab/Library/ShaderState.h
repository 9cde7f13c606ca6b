#pragma once
// The fixed-function render state of one pass: fog, lighting and material,
// the constant colour, blending with colour mask and alpha test, depth and
// culling, plus the pass's name, tags, channel bindings and program sets.
// Values may name a property instead of a literal; those are read at apply
// time from the material's sheet, then the global sheet.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include <cstdint>
#include <map>
#include <string>

class GfxDeviceGLES;
class SubProgramSet;
struct DeviceBlendStateGLES;
struct DeviceDepthStateGLES;
struct DeviceRasterStateGLES;

namespace ShaderLab
{
class PropertySheet;
struct ParserState;
struct ParserFloatVal;
struct ParserColorVal;

// A float literal, or the float property of that name.
struct FloatVal
{
    float val = 0.0f;
    int name = -1;
    bool isProperty = false;

    static FloatVal Literal(float value) { return FloatVal{value, -1, false}; }
    static FloatVal Property(int propertyName) { return FloatVal{0.0f, propertyName, true}; }
    static FloatVal FromParser(const ParserFloatVal& parsed);
    // A property missing from the sheet and the global sheet reads 0.
    float Evaluate(const PropertySheet& sheet) const;
};

// Four values, or (when colorName is set) the colour property of that name.
struct VectorVal
{
    FloatVal components[4] = {FloatVal::Literal(0), FloatVal::Literal(0), FloatVal::Literal(0),
                              FloatVal::Literal(1)};
    int colorName = -1;

    static VectorVal Literal(float r, float g, float b, float a);
    static VectorVal Property(int colorPropertyName);
    static VectorVal FromParser(const ParserColorVal& parsed);
    // A colour missing from both sheets reads (0, 0, 0, 0).
    void Evaluate(const PropertySheet& sheet, float out[4]) const;
};

// The fog mode that passes with mode Global (-1) use, set by the render
// settings; disabled until set and after ShaderLab's clean-up.
void SetGlobalFogMode(int mode);
int GetGlobalFogMode();

enum ProgramSlot
{
    kProgramSlotVertex = 1,
    kProgramSlotFragment = 2,
    kProgramSlotCount = 3,
};

class ShaderState
{
public:
    ShaderState() = default;
    ShaderState(const ShaderState&) = delete;
    ShaderState& operator=(const ShaderState&) = delete;
    virtual ~ShaderState();

    // Sends the state in this order: fog, lighting, material (only when lit
    // or with a vertex program), constant colour, blend with alpha reference,
    // depth, raster.
    void ApplyState(GfxDeviceGLES& device, const PropertySheet& sheet) const;
    // False when a program set was unusable, or the blend factors need what
    // the device lacks (constant factors, colour factors in the other
    // placement, alpha factors differing from the colour ones).
    bool IsBlendSupported() const;
    // Keeps a reference on a usable set; an unusable one marks the state's
    // programs as failed. Null does nothing.
    void SetProgram(int slot, SubProgramSet* set);
    SubProgramSet* GetProgram(int slot) const { return m_Programs[slot]; }
    bool HasProgramError() const { return m_ProgramError; }

    // Makes the blend, depth and raster objects of the descriptions on the
    // device (again when another device applies the state).
    void MakeDeviceStates(GfxDeviceGLES& device) const;

    std::string m_Name;
    GfxBlendStateDesc m_BlendDesc;
    GfxDepthStateDesc m_DepthDesc;
    GfxRasterStateDesc m_RasterDesc;
    bool m_HasDeviceStates = false; // false for a bare state (grab pass, UsePass)
    // Owned by the device that made them.
    mutable const DeviceBlendStateGLES* m_BlendState = nullptr;
    mutable const DeviceDepthStateGLES* m_DepthState = nullptr;
    mutable const DeviceRasterStateGLES* m_RasterState = nullptr;
    mutable std::uint64_t m_StateDeviceSerial = 0; // the device that made them; 0 for none
    FloatVal m_AlphaRef;
    FloatVal m_Shininess;
    bool m_Lighting = false;
    bool m_AlphaToMask = false;
    VectorVal m_Color;
    VectorVal m_Diffuse;
    VectorVal m_Ambient;
    VectorVal m_Specular;
    VectorVal m_Emission;
    bool m_SeparateSpecular = false;
    FloatVal m_FogStart = FloatVal::Literal(0);
    FloatVal m_FogEnd = FloatVal::Literal(1);
    FloatVal m_FogDensity = FloatVal::Literal(1);
    VectorVal m_FogColor = VectorVal::Literal(0, 0, 0, 0);
    int m_FogMode = kFogDisabled;
    int m_ColorMaterial = kColorMatDisabled;
    VertexChannelBindings m_Channels;
    std::map<int, int> m_Tags;

private:
    SubProgramSet* m_Programs[kProgramSlotCount] = {};
    bool m_ProgramError = false;
};

// Fills a state from the parse tree: values converted, and the blend, depth
// and raster descriptions (offset units truncated) made device objects when
// a device is given.
void BuildShaderState(ShaderState& state, const ParserState& parsed, GfxDeviceGLES* device);
} // namespace ShaderLab
