/*
 * Keeps an ordered list of reference-counted passes, holding one reference for each entry, beside
 * a separate count of the passes to draw. PostLoad derives the render paths and shadow use from
 * the passes' light modes and programs. IsSupported filters and reorders the list for one device,
 * so an index taken before it may name another pass afterwards. MergeChannelBindings then works on
 * whatever the list holds at that moment.
 */
#include "External/shaderlab/Library/SubShader.h"

#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GpuProgram.h"

namespace ShaderLab
{
SubShader::SubShader(const SubShader& source)
    : m_Tags(source.m_Tags), m_LOD(source.m_LOD), m_Passes(source.m_Passes),
      m_PassCount(static_cast<int>(source.m_Passes.size())), m_Channels(source.m_Channels)
{
    // The copied pointers are now shared with the source, and both destructors release them, so
    // each needs a reference of its own.
    for (Pass* pass : m_Passes)
        pass->AddRef();
}

SubShader::~SubShader()
{
    for (Pass* pass : m_Passes)
        pass->Release();
}

void SubShader::AddPass(Pass* pass)
{
    m_Passes.push_back(pass);
    ++m_PassCount;
}

void SubShader::AddPassFront(Pass* pass)
{
    pass->AddRef();
    m_Passes.insert(m_Passes.begin(), pass);
    ++m_PassCount;
}

// The index must be valid. An empty list just removes the pass and lowers the count by 1; three
// passes in place of one raise it by 2.
void SubShader::ReplacePass(std::size_t index, const std::vector<Pass*>& passes)
{
    m_Passes[index]->Release();
    m_Passes.erase(m_Passes.begin() + static_cast<long>(index));
    m_Passes.insert(m_Passes.begin() + static_cast<long>(index), passes.begin(), passes.end());
    m_PassCount += static_cast<int>(passes.size()) - 1;
}

void SubShader::FindPassesByName(const std::string& name, std::vector<Pass*>& out) const
{
    // Clearing drops the old pointers without releasing them, so a caller reusing the list must
    // release its entries first. The new references are what ReplacePass takes over, so the result
    // can be handed to it directly.
    out.clear();
    for (Pass* pass : m_Passes)
        if (pass->GetName() == name)
        {
            pass->AddRef();
            out.push_back(pass);
        }
}

void SubShader::PostLoad()
{
    m_PathFlags = 0;
    m_UsesShadows = false;
    bool always = false;
    for (Pass* pass : m_Passes)
    {
        switch (pass->GetLightMode())
        {
        case kLightModeVertex:
            m_PathFlags |= kPathVertexLit;
            break;
        case kLightModeVertexLM:
        case kLightModeVertexLMRGBM:
            m_PathFlags |= kPathVertexLitLightmapped;
            break;
        case kLightModeForwardBase:
            m_PathFlags |= kPathForward;
            break;
        case kLightModePrepassBase:
        case kLightModePrepassFinal:
            m_PathFlags |= kPathPrepass;
            break;
        // Forward-add sets no path flag: a subshader with only ForwardAdd and Always passes still
        // reaches the fallback after the loop.
        case kLightModeForwardAdd:
            m_HasForwardAdd = true;
            break;
        case kLightModeAlways:
            always = true;
            break;
        default:
            break;
        }
        for (int slot = 0; slot < kProgramSlotCount; ++slot)
            if (SubProgramSet* set = pass->GetProgram(slot))
                if (set->UsesShadowKeywords())
                    m_UsesShadows = true;
    }
    // Always passes decide the paths only when no other pass did. The result is then 1 | 4 = 5,
    // vertex-lit and forward; with a prepass pass present the flags stay 8.
    if (m_PathFlags == 0 && always)
        m_PathFlags = kPathVertexLit | kPathForward;
}

bool SubShader::IsSupported(GfxDeviceGLES* device, const PropertySheet& sheet)
{
    // Tag numbers start over after a clean-up: look them up each time.
    const int rgbmValue = GetTagID("VertexLMRGBM");
    const int lightModeKey = GetTagID("LIGHTMODE");
    // The list is rebuilt in two parts, counted passes first and unsupported shadow passes after
    // them. Passes A, S, B with a count of 3, where only the shadow pass S is unsupported, become
    // A, B, S with a count of 2, so indexes below the count skip S.
    std::vector<Pass*> counted, shadows;
    bool removed = false;
    for (std::size_t i = 0; i < m_Passes.size(); ++i)
    {
        Pass* pass = m_Passes[i];
        if (pass->IsSupported(device, sheet))
        {
            counted.push_back(pass);
            continue;
        }
        if (pass->IsShadowPass())
        {
            shadows.push_back(pass);
            --m_PassCount;
            continue;
        }
        auto lightMode = pass->m_Tags.find(lightModeKey);
        const bool rgbm = lightMode != pass->m_Tags.end() && lightMode->second == rgbmValue;
        // Without a fixed-function pipeline an unsupported pass is dropped whatever its light
        // mode, and the loss is noted for the check after the loop. With that pipeline only an
        // RGBM lightmap pass is dropped, and its loss does not count against the subshader.
        if (!gGraphicsCaps.fixedFunctionPipeline || rgbm)
        {
            pass->Release();
            --m_PassCount;
            removed = removed || !gGraphicsCaps.fixedFunctionPipeline;
            continue;
        }
        // Unsupported as a whole: keep every pass that is still held.
        counted.insert(counted.end(), m_Passes.begin() + static_cast<long>(i), m_Passes.end());
        // The current pass and those not yet looked at go back in, then the set-aside shadow
        // passes. Leaving any out would lose a reference that the destructor has to release.
        counted.insert(counted.end(), shadows.begin(), shadows.end());
        m_Passes = counted;
        return false;
    }
    counted.insert(counted.end(), shadows.begin(), shadows.end());
    m_Passes = counted;
    if (!removed)
        return true;
    if (m_Passes.empty())
        return false;
    // Once a pass was dropped for want of the fixed-function pipeline, the subshader survives only
    // as a source of shadow passes; one remaining pass of another kind makes it unsupported.
    for (const Pass* pass : m_Passes)
        if (!pass->IsShadowPass())
            return false;
    m_OnlyShadowPassesLeft = true;
    return true;
}

void SubShader::MergeChannelBindings(VertexChannelBindings& out, const PropertySheet& sheet)
{
    // Starting from empty bindings keeps repeated calls from piling up channels that the passes no
    // longer need. The caller's bindings are only added to, so several subshaders can be merged
    // into one set.
    m_Channels = VertexChannelBindings();
    for (Pass* pass : m_Passes)
        m_Channels.MergeFrom(pass->UpdateChannels(sheet));
    out.MergeFrom(m_Channels);
}
} // namespace ShaderLab
