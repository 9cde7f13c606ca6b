// Texture units, sampler settings, combiners and texture matrices.

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLESInternal.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

using namespace gles_detail;

namespace
{
// Indexed by the low three bits of the operation byte, so all eight entries must be present and in
// this order.
const GLint kCombineOps[8] = {GL_REPLACE,  GL_MODULATE,    GL_ADD,      GL_ADD_SIGNED,
                              GL_SUBTRACT, GL_INTERPOLATE, GL_DOT3_RGB, GL_DOT3_RGBA};
const GLint kCombineSources[4] = {GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT, GL_PRIMARY_COLOR};
const GLint kCombineOperands[4] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_ALPHA};

// The GL names for one half of a combiner. Colour and alpha have the same structure, so
// IssueCombiner runs the same code for both and takes the names from here.
struct CombinerTargets
{
    GLenum combine, scale;
    GLenum src[3];
    GLenum operand[3];
};
const CombinerTargets kColorTargets = {GL_COMBINE_RGB,
                                       GL_RGB_SCALE,
                                       {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB},
                                       {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB}};
const CombinerTargets kAlphaTargets = {GL_COMBINE_ALPHA,
                                       GL_ALPHA_SCALE,
                                       {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA},
                                       {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA}};

// Issues one combiner word's set-up (not GL_TEXTURE_ENV_MODE).
void IssueCombiner(const GLESFunctions& gl, uint32_t word, const CombinerTargets& t, bool alpha)
{
    // The word holds four bytes, lowest first: argument 1, operation, argument 0, scale. For
    // colour, 0x02010100 reads as argument 1 previous, operation modulate, argument 0 texture,
    // scale 2, so the unit outputs texture * previous * 2. The settings go to whichever unit is
    // active, so the caller selects it first.
    uint32_t arg1 = word & 0xFF;
    uint32_t op = (word >> 8) & 0xFF;
    uint32_t arg0 = (word >> 16) & 0xFF;
    uint32_t scale = (word >> 24) & 0xFF;
    bool lerp = (op & kCombinerInterpolateBit) != 0;
    // Alpha set-ups take every operand in its alpha form.
    uint32_t alphaBit = alpha ? 1u : 0u;
    gl.TexEnvi(GL_TEXTURE_ENV, t.combine, lerp ? GL_INTERPOLATE : kCombineOps[op & 7]);
    gl.TexEnvi(GL_TEXTURE_ENV, t.src[0], kCombineSources[arg0 & 3]);
    // Bits 0-1 of an argument pick the source and bits 2-3 the operand. Setting the low operand
    // bit turns GL_SRC_COLOR into GL_SRC_ALPHA and GL_ONE_MINUS_SRC_COLOR into
    // GL_ONE_MINUS_SRC_ALPHA, the only forms GL accepts in an alpha combiner.
    gl.TexEnvi(GL_TEXTURE_ENV, t.operand[0], kCombineOperands[((arg0 >> 2) & 3) | alphaBit]);
    gl.TexEnvi(GL_TEXTURE_ENV, t.src[1], kCombineSources[arg1 & 3]);
    gl.TexEnvi(GL_TEXTURE_ENV, t.operand[1], kCombineOperands[((arg1 >> 2) & 3) | alphaBit]);
    if (lerp)
    {
        // When interpolating, the low two bits of the operation byte name the source of the blend
        // weight instead of an operation. GL computes arg0 * w + arg1 * (1 - w), with w taken from
        // that source's alpha.
        gl.TexEnvi(GL_TEXTURE_ENV, t.src[2], kCombineSources[op & 3]);
        gl.TexEnvi(GL_TEXTURE_ENV, t.operand[2],
                   (op & kCombinerInterpolateOneMinus) ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA);
    }
    // GL takes 1, 2 or 4; anything else (an unset scale) is 1.
    float s = (scale == 2 || scale == 4) ? static_cast<float>(scale) : 1.0f;
    gl.TexEnvf(GL_TEXTURE_ENV, t.scale, s);
}
} // namespace

void GfxDeviceGLES::ActiveTextureUnit(int unit)
{
    if (m_State.activeTextureUnit == unit)
        return;
    m_GL.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    m_State.activeTextureUnit = unit;
}

void GfxDeviceGLES::SetTexture(int unit, int textureName, int dimension)
{
    (void)dimension; // only 2D textures exist on this device
    if (!CheckUnit(unit, "SetTexture"))
        return;
    TextureUnitStateGLES& t = m_State.textures[unit];
    // The name alone is not enough: DisableTextureUnit keeps texID, so a disabled unit with the
    // same name must still be enabled again.
    if (t.enabled && t.texID == textureName)
    {
        ++m_Stats.redundant[kGfxStatTextureUnit];
        return;
    }
    ActiveTextureUnit(unit);
    m_GL.Enable(GL_TEXTURE_2D);
    m_GL.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textureName));
    ++m_Stats.changes[kGfxStatTextureUnit];
    t.enabled = true;
    t.texID = textureName;
}

void GfxDeviceGLES::DisableTextureUnit(int unit)
{
    if (!CheckUnit(unit, "DisableTextureUnit"))
        return;
    TextureUnitStateGLES& t = m_State.textures[unit];
    if (!t.enabled)
    {
        ++m_Stats.redundant[kGfxStatTextureUnit];
        return;
    }
    ActiveTextureUnit(unit);
    m_GL.Disable(GL_TEXTURE_2D);
    // Clears the record of the texture applied to this unit, so that it does not pass for still
    // being in use.
    m_AppliedTextures[unit].instanceID = 0;
    ++m_Stats.changes[kGfxStatTextureUnit];
    t.enabled = false;
}

void GfxDeviceGLES::DestroyTextureName(int textureName)
{
    GLuint name = static_cast<GLuint>(textureName);
    m_GL.DeleteTextures(1, &name);
    int units = std::min<int>(gGraphicsCaps.textureUnitCount, kMaxSupportedTextureUnitsGLES);
    for (int i = 0; i < units; ++i)
    {
        // GL may hand a deleted name out again. If a unit still remembered it, SetTexture would
        // take the new texture for the old one and skip the bind.
        if (m_State.textures[i].texID == textureName)
            m_State.textures[i].Invalidate();
    }
}

bool GfxDeviceGLES::IsTextureName(int textureName)
{
    // GL answers true only once a name has been bound, so a name that was merely generated does
    // not count as a texture yet.
    return m_GL.IsTexture(static_cast<GLuint>(textureName)) == GL_TRUE;
}

void GfxDeviceGLES::ApplyTextureSettings(int textureName, int dimension, int filter, int wrap, int anisoLevel,
                                         bool hasMipmaps)
{
    SetTexture(0, textureName, dimension);
    if (gGraphicsCaps.anisotropyExtension)
    {
        // The inner max keeps the upper bound at 1 or more even if the reported limit is 0, since
        // std::clamp requires the lower bound not to exceed the upper. With a limit of 4, a
        // request for 16 gives 4 and a request for 0 gives 1.
        int level = std::clamp(anisoLevel, 1, std::max(gGraphicsCaps.anisotropyLimit, 1));
        m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, level);
    }
    // Clamping is the default, so an unsupported wrap mode is reported and then still leaves the
    // texture with a valid setting.
    GLint glWrap = GL_CLAMP_TO_EDGE;
    if (wrap == kTexWrapRepeat)
        glWrap = GL_REPEAT;
    else if (wrap != kTexWrapClamp)
        ErrorString("Wrap mode not supported by OpenGLES!");
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glWrap);
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glWrap);

    // Unknown filter codes are taken as the nearest known one.
    filter = std::clamp(filter, static_cast<int>(kTexFilterNearest), static_cast<int>(kTexFilterTrilinear));
    // Magnification never uses mipmaps, so bilinear and trilinear both come down to GL_LINEAR.
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                       filter == kTexFilterNearest ? GL_NEAREST : GL_LINEAR);
    GLint minFilter;
    // A mipmap filter on a texture without its mip levels makes it incomplete, and GL then draws
    // as if texturing were off. Hence the plain filters in the other branch.
    if (hasMipmaps)
    {
        static const GLint kMipFilters[3] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                             GL_LINEAR_MIPMAP_LINEAR};
        // The clamp above keeps this index inside the three entries.
        minFilter = kMipFilters[filter];
    }
    else
    {
        minFilter = filter == kTexFilterNearest ? GL_NEAREST : GL_LINEAR;
    }
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    CheckGLErrors("ApplyTextureSettings");
}

void GfxDeviceGLES::ApplyTextureBias(int unit, float bias)
{
    if (!CheckUnit(unit, "ApplyTextureBias"))
        return;
    TextureUnitStateGLES& t = m_State.textures[unit];
    if (t.bias == bias)
        return;
    t.bias = bias;
    if (gGraphicsCaps.lodBiasExtension)
        m_GL.TexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, bias);
}

void GfxDeviceGLES::StoreTextureTransform(int unit, int dimension, int texGen, bool identity,
                                          const float matrix[16])
{
    (void)dimension;
    if (!CheckUnit(unit, "StoreTextureTransform"))
        return;
    // Only stores the transform; ApplyTextureMatrices sends it later, when view and world are
    // known.
    TextureUnitStateGLES& t = m_State.textures[unit];
    t.texGen = texGen;
    t.identityMatrix = identity || matrix == nullptr;
    // The matrix is filled in even for identity, because the eye-linear and sphere-map cases
    // multiply by it without looking at the flag. A null matrix is taken as identity.
    if (t.identityMatrix)
        SetIdentity(t.matrix);
    else
        std::copy(matrix, matrix + 16, t.matrix);
}

bool GfxDeviceGLES::IsTexGenActive(int unit) const
{
    // A unit out of range simply counts as inactive, with no message.
    if (unit < 0 || unit >= kMaxSupportedTextureUnitsGLES)
        return false;
    const TextureUnitStateGLES& t = m_State.textures[unit];
    return t.enabled && (t.texGen == kTexGenObject || t.texGen == kTexGenEyeLinear);
}

bool GfxDeviceGLES::IsSphereMapActive(int unit) const
{
    if (unit < 0 || unit >= kMaxSupportedTextureUnitsGLES)
        return false;
    const TextureUnitStateGLES& t = m_State.textures[unit];
    return t.enabled && t.texGen == kTexGenSphereMap;
}

void GfxDeviceGLES::UploadTextureImage3D()
{
    ErrorString("3D textures are not supported by OpenGLES!");
}

void GfxDeviceGLES::UploadTextureImageCube()
{
    ErrorString("Cube textures are not supported by OpenGLES!");
}

// --- Combiners

CombinerSetGLES* GfxDeviceGLES::BuildCombinerSet(int stageCount, const GfxTextureStage* stages,
                                                 const GfxTexEnvSource* sheet)
{
    // Null is the answer for a set-up this device cannot run. Zero stages with a null array is
    // valid and gives an empty set, for which SetTextureCombiners switches all units off.
    if (stageCount < 0 || stageCount > gGraphicsCaps.textureUnitCount ||
        (stageCount > 0 && stages == nullptr))
        return nullptr;
    for (int i = 0; i < stageCount; ++i)
    {
        const GfxTextureStage& stage = stages[i];
        uint32_t op = (stage.colorCombiner >> 8) & 0xFF;
        // The refused bits matter only together with the interpolate bit; without it the low bits
        // are an ordinary operation code.
        if ((op & kCombinerInterpolateBit) && (op & kCombinerRefusedBits))
            return nullptr;
        // Without a sheet the texture dimensions are unknown, so these checks are skipped and only
        // the combiner words decide.
        if (sheet != nullptr)
        {
            int dim = sheet->GetTextureDimension(stage.texturePropertyName);
            if (dim == kTexDim3D && !gGraphicsCaps.volumeTextures)
                return nullptr;
            if (dim == kTexDimCUBE && !gGraphicsCaps.cubeMapTextures)
                return nullptr;
            if (!gGraphicsCaps.lightTextureStages && sheet->IsLightTextureProperty(stage.texturePropertyName))
                return nullptr;
        }
    }
    // The caller owns the set and releases it through DeleteCombinerSet. The stage array is
    // referenced, not copied, so it has to outlive the set.
    CombinerSetGLES* set = new CombinerSetGLES;
    set->stageCount = stageCount;
    set->stages = stages;
    return set;
}

void GfxDeviceGLES::DeleteCombinerSet(CombinerSetGLES*& set)
{
    // A later set could be allocated at the same address, and SetTextureCombiners would then
    // mistake it for the one already applied.
    if (m_State.lastCombiner == set)
        m_State.lastCombiner = nullptr;
    delete set;
    set = nullptr;
}

void GfxDeviceGLES::ResetTextureCombinerCache()
{
    // Makes the next SetTextureCombiners run through its stages again. The combiner words cached
    // for each unit are kept, so unchanged ones are still not sent.
    m_State.lastCombiner = nullptr;
    m_State.lastSheet = nullptr;
}

void GfxDeviceGLES::SetTextureCombiners(const CombinerSetGLES* set, GfxTexEnvSource* sheet)
{
    // The shortcut compares addresses only, so changed values inside the same sheet go unnoticed
    // until ResetTextureCombinerCache is called. A null set never takes it, and so always reaches
    // the loop that disables the units.
    if (m_InsideRenderLoop && set == m_State.lastCombiner && sheet == m_State.lastSheet && set != nullptr)
    {
        ActiveTextureUnit(0);
        return;
    }
    m_State.lastCombiner = set;
    m_State.lastSheet = sheet;

    int stageCount = set != nullptr ? set->stageCount : 0;
    // With no sheet there is nothing to take textures from, so the count drops to 0 and every unit
    // is disabled.
    if (stageCount > 0 && sheet == nullptr)
    {
        ErrorString("SetTextureCombiners: texture stages without a property sheet");
        stageCount = 0;
    }
    int units = std::min<int>(gGraphicsCaps.textureUnitCount, kMaxSupportedTextureUnitsGLES);
    for (int i = 0; i < units; ++i)
    {
        // The units past the last stage are switched off together: with 2 stages on 4 units, 0 and
        // 1 are set up and 2 and 3 disabled.
        if (i >= stageCount)
        {
            for (int j = i; j < units; ++j)
                DisableTextureUnit(j);
            break;
        }
        const GfxTextureStage& stage = set->stages[i];
        sheet->ApplyTextureStage(*this, i, stage);
        // TexEnv calls act on the active unit, and SetTexture returns without selecting one when
        // the texture is already bound, so the unit is selected explicitly here.
        ActiveTextureUnit(i);
        if (stage.hasConstantColor)
        {
            float color[4];
            sheet->GetConstantColor(stage, color);
            // Not cached: the colour comes from the sheet and is sent each time the stage is
            // applied.
            m_GL.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
        }
        ApplyCombinerWords(i, stage.colorCombiner, stage.alphaCombiner);
    }
    ActiveTextureUnit(0);
    CheckGLErrors("SetTextureCombiners");
}

void GfxDeviceGLES::ApplyCombinerWords(int unit, uint32_t color, uint32_t alpha)
{
    TextureUnitStateGLES& t = m_State.textures[unit];
    if (color != t.color)
    {
        // GL ignores the combiner settings unless the unit is in combine mode. The caller must
        // have made the unit active, as nothing here selects it.
        m_GL.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        IssueCombiner(m_GL, color, kColorTargets, false);
        t.color = color;
        uint32_t op = (color >> 8) & 0xFF;
        bool dot3 = !(op & kCombinerInterpolateBit) && ((op & 7) == kCombDot3 || (op & 7) == kCombDot3RGBA);
        if (dot3)
        {
            // A dot product writes alpha too; the alpha set-up does not apply.
            t.alpha = alpha;
            return;
        }
    }
    if (alpha != t.alpha)
    {
        IssueCombiner(m_GL, alpha, kAlphaTargets, true);
        t.alpha = alpha;
    }
}

void GfxDeviceGLES::ApplyTextureMatrices()
{
    int units = std::min<int>(gGraphicsCaps.textureUnitCount, kMaxSupportedTextureUnitsGLES);
    bool switchedMode = false;
    // Changes to the texture matrix stack on first use only, so a pass with nothing to load issues
    // no mode change at all.
    auto textureMode = [&]()
    {
        if (!switchedMode)
        {
            m_GL.MatrixMode(GL_TEXTURE);
            switchedMode = true;
        }
    };
    for (int i = 0; i < units; ++i)
    {
        TextureUnitStateGLES& t = m_State.textures[i];
        if (!t.enabled)
            continue;
        switch (t.texGen)
        {
        case kTexGenNone:
        case kTexGenObject:
        case -1:
            // identityMatrix is what the unit wants and identityLoaded is what GL holds; only when
            // both are true can the load be skipped. Other matrices are loaded on each call,
            // without a comparison.
            if (t.identityMatrix && t.identityLoaded)
                break;
            ActiveTextureUnit(i);
            textureMode();
            if (t.identityMatrix)
                m_GL.LoadIdentity();
            else
                m_GL.LoadMatrixf(t.matrix);
            t.identityLoaded = t.identityMatrix;
            break;
        case kTexGenEyeLinear:
        {
            float modelview[16], m[16];
            // Coordinates pass through the modelview first and then the unit's own matrix. The
            // result depends on view and world, so it is built again on each call.
            Multiply(m_State.viewMatrix, m_State.worldMatrix, modelview);
            Multiply(t.matrix, modelview, m);
            ActiveTextureUnit(i);
            textureMode();
            m_GL.LoadMatrixf(m);
            t.identityLoaded = false;
            break;
        }
        case kTexGenSphereMap:
        {
            // Normals in eye space, scaled into 0..1: the world scale is
            // divided out through the length of the first column.
            float mv[16];
            Multiply(m_State.viewMatrix, m_State.worldMatrix, mv);
            // Normals are directions, so the translation is removed; otherwise the object's
            // position would shift the lookup.
            mv[12] = mv[13] = mv[14] = 0.0f;
            float len = std::sqrt(mv[0] * mv[0] + mv[1] * mv[1] + mv[2] * mv[2]);
            // With a world scale of 2 the first column has length 2 and s is 0.25. A normal with x
            // = 1 becomes 2 in eye space, then 0.5, and the offset brings it to 1; x = -1 ends at
            // 0. One column stands for all three, so the scale is taken to be uniform. A zero
            // length falls back to 0.5 to avoid the division.
            float s = len > 0.0f ? 0.5f / len : 0.5f;
            float bias[16];
            SetIdentity(bias);
            bias[0] = s;
            bias[5] = s;
            // The lookup is two-dimensional, so eye-space z is dropped.
            bias[10] = 0.0f;
            bias[12] = 0.5f;
            bias[13] = 0.5f;
            float bm[16], m[16];
            Multiply(bias, mv, bm);
            Multiply(t.matrix, bm, m);
            ActiveTextureUnit(i);
            textureMode();
            m_GL.LoadMatrixf(m);
            t.identityLoaded = false;
            break;
        }
        case kTexGenCubeReflect:
        case kTexGenCubeNormal:
            ActiveTextureUnit(i);
            textureMode();
            m_GL.LoadIdentity();
            ErrorString("TexGen cube modes are not supported by OpenGLES!");
            t.identityLoaded = false;
            break;
        default:
            // Nothing is loaded for an unknown code; clearing the flag makes the next identity go
            // to GL.
            t.identityLoaded = false;
            break;
        }
    }
    // SetWorldMatrix depends on the modelview stack being current, so it is put back whenever it
    // was changed.
    if (switchedMode)
        m_GL.MatrixMode(GL_MODELVIEW);
}
