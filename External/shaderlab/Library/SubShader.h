#pragma once
// A subshader: the passes that together draw one object, its tags, LOD, the
// channels its passes need from meshes, and the render paths it serves.

#include "External/shaderlab/Library/Pass.h"

#include <map>
#include <string>
#include <vector>

namespace ShaderLab
{
enum SubShaderPath
{
    kPathVertexLit = 1,
    kPathVertexLitLightmapped = 2,
    kPathForward = 4,
    kPathPrepass = 8,
};

class SubShader
{
public:
    SubShader() = default;
    // Shares the passes (a reference each), copies tags, channels and LOD,
    // counts every pass and clears what the support check and PostLoad found.
    SubShader(const SubShader& source);
    SubShader& operator=(const SubShader&) = delete;
    ~SubShader();

    // Takes the caller's reference and counts the pass.
    void AddPass(Pass* pass);
    // Inserts at the front with a new reference and counts it.
    void AddPassFront(Pass* pass);
    // Releases the pass at index and puts the passes (taking their
    // references) in its place, in order; the count follows.
    void ReplacePass(std::size_t index, const std::vector<Pass*>& passes);
    // Every pass named exactly name, each with a new reference.
    void FindPassesByName(const std::string& name, std::vector<Pass*>& out) const;

    // Path flags, forward-add and shadow use from the passes' light modes.
    void PostLoad();
    // Whether this device can draw the subshader. Unsupported shadow passes
    // stay (behind the counted passes, so the count covers exactly the
    // passes that draw); an unsupported VertexLMRGBM pass is dropped; any
    // other unsupported pass makes the subshader unsupported.
    bool IsSupported(GfxDeviceGLES* device, const PropertySheet& sheet);
    // Recomputes the channels the passes need with the shader's default
    // sheet and adds them to out.
    void MergeChannelBindings(VertexChannelBindings& out, const PropertySheet& sheet);

    int GetPassCount() const { return m_PassCount; }
    Pass* GetPass(int index) const { return m_Passes[static_cast<std::size_t>(index)]; }
    const std::vector<Pass*>& GetPasses() const { return m_Passes; }
    int GetPathFlags() const { return m_PathFlags; }
    bool HasForwardAdd() const { return m_HasForwardAdd; }
    bool UsesShadows() const { return m_UsesShadows; }
    bool HasOnlyShadowPassesLeft() const { return m_OnlyShadowPassesLeft; }
    const VertexChannelBindings& GetChannels() const { return m_Channels; }

    std::map<int, int> m_Tags;
    int m_LOD = 0;

private:
    std::vector<Pass*> m_Passes;
    int m_PassCount = 0;
    VertexChannelBindings m_Channels;
    int m_PathFlags = 0;
    bool m_HasForwardAdd = false;
    bool m_UsesShadows = false;
    bool m_OnlyShadowPassesLeft = false;
};
} // namespace ShaderLab
