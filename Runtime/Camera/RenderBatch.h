#pragma once
// Collects the mesh draws of consecutive render-loop items that share a
// pass, and draws them when the pass changes or the loop flushes: one draw
// on its own, more through MeshRenderer::RenderMultiple, which merges what
// it can (static and dynamic batching, Runtime/Filters/Mesh/MeshBatching.h).

#include "Runtime/Math/Matrix4x4.h"

#include <vector>

class BaseRenderer;
class VertexChannelBindings;

struct RenderBatchEntry
{
    Matrix4x4f world;
    BaseRenderer* renderer = nullptr;
    int subMesh = 0;
    int transformType = 0;
};

class RenderBatch
{
public:
    // Flushes first when the pass (its channel bindings) differs from the
    // collected draws'. Mesh renderers are collected while no texture unit
    // generates coordinates; anything else draws at once.
    void Add(BaseRenderer& renderer, int subMesh, const VertexChannelBindings& pass, const Matrix4x4f& world,
             int transformType);
    // Draws what was collected and forgets the pass.
    void Flush();

    int GetPendingCount() const { return static_cast<int>(m_Entries.size()); }

private:
    std::vector<RenderBatchEntry> m_Entries;
    const VertexChannelBindings* m_Pass = nullptr;
};
