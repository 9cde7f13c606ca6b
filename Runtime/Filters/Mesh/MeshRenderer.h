#pragma once
// The renderer of a static mesh: it draws the sub-meshes of the mesh its
// game object's MeshFilter hands it, one sub-mesh a material.
//
// The resolved mesh is cached and followed through the mesh's user list
// ("OnDidModifyMesh", "OnDidModifyMeshBounds", "OnDidModifyMeshDelete"), so
// nothing is polled. A non-uniform scale is baked into a private copy of the
// mesh, rebuilt lazily at the first draw after the scale or the mesh changed;
// the culling record's matrix then carries no scale. Bounds always come from
// the cached mesh, never from the copy.

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/LodMesh.h"

class VBO;
class VertexChannelBindings;
struct RenderBatchEntry;

class MeshRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(MeshRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE(MeshRenderer)
public:
    MeshRenderer(BaseAllocator* allocator, ObjectCreationMode mode);
    // Destroys the scaled copy and leaves the mesh's user list.
    ~MeshRenderer() override;

    // Registers the transform and mesh message handlers.
    static void PostInitializeClass();

    // Renderer's awake, then the mesh is resolved again.
    void Awaken(AwakenMode mode) override;
    // A statically batched renderer riding through a level load keeps its
    // combined mesh alive until it wakes again.
    void Deactivate(DeactivateMode mode) override;

    // BaseRenderer.
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;
    void GetLocalAABB(AABB& bounds) const override;
    int GetStaticBatchKey() const override;

    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMesh() const { return m_MeshReference; }
    // The resolved mesh (null when the reference does not resolve).
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    // Resolves the reference again and follows the mesh it names.
    void UpdateCachedMesh();
    // The mesh to draw: the scaled copy under a non-uniform scale (rebuilt
    // first when dirty), else the cached mesh.
    Mesh* GetRenderMesh();
    // The scaled copy, or null (for tests and the batcher).
    Mesh* GetScaledMesh() const { return m_ScaledMesh; }

    // Draws count collected draws of one pass in order, merging runs of
    // them into single draws where it can (MeshBatching.h).
    static void RenderMultiple(const RenderBatchEntry* entries, int count, const VertexChannelBindings& pass);

private:
    void TransformChanged(int changeMask);
    void DidModifyMeshBounds();
    void DidModifyMeshDelete();
    void DidModifyMesh();
    void DestroyScaledMesh();

    ListNode<Object> m_MeshNode{this};
    Mesh* m_CachedMesh = nullptr;
    PPtr<Mesh> m_MeshReference;
    Mesh* m_ScaledMesh = nullptr;
    bool m_ScaledMeshDirty = true;
};

// Draws one sub-mesh of the mesh through its shared vertex buffer with the
// pass's channel bindings; nothing when the mesh has no buffer (no index
// data or no device).
void DrawMeshSubMesh(const VertexChannelBindings& channels, Mesh& mesh, int subMesh);
// Draws one sub-mesh from buffer, which holds the mesh's vertices and
// indices. An index past the last sub-mesh draws the last one; a mesh
// without sub-meshes draws nothing. missingChannels: the bound channels the
// mesh lacks.
void DrawVBOSubMesh(VBO& buffer, const Mesh& mesh, const VertexChannelBindings& channels, int subMesh,
                    std::uint32_t missingChannels);
