/*
 * Keeps a table from each pipeline input to the vertex channel that feeds it, with a bit mask for
 * either side. MergeFrom goes through Bind, so the range check and both masks are handled in one
 * place.
 */
#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <string>

VertexChannelBindings::VertexChannelBindings() : m_TargetMask(0), m_SourceMask(0)
{
    for (int& t : m_Targets)
        t = -1;
}

void VertexChannelBindings::Bind(int source, int target)
{
    if (source < 0 || source >= kShaderChannelCount || target < 0 || target >= kVertexCompCount)
    {
        ErrorString(Format("Invalid vertex channel binding %d -> %d", source, target));
        return;
    }
    // Bind(3, 5) sets target bit 5 (0x20), stores 3 in slot 5 and sets source bit 3 (0x08). All 29
    // targets fit in the 32 bits.
    m_TargetMask |= 1u << target;
    m_Targets[target] = source;
    m_SourceMask |= 1u << source;
}

void VertexChannelBindings::MergeFrom(const VertexChannelBindings& other)
{
    for (int target = 0; target < kVertexCompCount; ++target)
    {
        // Where both records bind a target, the other's source wins.
        if (other.m_Targets[target] != -1)
            Bind(other.m_Targets[target], target);
    }
}

void VertexChannelBindings::Unbind(int target)
{
    if (target < 0 || target >= kVertexCompCount)
        return;
    m_TargetMask &= ~(1u << target);
    m_Targets[target] = -1;
}

int VertexChannelBindings::GetSourceForTarget(int target) const
{
    if (target < 0 || target >= kVertexCompCount)
        return -1;
    return m_Targets[target];
}

int VertexChannelBindings::SourceChannelFromName(const char* name)
{
    if (name == nullptr)
        return -1;
    std::string upper = ToUpperString(name);
    // The order must match ShaderChannel, since the index is the result: "texcoord1" becomes
    // "TEXCOORD1" and gives 4.
    static const char* const kNames[kShaderChannelCount] = {"VERTEX",   "NORMAL",    "COLOR",
                                                            "TEXCOORD", "TEXCOORD1", "TANGENT"};
    for (int i = 0; i < kShaderChannelCount; ++i)
    {
        if (upper == kNames[i])
            return i;
    }
    return -1;
}
