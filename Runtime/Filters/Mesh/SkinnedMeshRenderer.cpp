/*
 * Deforms a mesh by its bones into a vertex buffer, draws from that buffer and keeps the
 * renderer's bounds up to date. Every skin goes through SkinNow: PrepareSkin refills stale
 * buffers, validates the bones and fills the job, SkinMesh runs it, and FinishSkin closes the
 * stream and publishes the bounds. The per-frame pass, a draw that lacks channels and a bounds
 * query can each start one. Changes to mesh or bones mark state stale through m_RefillNeeded,
 * m_SkinBoundsDirty and m_CheckedInfluences, and the next skin consumes those marks.
 */
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/TransformType.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

namespace
{
// Renderers skinned by the per-frame pass.
List<SkinnedMeshRenderer>& SkinningList()
{
    // Allocated on first use and not deleted, so a renderer destroyed during program exit can
    // still unlink its node.
    static List<SkinnedMeshRenderer>* s_List = new List<SkinnedMeshRenderer>();
    return *s_List;
}

// The channels skinned into the buffer: the buffer keeps no tangents.
constexpr std::uint32_t kSkinnableChannels = kVertexChannelsAll & ~kVertexChannelTangent;
// What bounds are skinned with when no pass has asked for anything.
constexpr std::uint32_t kBoundsChannels =
    kVertexChannelPosition | kVertexChannelNormal | kVertexChannelTexCoord0;

const AABB kZeroBounds(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));

bool IsFiniteBox(const AABB& box)
{
    const Vector3f& c = box.m_Center;
    const Vector3f& e = box.m_Extent;
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(e.x) &&
           std::isfinite(e.y) && std::isfinite(e.z);
}

// The largest bone index count influences name (int32 indices for one bone,
// BoneInfluence2 for two, BoneInfluence for four), or -1 for a negative one.
template <class T, int N> int LargestBoneIndex(const void* influences, size_t count)
{
    const T* items = static_cast<const T*>(influences);
    // Starts at 0, so even an empty influence array needs at least one bone to pass
    // CheckBoneIndices.
    int largest = 0;
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < N; ++k)
        {
            const int index = items[i].boneIndex[k];
            if (index < 0)
                return -1;
            largest = index > largest ? index : largest;
        }
    return largest;
}

// Gives a bare int32 influence the boneIndex member that LargestBoneIndex reads; the size check
// below keeps the array stride right.
struct OneBone
{
    int boneIndex[1];
};
static_assert(sizeof(OneBone) == sizeof(int));
} // namespace

// What PrepareSkin hands to SkinNow besides the job.
struct SkinnedMeshRenderer::PreparedSkin
{
    // The job holds raw pointers into these vectors, so they must outlive SkinMesh; SkinNow keeps
    // both on its stack.
    std::vector<Matrix4x4f> boneMatrices;
    std::vector<Vector3f> positionsOnly; // the output when the buffer is not skinned
};

SkinnedMeshRenderer::SkinnedMeshRenderer(BaseAllocator* allocator, ObjectCreationMode mode)
    : Renderer(kRendererSkinnedMesh, allocator, mode)
{
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    delete m_VBO; // a buffer frees its GL buffer through the device that made it
    m_VBO = nullptr;
    m_MeshNode.RemoveFromList();
    m_SkinNode.RemoveFromList();
}

void SkinnedMeshRenderer::PostInitializeClass()
{
    GameObject::RegisterMessageHandler(ClassID_SkinnedMeshRenderer, kOnDidModifyMesh,
                                       &CallMessageMethod<&SkinnedMeshRenderer::DidModifyMesh>,
                                       kMessageArgNone);
    GameObject::RegisterMessageHandler(ClassID_SkinnedMeshRenderer, kOnDidModifyMeshDelete,
                                       &CallMessageMethod<&SkinnedMeshRenderer::DidModifyMeshDelete>,
                                       kMessageArgNone);
}

void SkinnedMeshRenderer::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // Before the list update, because a changed mesh alters m_SkinBoundsDirty, which decides
    // membership.
    UpdateCachedMesh();
    UpdateSkinListMembership(IsActive());
}

void SkinnedMeshRenderer::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    UpdateSkinListMembership(false);
}

// ---------------------------------------------------------------------------
// Settings

void SkinnedMeshRenderer::SetMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    SetDirty();
    UpdateCachedMesh();
}

void SkinnedMeshRenderer::SetBones(const std::vector<PPtr<Transform>>& bones)
{
    m_Bones = bones;
    // Set before the membership update, so that even an off-screen renderer joins the list until
    // its bounds have been skinned once.
    m_SkinBoundsDirty = true;
    SetDirty();
    UpdateSkinListMembership(IsActive());
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool update)
{
    m_UpdateWhenOffscreen = update;
    SetDirty();
    UpdateSkinListMembership(IsActive());
}

int SkinnedMeshRenderer::GetBonesPerVertex() const
{
    // A quality of 0 defers to the current quality settings, or to one bone when there are none.
    if (m_Quality != 0)
        return m_Quality;
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().blendWeights : 1;
}

void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_Mesh.Get();
    if (mesh == m_CachedMesh)
        return;
    // The node must leave the old mesh's user list before it joins the new one's.
    m_MeshNode.RemoveFromList();
    ReleaseBufferData();
    m_CachedMesh = mesh;
    m_RefillNeeded = true;
    m_SkinBoundsDirty = true;
    // A new mesh may place its influences at an address the old one used, so the cached check
    // cannot be trusted by pointer alone.
    m_CheckedInfluences = nullptr;
    m_ReportedMissingBone = false;
    if (mesh == nullptr)
        return;
    mesh->AddUser(m_MeshNode);
    // Skins for the bounds at once (they are out of date).
    if (!IsPersistent())
    {
        // The box itself is dropped. The call matters because the dirty flag set above makes
        // GetLocalAABB run SkinNow, which fills m_Bounds.
        AABB bounds;
        GetLocalAABB(bounds);
    }
}

void SkinnedMeshRenderer::UpdateSkinListMembership(bool active)
{
    // Dirty bounds count like visibility: they hold a hidden renderer in the list until
    // PrepareSkin clears the flag and calls this again.
    const bool member =
        (m_UpdateWhenOffscreen || m_SkinBoundsDirty || IsVisibleInScene()) && m_Enabled && active;
    if (member == m_SkinNode.IsInList())
        return;
    if (member)
        SkinningList().PushFront(m_SkinNode);
    else
        m_SkinNode.RemoveFromList();
}

// The list first: the scripts told next may destroy the renderer.
void SkinnedMeshRenderer::BecameVisible()
{
    UpdateSkinListMembership(IsActive());
    Super::BecameVisible();
}

void SkinnedMeshRenderer::BecameInvisible()
{
    UpdateSkinListMembership(IsActive());
    Super::BecameInvisible();
}

// ---------------------------------------------------------------------------
// The mesh's messages

void SkinnedMeshRenderer::DidModifyMesh()
{
    // The source vertices and the buffer's indices describe the old data;
    // the next skinning refills with the same channels.
    ReleaseBufferData();
    m_RefillNeeded = true;
    m_SkinBoundsDirty = true;
    // The influences may have changed in place behind the same pointer, so the bone check has to
    // run again.
    m_CheckedInfluences = nullptr;
    m_ReportedMissingBone = false;
    UpdateSkinListMembership(IsActive());
}

void SkinnedMeshRenderer::DidModifyMeshDelete()
{
    // The mesh is going: forget it, and every pointer into it, before it is
    // freed.
    m_MeshNode.RemoveFromList();
    m_CachedMesh = nullptr;
    ReleaseBufferData();
    // Unlike a modified mesh, a deleted one also drops the channel request; the next mesh starts
    // with what its passes ask for.
    m_BufferChannels = 0;
    m_MissingChannels = 0;
    m_RefillNeeded = true;
    m_CheckedInfluences = nullptr;
    SetBoundsZero();
    UpdateSceneBounds();
}

void SkinnedMeshRenderer::ReleaseBufferData()
{
    if (m_VBO != nullptr)
    {
        m_VBO->ReleaseBuffer();
        m_VBO->StoreIndexData(VertexStreamRecord());
    }
    // The source array keeps its memory. Zero stride and count mark its contents as unusable until
    // Refill sets them again.
    m_SourceStride = 0;
    m_SourceVertexCount = 0;
}

// ---------------------------------------------------------------------------
// Skinning

void SkinnedMeshRenderer::UpdateAllSkinnedMeshes()
{
    List<SkinnedMeshRenderer>& list = SkinningList();
    ListElement* root = &list.GetRoot();
    for (ListElement* it = root->GetNext(); it != root;)
    {
        // A renderer may leave the list while it skins.
        ListElement* next = it->GetNext();
        SkinnedMeshRenderer* renderer = static_cast<ListNode<SkinnedMeshRenderer>*>(it)->GetData();
        // Asks for no more than the buffer already has. A renderer with no channels yet is skinned
        // for positions only.
        renderer->SkinNow(renderer->m_BufferChannels);
        it = next;
    }
}

bool SkinnedMeshRenderer::SkinNow(std::uint32_t wantedChannels)
{
    SkinMeshInfo job;
    PreparedSkin prepared;
    // On failure no stream is left open, so FinishSkin is skipped; after success it must run.
    if (!PrepareSkin(wantedChannels, job, prepared))
        return false;
    SkinMesh(job);
    FinishSkin(job);
    return true;
}

bool SkinnedMeshRenderer::EnsureVBO()
{
    if (RenewVBO(m_VBO, VBO::kKindClientArrays))
        m_VBO->m_SkinFlag = true;
    return m_VBO != nullptr;
}

void SkinnedMeshRenderer::Refill(Mesh& mesh, std::uint32_t channels)
{
    // Cleared up front, yet a failed refill is still noticed: m_BufferChannels stays 0, so Render
    // draws nothing and the next skin that wants channels refills again.
    m_RefillNeeded = false;
    ReleaseBufferData();
    m_BufferChannels = 0;
    m_MissingChannels = 0;
    std::uint32_t missing = 0;
    if (!EnsureVBO() || !mesh.CopyToVBO(channels, missing, *m_VBO))
        return;
    // The undeformed vertices are also kept in m_SourceVertices. Each skin reads from there, since
    // reading the buffer back would deform already deformed vertices.
    VertexStreamRecord stream;
    const int vertexCount = mesh.GetVertexStreamInfo(stream, channels, missing);
    const size_t size = CountUsedVertexChannels(stream);
    if (m_SourceVertices.size() < size)
        m_SourceVertices.resize(size);
    m_SourceStride = InterleaveVertexChannels(stream, m_SourceVertices.data());
    if (m_SourceStride == 0)
    {
        ReleaseBufferData();
        return;
    }
    m_SourceVertexCount = vertexCount;
    // Recorded only once both copies exist, as these masks tell PrepareSkin and Render what the
    // buffer holds.
    m_BufferChannels = channels;
    m_MissingChannels = missing;
}

bool SkinnedMeshRenderer::CheckBoneIndices(Mesh& mesh, int bonesPerVertex, int boneCount)
{
    const void* influences = mesh.GetBoneInfluences(bonesPerVertex);
    // Scanning every influence is costly, so the verdict is kept for the same array, influence
    // count and bone count. The skinning loops index the palette unchecked and depend on it.
    if (influences == m_CheckedInfluences && bonesPerVertex == m_CheckedBonesPerVertex &&
        boneCount == m_CheckedBoneCount)
        return m_CheckedBonesValid;
    // Every entry a routine may read, the extra one after the last vertex
    // included.
    const size_t n = static_cast<size_t>(mesh.GetVertexCount());
    int largest;
    if (bonesPerVertex == 4)
        largest = LargestBoneIndex<BoneInfluence, 4>(influences, n);
    else if (bonesPerVertex == 2)
        largest = LargestBoneIndex<BoneInfluence2, 2>(influences, n + 1);
    else
        largest = LargestBoneIndex<OneBone, 1>(influences, n + 1);
    m_CheckedInfluences = influences;
    m_CheckedBonesPerVertex = bonesPerVertex;
    m_CheckedBoneCount = boneCount;
    // Bone 5 needs at least 6 bones; the -1 of a negative index fails as well.
    m_CheckedBonesValid = largest >= 0 && largest < boneCount;
    // Reported once until the mesh changes, since the per-frame pass would otherwise log it every
    // frame.
    if (!m_CheckedBonesValid && !m_ReportedMissingBone)
    {
        m_ReportedMissingBone = true;
        QUELT_LOG_AT(
            Format("Skinned mesh \"%s\" names bone %d, but the renderer has %d bones; it is not skinned.",
                   mesh.GetName(), largest, boneCount),
            kLogModeError, GetInstanceID());
    }
    return m_CheckedBonesValid;
}

void SkinnedMeshRenderer::SetBoundsZero()
{
    m_Bounds = kZeroBounds;
}

// Each false return zeroes the bounds and leaves m_SkinBoundsDirty as it was, so a pending bounds
// request is tried again. After true, the job points into the mesh, prepared, the source vertices
// and the open stream, and none of them may change before FinishSkin.
bool SkinnedMeshRenderer::PrepareSkin(std::uint32_t wantedChannels, SkinMeshInfo& job, PreparedSkin& prepared)
{
    Mesh* mesh = m_CachedMesh;
    const int bonesPerVertex = GetBonesPerVertex();
    if (mesh == nullptr || mesh->GetBoneInfluences(bonesPerVertex) == nullptr)
    {
        SetBoundsZero();
        return false;
    }

    // The buffer's channels: what was asked for now and before.
    const std::uint32_t channels = (wantedChannels | m_BufferChannels) & kSkinnableChannels;
    bool refilled = false;
    if (channels != 0)
    {
        // Channels accumulate: if the buffer has positions and a pass now wants normals, it is
        // refilled with both, so earlier passes still find theirs. The null test must precede the
        // two calls on m_VBO.
        bool refill = m_RefillNeeded || (channels & ~m_BufferChannels) != 0 || m_VBO == nullptr ||
                      m_VBO->IsDetached() || m_VBO->IsBufferGone();
        if (refill)
        {
            Refill(*mesh, channels);
            refilled = true;
        }
    }

    // The bones' matrices; a bone that does not resolve stands still.
    const int boneCount = static_cast<int>(m_Bones.size());
    prepared.boneMatrices.resize(m_Bones.size());
    bool anyBone = false;
    for (size_t i = 0; i < m_Bones.size(); ++i)
    {
        if (Transform* bone = m_Bones[i].Get())
        {
            bone->CalculateTransformMatrix(prepared.boneMatrices[i]);
            anyBone = true;
        }
        else
        {
            prepared.boneMatrices[i].SetIdentity();
        }
    }
    // One resolved bone is enough to go on; none, or an empty bone list, stops the skin.
    if (!anyBone)
    {
        SetBoundsZero();
        return false;
    }

    const std::vector<Matrix4x4f>& bindPoses = mesh->GetBindPose();
    // The palette pairs bone and bind pose by index, so the two arrays must have equal length.
    if (static_cast<size_t>(boneCount) != bindPoses.size())
    {
        QUELT_LOG_AT("Number of bind poses doesn't match number of bones in skinned mesh.", kLogModeError,
                     GetInstanceID());
        SetBoundsZero();
        return false;
    }
    if (!CheckBoneIndices(*mesh, bonesPerVertex, boneCount))
    {
        SetBoundsZero();
        return false;
    }

    job.bonesPerVertex = bonesPerVertex;
    // Puts the output in the renderer's space without its scale. The world box and world matrix
    // below rely on this and apply position and rotation alone.
    job.baseMatrix = GetTransform().GetWorldToLocalMatrixNoScale();
    job.boneMatrices = prepared.boneMatrices.data();
    job.bindPoses = bindPoses.empty() ? nullptr : bindPoses.data();
    job.influences = mesh->GetBoneInfluences(bonesPerVertex);
    job.boneCount = boneCount;
    job.vertexCount = mesh->GetVertexCount();

    // Channels that were requested and that the mesh really has; with none left, the else branch
    // skins into a temporary array.
    const std::uint32_t skinMask = m_BufferChannels & ~m_MissingChannels;
    if (skinMask != 0)
    {
        VertexStreamRecord stream;
        // The buffer must hold the source's layout and vertex count, so the
        // job writes nowhere else.
        if (!m_VBO->OpenVertexStream(stream))
        {
            SetBoundsZero();
            return false;
        }
        const bool matches = m_SourceVertexCount == job.vertexCount &&
                             stream.vertexCount == job.vertexCount && stream.GetChannelMask() == skinMask &&
                             stream.stride[kShaderChannelVertex] == m_SourceStride &&
                             GetVertexStride(skinMask) == m_SourceStride;
        if (!matches)
        {
            // FinishSkin does not run after a false return, so the stream is closed here. The flag
            // makes the next skin rebuild both copies.
            m_VBO->CloseVertexStream();
            m_RefillNeeded = true;
            SetBoundsZero();
            return false;
        }
        job.outputMapped = true;
        job.inVertices = m_SourceVertices.data();
        job.outVertices = stream.channel[kShaderChannelVertex];
        job.inStride = job.outStride = m_SourceStride;
        job.normalOffset = GetVertexChannelSize(kShaderChannelVertex);
        job.tangentOffset = 0;
        job.copyOffset = job.normalOffset;
        // Everything after the position is copied at first. With a 12-byte position, a 12-byte
        // normal and 8 bytes of coordinates, that is 20 bytes from offset 12; skinning normals
        // narrows it to 8 bytes from offset 24.
        job.copySize = m_SourceStride - job.normalOffset;
        const bool hasNormals = mesh->GetNormals().size() == static_cast<size_t>(job.vertexCount);
        // Normals are skinned on a refill even when m_SkinNormals is off. Otherwise they stay in
        // the copy region and go out undeformed.
        if ((refilled || m_SkinNormals) && hasNormals && (skinMask & kVertexChannelNormal) != 0)
        {
            job.skinNormals = true;
            job.copyOffset += GetVertexChannelSize(kShaderChannelNormal);
            job.copySize -= GetVertexChannelSize(kShaderChannelNormal);
        }
    }
    else
    {
        // Positions only, for the bounds.
        prepared.positionsOnly.resize(static_cast<size_t>(job.vertexCount));
        job.inVertices = mesh->GetVertices().data();
        job.outVertices = prepared.positionsOnly.data();
        job.inStride = job.outStride = static_cast<int>(sizeof(Vector3f));
        job.normalOffset = job.copyOffset = static_cast<int>(sizeof(Vector3f));
        job.copySize = 0;
    }

    if (m_SkinBoundsDirty || m_UpdateWhenOffscreen)
    {
        job.boundsOutput = &m_Bounds;
        // Cleared before the membership update, which can then drop a renderer that was listed
        // only for its bounds.
        m_SkinBoundsDirty = false;
        UpdateSkinListMembership(IsActive());
    }
    job.renderer = this;
    return true;
}

void SkinnedMeshRenderer::FinishSkin(const SkinMeshInfo& job)
{
    // The stream opened by PrepareSkin has to be closed before the buffer is drawn.
    if (job.outputMapped)
        m_VBO->CloseVertexStream();
    if (job.boundsOutput != nullptr)
    {
        // No vertex gives the empty box; the scene gets a zero one.
        if (!IsFiniteBox(m_Bounds))
            SetBoundsZero();
        UpdateSceneBounds();
    }
}

// ---------------------------------------------------------------------------
// BaseRenderer

void SkinnedMeshRenderer::Render(int subsetIndex, const VertexChannelBindings& channels)
{
    if (m_CachedMesh == nullptr)
        return;
    // Tangents are masked out because the buffer never gains them; left in, they would look
    // missing and force a skin on every draw.
    const std::uint32_t wanted = channels.GetSourceMask() & kSkinnableChannels;
    if ((wanted & ~m_BufferChannels) != 0 || m_RefillNeeded)
        SkinNow(wanted);
    // A refill that did not happen leaves nothing safe to draw.
    if (m_VBO == nullptr || m_BufferChannels == 0 || m_RefillNeeded || m_CachedMesh == nullptr)
        return;
    DrawVBOSubMesh(*m_VBO, *m_CachedMesh, channels, subsetIndex, m_MissingChannels);
}

void SkinnedMeshRenderer::GetLocalAABB(AABB& bounds) const
{
    if (m_SkinBoundsDirty)
    {
        // Skinning for the bounds changes the renderer; the object itself is
        // never const.
        auto* self = const_cast<SkinnedMeshRenderer*>(this);
        // Asks only for channels the mesh has. Without a mesh the mask does not matter, as
        // PrepareSkin stops early with zero bounds.
        const std::uint32_t available = m_CachedMesh != nullptr
                                            ? m_CachedMesh->GetAvailableChannels() & kBoundsChannels
                                            : kBoundsChannels;
        self->SkinNow(available);
    }
    bounds = m_Bounds;
}

void SkinnedMeshRenderer::GetWorldAABB(AABB& bounds) const
{
    Vector3f position;
    Quaternionf rotation;
    GetTransform().GetPositionAndRotation(position, rotation);
    AABB local;
    GetLocalAABB(local);
    // No scale is applied here, because the skinned vertices, and so the local box, already
    // contain it.
    TransformAABBByRotationAndPosition(local, rotation, position, bounds);
}

void SkinnedMeshRenderer::GetWorldMatrix(Matrix4x4f& world) const
{
    // Uses the matrix kept in the cull record when there is one, and computes it from the
    // transform otherwise.
    if (const CullRecord* record = m_SceneNode.cullRecord)
    {
        world = record->worldMatrix;
        return;
    }
    GetTransform().GetPositionAndRotationWithType(world);
}

void SkinnedMeshRenderer::GetWorldMatrices(Matrix4x4f& world, Matrix4x4f& inverseRigid) const
{
    GetWorldMatrix(world);
    // The same matrix the job uses as its base, so it takes world positions back to the space of
    // the skinned vertices.
    inverseRigid = GetTransform().GetWorldToLocalMatrixNoScale();
}

void SkinnedMeshRenderer::UpdateCullRecord(CullRecord& record, int flags)
{
    // The callback flag, as every renderer sets it.
    Renderer::UpdateCullRecord(record, 0);
    if ((flags & kCullRecordMatrixStale) != 0)
    {
        const int type = GetTransform().GetPositionAndRotationWithType(record.worldMatrix);
        // The scale is already in the vertices, so the record reports none.
        record.invScale = 1.0f;
        // Blended normals come out shorter than 1: the device renormalises.
        int skinnedType = type & kOddNegativeScaleTransform;
        if (GetBonesPerVertex() != 1)
            skinnedType |= kNonUniformScaleTransform;
        record.transformType = static_cast<std::uint16_t>(skinnedType);
    }
    // This can run a whole skin when the bounds are dirty.
    if ((flags & kCullRecordBoundsStale) != 0)
        GetLocalAABB(record.localAABB);
}

// ---------------------------------------------------------------------------
// Serialization

template <class TransferFunction> void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Quality, "m_Quality", kTransferSettingMark);
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", kTransferSettingMark);
    transfer.Transfer(m_SkinNormals, "m_SkinNormals", kTransferSettingMark);
    // Pads after the flags so that the references start aligned. The order of these calls is the
    // stored order, so moving one changes how saved data is read.
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Bones, "m_Bones", kTransferInternalField);
}

IMPLEMENT_CLASS_HAS_POSTINIT(SkinnedMeshRenderer)
IMPLEMENT_OBJECT_SERIALIZE(SkinnedMeshRenderer)
