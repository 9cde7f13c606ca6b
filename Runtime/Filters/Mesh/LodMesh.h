#pragma once
// The mesh: per-vertex channel arrays, an index buffer shared by its
// sub-meshes, skin weights and bind poses, and the bounds. Renderers draw it
// through the one vertex buffer the mesh keeps in step with its arrays
// (GetSharedVBO); users linked into its user list hear of changes
// ("OnDidModifyMesh", "OnDidModifyMeshBounds") and of its end
// ("OnDidModifyMeshDelete", sent before anything is freed).
//
// Code that writes the arrays directly calls SetChannelsDirty afterwards;
// the buffer is refreshed lazily, when a renderer next asks for it. A
// per-vertex array whose length is not the vertex count (the length of the
// positions) is treated as absent.

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeValueTypes.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <vector>

class MemoryStream;
class PhysicsKitConvexMesh;
class PhysicsKitTriangleMesh;
struct KitTriangleMeshDesc;

struct SubMesh
{
    DECLARE_SERIALIZE_NO_PPTR(SubMesh)

    uint32_t firstByte = 0; // offset of the first index in the index buffer
    uint32_t indexCount = 0;
    uint32_t isTriStrip = 0;    // non-zero: a triangle strip
    uint32_t triangleCount = 0; // non-degenerate triangles
    uint32_t firstVertex = 0;   // smallest index used
    uint32_t vertexCount = 0;   // span up to the largest index used
    AABB localAABB;
};

template <class TransferFunction> void SubMesh::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(firstByte, "firstByte");
    transfer.Transfer(indexCount, "indexCount");
    transfer.Transfer(isTriStrip, "isTriStrip");
    transfer.Transfer(triangleCount, "triangleCount");
    transfer.Transfer(firstVertex, "firstVertex");
    transfer.Transfer(vertexCount, "vertexCount");
    transfer.Transfer(localAABB, "localAABB");
}

struct BoneInfluence
{
    float weight[4] = {0, 0, 0, 0};
    int boneIndex[4] = {0, 0, 0, 0};
};

// Four weights, then four bone indices: its memory is its stream form.
template <> struct SerializeTraits<BoneInfluence> : SerializeTraitsValueType<BoneInfluence, 32, true>
{
    static const char* GetTypeString() { return "BoneInfluence"; }
    template <class TransferFunction> static void Transfer(BoneInfluence& data, TransferFunction& transfer)
    {
        static const char* const kWeights[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
        static const char* const kBones[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(data.weight[i], kWeights[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(data.boneIndex[i], kBones[i]);
    }
};

struct BoneInfluence2
{
    float weight[2] = {0, 0};
    int boneIndex[2] = {0, 0};
};

class Mesh : public NamedObject
{
    REGISTER_DERIVED_CLASS(Mesh, NamedObject)
    DECLARE_OBJECT_SERIALIZE(Mesh)
public:
    // Usage flags: the shared physics meshes cooked while loading.
    enum
    {
        kMeshUsageCookConvex = 2,
        kMeshUsageCookTriangles = 4,
    };

    Mesh(BaseAllocator* allocator, ObjectCreationMode mode);
    // Tells the users, deletes the buffer, unlinks the users.
    ~Mesh() override;

    // Empties the skin caches and fills the buffer with every channel the
    // mesh has.
    void Awaken(AwakenMode mode) override;
    bool SkipReferenceTracking() const override { return true; }

    // --- Queries
    int GetSubMeshCount() const { return static_cast<int>(m_SubMeshes.size()); }
    // Index buffer bytes over the index width.
    int GetIndexCount() const;
    int GetIndexWidth() const { return m_Use16BitIndices ? 2 : 4; }
    int GetVertexCount() const { return static_cast<int>(m_Vertices.size()); }
    // The first index of sub-mesh i (no bound check: callers check i).
    const uint16_t* GetSubMeshIndices16(int i) const;
    const uint32_t* GetSubMeshIndices32(int i) const;
    // Position always; normal, colour, UV0, UV1 when present; never tangents.
    uint32_t GetAvailableChannels() const;
    // Skin weights for 1, 2 or 4 bones a vertex (BoneInfluence for 4,
    // BoneInfluence2 for 2, int bone indices otherwise), each array one element
    // longer than the vertex count for 1 and 2; null without a skin of the
    // vertex count. The derived forms are built once and kept until Awaken.
    const void* GetBoneInfluences(int bonesPerVertex);

    // --- Vertex buffer
    // Describes the requested channels for a buffer and returns the vertex
    // count; missing gets the requested channels the mesh cannot supply. UV0
    // stands in for a missing UV1; asking for colours gives a mesh without
    // them opaque white ones, which stay.
    int GetVertexStreamInfo(VertexStreamRecord& out, uint32_t channels, uint32_t& missing);
    // The mesh's buffer with at least these channels uploaded (it never loses
    // a channel it once had); null without index data or without a device.
    // missing: the requested channels the mesh lacks.
    VBO* GetSharedVBO(uint32_t channels, uint32_t& missing);
    // Uploads vertices and indices into another buffer; false without index
    // data. The mesh's own buffer state is untouched.
    bool CopyToVBO(uint32_t channels, uint32_t& missing, VBO& buffer);
    // The kind of the shared buffer (VBO::Kind; default: a GL buffer object).
    // A change drops the buffer; the next GetSharedVBO makes and fills one.
    void SetSharedVBOKind(int kind);
    // The channels the shared buffer was last built with.
    uint32_t GetUploadedChannels() const { return m_UploadedChannels; }

    // --- Editing
    // Flags of SetSubMeshIndices.
    enum
    {
        kIndices16Bit = 1, // the source is 16-bit (else 32-bit)
        kIndicesStrip = 2, // a triangle strip
        kIndicesRebuildCollision = 4,
    };
    // One empty sub-mesh, 16-bit indices, no vertices, channels, skin or
    // collision data; the bind poses, the bounds and the flags stay.
    void Clear();
    // Cuts or extends the sub-mesh list (new ones start at the end of the
    // index buffer); 0 leaves none. Tells no one.
    void SetSubMeshCount(int count);
    // Replaces sub-mesh i's indices (source may be null with count 0), moving
    // the sub-meshes after it. False, reported and with the mesh unchanged,
    // when the source is null, i is out of range, a list is not in threes,
    // an index passes the vertices or does not fit a 16-bit mesh.
    bool SetSubMeshIndices(const void* source, int count, int subMesh, int flags);
    bool SetSubMeshTriangles(const uint16_t* source, int count, int subMesh, bool strip);
    // Appends sub-mesh i's triangles as a list (strips converted).
    void AppendSubMeshTriangles(std::vector<uint32_t>& out, int subMesh) const;
    // Every sub-mesh's triangles, in sub-mesh order.
    void GetTriangles(std::vector<uint32_t>& out) const;
    void UpdateSubMeshVertexRange(int subMesh);
    void RecalculateSubMeshBounds(int subMesh);
    // Recalculates the bounds and sends "OnDidModifyMeshBounds".
    void UpdateSubMeshBounds(int subMesh);
    void SetBounds(const AABB& bounds);
    // The collision triangles from the sub-meshes; the collision vertex count
    // is the largest of their indices plus one.
    void RebuildCollisionTriangles();
    // Writes this mesh transformed by m into target: positions as points,
    // normals and tangents by the inverse transpose, renormalised; the rest
    // copied.
    void CopyTransformed(const Matrix4x4f& m, Mesh& target) const;
    const std::vector<uint32_t>& GetCollisionTriangles() const { return m_CollisionTriangles; }
    void SetMeshCompression(int level) { m_MeshCompression = static_cast<uint8_t>(level); }
    void SetMeshUsageFlags(int flags) { m_MeshUsageFlags = flags; }

    // --- Collision meshes for the physics kit
    // The points (the first collision-vertex-count positions; turned by the
    // upper 3x3 of m when transformFlags holds a scale, 2 or 4) and the
    // collision triangles, wound the other way for a mirrored transform (8).
    // A single triangle goes twice. False without 3 collision indices or
    // collision vertices.
    bool GetCollisionCookingDesc(const Matrix4x4f& m, int transformFlags, KitTriangleMeshDesc& out) const;
    // Cooks the collision data into the stream; true when the kit did.
    bool CookCollisionMesh(bool convex, const Matrix4x4f& m, int transformFlags, MemoryStream& stream) const;
    // New kit meshes the caller owns, or null.
    PhysicsKitTriangleMesh* CreateNxTriangleMesh(const Matrix4x4f& m, int transformFlags) const;
    PhysicsKitConvexMesh* CreateNxConvexMesh(const Matrix4x4f& m, int transformFlags) const;
    // The shared meshes, cooked untransformed on first request (again on the
    // next one after a failure) and kept until the mesh goes.
    PhysicsKitTriangleMesh* GetSharedNxTriangleMesh();
    PhysicsKitConvexMesh* GetSharedNxConvexMesh();
    // Set once the collision data may differ from the shared meshes.
    bool ArePhysicsMeshesStale() const { return m_PhysicsMeshesStale; }
    // Loading thread: cooks the shared meshes the usage flags ask for into
    // streams; Awaken turns them into kit meshes.
    void PrepareOnLoadingThread() override;

    // --- Change tracking
    // Records a change of the vertices and/or the indices (flags stay set
    // until the next upload) and sends "OnDidModifyMesh" to the users.
    void SetChannelsDirty(bool vertexChanged, bool indexChanged);
    // Users link their own node (data: the user) to hear of changes, in the
    // order they linked, and unlink it (RemoveFromList) when they let go.
    void AddUser(ListNode<Object>& node) { m_Users.PushBack(node); }
    bool HasUsers() const { return !m_Users.IsEmpty(); }
    // Sends the message, without argument, to every user that handles it.
    void NotifyUsers(const MessageIdentifier& message);

    // --- The arrays, for code that fills a mesh (call SetChannelsDirty after).
    std::vector<Vector3f>& GetVertices() { return m_Vertices; }
    std::vector<Vector3f>& GetNormals() { return m_Normals; }
    std::vector<ColorRGBA32>& GetColors() { return m_Colors; }
    std::vector<Vector2f>& GetUV() { return m_UV; }
    std::vector<Vector2f>& GetUV1() { return m_UV1; }
    std::vector<Vector4f>& GetTangents() { return m_Tangents; }
    std::vector<BoneInfluence>& GetSkin() { return m_Skin; }
    std::vector<Matrix4x4f>& GetBindPose() { return m_BindPose; }
    std::vector<uint8_t>& GetIndexBuffer() { return m_IndexBuffer; }
    std::vector<SubMesh>& GetSubMeshes() { return m_SubMeshes; }
    const std::vector<SubMesh>& GetSubMeshes() const { return m_SubMeshes; }
    bool GetUse16BitIndices() const { return m_Use16BitIndices != 0; }
    void SetUse16BitIndices(bool use) { m_Use16BitIndices = use ? 1 : 0; }
    const AABB& GetLocalAABB() const { return m_LocalAABB; }
    int GetMeshCompression() const { return m_MeshCompression; }
    int GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    int GetCollisionVertexCount() const { return m_CollisionVertexCount; }

private:
    // After a read: what drawing and cooking rely on (null when all holds).
    const char* CheckLoadedData() const;
    template <class TransferFunction>
    void TransferGeometry(TransferFunction& transfer, std::vector<uint8_t>& indexBuffer,
                          std::vector<Vector3f>& vertices, std::vector<BoneInfluence>& skin,
                          std::vector<Vector2f>& uv, std::vector<Vector2f>& uv1,
                          std::vector<Vector4f>& tangents, std::vector<Vector3f>& normals);

    void MarkPhysicsMeshesStale();
    void ReleasePhysicsMeshes();
    // Turns the streams PrepareOnLoadingThread cooked into kit meshes.
    void CreatePreparedPhysicsMeshes();

    // Drops a buffer whose device went away and makes one from the current
    // device; false without a device.
    bool EnsureVBO();

    uint8_t m_MeshCompression = 0;
    int32_t m_Use16BitIndices = 1;
    int32_t m_MeshUsageFlags = 0;
    std::vector<uint8_t> m_IndexBuffer;
    std::vector<SubMesh> m_SubMeshes;
    std::vector<Matrix4x4f> m_BindPose;
    std::vector<Vector3f> m_Vertices;
    std::vector<BoneInfluence> m_Skin;
    std::vector<BoneInfluence2> m_TwoBoneInfluences;
    std::vector<int> m_OneBoneIndices;
    std::vector<Vector2f> m_UV;
    std::vector<Vector2f> m_UV1;
    std::vector<ColorRGBA32> m_Colors;
    std::vector<Vector3f> m_Normals;
    std::vector<Vector4f> m_Tangents;
    AABB m_LocalAABB;
    int32_t m_CollisionVertexCount = 0;
    std::vector<uint32_t> m_CollisionTriangles;

    List<Object> m_Users;
    VBO* m_VBO = nullptr;
    int m_SharedVBOKind = VBO::kKindBufferObject;
    PhysicsKitTriangleMesh* m_SharedTriangleMesh = nullptr;
    PhysicsKitConvexMesh* m_SharedConvexMesh = nullptr;
    MemoryStream* m_PreparedTriangleMesh = nullptr; // between loading and awakening
    MemoryStream* m_PreparedConvexMesh = nullptr;
    bool m_PhysicsMeshesStale = false;
    uint32_t m_UploadedChannels = 0;
    uint32_t m_MissingChannels = 0;
    bool m_VertexDataDirty = true;
    bool m_IndexDataDirty = true;
};
