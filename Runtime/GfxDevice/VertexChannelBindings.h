#pragma once
// Which vertex channel feeds which pipeline input, as a shader pass states
// it. Source channels: 0 position, 1 normal, 2 colour, 3 first texture
// coordinate, 4 second texture coordinate, 5 tangent. Targets this device
// binds to GL arrays: 1 position, 2 colour, 3 normal, 5..12 texture
// coordinates of units 0..7; the others exist for programmable pipelines.

#include <cstdint>

enum ShaderChannel
{
    kShaderChannelNone = -1,
    kShaderChannelVertex = 0,
    kShaderChannelNormal,
    kShaderChannelColor,
    kShaderChannelTexCoord0,
    kShaderChannelTexCoord1,
    kShaderChannelTangent,
    kShaderChannelCount
};

enum VertexComponent
{
    kVertexCompNone = -1,
    kVertexCompVertex = 1,
    kVertexCompColor = 2,
    kVertexCompNormal = 3,
    kVertexCompTexCoord0 = 5, // units 0..7 are 5..12
    kVertexCompTexCoord7 = 12,
    kVertexCompCount = 29
};

class VertexChannelBindings
{
public:
    VertexChannelBindings();

    // Feeds target from source. Rebinding a target replaces its source; the
    // old source stays in the source mask. Out-of-range values are reported
    // and ignored.
    void Bind(int source, int target);
    // Binds every target the other record binds (its masks are not read).
    void MergeFrom(const VertexChannelBindings& other);
    // Clears the target; the source mask is unchanged.
    void Unbind(int target);

    int GetSourceForTarget(int target) const;
    uint32_t GetTargetMask() const { return m_TargetMask; }
    uint32_t GetSourceMask() const { return m_SourceMask; }

    // "VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT" in any
    // letter case; -1 for any other name.
    static int SourceChannelFromName(const char* name);

private:
    int m_Targets[kVertexCompCount];
    uint32_t m_TargetMask;
    uint32_t m_SourceMask;
};
