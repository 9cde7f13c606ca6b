/*
 * Gathers mesh draws that share one pass and issues them together, while other draws go straight
 * to their renderer. Add flushes when the pass changes; Flush draws the collected entries and
 * resets both the list and the pass. Passes and renderers are held by pointer, so they must stay
 * alive until the flush.
 */
#include "Runtime/Camera/RenderBatch.h"

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

namespace
{
bool AnyTexGenActive()
{
    const GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return false;
    for (int unit = 0; unit < kMaxSupportedTextureUnitsGLES; ++unit)
        if (device->IsTexGenActive(unit))
            return true;
    return false;
}
} // namespace

void RenderBatch::Add(BaseRenderer& renderer, int subMesh, const VertexChannelBindings& pass,
                      const Matrix4x4f& world, int transformType)
{
    // Passes are compared by address, not content. After a flush m_Pass is null, so the next Add
    // flushes an empty list, which draws nothing.
    if (&pass != m_Pass)
        Flush();
    m_Pass = &pass;
    if (renderer.GetRendererKind() == kRendererMesh && !AnyTexGenActive())
    {
        m_Entries.push_back(RenderBatchEntry{world, &renderer, subMesh, transformType});
        return;
    }
    SetupObjectMatrix(world, transformType);
    renderer.Render(subMesh, pass);
}

void RenderBatch::Flush()
{
    if (m_Pass != nullptr && m_Entries.size() == 1)
    {
        const RenderBatchEntry& entry = m_Entries.front();
        SetupObjectMatrix(entry.world, entry.transformType);
        entry.renderer->Render(entry.subMesh, *m_Pass);
    }
    else if (m_Pass != nullptr && !m_Entries.empty())
        MeshRenderer::RenderMultiple(m_Entries.data(), static_cast<int>(m_Entries.size()), *m_Pass);
    m_Entries.clear();
    m_Pass = nullptr;
}
