#pragma once
// The renderer of a mesh whose vertices follow a set of bone transforms. It
// keeps its own vertex buffer (kind 1, drawn from its CPU copy), fills it
// from the mesh with the channels passes have asked for, deforms the
// vertices into it with the CPU skinning (MeshSkinning.h) and draws its
// sub-meshes from it. Skinned vertices and bounds are in the space of the
// renderer's world position and rotation, without its scale; its world
// matrix carries no scale either.
//
// Skinning happens in the per-frame pass (UpdateAllSkinnedMeshes) for the
// renderers in the skinning list: those that skin while off screen, are
// seen by a camera or have out-of-date bounds; when a draw needs channels
// the buffer lacks or the mesh changed; and when bounds are asked for while
// out of date.
//
// The tangent channel stays out of the skinned layout: the buffer keeps no
// tangents, so the job writes exactly the buffer's own layout. Bone indices
// are checked against the bone count before a mesh is first skinned. The
// renderer follows its mesh through the mesh's user list: a changed mesh is
// refilled, and a destroyed one is forgotten at once (never skinned or drawn
// again). Class 137 is not in the class list; RegisterClass_SkinnedMeshRenderer
// enters it for code that makes one.

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/LodMesh.h"

#include <cstdint>
#include <vector>

constexpr int ClassID_SkinnedMeshRenderer = 137;

class Transform;
class VBO;
struct SkinMeshInfo;

class SkinnedMeshRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(SkinnedMeshRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE(SkinnedMeshRenderer)
public:
    SkinnedMeshRenderer(BaseAllocator* allocator, ObjectCreationMode mode);
    // Deletes the buffer, leaves the mesh's user list and the skinning list.
    ~SkinnedMeshRenderer() override;

    // Registers the mesh message handlers.
    static void PostInitializeClass();

    // Renderer's awake, then the mesh is resolved again and the skinning
    // list membership brought up to date.
    void Awaken(AwakenMode mode) override;
    void Deactivate(DeactivateMode mode) override;

    // BaseRenderer.
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;
    // The bounds of the last skinned positions (skinned first when out of
    // date); zero centre and extent after a failed skinning.
    void GetLocalAABB(AABB& bounds) const override;
    // The local bounds turned by the world rotation and moved by the world
    // position (no scale).
    void GetWorldAABB(AABB& bounds) const override;
    void GetWorldMatrix(Matrix4x4f& world) const override;
    void GetWorldMatrices(Matrix4x4f& world, Matrix4x4f& inverseRigid) const override;
    void UpdateCullRecord(CullRecord& record, int flags) override;
    void BecameVisible() override;
    void BecameInvisible() override;

    // Skins every renderer in the skinning list with its buffer's channels.
    static void UpdateAllSkinnedMeshes();
    // One skinning with at least the wanted channels in the buffer; false
    // when nothing was skinned.
    bool SkinNow(std::uint32_t wantedChannels);

    void SetMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    // Resolves m_Mesh again and follows the mesh it names.
    void UpdateCachedMesh();
    void SetBones(const std::vector<PPtr<Transform>>& bones);
    const std::vector<PPtr<Transform>>& GetBones() const { return m_Bones; }
    // Bones per vertex: 0 takes the current quality level's blendWeights.
    void SetQuality(int quality) { m_Quality = quality; }
    int GetQuality() const { return m_Quality; }
    // m_Quality, or the quality level's blendWeights when it is 0.
    int GetBonesPerVertex() const;
    void SetUpdateWhenOffscreen(bool update);
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    void SetSkinNormals(bool skin) { m_SkinNormals = skin; }
    bool GetSkinNormals() const { return m_SkinNormals; }

    // For tests: the buffer (null until first filled), its channels, and
    // whether the renderer is in the skinning list.
    VBO* GetVBO() const { return m_VBO; }
    std::uint32_t GetBufferChannels() const { return m_BufferChannels; }
    bool IsInSkinningList() const { return m_SkinNode.IsInList(); }

private:
    struct PreparedSkin;

    bool PrepareSkin(std::uint32_t wantedChannels, SkinMeshInfo& job, PreparedSkin& prepared);
    void FinishSkin(const SkinMeshInfo& job);
    // Fills the buffer and the source vertices with the mesh's channels.
    void Refill(Mesh& mesh, std::uint32_t channels);
    // True when every bone index the influences name is below boneCount; a
    // mesh that names a missing bone is reported once.
    bool CheckBoneIndices(Mesh& mesh, int bonesPerVertex, int boneCount);
    bool EnsureVBO();
    // Empties the buffer and the source vertices; the channel masks stay.
    void ReleaseBufferData();
    void SetBoundsZero();
    void UpdateSkinListMembership(bool active);

    void DidModifyMesh();
    void DidModifyMeshDelete();

    PPtr<Mesh> m_Mesh;
    Mesh* m_CachedMesh = nullptr;
    std::vector<PPtr<Transform>> m_Bones;
    AABB m_Bounds;
    int m_Quality = 0;
    bool m_UpdateWhenOffscreen = false;
    bool m_SkinNormals = true;
    bool m_SkinBoundsDirty = true;
    bool m_RefillNeeded = false;

    VBO* m_VBO = nullptr;
    std::vector<std::uint8_t> m_SourceVertices;
    int m_SourceStride = 0;
    int m_SourceVertexCount = 0;
    std::uint32_t m_BufferChannels = 0;
    std::uint32_t m_MissingChannels = 0;

    // The bone indices last checked: influences, bones per vertex and bone
    // count, and whether a missing bone was reported.
    const void* m_CheckedInfluences = nullptr;
    int m_CheckedBonesPerVertex = 0;
    int m_CheckedBoneCount = 0;
    bool m_CheckedBonesValid = false;
    bool m_ReportedMissingBone = false;

    ListNode<Object> m_MeshNode{this};
    ListNode<SkinnedMeshRenderer> m_SkinNode{this};
};

void RegisterClass_SkinnedMeshRenderer();
