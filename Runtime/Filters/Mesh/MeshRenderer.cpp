/*
 * Keeps a resolved mesh pointer for drawing and bounds, plus a private scaled copy while the
 * transform has a non-uniform scale. Awaken and SetSharedMesh go through UpdateCachedMesh, which
 * joins the mesh's user list; the messages that follow set the dirty flag, refresh the scene
 * bounds or drop the pointer. Render gets its mesh from GetRenderMesh, which settles the dirty
 * flag, and draws it through DrawMeshSubMesh and DrawVBOSubMesh. A non-empty m_SubsetIndices marks
 * a statically batched renderer: its mesh is not rescaled and its bounds cover its own sub-meshes.
 */
#include "Runtime/Filters/Mesh/MeshRenderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"

MeshRenderer::MeshRenderer(BaseAllocator* allocator, ObjectCreationMode mode)
    : Renderer(kRendererMesh, allocator, mode)
{
}

MeshRenderer::~MeshRenderer()
{
    // This renderer owns the copy, so it goes too. The node is a member, and unlinking it keeps
    // the mesh's user list from pointing into freed memory.
    DestroyScaledMesh();
    m_MeshNode.RemoveFromList();
}

void MeshRenderer::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_MeshRenderer, kOnTransformChanged,
                                       &CallMessageMethod<&MeshRenderer::TransformChanged>, kMessageArgInt);
    GameObject::RegisterMessageHandler(ClassID_MeshRenderer, kOnDidModifyMeshBounds,
                                       &CallMessageMethod<&MeshRenderer::DidModifyMeshBounds>,
                                       kMessageArgNone);
    GameObject::RegisterMessageHandler(ClassID_MeshRenderer, kOnDidModifyMeshDelete,
                                       &CallMessageMethod<&MeshRenderer::DidModifyMeshDelete>,
                                       kMessageArgNone);
    GameObject::RegisterMessageHandler(ClassID_MeshRenderer, kOnDidModifyMesh,
                                       &CallMessageMethod<&MeshRenderer::DidModifyMesh>, kMessageArgNone);
}

void MeshRenderer::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    UpdateCachedMesh();
}

void MeshRenderer::Deactivate(DeactivateMode mode)
{
    // The combined mesh of a static batch must survive the level load with
    // the renderer; the next awake clears the mark again.
    if (mode == kDeactivateTemporary && !m_SubsetIndices.empty() && m_CachedMesh != nullptr)
        m_CachedMesh->SetObjectFlags(m_CachedMesh->GetObjectFlags() | kObjectFlagKeepAcrossLevels);
    Super::Deactivate(mode);
}

// ---------------------------------------------------------------------------
// The mesh

void MeshRenderer::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_MeshReference = mesh;
    SetDirty();
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_MeshReference.Get();
    // The list is joined again only when the pointer changes. The node leaves the old mesh's list
    // before it enters the new one, and with a null mesh it stays unlinked while the bounds shrink
    // to a zero box.
    if (mesh != m_CachedMesh)
    {
        m_CachedMesh = mesh;
        m_ScaledMeshDirty = true;
        m_MeshNode.RemoveFromList();
        if (mesh != nullptr)
            mesh->AddUser(m_MeshNode);
        // New bounds for the scene.
        UpdateSceneBounds();
    }
    // Stands outside the test above because a mesh that survived a level load can resolve to the
    // same pointer, and its mark must still come off.
    if (m_CachedMesh != nullptr && !m_SubsetIndices.empty())
        m_CachedMesh->SetObjectFlags(m_CachedMesh->GetObjectFlags() & ~kObjectFlagKeepAcrossLevels);
}

Mesh* MeshRenderer::GetRenderMesh()
{
    if (m_CachedMesh == nullptr)
        return nullptr;
    // A statically batched renderer returns here with the dirty flag left as it is, so a pending
    // change is still seen if its subset indices are emptied later.
    if (!m_ScaledMeshDirty || !m_SubsetIndices.empty())
        return m_ScaledMesh != nullptr ? m_ScaledMesh : m_CachedMesh;

    // Cleared before the work, so a failed creation below is not tried again at every draw; the
    // cached mesh is drawn until the flag is next set.
    m_ScaledMeshDirty = false;
    Matrix4x4f scale;
    const int type = GetTransform().GetNonUniformScaleMatrix(scale);
    // A scale going from (1, 2, 1) to (2, 2, 2) ends here: the copy is freed and the cached mesh
    // is drawn again.
    if ((type & kNonUniformScaleTransform) == 0)
    {
        DestroyScaledMesh();
        return m_CachedMesh;
    }
    // The copy is created once and refilled by later rebuilds, so an animated scale does not
    // create a mesh object per frame.
    if (m_ScaledMesh == nullptr)
    {
        Object* made = Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault);
        m_ScaledMesh = static_cast<Mesh*>(made);
        if (m_ScaledMesh == nullptr)
            return m_CachedMesh;
        m_ScaledMesh->SetDefaultValues();
        m_ScaledMesh->Awaken(kAwakenFromScriptOrClone);
        m_ScaledMesh->SetObjectFlags(kObjectFlagsBuiltinResource);
    }
    m_CachedMesh->CopyTransformed(scale, *m_ScaledMesh);
    return m_ScaledMesh;
}

void MeshRenderer::DestroyScaledMesh()
{
    if (m_ScaledMesh == nullptr)
        return;
    // The member is cleared first, so code reached from the deletion cannot find the dying copy
    // through this renderer.
    Mesh* scaled = m_ScaledMesh;
    m_ScaledMesh = nullptr;
    DeleteObject(scaled);
}

void MeshRenderer::TransformChanged(int changeMask)
{
    Renderer::TransformChanged(changeMask);
    // Moving or rotating leaves the copy valid, since only scale is baked into it.
    if ((changeMask & kScaleChanged) != 0)
        m_ScaledMeshDirty = true;
}

void MeshRenderer::DidModifyMeshBounds()
{
    UpdateSceneBounds();
}

void MeshRenderer::DidModifyMeshDelete()
{
    // The mesh is going: forget it before it is freed.
    m_CachedMesh = nullptr;
    m_MeshNode.RemoveFromList();
}

void MeshRenderer::DidModifyMesh()
{
    // Only flags the copy; several changes between two draws then cost one rebuild.
    m_ScaledMeshDirty = true;
}

// ---------------------------------------------------------------------------
// BaseRenderer

void MeshRenderer::Render(int subsetIndex, const VertexChannelBindings& channels)
{
    if (Mesh* mesh = GetRenderMesh())
        DrawMeshSubMesh(channels, *mesh, subsetIndex);
}

void MeshRenderer::GetLocalAABB(AABB& bounds) const
{
    // Without a mesh the bounds are a zero-sized box at the local origin, so callers get defined
    // values.
    if (m_CachedMesh == nullptr)
    {
        bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
        return;
    }
    if (m_SubsetIndices.empty())
    {
        bounds = m_CachedMesh->GetLocalAABB();
        return;
    }
    // A static batch: the sub-meshes of the combined mesh that are this
    // renderer's.
    const std::vector<SubMesh>& subMeshes = m_CachedMesh->GetSubMeshes();
    // Starts out empty and grows by each valid subset. With subsets 2 and 7 on a mesh of 5
    // sub-meshes only sub-mesh 2 counts; if no subset is valid, the box stays invalid and the zero
    // box is returned.
    MinMaxAABB box;
    for (int i = 0; i < GetMaterialCount(); ++i)
    {
        const int subset = GetSubsetIndex(i);
        if (subset < 0 || static_cast<size_t>(subset) >= subMeshes.size())
            continue;
        box.EncapsulateAABB(subMeshes[static_cast<size_t>(subset)].localAABB);
    }
    if (!box.IsValid())
    {
        bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
        return;
    }
    bounds = AABB(box.GetCenter(), box.GetExtent());
}

int MeshRenderer::GetStaticBatchKey() const
{
    // Zero stands for no static batch. Renderers of one combined mesh return the same key, its
    // instance ID.
    if (m_SubsetIndices.empty() || m_CachedMesh == nullptr)
        return 0;
    return m_CachedMesh->GetInstanceID();
}

template <class TransferFunction> void MeshRenderer::Transfer(TransferFunction& transfer)
{
    // The mesh reference is not serialized here; after a load it arrives through SetSharedMesh,
    // for example from the MeshFilter.
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS_HAS_POSTINIT(MeshRenderer)
IMPLEMENT_OBJECT_SERIALIZE(MeshRenderer)

// ---------------------------------------------------------------------------
// Drawing sub-meshes

void DrawMeshSubMesh(const VertexChannelBindings& channels, Mesh& mesh, int subMesh)
{
    // Filled in by GetSharedVBO and passed down to the draw, which has to know which bound
    // channels the buffer cannot supply.
    std::uint32_t missing = 0;
    VBO* buffer = mesh.GetSharedVBO(channels.GetSourceMask(), missing);
    if (buffer == nullptr)
        return;
    DrawVBOSubMesh(*buffer, mesh, channels, subMesh, missing);
}

void DrawVBOSubMesh(VBO& buffer, const Mesh& mesh, const VertexChannelBindings& channels, int subMesh,
                    std::uint32_t missingChannels)
{
    const int count = mesh.GetSubMeshCount();
    // Without sub-meshes there is nothing to clamp to.
    if (count == 0)
        return;
    // With 3 sub-meshes, index 5 draws sub-mesh 2 and index -1 draws sub-mesh 0. The zero test has
    // to come first: clamping would otherwise end at index 0 of an empty array.
    if (subMesh >= count)
        subMesh = count - 1;
    if (subMesh < 0)
        subMesh = 0;
    const SubMesh& sm = mesh.GetSubMeshes()[static_cast<size_t>(subMesh)];
    buffer.DrawVBO(channels, sm.firstByte, static_cast<int>(sm.indexCount), sm.isTriStrip != 0,
                   static_cast<int>(sm.triangleCount), static_cast<int>(sm.firstVertex),
                   static_cast<int>(sm.vertexCount), missingChannels);
}
