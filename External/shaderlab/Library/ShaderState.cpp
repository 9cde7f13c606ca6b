/*
 * Turns a parsed render state into one that can be applied to a device again and again.
 * BuildShaderState copies the parsed settings, keeping each number or colour either as a literal
 * or as a property name. ApplyState looks the properties up in the given sheet every time, so
 * changed values take effect without a rebuild. Blend, depth and raster settings become device
 * objects, cached with the serial of the device that made them. Programs are attached through
 * SetProgram and are reference counted.
 */
#include "External/shaderlab/Library/ShaderState.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderParserTree.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include <cmath>
#include <cstdint>

namespace ShaderLab
{
namespace
{
// Used by states whose own fog mode is kFogUnknown.
int gGlobalFogMode = kFogDisabled;

bool IsConstantFactor(int factor)
{
    // A range test, so it relies on the constant factors lying next to each other in the enum.
    return factor >= kBlendConstantColor && factor <= kBlendOneMinusConstantAlpha;
}
// Toward zero; values past the int range (or NaN) are held inside it
// instead of overflowing.
int TruncateUnits(float units)
{
    if (std::isnan(units))
        return 0;
    // 2147483648 is the first float past the int range, while -2147483648 itself still fits.
    if (units >= 2147483648.0f)
        return INT32_MAX;
    if (units <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int>(units);
}
} // namespace

void SetGlobalFogMode(int mode)
{
    gGlobalFogMode = mode;
}

int GetGlobalFogMode()
{
    return gGlobalFogMode;
}

FloatVal FloatVal::FromParser(const ParserFloatVal& parsed)
{
    return parsed.isProperty ? Property(parsed.name) : Literal(parsed.val);
}

float FloatVal::Evaluate(const PropertySheet& sheet) const
{
    return isProperty ? sheet.GetFloat(name) : val;
}

VectorVal VectorVal::Literal(float r, float g, float b, float a)
{
    VectorVal v;
    v.components[0] = FloatVal::Literal(r);
    v.components[1] = FloatVal::Literal(g);
    v.components[2] = FloatVal::Literal(b);
    v.components[3] = FloatVal::Literal(a);
    return v;
}

VectorVal VectorVal::Property(int colorPropertyName)
{
    VectorVal v;
    v.colorName = colorPropertyName;
    return v;
}

VectorVal VectorVal::FromParser(const ParserColorVal& parsed)
{
    if (parsed.isProperty)
        return Property(parsed.colorName);
    VectorVal v;
    for (int i = 0; i < 4; ++i)
        v.components[i] = FloatVal::FromParser(parsed.components[i]);
    return v;
}

void VectorVal::Evaluate(const PropertySheet& sheet, float out[4]) const
{
    // A colour name takes precedence over the four components, which are then not read. Name 0 is
    // valid; only negative names mean none.
    if (colorName >= 0)
    {
        const PropertySheet::Vector color = sheet.GetVector(colorName);
        for (int i = 0; i < 4; ++i)
            out[i] = color[static_cast<std::size_t>(i)];
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = components[i].Evaluate(sheet);
}

// Gives back the references that SetProgram took.
ShaderState::~ShaderState()
{
    for (SubProgramSet*& set : m_Programs)
        if (set != nullptr)
        {
            set->Release();
            set = nullptr;
        }
}

void ShaderState::ApplyState(GfxDeviceGLES& device, const PropertySheet& sheet) const
{
    // A state with fog explicitly disabled stays without fog whatever the global mode is; only
    // kFogUnknown defers to it.
    const int fogMode = m_FogMode == kFogUnknown ? gGlobalFogMode : m_FogMode;
    if (fogMode != kFogDisabled)
    {
        GfxFogParams fog;
        fog.mode = fogMode;
        m_FogColor.Evaluate(sheet, fog.color);
        fog.start = m_FogStart.Evaluate(sheet);
        fog.end = m_FogEnd.Evaluate(sheet);
        fog.density = m_FogDensity.Evaluate(sheet);
        device.ApplyFog(fog);
    }
    else
        device.SwitchFogOff();

    device.ApplyLighting(m_Lighting, m_SeparateSpecular, m_ColorMaterial);
    // Material values are also sent when lighting is off but a vertex program is set.
    if (m_Lighting || m_Programs[kProgramSlotVertex] != nullptr)
    {
        float ambient[4], diffuse[4], specular[4], emission[4];
        m_Ambient.Evaluate(sheet, ambient);
        m_Diffuse.Evaluate(sheet, diffuse);
        m_Specular.Evaluate(sheet, specular);
        m_Emission.Evaluate(sheet, emission);
        device.ApplyMaterial(ambient, diffuse, specular, emission, m_Shininess.Evaluate(sheet));
    }
    float color[4];
    m_Color.Evaluate(sheet, color);
    device.ApplyColor(color);

    // Device objects belong to the device that made them. A different serial means a new device,
    // or a state built without one, so they are made again here on first use.
    if (m_HasDeviceStates && m_StateDeviceSerial != device.GetSerial())
        MakeDeviceStates(device);
    // A bare state (a grab pass, say) has no device objects.
    if (m_BlendState != nullptr)
        device.ApplyBlendState(m_BlendState, m_AlphaRef.Evaluate(sheet));
    if (m_DepthState != nullptr)
        device.ApplyDepthState(m_DepthState);
    if (m_RasterState != nullptr)
        device.ApplyRasterState(m_RasterState);
}

// Tells whether this state can be used on the current hardware, which includes its programs as
// well as its blend factors.
bool ShaderState::IsBlendSupported() const
{
    if (m_ProgramError)
        return false;
    const GfxBlendStateDesc& blend = m_BlendDesc;
    const int src = blend.srcBlend, dst = blend.dstBlend;
    if ((IsConstantFactor(src) || IsConstantFactor(dst)) && !gGraphicsCaps.constantBlendFactors)
        return false;
    // Catches a source factor taken from the source colour or a destination factor taken from the
    // destination colour, which need their own capability.
    if ((src == kBlendSrcColor || src == kBlendOneMinusSrcColor || dst == kBlendDstColor ||
         dst == kBlendOneMinusDstColor) &&
        !gGraphicsCaps.colorBlendFactors)
        return false;
    // Without separate alpha blending, the alpha factors must equal the colour ones. Colour
    // SrcAlpha OneMinusSrcAlpha with alpha One Zero would be refused.
    return gGraphicsCaps.separateAlphaBlending || (blend.srcBlendAlpha == src && blend.dstBlendAlpha == dst);
}

// Const because ApplyState calls it lazily; the objects and the serial are a cache, not part of
// the described state.
void ShaderState::MakeDeviceStates(GfxDeviceGLES& device) const
{
    m_BlendState = device.MakeBlendState(m_BlendDesc);
    m_DepthState = device.MakeDepthState(m_DepthDesc);
    m_RasterState = device.MakeRasterState(m_RasterDesc);
    m_StateDeviceSerial = device.GetSerial();
}

// A null set or a slot out of range is ignored. BuildShaderState assigns m_Channels, so it has to
// run before this call.
void ShaderState::SetProgram(int slot, SubProgramSet* set)
{
    if (set == nullptr || slot < 0 || slot >= kProgramSlotCount)
        return;
    if (!set->IsSupported())
    {
        // The slot keeps what it had, and the flag makes IsBlendSupported return false from then
        // on.
        m_ProgramError = true;
        return;
    }
    // Retaining before releasing matters when the same set is assigned again: its count cannot
    // drop to zero in between.
    set->Retain();
    if (m_Programs[slot] != nullptr)
        m_Programs[slot]->Release();
    m_Programs[slot] = set;
    set->ApplyChannels(m_Channels);
}

void BuildShaderState(ShaderState& state, const ParserState& parsed, GfxDeviceGLES* device)
{
    state.m_Name = parsed.name;
    state.m_Lighting = parsed.lighting;
    state.m_AlphaToMask = parsed.blend.alphaToMask;
    state.m_SeparateSpecular = parsed.separateSpecular;
    state.m_FogMode = parsed.fogMode;
    state.m_ColorMaterial = parsed.colorMaterial;
    state.m_Channels = parsed.channels;
    state.m_Tags = parsed.tags;

    state.m_AlphaRef = FloatVal::FromParser(parsed.alphaTestRef);
    state.m_Shininess = FloatVal::FromParser(parsed.shininess);
    state.m_Color = VectorVal::FromParser(parsed.color);
    state.m_Diffuse = VectorVal::FromParser(parsed.matDiffuse);
    state.m_Ambient = VectorVal::FromParser(parsed.matAmbient);
    state.m_Specular = VectorVal::FromParser(parsed.matSpecular);
    state.m_Emission = VectorVal::FromParser(parsed.matEmissive);
    state.m_FogStart = FloatVal::FromParser(parsed.fogStart);
    state.m_FogEnd = FloatVal::FromParser(parsed.fogEnd);
    state.m_FogDensity = FloatVal::FromParser(parsed.fogDensity);
    state.m_FogColor = VectorVal::FromParser(parsed.fogColor);

    state.m_BlendDesc = parsed.blend;
    state.m_DepthDesc = parsed.depth;
    state.m_RasterDesc.cullMode = parsed.culling;
    // Offset units become a whole-number bias, so 2.7 gives 2, while the slope factor stays a
    // float.
    state.m_RasterDesc.depthBias = TruncateUnits(parsed.offsetUnits);
    state.m_RasterDesc.slopeScaledDepthBias = parsed.offsetFactor;
    state.m_HasDeviceStates = true;
    // Without a device the objects are left for the first ApplyState to make.
    if (device != nullptr)
        state.MakeDeviceStates(*device);
}
} // namespace ShaderLab
