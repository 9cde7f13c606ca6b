// The render state cache: state objects, fog, lighting, material, colour,
// lights, winding and matrices. Every setter compares with the cached value
// and issues GL only on a change.

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLESInternal.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

using namespace gles_detail;

namespace
{
const GLenum kCompareFunctions[kFuncCount] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                              GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// Turns a compare code into GL's. A code outside the table gives GL_ALWAYS, so a bad value lets
// fragments pass instead of reading beyond the array.
GLenum CompareToGL(int code)
{
    return (code >= 0 && code < kFuncCount) ? kCompareFunctions[code] : GL_ALWAYS;
}

// -1: the factor cannot be used on that side on this device.
const int kBlendSource[kBlendModeCount] = {GL_ZERO,
                                           GL_ONE,
                                           GL_DST_COLOR,
                                           -1,
                                           GL_ONE_MINUS_DST_COLOR,
                                           GL_SRC_ALPHA,
                                           -1,
                                           GL_DST_ALPHA,
                                           GL_ONE_MINUS_DST_ALPHA,
                                           GL_SRC_ALPHA_SATURATE,
                                           GL_ONE_MINUS_SRC_ALPHA,
                                           -1,
                                           -1,
                                           -1,
                                           -1};
const int kBlendDest[kBlendModeCount] = {GL_ZERO,
                                         GL_ONE,
                                         -1,
                                         GL_SRC_COLOR,
                                         -1,
                                         GL_SRC_ALPHA,
                                         GL_ONE_MINUS_SRC_COLOR,
                                         GL_DST_ALPHA,
                                         GL_ONE_MINUS_DST_ALPHA,
                                         -1,
                                         GL_ONE_MINUS_SRC_ALPHA,
                                         -1,
                                         -1,
                                         -1,
                                         -1};

// Lookup shared by both blend tables. An out-of-range code gives the same -1 as a factor refused
// on that side, so ApplyBlendState has one failure value to test. GL_ZERO is 0, which is why 0
// cannot serve as that marker.
int BlendToGL(const int* table, int code)
{
    return (code >= 0 && code < kBlendModeCount) ? table[code] : -1;
}

// The first entry is no GL mode; ApplyFog returns before the lookup for modes up to kFogDisabled.
const GLenum kFogModes[4] = {0, GL_LINEAR, GL_EXP, GL_EXP2};
} // namespace

// --- State objects

const DeviceDepthStateGLES* GfxDeviceGLES::MakeDepthState(const GfxDepthStateDesc& desc)
{
    // Equal descriptions share one stored object, which lets ApplyDepthState compare addresses
    // instead of fields. The map owns the object, so removing an entry while currentDepth still
    // points at it would leave that pointer dangling.
    auto it = m_State.depthStates.find(desc);
    if (it != m_State.depthStates.end())
        return &it->second;
    DeviceDepthStateGLES s{desc, CompareToGL(desc.depthFunc)};
    return &m_State.depthStates.emplace(desc, s).first->second;
}

const DeviceBlendStateGLES* GfxDeviceGLES::MakeBlendState(const GfxBlendStateDesc& desc)
{
    auto it = m_State.blendStates.find(desc);
    if (it != m_State.blendStates.end())
        return &it->second;
    // The write mask is cut to the known colour bits once, here, so that ApplyBlendState can
    // compare it directly with the cached mask.
    DeviceBlendStateGLES s{desc, static_cast<uint8_t>(desc.renderTargetWriteMask & kColorWriteAll),
                           CompareToGL(desc.alphaTest)};
    return &m_State.blendStates.emplace(desc, s).first->second;
}

const DeviceRasterStateGLES* GfxDeviceGLES::MakeRasterState(const GfxRasterStateDesc& desc)
{
    auto it = m_State.rasterStates.find(desc);
    if (it != m_State.rasterStates.end())
        return &it->second;
    DeviceRasterStateGLES s{desc};
    return &m_State.rasterStates.emplace(desc, s).first->second;
}

void GfxDeviceGLES::ApplyDepthState(const DeviceDepthStateGLES* state)
{
    if (state == m_State.currentDepth)
        return;
    m_State.currentDepth = state;
    // Null only forgets the object. GL and the cached fields stay as they were, so the next state
    // is still compared against what GL really holds.
    if (state == nullptr)
        return;
    int func = state->sourceState.depthFunc;
    // The description's own code is compared, not the GL one, because kFuncDisabled means
    // switching the test off, which no GL compare function expresses. With the test off GL writes
    // no depth either, whatever DepthMask says.
    if (func != m_State.depthFunc)
    {
        if (func == kFuncDisabled)
        {
            m_GL.Disable(GL_DEPTH_TEST);
        }
        else
        {
            m_GL.DepthFunc(state->depthFunc);
            m_GL.Enable(GL_DEPTH_TEST);
        }
        m_State.depthFunc = func;
    }
    int write = state->sourceState.depthWrite ? 1 : 0;
    if (write != m_State.depthWrite)
    {
        m_GL.DepthMask(write ? GL_TRUE : GL_FALSE);
        m_State.depthWrite = write;
    }
    CheckGLErrors("ApplyDepthState");
}

void GfxDeviceGLES::ApplyBlendState(const DeviceBlendStateGLES* state, float alphaRef)
{
    // The alpha reference comes with the call and is not part of the state object, so the same
    // object with another reference must go on to the alpha test below.
    if (state == m_State.currentBlend && alphaRef == m_State.alphaValue)
        return;
    m_State.currentBlend = state;
    if (state == nullptr)
        return;

    const GfxBlendStateDesc& desc = state->sourceState;
    // A target without colour gets mask 0 whatever the state asks for.
    int mask = m_ActiveTargetHasColor ? state->renderTargetWriteMask : 0;
    if (mask != m_State.colorWriteMask)
    {
        m_GL.ColorMask((mask & kColorWriteR) != 0, (mask & kColorWriteG) != 0, (mask & kColorWriteB) != 0,
                       (mask & kColorWriteA) != 0);
        m_State.colorWriteMask = mask;
    }

    int src = BlendToGL(kBlendSource, desc.srcBlend);
    int dst = BlendToGL(kBlendDest, desc.dstBlend);
    int srcA = BlendToGL(kBlendSource, desc.srcBlendAlpha);
    int dstA = BlendToGL(kBlendDest, desc.dstBlendAlpha);

    bool blendOn = false;
    // A refused colour factor on either side ends with blending switched off, after one message
    // that names the likeliest cause. Codes above kBlendOneMinusSrcAlpha are tested first because
    // both tables refuse them, and the side-specific messages would mislead there.
    if (src == -1 || dst == -1)
    {
        if (desc.srcBlend > kBlendOneMinusSrcAlpha || desc.dstBlend > kBlendOneMinusSrcAlpha)
            ErrorString("Blend mode with constant color/alpha are not supported by OpenGLES!");
        else if (dst == -1)
            ErrorString("Blend mode not supported by OpenGLES! Check destination factor");
        else
            ErrorString("Blend mode not supported by OpenGLES! Check source factor");
    }
    else if (!(src == GL_ONE && dst == GL_ZERO && srcA == GL_ONE && dstA == GL_ZERO))
    {
        // One and zero for both colour and alpha is a plain overwrite, so that case never gets
        // here and blending stays off. The cached factors are left alone then, and still describe
        // what GL holds when blending comes back.
        if (src != m_State.srcBlend || dst != m_State.destBlend || srcA != m_State.srcBlendAlpha ||
            dstA != m_State.destBlendAlpha)
        {
            m_GL.BlendFunc(static_cast<GLenum>(src), static_cast<GLenum>(dst));
            m_State.srcBlend = src;
            m_State.destBlend = dst;
            m_State.srcBlendAlpha = srcA;
            m_State.destBlendAlpha = dstA;
        }
        blendOn = true;
    }
    if (blendOn)
    {
        // Testing for "not 1" here and "not 0" below means that a cached value which is neither,
        // such as an unknown state, always leads to a GL call.
        if (m_State.blending != 1)
        {
            m_GL.Enable(GL_BLEND);
            m_State.blending = 1;
        }
    }
    else if (m_State.blending != 0)
    {
        m_GL.Disable(GL_BLEND);
        m_State.blending = 0;
    }

    // Alpha test; "greater than almost nothing" is no test at all.
    int alphaTest = desc.alphaTest;
    // A reference of 0.01 with kFuncGreater switches the test off, while 0.5 keeps it. The
    // replaced code is the one cached below, so the comparison is with what was sent, not with
    // what the description says.
    if (alphaTest == kFuncGreater && alphaRef <= 0.01f)
        alphaTest = kFuncDisabled;
    if (alphaTest != m_State.alphaFunc || alphaRef != m_State.alphaValue)
    {
        if (alphaTest == kFuncDisabled)
        {
            m_GL.Disable(GL_ALPHA_TEST);
        }
        else
        {
            m_GL.AlphaFunc(CompareToGL(alphaTest), alphaRef);
            m_GL.Enable(GL_ALPHA_TEST);
        }
        m_State.alphaFunc = alphaTest;
        // Stored even when the test is off, since the early return at the top compares against it.
        m_State.alphaValue = alphaRef;
    }
    CheckGLErrors("ApplyBlendState");
}

void GfxDeviceGLES::ApplyRasterState(const DeviceRasterStateGLES* state)
{
    // There is no early return for an unchanged pointer: ApplyFrontFace passes the current state
    // in again, and the field comparisons below decide what is sent.
    m_State.currentRaster = state;
    if (state == nullptr)
        return;
    const GfxRasterStateDesc& desc = state->sourceState;
    if (desc.cullMode != m_State.culling)
    {
        switch (desc.cullMode)
        {
        case kCullOff:
            m_GL.Disable(GL_CULL_FACE);
            break;
        case kCullFront:
            m_GL.CullFace(GL_FRONT);
            m_GL.Enable(GL_CULL_FACE);
            break;
        case kCullBack:
            m_GL.CullFace(GL_BACK);
            m_GL.Enable(GL_CULL_FACE);
            break;
        default:
            // An unknown mode leaves GL's culling as it was. It is still cached below, so the
            // message is not repeated for each call with the same mode.
            ErrorString(Format("Unknown cull mode %d", desc.cullMode));
            break;
        }
        m_State.culling = desc.cullMode;
    }
    float units = static_cast<float>(desc.depthBias);
    if (desc.slopeScaledDepthBias != m_State.offsetFactor || units != m_State.offsetUnits)
    {
        m_GL.PolygonOffset(desc.slopeScaledDepthBias, units);
        // Either part alone is enough to need the offset: factor 0 with units -1 enables it, and
        // only 0 with 0 disables it.
        if (desc.slopeScaledDepthBias != 0.0f || units != 0.0f)
            m_GL.Enable(GL_POLYGON_OFFSET_FILL);
        else
            m_GL.Disable(GL_POLYGON_OFFSET_FILL);
        m_State.offsetFactor = desc.slopeScaledDepthBias;
        m_State.offsetUnits = units;
    }
    CheckGLErrors("ApplyRasterState");
}

// --- Fog, lighting, material, colour

void GfxDeviceGLES::ApplyFog(const GfxFogParams& fog)
{
    if (fog.mode <= kFogDisabled || fog.mode > kFogExp2)
    {
        if (fog.mode != kFogDisabled)
            ErrorString(Format("Unknown fog mode %d", fog.mode));
        // An unknown mode is reported and then handled as no fog, so drawing goes on without it.
        SwitchFogOff();
        return;
    }
    if (fog.mode != m_Fog.mode)
    {
        // The fixed-point entry point takes enum values as they are, without scaling by 65536, so
        // a plain cast is right here.
        m_GL.Fogx(GL_FOG_MODE, static_cast<GLfixed>(kFogModes[fog.mode]));
        m_GL.Enable(GL_FOG);
        m_Fog.mode = fog.mode;
    }
    if (fog.start != m_Fog.start)
    {
        m_GL.Fogf(GL_FOG_START, fog.start);
        m_Fog.start = fog.start;
    }
    if (fog.end != m_Fog.end)
    {
        m_GL.Fogf(GL_FOG_END, fog.end);
        m_Fog.end = fog.end;
    }
    if (fog.density != m_Fog.density)
    {
        m_GL.Fogf(GL_FOG_DENSITY, fog.density);
        m_Fog.density = fog.density;
    }
    if (!Equal4(fog.color, m_Fog.color))
    {
        m_GL.Fogfv(GL_FOG_COLOR, fog.color);
        Copy4(m_Fog.color, fog.color);
    }
}

void GfxDeviceGLES::SwitchFogOff()
{
    if (m_Fog.mode == kFogDisabled)
        return;
    // The zero density goes to both GL and the cache, so the next ApplyFog with a non-zero density
    // sends it again. Start, end and colour keep their values in GL, and their cached copies
    // remain valid.
    m_GL.Fogf(GL_FOG_DENSITY, 0.0f);
    m_GL.Disable(GL_FOG);
    m_Fog.mode = kFogDisabled;
    m_Fog.density = 0.0f;
}

void GfxDeviceGLES::ApplyLighting(bool on, bool separateSpecular, int colorMaterial)
{
    (void)separateSpecular; // one specular path on this device
    int v = on ? 1 : 0;
    if (v != m_State.lighting)
    {
        if (on)
            m_GL.Enable(GL_LIGHTING);
        else
            m_GL.Disable(GL_LIGHTING);
        m_State.lighting = v;
    }
    if (colorMaterial != m_State.colorMaterial)
    {
        if (colorMaterial != kColorMatDisabled && colorMaterial != kColorMatAmbientAndDiffuse)
            ErrorString("Unsupported color material mode (only AmbientAndDiffuse is supported by OpenGLES)!");
        // While colour material is on, GL overwrites the ambient and diffuse material with the
        // current colour, and the cached values no longer hold. Setting them to -1 on the way out
        // makes the next ApplyMaterial send both, as long as no real colour has four components of
        // -1.
        if (colorMaterial != kColorMatDisabled)
        {
            m_GL.Enable(GL_COLOR_MATERIAL);
        }
        else
        {
            m_GL.Disable(GL_COLOR_MATERIAL);
            Set4(m_State.matAmbient, -1.0f);
            Set4(m_State.matDiffuse, -1.0f);
        }
        m_State.colorMaterial = colorMaterial;
    }
}

void GfxDeviceGLES::ApplyMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                  const float emissive[4], float shininess)
{
    // Pairs each colour with its cache slot and GL name so that one loop handles all four.
    struct Entry
    {
        const float* value;
        float* cache;
        GLenum pname;
    } entries[4] = {{ambient, m_State.matAmbient, GL_AMBIENT},
                    {diffuse, m_State.matDiffuse, GL_DIFFUSE},
                    {specular, m_State.matSpecular, GL_SPECULAR},
                    {emissive, m_State.matEmissive, GL_EMISSION}};
    for (const Entry& e : entries)
    {
        // A null pointer leaves that colour unchanged in both GL and the cache.
        if (e.value != nullptr && !Equal4(e.value, e.cache))
        {
            m_GL.Materialfv(GL_FRONT_AND_BACK, e.pname, e.value);
            Copy4(e.cache, e.value);
        }
    }
    if (shininess != m_State.matShininess)
    {
        // Shininess arrives as 0..1 and GL wants 0..128: 0.25 is sent as 32, and 1.5 is clamped
        // and sent as 128. The cache keeps the raw input, because that is what the next call is
        // compared with.
        m_GL.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f * std::clamp(shininess, 0.0f, 1.0f));
        m_State.matShininess = shininess;
    }
    // Colours that follow the vertex colour change behind the cache's back.
    if (m_State.colorMaterial == kColorMatDisabled || m_State.colorMaterial == kColorMatAmbientAndDiffuse)
    {
        Set4(m_State.matAmbient, -1.0f);
        Set4(m_State.matDiffuse, -1.0f);
    }
    else if (m_State.colorMaterial == kColorMatEmission)
    {
        Set4(m_State.matEmissive, -1.0f);
    }
}

void GfxDeviceGLES::ApplyColor(const float color[4])
{
    // Done before the comparison, so the immediate-mode colour is updated even when GL already has
    // this colour and the method returns early.
    ImmediateColor(color[0], color[1], color[2], color[3]);
    if (Equal4(color, m_State.color))
        return;
    m_GL.Color4f(color[0], color[1], color[2], color[3]);
    Copy4(m_State.color, color);
}

void GfxDeviceGLES::SetAmbient(const float color[4])
{
    if (Equal4(color, m_State.ambient))
        return;
    m_GL.LightModelfv(GL_LIGHT_MODEL_AMBIENT, color);
    Copy4(m_State.ambient, color);
}

// --- Lights

void GfxDeviceGLES::SetLight(int index, const GfxVertexLight& light)
{
    if (index < 0 || index >= kMaxSupportedVertexLightsGLES)
    {
        ErrorString(Format("SetLight: light index %d out of range", index));
        return;
    }
    // Clears the record of which light sits in this slot, as the slot is about to be overwritten
    // directly.
    m_AppliedLights[index].instanceID = 0;
    GLenum id = GL_LIGHT0 + static_cast<GLenum>(index);
    LightStateGLES& cache = m_State.lights[index];

    float position[4];
    // A non-zero w marks a positional light, sent as it is. With w equal to 0 the vector is a
    // direction, and GL expects it to point towards the light, so it is reversed: (0, 0, 1, 0) is
    // sent as (0, 0, -1, 0).
    if (light.position[3] != 0.0f)
        Copy4(position, light.position);
    else
    {
        position[0] = -light.position[0];
        position[1] = -light.position[1];
        position[2] = -light.position[2];
        position[3] = 0.0f;
    }
    // Position and spot direction are sent on every call and never compared. GL transforms them by
    // the modelview matrix current at that moment, so equal inputs can mean different lights. Call
    // this after SetViewMatrix and before SetWorldMatrix for values given in world space.
    m_GL.Lightfv(id, GL_POSITION, position);
    if (light.spotAngle != -1.0f)
        m_GL.Lightfv(id, GL_SPOT_DIRECTION, light.spotDirection);
    static const float kBlack[4] = {0, 0, 0, 0};
    m_GL.Lightfv(id, GL_DIFFUSE, light.color);
    m_GL.Lightfv(id, GL_SPECULAR, light.color);
    m_GL.Lightfv(id, GL_AMBIENT, kBlack);
    // With the constant term at 1 the falloff is 1 / (1 + q * d * d) while the linear term stays
    // at GL's default of 0: q = 0.25 at distance 2 gives one half.
    if (light.quadAtten != cache.attenQuad)
    {
        m_GL.Lightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
        m_GL.Lightf(id, GL_QUADRATIC_ATTENUATION, light.quadAtten);
        cache.attenQuad = light.quadAtten;
    }
    if (light.spotAngle != cache.spotAngle)
    {
        // A spot angle of -1 marks a light that is no spot. GL uses the special cut-off 180 for
        // that and then ignores direction and exponent, so neither has to be reset.
        if (light.spotAngle == -1.0f)
        {
            m_GL.Lightf(id, GL_SPOT_CUTOFF, 180.0f);
        }
        else
        {
            // GL accepts cut-offs of 0..90 and exponents of 0..128 only.
            m_GL.Lightf(id, GL_SPOT_CUTOFF, std::clamp(light.spotAngle * 0.5f, 0.0f, 90.0f));
            // The angle is the full cone, and GL takes half of it. An angle of 60 gives cut-off 30
            // and exponent 12; an angle of 200 would give 100 and -2, which the clamps turn into
            // 90 and 0.
            m_GL.Lightf(id, GL_SPOT_EXPONENT, std::clamp(18.0f - light.spotAngle * 0.1f, 0.0f, 128.0f));
        }
        cache.spotAngle = light.spotAngle;
    }
}

void GfxDeviceGLES::EnableLight(int index)
{
    if (index < 0 || index >= kMaxSupportedVertexLightsGLES)
    {
        ErrorString(Format("EnableLight: light index %d out of range", index));
        return;
    }
    LightStateGLES& cache = m_State.lights[index];
    // Only an exact 1 counts as enabled, so a slot in an unknown state is sent to GL.
    if (cache.enabled == 1)
    {
        ++m_Stats.redundant[kGfxStatLight];
        return;
    }
    m_GL.Enable(GL_LIGHT0 + static_cast<GLenum>(index));
    cache.enabled = 1;
    m_AppliedLights[index].instanceID = 0;
    ++m_Stats.changes[kGfxStatLight];
}

void GfxDeviceGLES::DisableLights(int firstIndex)
{
    static const float kBlack[4] = {0, 0, 0, 0};
    // The loop must stay inside both the cache array and the number of lights the device has. A
    // negative firstIndex starts at 0, and one at or beyond the limit does nothing.
    int last = std::min<int>(kMaxSupportedVertexLightsGLES, gGraphicsCaps.lightLimit);
    for (int i = std::max(firstIndex, 0); i < last; ++i)
    {
        LightStateGLES& cache = m_State.lights[i];
        if (cache.enabled != 0)
        {
            GLenum id = GL_LIGHT0 + static_cast<GLenum>(i);
            // The diffuse colour is not cached, so blackening it here needs no cache update:
            // SetLight sends the colour again each time.
            m_GL.Lightfv(id, GL_DIFFUSE, kBlack);
            m_GL.Disable(id);
            cache.enabled = 0;
            m_AppliedLights[i].instanceID = 0;
            ++m_Stats.changes[kGfxStatLight];
        }
        else
        {
            ++m_Stats.redundant[kGfxStatLight];
        }
    }
}

// --- Winding, normalisation, matrices

void GfxDeviceGLES::SetNormalizationAndBackface(int mode, bool mirrored)
{
    if (mode != m_State.normalization)
    {
        // At most one of the two switches is on. Rescaling corrects normals only for a uniform
        // scale and unit-length input, while GL_NORMALIZE handles any length at a higher cost, so
        // other modes fall to the latter.
        if (mode == kNormalizationNone)
        {
            m_GL.Disable(GL_NORMALIZE);
            m_GL.Disable(GL_RESCALE_NORMAL);
        }
        else if (mode == kNormalizationRescale)
        {
            m_GL.Disable(GL_NORMALIZE);
            m_GL.Enable(GL_RESCALE_NORMAL);
        }
        else
        {
            m_GL.Enable(GL_NORMALIZE);
            m_GL.Disable(GL_RESCALE_NORMAL);
        }
        m_State.normalization = mode;
    }
    // Mirroring reverses the winding of triangles on screen, so the front face is worked out again
    // whenever it changes.
    if (mirrored != m_State.appBackfaceMode)
    {
        m_State.appBackfaceMode = mirrored;
        ApplyFrontFace();
    }
}

void GfxDeviceGLES::SetInvertProjectionMatrix(bool invert)
{
    if (invert == m_State.invertProjMatrix)
        return;
    m_State.invertProjMatrix = invert;
    ApplyFrontFace();
}

void GfxDeviceGLES::ApplyFrontFace()
{
    // Each flag reverses the winding once, so only an odd count matters. Mirrored geometry under
    // an inverted projection makes two flips, which cancel out and leave GL_CW; any one flag alone
    // gives GL_CCW.
    int flips = int(m_State.appBackfaceMode) + int(m_State.userBackfaceMode) + int(m_State.invertProjMatrix);
    m_GL.FrontFace((flips & 1) ? GL_CCW : GL_CW);
    if ((m_State.culling == kCullFront || m_State.culling == kCullBack) && m_State.currentRaster != nullptr)
        ApplyRasterState(m_State.currentRaster);
}

void GfxDeviceGLES::SetWorldMatrix(const float m[16])
{
    // The world matrix is stored first because the product is taken from the cache, and
    // ApplyTextureMatrices later reads the same copy.
    std::copy(m, m + 16, m_State.worldMatrix);
    float modelview[16];
    Multiply(m_State.viewMatrix, m_State.worldMatrix, modelview);
    // No matrix mode is set here: the call relies on GL_MODELVIEW being current, which is why
    // SetProjectionMatrix and ApplyTextureMatrices switch back to it before they return.
    m_GL.LoadMatrixf(modelview);
}

void GfxDeviceGLES::SetViewMatrix(const float m[16])
{
    m_GL.MatrixMode(GL_MODELVIEW);
    m_GL.LoadMatrixf(m);
    // GL now holds the view alone, which equals view times an identity world. Resetting the cached
    // world keeps the two in step, so a world matrix has to be set after the view, not before it.
    SetIdentity(m_State.worldMatrix);
    std::copy(m, m + 16, m_State.viewMatrix);
    // GL keeps light positions in the eye space of the view they were set
    // under: every light is sent again under a new one.
    ClearAppliedLightSlots();
}

void GfxDeviceGLES::SetProjectionMatrix(const float m[16])
{
    // The cache keeps the matrix as the caller gave it, without the screen rotation added below.
    std::copy(m, m + 16, m_State.projectionMatrix);
    m_GL.MatrixMode(GL_PROJECTION);
    // The screen surface keeps the device's portrait layout; the projection is
    // turned to the orientation the game runs in.
    float angle = 0.0f;
    if (!m_RenderTextureActive)
    {
        switch (m_Orientation())
        {
        case 4:
            angle = 90.0f;
            break;
        case 3:
            angle = -90.0f;
            break;
        case 2:
            angle = 180.0f;
            break;
        default:
            break;
        }
    }
    if (angle != 0.0f)
    {
        // GL multiplies on the right, so the result is rotation * m: vertices are projected first
        // and then turned in clip space. With 90 degrees a point on the right edge moves to the
        // top. A rotation does not mirror, so the winding in ApplyFrontFace is unaffected.
        m_GL.LoadIdentity();
        m_GL.Rotatef(angle, 0.0f, 0.0f, 1.0f);
        m_GL.MultMatrixf(m);
    }
    else
    {
        m_GL.LoadMatrixf(m);
    }
    // SetWorldMatrix loads into whichever stack is current, so the modelview stack must be
    // selected again.
    m_GL.MatrixMode(GL_MODELVIEW);
    CheckGLErrors("SetProjectionMatrix");
}
