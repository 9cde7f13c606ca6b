/*
 * Keeps a renderer's scene membership in step with its flags and supplies culling with matrices,
 * bounds, layer and materials. Switching on queues the renderer in one global dirty list;
 * UpdateAllDirtyRenderers drains that list and calls UpdateRenderer, which adds, refreshes or
 * removes the scene node. Later moves and layer changes go straight to the node, or set a flag
 * while there is none. Culling has UpdateCullRecord fill a record, from which GetWorldMatrix then
 * reads. The subset table decides whose transform counts: the game object's when empty, the static
 * batch root's otherwise.
 */
#include "Runtime/Camera/Renderer.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/RendererAnimationServices.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Renderers whose scene membership must be brought up to date.
List<Renderer>& DirtyList()
{
    // Allocated once and never deleted, so a renderer destroyed late, even during static
    // destruction, can still unlink its node from a live list.
    static List<Renderer>* s_List = new List<Renderer>();
    return *s_List;
}

int gIdentityTransformID = 0;

RendererAnimationServices& AnimationServices()
{
    return ServiceSlot<RendererAnimationServices>::Get();
}
} // namespace

Renderer::Renderer(int rendererKind, BaseAllocator* allocator, ObjectCreationMode mode)
    : Component(allocator, mode), BaseRenderer(rendererKind)
{
}

Renderer::~Renderer()
{
    if (m_Animation != nullptr)
        AnimationServices().RemoveContainedRenderer(*m_Animation, *this);
    // Leaves the scene as on deactivation, but without telling scripts: the
    // game object may be going (or only be in its file).
    if (m_SceneNode.scene != nullptr)
        m_SceneNode.scene->RemoveRenderer(m_SceneNode);
    m_DirtyNode.RemoveFromList();
}

void Renderer::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_Renderer, kOnTransformChanged,
                                       &CallMessageMethod<&Renderer::TransformChanged>, kMessageArgInt);
    GameObject::RegisterMessageHandler(ClassID_Renderer, kOnLayersChanged,
                                       &CallMessageMethod<&Renderer::LayersChanged>, kMessageArgNone);
}

void Renderer::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // A renderer loaded from a file skips the immediate check and is only queued. Queuing asks
    // just for an active game object, so a disabled renderer is queued too; UpdateRenderer then
    // finds that it should not be in the scene and keeps it out.
    if ((mode & kAwakenLoadedFromFile) == 0)
        SetVisible(m_Visible);
    SetInDirtyList(IsActive());
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    RebuildSubsetIndices();
}

void Renderer::Reset()
{
    Super::Reset();
    SetMaterialCount(1);
}

void Renderer::SupportedMessagesChanged(std::uint32_t mask)
{
    // The record holds a copy of this message bit, so a change must be written through while a
    // record exists; otherwise UpdateCullRecord sets it later.
    if (m_SceneNode.cullRecord != nullptr)
        m_SceneNode.cullRecord->hasWillRenderObject = (mask & kSupportsWillRenderObject) != 0 ? 1 : 0;
}

void Renderer::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    RemoveFromScene();
    SetInDirtyList(false);
}

// ---------------------------------------------------------------------------
// Scene membership

bool Renderer::ShouldBeInScene() const
{
    return m_Enabled && m_Visible && IsActive();
}

void Renderer::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    SetDirty();
    SetVisible(m_Visible);
}

// Acts only when wanted and actual membership differ. A renderer that is queued but not yet in the
// scene and is switched off again returns early and stays queued; the dirty pass then keeps it
// out, because UpdateRenderer asks ShouldBeInScene afresh.
void Renderer::SetVisible(bool visible)
{
    m_Visible = visible;
    const bool should = ShouldBeInScene();
    if (should == IsInScene())
        return;
    if (should)
    {
        SetInDirtyList(true);
        return;
    }
    RemoveFromScene();
    SetInDirtyList(false);
    // Asked after the removal, so that the animation judges its visibility without this renderer.
    if (m_Animation != nullptr)
        AnimationServices().CheckRendererVisibleState(*m_Animation);
}

void Renderer::SetInDirtyList(bool queued)
{
    // A repeated call changes nothing: a renderer already queued keeps its place in whichever list
    // holds it, the global one or that of a running pass.
    if (queued == m_DirtyNode.IsInList())
        return;
    if (queued)
        DirtyList().PushFront(m_DirtyNode);
    else
        m_DirtyNode.RemoveFromList();
}

void Renderer::UpdateAllDirtyRenderers()
{
    // The pass takes the list as it is, most recently queued first;
    // renderers that scripts queue meanwhile wait for the next pass.
    List<Renderer> pass;
    pass.Swap(DirtyList());
    while (!pass.IsEmpty())
    {
        Renderer* renderer = pass.front().GetData();
        // Unlinked before the update, so that a renderer queued again from its own update lands in
        // the global list and this loop still ends. One destroyed or deactivated while it waits
        // here unlinks itself, and the loop does not meet it.
        renderer->m_DirtyNode.RemoveFromList();
        renderer->UpdateRenderer();
    }
}

void Renderer::UpdateRenderer()
{
    if (!ShouldBeInScene())
    {
        RemoveFromScene();
    }
    else if (IsInScene())
    {
        if (m_BoundsDirty)
            m_SceneNode.scene->UpdateRendererBounds(m_SceneNode);
        if (m_LayerDirty)
            m_SceneNode.scene->UpdateRendererLayer(m_SceneNode);
    }
    else if (Scene* scene = GetScenePtr())
    {
        scene->AddRenderer(*this);
    }
    // Holds after AddRenderer too, which reads the bounds and the layer itself.
    m_BoundsDirty = false;
    m_LayerDirty = false;
}

void Renderer::UpdateSceneBounds()
{
    if (IsInScene())
    {
        m_SceneNode.scene->UpdateRendererBounds(m_SceneNode);
        m_BoundsDirty = false;
    }
    else
    {
        m_BoundsDirty = true;
    }
}

void Renderer::TransformChanged(int)
{
    if (ShouldBeInScene())
        UpdateSceneBounds();
    else
        m_BoundsDirty = true;
}

void Renderer::LayersChanged()
{
    if (ShouldBeInScene() && IsInScene())
    {
        m_SceneNode.scene->UpdateRendererLayer(m_SceneNode);
        m_LayerDirty = false;
    }
    else
    {
        m_LayerDirty = true;
    }
}

// ---------------------------------------------------------------------------
// Transform, matrices and bounds

void Renderer::InitializeIdentityTransform()
{
    GetIdentityTransform();
}

Transform& Renderer::GetIdentityTransform()
{
    // Kept by instance ID: destroying every object at shut-down takes it too,
    // and the next start makes a new one.
    if (Transform* existing = dynamic_object_cast<Transform>(Object::FindByInstanceID(gIdentityTransformID)))
        return *existing;
    Transform* transform = CreateObjectFromCode<Transform>();
    // Lives for the run, across every level.
    transform->SetObjectFlags(transform->GetObjectFlags() | kObjectFlagKeepAcrossLevels);
    gIdentityTransformID = transform->GetInstanceID();
    return *transform;
}

Transform& Renderer::GetTransform() const
{
    // The subset table doubles as the mark of static batching. There is always a result: without a
    // game object, transform or batch root the shared identity transform stands in, so callers
    // need no null test.
    if (m_SubsetIndices.empty())
    {
        if (GameObject* gameObject = GetGameObjectPtr())
            if (Transform* transform = gameObject->QueryComponent<Transform>())
                return *transform;
        return GetIdentityTransform();
    }
    if (Transform* root = m_StaticBatchRoot.Get())
        return *root;
    return GetIdentityTransform();
}

void Renderer::SetStaticBatchRoot(Transform* root)
{
    m_StaticBatchRoot = PPtr<Transform>(root);
    SetDirty();
}

void Renderer::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    GetTransform().GetPositionAndRotation(position, rotation);
}

void Renderer::GetWorldMatrix(Matrix4x4f& world) const
{
    // UpdateCullRecord made this matrix with the same call as below, so both ways give the same
    // kind of matrix. It dates from the record's last refresh, so a later move shows after the
    // next one.
    if (const CullRecord* record = m_SceneNode.cullRecord)
    {
        world = record->worldMatrix;
        return;
    }
    float scale;
    GetTransform().GetMatrixWithUniformScale(world, scale);
}

void Renderer::GetWorldMatrices(Matrix4x4f& world, Matrix4x4f& inverseRigid) const
{
    GetWorldMatrix(world);
    inverseRigid = GetTransform().GetWorldToLocalMatrixNoScale();
}

void Renderer::GetWorldAABB(AABB& bounds) const
{
    AABB local;
    GetLocalAABB(local);
    Matrix4x4f matrix;
    const int type = GetTransform().CalculateTransformMatrix(matrix);
    TransformAABBByMatrix4x4(local, matrix, type, bounds);
}

void Renderer::UpdateCullRecord(CullRecord& record, int flags)
{
    GameObject* gameObject = GetGameObjectPtr();
    const std::uint32_t messages = gameObject != nullptr ? gameObject->GetSupportedMessages() : 0;
    record.hasWillRenderObject = (messages & kSupportsWillRenderObject) != 0 ? 1 : 0;
    const Transform& transform = GetTransform();
    if ((flags & kCullRecordMatrixStale) != 0)
    {
        float scale = 1.0f;
        const int type = transform.GetMatrixWithUniformScale(record.worldMatrix, scale);
        // Undoes the uniform scale held in worldMatrix: a scale of 2 gives 0.5.
        record.invScale = 1.0f / scale;
        record.transformType = static_cast<std::uint16_t>(type);
    }
    // worldMatrix carries only the uniform scale, so a non-uniform scale has to be worked into the
    // local box here; without it the record would hold too small or too large a box for a
    // stretched object.
    if ((flags & kCullRecordBoundsStale) != 0)
    {
        AABB local;
        GetLocalAABB(local);
        Matrix4x4f scaleOnly;
        const int type = transform.GetNonUniformScaleMatrix(scaleOnly);
        if ((type & kNonUniformScaleTransform) != 0)
            TransformAABBByMatrix4x4(local, scaleOnly, type, record.localAABB);
        else
            record.localAABB = local;
    }
}

// ---------------------------------------------------------------------------
// Visibility messages

void Renderer::BecameVisible()
{
    // One visible renderer makes the whole animation visible, so this is set outright.
    // BecameInvisible has to ask for a check instead, as another renderer of the same animation
    // may still be seen.
    if (m_Animation != nullptr)
        AnimationServices().SetVisible(*m_Animation, true);
    SendMessageToComponents(kOnBecameVisible, MessageData::Empty());
}

void Renderer::BecameInvisible()
{
    SendMessageToComponents(kOnBecameInvisible, MessageData::Empty());
    if (m_Animation != nullptr)
        AnimationServices().CheckRendererVisibleState(*m_Animation);
}

int Renderer::GetLayer() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? static_cast<int>(gameObject->GetLayer()) : 0;
}

// ---------------------------------------------------------------------------
// Materials and subsets

int Renderer::GetSubsetIndex(int materialIndex) const
{
    // Without a table the material index is the subset index, and an index beyond the table also
    // comes back unchanged: with {4, 7}, material 1 gives 7 and material 2 gives 2.
    if (m_SubsetIndices.empty() || materialIndex < 0 ||
        static_cast<size_t>(materialIndex) >= m_SubsetIndices.size())
        return materialIndex;
    return static_cast<int>(m_SubsetIndices[static_cast<size_t>(materialIndex)]);
}

void Renderer::SetMaterialCount(int count)
{
    if (count < 0)
        count = 0;
    if (static_cast<size_t>(count) == m_Materials.size())
        return;
    m_Materials.resize(static_cast<size_t>(count));
    RebuildSubsetIndices();
    SetDirty();
}

void Renderer::SetMaterial(PPtr<Material> material, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_Materials.size())
    {
        QUELT_LOG_AT(Format("Material index %d is out of range (%zu materials)", index, m_Materials.size()),
                     kLogModeError, GetInstanceID());
        return;
    }
    m_Materials[static_cast<size_t>(index)] = material;
    SetDirty();
}

void Renderer::RebuildSubsetIndices()
{
    // An empty table stays empty, because filling it would turn the renderer into a batched one.
    // Otherwise old entries are kept: {5, 6} becomes {5, 6, 2, 3} for four materials and {5} for
    // one.
    const size_t oldSize = m_SubsetIndices.size();
    if (oldSize == 0 || oldSize == m_Materials.size())
        return;
    m_SubsetIndices.resize(m_Materials.size());
    for (size_t i = oldSize; i < m_SubsetIndices.size(); ++i)
        m_SubsetIndices[i] = static_cast<std::uint32_t>(i);
}

// ---------------------------------------------------------------------------
// Serialization

template <class TransferFunction> void Renderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", kTransferInternalField);
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", kTransferInternalField);
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", kTransferInternalField);
    transfer.Transfer(m_Materials, "m_Materials", kTransferNeverRemap);
    transfer.Transfer(m_SubsetIndices, "m_SubsetIndices", kTransferInternalField);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", kTransferInternalField);
}

IMPLEMENT_CLASS_HAS_POSTINIT(Renderer)
IMPLEMENT_OBJECT_SERIALIZE(Renderer)

// ---------------------------------------------------------------------------

bool GetGameObjectAABB(GameObject& gameObject, AABB& bounds)
{
    Renderer* renderer = gameObject.QueryComponent<Renderer>();
    // m_Enabled is not asked, so a disabled renderer on an active object still gives its bounds.
    // An inactive object or a hidden renderer falls through to the mesh, and bounds is written on
    // every path.
    if (renderer != nullptr && gameObject.IsActive() && renderer->GetVisible())
    {
        renderer->GetLocalAABB(bounds);
        return true;
    }
    if (MeshFilter* filter = gameObject.QueryComponent<MeshFilter>())
    {
        if (Mesh* mesh = filter->GetMesh().Get())
        {
            bounds = mesh->GetLocalAABB();
            return true;
        }
    }
    bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    return false;
}
