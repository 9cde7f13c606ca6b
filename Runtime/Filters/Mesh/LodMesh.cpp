/*
 * Holds a mesh's geometry and keeps what is derived from it in step: the shared vertex buffer, the
 * reduced skin tables and the physics meshes. Edits change the arrays, set dirty or stale flags
 * and tell the linked users; GetSharedVBO later uploads what the flags and the requested channels
 * call for. The indices of all sub-meshes share one byte buffer, cut into ranges by byte offset at
 * the mesh's index width. Loading runs through Transfer, which empties a mesh that fails its
 * checks. PrepareOnLoadingThread can then cook collision data, which Awaken turns into physics
 * meshes.
 */
#include "Runtime/Filters/Mesh/LodMesh.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/MeshStrips.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/TransformType.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
const char* const kMeshSourceFile = "Runtime/Filters/Mesh/LodMesh";

// The reported line is the one in this function, whoever calls it, so the message text alone tells
// the errors apart.
void ReportMeshError(const char* message)
{
    LogMessage(message, 0, kMeshSourceFile, __LINE__, kLogModeError);
}

// Index i of an index buffer of the width (2 or 4).
inline uint32_t IndexAt(const uint8_t* bytes, int width, size_t i)
{
    // Copying the bytes instead of casting the pointer lets an index be read at any address. Every
    // width other than 2 is read as 4.
    if (width == 2)
    {
        uint16_t v;
        std::memcpy(&v, bytes + 2 * i, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, bytes + 4 * i, 4);
    return v;
}
} // namespace

// Starts with one empty sub-mesh, so SetSubMeshIndices accepts sub-mesh 0 without a
// SetSubMeshCount call before it.
Mesh::Mesh(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode), m_SubMeshes(1)
{
}

Mesh::~Mesh()
{
    // Users hear of the deletion first, while the physics meshes and the buffer still exist, so
    // that they can let go of them.
    NotifyUsers(kOnDidModifyMeshDelete);
    ReleasePhysicsMeshes();
    delete m_VBO; // a buffer frees its GL buffer through the device that made it
    m_VBO = nullptr;
    m_Users.Clear();
}

void Mesh::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // The reduced skin tables are freed so that GetBoneInfluences builds them again from the
    // present m_Skin. Swapping with a temporary gives the memory back, which clear() would not.
    std::vector<BoneInfluence2>().swap(m_TwoBoneInfluences);
    std::vector<int>().swap(m_OneBoneIndices);
    bool hasPhysicsMeshes = m_SharedTriangleMesh != nullptr || m_SharedConvexMesh != nullptr ||
                            m_PreparedTriangleMesh != nullptr || m_PreparedConvexMesh != nullptr;
    // Physics meshes that exist before an awaken other than a file load were made from earlier
    // data, so they are flagged. This has to come before the prepared streams are used up below.
    if (hasPhysicsMeshes && !(mode & kAwakenLoadedFromFile))
        m_PhysicsMeshesStale = true;
    if (mode & kAwakenLoadedThreaded)
        CreatePreparedPhysicsMeshes();
    uint32_t missing = 0;
    // Fills the shared buffer now instead of at the first request. The result is not needed: after
    // a failure, the next GetSharedVBO call tries again.
    GetSharedVBO(GetAvailableChannels(), missing);
}

int Mesh::GetIndexCount() const
{
    return static_cast<int>(m_IndexBuffer.size() / static_cast<size_t>(GetIndexWidth()));
}

// There is no check of i or of the index width. The pointer is good for a 16-bit mesh and only
// until the index buffer is next resized.
const uint16_t* Mesh::GetSubMeshIndices16(int i) const
{
    return reinterpret_cast<const uint16_t*>(m_IndexBuffer.data() + m_SubMeshes[i].firstByte);
}

const uint32_t* Mesh::GetSubMeshIndices32(int i) const
{
    return reinterpret_cast<const uint32_t*>(m_IndexBuffer.data() + m_SubMeshes[i].firstByte);
}

// Position is reported even for a mesh without vertices. Tangents are not reported even when
// present; they reach a buffer when a caller asks for them by name.
uint32_t Mesh::GetAvailableChannels() const
{
    uint32_t channels = kVertexChannelPosition;
    if (!m_Normals.empty())
        channels |= kVertexChannelNormal;
    if (!m_UV.empty())
        channels |= kVertexChannelTexCoord0;
    if (!m_UV1.empty())
        channels |= kVertexChannelTexCoord1;
    if (!m_Colors.empty())
        channels |= kVertexChannelColor;
    return channels;
}

// Fills d with pointers into the mesh's own arrays, so the record must be used before the next
// edit. Requested channels the mesh cannot supply go into missing instead of failing the call.
int Mesh::GetVertexStreamInfo(VertexStreamRecord& d, uint32_t channels, uint32_t& missing)
{
    d = VertexStreamRecord();
    missing = 0;
    d.indices = m_IndexBuffer.empty() ? nullptr : m_IndexBuffer.data();
    d.indexSize = GetIndexWidth();
    d.indexCount = GetIndexCount();

    const size_t n = m_Vertices.size();
    // A per-vertex array is usable only when it has one element a vertex.
    auto fits = [n](size_t size) { return n > 0 && size == n; };
    auto take = [&](uint32_t bit, int channel, bool present, void* data, int stride)
    {
        if (!(channels & bit))
            return;
        if (present)
        {
            d.channel[channel] = data;
            d.stride[channel] = static_cast<uint16_t>(stride);
        }
        else
        {
            missing |= bit;
        }
    };
    // Positions leave their stride 0: tightly packed.
    take(kVertexChannelPosition, kShaderChannelVertex, n > 0, m_Vertices.data(), 0);
    // The strides are bytes an element: 16 for a tangent's four floats, 12 for a normal, 8 for a
    // UV pair and 4 for a colour.
    take(kVertexChannelTangent, kShaderChannelTangent, fits(m_Tangents.size()), m_Tangents.data(), 16);
    take(kVertexChannelNormal, kShaderChannelNormal, fits(m_Normals.size()), m_Normals.data(), 12);
    take(kVertexChannelTexCoord0, kShaderChannelTexCoord0, fits(m_UV.size()), m_UV.data(), 8);
    if (channels & kVertexChannelTexCoord1)
    {
        // UV0 stands in for a missing UV1.
        bool own = fits(m_UV1.size());
        // With UV0 standing in, the channel is not counted as missing; it is missing only when
        // neither set fits the vertex count.
        take(kVertexChannelTexCoord1, kShaderChannelTexCoord1, own || fits(m_UV.size()),
             own ? m_UV1.data() : m_UV.data(), 8);
    }
    if (channels & kVertexChannelColor)
    {
        // A mesh without colours gets white ones when the channel is asked for. They stay in the
        // mesh, so with at least one vertex GetAvailableChannels reports colour from then on and
        // Transfer writes them. A wrong-sized colour array is left alone and reported missing.
        if (m_Colors.empty())
            m_Colors.assign(n, ColorRGBA32(255, 255, 255, 255));
        take(kVertexChannelColor, kShaderChannelColor, fits(m_Colors.size()), m_Colors.data(), 4);
    }
    d.vertexCount = static_cast<int>(n);
    return d.vertexCount;
}

bool Mesh::EnsureVBO()
{
    // When RenewVBO returns true, the record of what was uploaded no longer holds. It starts from
    // nothing and both dirty flags force a full upload.
    if (RenewVBO(m_VBO, m_SharedVBOKind))
    {
        m_UploadedChannels = 0;
        m_MissingChannels = 0;
        m_VertexDataDirty = m_IndexDataDirty = true;
    }
    return m_VBO != nullptr;
}

void Mesh::SetSharedVBOKind(int kind)
{
    if (kind == m_SharedVBOKind)
        return;
    // The flags are not touched here: the next GetSharedVBO goes through EnsureVBO, which resets
    // them together with the new buffer.
    m_SharedVBOKind = kind;
    delete m_VBO;
    m_VBO = nullptr;
}

VBO* Mesh::GetSharedVBO(uint32_t channels, uint32_t& missing)
{
    missing = 0;
    if (m_IndexBuffer.empty() || !EnsureVBO())
        return nullptr;
    // Channels add up over the calls. If one caller wants normals and the next UVs, the buffer
    // ends up with both, and further requests for either are met without an upload, where
    // replacing the set would upload at every turn.
    uint32_t wanted = channels | m_UploadedChannels;
    if (!m_VertexDataDirty && !m_IndexDataDirty && wanted == m_UploadedChannels && !m_VBO->IsBufferGone())
    {
        // m_MissingChannels covers everything uploaded so far, so it is cut down to what this
        // caller asked for.
        missing = m_MissingChannels & channels;
        return m_VBO;
    }
    VertexStreamRecord d;
    GetVertexStreamInfo(d, wanted, missing);
    if (m_VertexDataDirty || wanted != m_UploadedChannels)
        m_VBO->UpdateVertexData(d);
    if (m_IndexDataDirty)
        m_VBO->StoreIndexData(d);
    m_VertexDataDirty = m_IndexDataDirty = false;
    m_UploadedChannels = wanted;
    // Stored before the mask below, because the early return above has to answer later calls with
    // other channel sets.
    m_MissingChannels = missing;
    missing &= channels;
    return m_VBO;
}

// Fills a buffer of the caller's and leaves the dirty flags and uploaded channels alone, since
// those describe m_VBO only.
bool Mesh::CopyToVBO(uint32_t channels, uint32_t& missing, VBO& buffer)
{
    missing = 0;
    if (m_IndexBuffer.empty())
        return false;
    VertexStreamRecord d;
    GetVertexStreamInfo(d, channels, missing);
    buffer.UpdateVertexData(d);
    buffer.StoreIndexData(d);
    return true;
}

// The element type behind the pointer depends on the count: BoneInfluence for 4, BoneInfluence2
// for 2, and plain int bone indices for any other value. The 2 and 1 bone tables are built on the
// first request and reused until Awaken frees them. Without a skin of one entry a vertex the
// result is null.
const void* Mesh::GetBoneInfluences(int bonesPerVertex)
{
    const size_t n = m_Vertices.size();
    if (m_Skin.empty() || m_Skin.size() != n)
        return nullptr;
    if (bonesPerVertex == 4)
        return m_Skin.data();
    if (bonesPerVertex == 2)
    {
        if (m_TwoBoneInfluences.empty())
        {
            m_TwoBoneInfluences.resize(n + 1);
            for (size_t i = 0; i < n; ++i)
            {
                const BoneInfluence& in = m_Skin[i];
                BoneInfluence2& out = m_TwoBoneInfluences[i];
                out.boneIndex[0] = in.boneIndex[0];
                out.boneIndex[1] = in.boneIndex[1];
                // Dropping two bones leaves weights that may not add up to 1, so the rest is
                // scaled. Weights 0.4 and 0.3 sum to 0.7 and become about 0.571 and 0.429.
                float sum = in.weight[0] + in.weight[1];
                if (sum == 0.0f)
                {
                    // No weight on the first two bones: all on the first.
                    out.weight[0] = 1.0f;
                    out.weight[1] = 0.0f;
                }
                else
                {
                    out.weight[0] = in.weight[0] / sum;
                    out.weight[1] = in.weight[1] / sum;
                }
            }
            // The table is one entry longer than the vertices. The extra entry repeats the bone
            // indices of vertex 0, so a read one past the end still names a bone of this mesh.
            BoneInfluence2& last = m_TwoBoneInfluences[n];
            last.boneIndex[0] = m_Skin[0].boneIndex[0];
            last.boneIndex[1] = m_Skin[0].boneIndex[1];
        }
        return m_TwoBoneInfluences.data();
    }
    if (m_OneBoneIndices.empty())
    {
        m_OneBoneIndices.resize(n + 1);
        // Takes slot 0 whatever its weight, so this is the strongest bone only when the influences
        // are sorted by weight.
        for (size_t i = 0; i < n; ++i)
            m_OneBoneIndices[i] = m_Skin[i].boneIndex[0];
        m_OneBoneIndices[n] = m_Skin[n - 1].boneIndex[0];
    }
    return m_OneBoneIndices.data();
}

// The flags are only ever raised here; GetSharedVBO lowers them after an upload. They are set
// before the users are told, so a user that fetches the buffer from its handler gets the new data.
void Mesh::SetChannelsDirty(bool vertexChanged, bool indexChanged)
{
    SetDirty();
    m_VertexDataDirty = m_VertexDataDirty || vertexChanged;
    m_IndexDataDirty = m_IndexDataDirty || indexChanged;
    NotifyUsers(kOnDidModifyMesh);
}

void Mesh::NotifyUsers(const MessageIdentifier& message)
{
    // A user may unlink itself while it is told: step past it first.
    List<Object>::iterator it = m_Users.begin();
    while (it != m_Users.end())
    {
        Object* user = it->GetData();
        ++it;
        if (user != nullptr)
            SendMessageToObject(*user, message, MessageData());
    }
}

// --- Editing

void Mesh::Clear()
{
    // Back to the constructor's single empty sub-mesh, with 16-bit indices. The bind poses and the
    // mesh bounds are not reset. The swaps below release the arrays' memory rather than just
    // emptying them.
    m_SubMeshes.assign(1, SubMesh());
    m_Use16BitIndices = 1;
    std::vector<uint8_t>().swap(m_IndexBuffer);
    std::vector<Vector3f>().swap(m_Vertices);
    std::vector<Vector2f>().swap(m_UV);
    std::vector<Vector2f>().swap(m_UV1);
    std::vector<ColorRGBA32>().swap(m_Colors);
    std::vector<Vector4f>().swap(m_Tangents);
    std::vector<Vector3f>().swap(m_Normals);
    std::vector<BoneInfluence>().swap(m_Skin);
    std::vector<uint32_t>().swap(m_CollisionTriangles);
    m_CollisionVertexCount = 0;
    SetChannelsDirty(true, true);
    MarkPhysicsMeshesStale();
}

void Mesh::SetSubMeshCount(int count)
{
    // A negative count is treated as 0, which removes all sub-meshes and indices.
    const size_t n = static_cast<size_t>(std::max(count, 0));
    if (n == 0)
    {
        m_IndexBuffer.clear();
        m_SubMeshes.clear();
    }
    else if (n < m_SubMeshes.size())
    {
        // Cuts the index buffer where the first dropped sub-mesh begins, which relies on the
        // ranges lying in sub-mesh order. With starts at bytes 0, 12 and 24, a count of 1 leaves
        // 12 bytes. The min keeps a start past the end from growing the buffer.
        m_IndexBuffer.resize(std::min<size_t>(m_SubMeshes[n].firstByte, m_IndexBuffer.size()));
        m_SubMeshes.resize(n);
    }
    else if (n > m_SubMeshes.size())
    {
        SubMesh fresh;
        // New sub-meshes start at the end of the buffer with no indices, so the existing ranges
        // stay as they are.
        fresh.firstByte = static_cast<uint32_t>(m_IndexBuffer.size());
        m_SubMeshes.resize(n, fresh);
    }
}

// Replaces one sub-mesh's indices inside the shared buffer and moves the later sub-meshes along.
// All checks come before the first change, so a false result leaves the mesh as it was. A null
// source with a count of 0 is allowed and empties the sub-mesh.
bool Mesh::SetSubMeshIndices(const void* source, int count, int subMesh, int flags)
{
    if (source == nullptr && count != 0)
    {
        ReportMeshError("failed setting triangles. triangles is NULL");
        return false;
    }
    if (subMesh < 0 || static_cast<size_t>(subMesh) >= m_SubMeshes.size() || count < 0)
    {
        ReportMeshError("Failed setting triangles. Submesh index is out of bounds.");
        return false;
    }
    if (!(flags & kIndicesStrip) && count % 3 != 0)
    {
        ReportMeshError(
            "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.");
        return false;
    }
    // The caller's width and the mesh's width are independent; each index is read at one and
    // written at the other.
    const int sourceWidth = (flags & kIndices16Bit) ? 2 : 4;
    const int w = GetIndexWidth();
    const uint32_t vertexCount = static_cast<uint32_t>(m_Vertices.size());
    const uint8_t* sourceBytes = static_cast<const uint8_t*>(source);
    bool inside = true;
    if (source != nullptr)
    {
        for (int i = 0; i < count && inside; ++i)
            inside = IndexAt(sourceBytes, sourceWidth, static_cast<size_t>(i)) < vertexCount;
    }
    else
    {
        // With nothing to copy, the indices already in the mesh are checked instead, so emptying a
        // sub-mesh also fails while any stored index passes the vertices.
        for (size_t i = 0; i < m_IndexBuffer.size() / static_cast<size_t>(w) && inside; ++i)
            inside = IndexAt(m_IndexBuffer.data(), w, i) < vertexCount;
    }
    if (!inside)
    {
        ReportMeshError("Failed setting triangles. Some indices are referencing out of bounds vertices.");
        return false;
    }
    // Below the vertex count a value fits a 16-bit mesh unless there are more
    // vertices than 16 bits index: refuse rather than keep the low bits.
    if (w == 2 && sourceWidth == 4 && vertexCount > 0x10000)
    {
        // With 70000 vertices, index 69999 passes the range check but would be stored as 4463 in
        // 16 bits.
        for (int i = 0; i < count; ++i)
        {
            if (IndexAt(sourceBytes, 4, static_cast<size_t>(i)) > 0xFFFF)
            {
                ReportMeshError(
                    "Failed setting triangles. Some indices are referencing out of bounds vertices.");
                return false;
            }
        }
    }

    SubMesh& sub = m_SubMeshes[static_cast<size_t>(subMesh)];
    // Start and old length are clamped to the buffer, so the insert and erase below stay inside it
    // whatever the sub-mesh record says.
    const size_t start = std::min<size_t>(sub.firstByte, m_IndexBuffer.size());
    const size_t oldBytes =
        std::min<size_t>(static_cast<size_t>(sub.indexCount) * w, m_IndexBuffer.size() - start);
    const size_t newBytes = static_cast<size_t>(count) * w;
    // Only the length of the range has to come out right, since all of it is overwritten below. At
    // 2 bytes an index, going from 6 to 9 indices at byte 12 inserts 6 bytes at byte 24. At equal
    // lengths the erased range is empty.
    if (newBytes > oldBytes)
        m_IndexBuffer.insert(m_IndexBuffer.begin() + static_cast<long>(start + oldBytes), newBytes - oldBytes,
                             0);
    else
        m_IndexBuffer.erase(m_IndexBuffer.begin() + static_cast<long>(start),
                            m_IndexBuffer.begin() + static_cast<long>(start + oldBytes - newBytes));
    sub.firstByte = static_cast<uint32_t>(start);
    sub.indexCount = static_cast<uint32_t>(count);
    sub.isTriStrip = flags & kIndicesStrip;
    // Each later range starts where the one before it ends; in the example above the next start
    // moves from 24 to 30. This keeps the ranges packed, as SetSubMeshCount expects.
    for (size_t j = static_cast<size_t>(subMesh) + 1; j < m_SubMeshes.size(); ++j)
        m_SubMeshes[j].firstByte = m_SubMeshes[j - 1].firstByte + m_SubMeshes[j - 1].indexCount * w;

    // Taken after the insert or erase, which can move the buffer. For the same reason source must
    // not point into this mesh's own index buffer.
    uint8_t* out = m_IndexBuffer.data() + start;
    for (int i = 0; i < count; ++i)
    {
        uint32_t v = IndexAt(sourceBytes, sourceWidth, static_cast<size_t>(i));
        if (w == 2)
        {
            uint16_t narrow = static_cast<uint16_t>(v);
            std::memcpy(out + 2 * i, &narrow, 2);
        }
        else
        {
            std::memcpy(out + 4 * i, &v, 4);
        }
    }
    // The strip counters read the indices back from the buffer, so this has to follow the copy.
    if (sub.isTriStrip)
        sub.triangleCount =
            static_cast<uint32_t>(w == 2 ? StripTriangleCount16(GetSubMeshIndices16(subMesh), count)
                                         : StripTriangleCount32(GetSubMeshIndices32(subMesh), count));
    else
        sub.triangleCount = static_cast<uint32_t>(count / 3);

    // Both updates read the new indices, and the bounds look up a vertex for each one, which the
    // range check above makes valid.
    UpdateSubMeshVertexRange(subMesh);
    UpdateSubMeshBounds(subMesh);
    // The rebuild walks every sub-mesh, so a caller that sets several can leave the flag out until
    // the last one.
    if (flags & kIndicesRebuildCollision)
        RebuildCollisionTriangles();
    SetChannelsDirty(false, true);
    return true;
}

bool Mesh::SetSubMeshTriangles(const uint16_t* source, int count, int subMesh, bool strip)
{
    return SetSubMeshIndices(source, count, subMesh,
                             kIndices16Bit | kIndicesRebuildCollision | (strip ? kIndicesStrip : 0));
}

// Adds to out without clearing it, which lets GetTriangles and RebuildCollisionTriangles join all
// sub-meshes. Strips are expanded into triangles; a bad sub-mesh index is reported and adds
// nothing.
void Mesh::AppendSubMeshTriangles(std::vector<uint32_t>& out, int subMesh) const
{
    if (subMesh < 0 || static_cast<size_t>(subMesh) >= m_SubMeshes.size())
    {
        ReportMeshError("Failed getting triangles. Submesh index is out of bounds.");
        return;
    }
    const SubMesh& sub = m_SubMeshes[static_cast<size_t>(subMesh)];
    const int w = GetIndexWidth();
    const uint8_t* start = m_IndexBuffer.data() + sub.firstByte;
    const int count = static_cast<int>(sub.indexCount);
    if (sub.isTriStrip)
    {
        AppendStripAsTriangles(start, w, count, out);
        return;
    }
    out.reserve(out.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back(IndexAt(start, w, static_cast<size_t>(i)));
}

void Mesh::GetTriangles(std::vector<uint32_t>& out) const
{
    out.clear();
    for (int i = 0; i < GetSubMeshCount(); ++i)
        AppendSubMeshTriangles(out, i);
}

void Mesh::UpdateSubMeshVertexRange(int subMesh)
{
    SubMesh& sub = m_SubMeshes[static_cast<size_t>(subMesh)];
    if (sub.indexCount == 0)
    {
        sub.firstVertex = sub.vertexCount = 0;
        return;
    }
    const int w = GetIndexWidth();
    // Starts at the largest value of the width, so the first index replaces it.
    uint32_t lowest = w == 2 ? 65535u : 2147483647u, highest = 0;
    const uint8_t* start = m_IndexBuffer.data() + sub.firstByte;
    for (uint32_t i = 0; i < sub.indexCount; ++i)
    {
        uint32_t v = IndexAt(start, w, i);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    sub.firstVertex = lowest;
    // The range counts the gaps too: indices 4, 7 and 5 give first vertex 4 and count 4, although
    // vertex 6 is unused.
    sub.vertexCount = highest - lowest + 1;
}

// Looks up vertices by index without a check, so the sub-mesh's indices must already be known to
// lie below the vertex count. An empty sub-mesh gets a default box.
void Mesh::RecalculateSubMeshBounds(int subMesh)
{
    SubMesh& sub = m_SubMeshes[static_cast<size_t>(subMesh)];
    if (sub.indexCount == 0)
    {
        sub.localAABB = AABB();
        return;
    }
    MinMaxAABB box;
    const int w = GetIndexWidth();
    const uint8_t* start = m_IndexBuffer.data() + sub.firstByte;
    for (uint32_t i = 0; i < sub.indexCount; ++i)
        box.Encapsulate(m_Vertices[IndexAt(start, w, i)]);
    sub.localAABB = AABB(box);
}

void Mesh::UpdateSubMeshBounds(int subMesh)
{
    RecalculateSubMeshBounds(subMesh);
    SetDirty();
    NotifyUsers(kOnDidModifyMeshBounds);
}

// Stores the box as given; it is not compared with the vertices or the sub-mesh boxes.
void Mesh::SetBounds(const AABB& bounds)
{
    m_LocalAABB = bounds;
    SetDirty();
    NotifyUsers(kOnDidModifyMeshBounds);
}

void Mesh::RebuildCollisionTriangles()
{
    // Collision takes whole triangles: a list's stray last indices stay out,
    // so the next sub-mesh's triangles keep their places.
    m_CollisionTriangles.clear();
    for (int i = 0; i < GetSubMeshCount(); ++i)
    {
        AppendSubMeshTriangles(m_CollisionTriangles, i);
        // Seven indices from a list leave six here.
        m_CollisionTriangles.resize(m_CollisionTriangles.size() - m_CollisionTriangles.size() % 3);
    }
    // The count is the highest index used plus 1, so it covers all leading vertices collision
    // needs: a highest index of 9 gives 10. Without triangles it is 0, and GetCollisionCookingDesc
    // then refuses to cook.
    uint32_t highest = 0;
    for (uint32_t v : m_CollisionTriangles)
        highest = std::max(highest, v + 1);
    m_CollisionVertexCount = static_cast<int32_t>(highest);
    MarkPhysicsMeshesStale();
}

void Mesh::CopyTransformed(const Matrix4x4f& m, Mesh& target) const
{
    target.m_Vertices.resize(m_Vertices.size());
    for (size_t i = 0; i < m_Vertices.size(); ++i)
        target.m_Vertices[i] = m.MultiplyPoint3(m_Vertices[i]);
    Matrix3x3f normalMatrix(m);
    // Normals need the inverse transpose to stay at right angles to a surface scaled unevenly.
    // With x scaled by 2, the direction (1, 1, 0) becomes (0.5, 1, 0), about (0.447, 0.894, 0)
    // once normalised.
    normalMatrix.InvertTranspose();
    target.m_Normals.resize(m_Normals.size());
    for (size_t i = 0; i < m_Normals.size(); ++i)
        target.m_Normals[i] = NormalizeSafe(normalMatrix.MultiplyVector3(m_Normals[i]));
    target.m_Tangents.resize(m_Tangents.size());
    for (size_t i = 0; i < m_Tangents.size(); ++i)
    {
        const Vector4f& t = m_Tangents[i];
        Vector3f xyz = NormalizeSafe(normalMatrix.MultiplyVector3(Vector3f(t.x, t.y, t.z)));
        target.m_Tangents[i] = Vector4f(xyz.x, xyz.y, xyz.z, t.w);
    }
    target.m_Use16BitIndices = m_Use16BitIndices;
    target.m_IndexBuffer = m_IndexBuffer;
    target.m_SubMeshes = m_SubMeshes;
    target.m_Skin = m_Skin;
    target.m_UV = m_UV;
    target.m_UV1 = m_UV1;
    target.m_Colors = m_Colors;
    target.m_LocalAABB = m_LocalAABB;
    target.m_CollisionVertexCount = m_CollisionVertexCount;
    target.m_CollisionTriangles = m_CollisionTriangles;
    // Comes after all the copies, so that the target's users are told once its arrays are
    // complete.
    target.SetChannelsDirty(true, true);
    target.MarkPhysicsMeshesStale();
}

// --- Collision meshes

void Mesh::MarkPhysicsMeshesStale()
{
    // Only raises a flag; nothing is rebuilt here. With no physics mesh or prepared stream there
    // is nothing out of date, as the next one is made from the current arrays.
    if (m_SharedTriangleMesh != nullptr || m_SharedConvexMesh != nullptr ||
        m_PreparedTriangleMesh != nullptr || m_PreparedConvexMesh != nullptr)
        m_PhysicsMeshesStale = true;
}

bool Mesh::GetCollisionCookingDesc(const Matrix4x4f& m, int transformFlags, KitTriangleMeshDesc& out) const
{
    const size_t vertices = static_cast<size_t>(std::max(m_CollisionVertexCount, 0));
    // Needs at least one triangle and a vertex count within the positions, which the copy below
    // depends on.
    if (m_CollisionTriangles.size() < 3 || vertices == 0 || vertices > m_Vertices.size())
        return false;
    out.points.assign(m_Vertices.begin(), m_Vertices.begin() + static_cast<long>(vertices));
    // Points are transformed only when the flags name a scale; otherwise the mesh is cooked in its
    // own space and the matrix goes unused.
    if (transformFlags & (kUniformScaleTransform | kNonUniformScaleTransform))
    {
        for (Vector3f& p : out.points)
            p = m.MultiplyVector3(p);
    }
    const size_t triangles = m_CollisionTriangles.size() / 3 * 3;
    out.triangles.assign(m_CollisionTriangles.begin(),
                         m_CollisionTriangles.begin() + static_cast<long>(triangles));
    // A lone triangle is entered twice, so the cooker gets at least 6 indices.
    if (triangles == 3)
        out.triangles.insert(out.triangles.end(), out.triangles.begin(), out.triangles.end());
    // Runs after the doubling so that both copies turn: (0, 1, 2) becomes (0, 2, 1).
    if (transformFlags & kOddNegativeScaleTransform)
    {
        // Mirrored: the faces turn the other way.
        for (size_t t = 0; t + 2 < out.triangles.size(); t += 3)
            std::swap(out.triangles[t + 1], out.triangles[t + 2]);
    }
    return true;
}

bool Mesh::CookCollisionMesh(bool convex, const Matrix4x4f& m, int transformFlags, MemoryStream& stream) const
{
    PhysicsKit* kit = GetPhysicsSDK();
    KitTriangleMeshDesc desc;
    // The order matters: the kit is checked for null before it is used, and cooking is started
    // only once there is something to cook. Leaving here writes nothing to the stream.
    if (kit == nullptr || !GetCollisionCookingDesc(m, transformFlags, desc) || !kit->InitCooking())
        return false;
    return convex ? kit->CookConvexMesh(desc, stream) : kit->CookTriangleMesh(desc, stream);
}

PhysicsKitTriangleMesh* Mesh::CreateNxTriangleMesh(const Matrix4x4f& m, int transformFlags) const
{
    MemoryStream stream(nullptr, 0);
    if (!CookCollisionMesh(false, m, transformFlags, stream))
        return nullptr;
    // The kit needs no null check, because cooking has just succeeded through it. The mesh is not
    // kept here, so the caller has to release it.
    return GetPhysicsSDK()->CreateTriangleMesh(stream);
}

PhysicsKitConvexMesh* Mesh::CreateNxConvexMesh(const Matrix4x4f& m, int transformFlags) const
{
    MemoryStream stream(nullptr, 0);
    if (!CookCollisionMesh(true, m, transformFlags, stream))
        return nullptr;
    return GetPhysicsSDK()->CreateConvexMesh(stream);
}

PhysicsKitTriangleMesh* Mesh::GetSharedNxTriangleMesh()
{
    // A failed attempt leaves the pointer null, so the next call cooks again. The mesh carries no
    // scale; one that needs a scale comes from CreateNxTriangleMesh.
    if (m_SharedTriangleMesh == nullptr)
        m_SharedTriangleMesh = CreateNxTriangleMesh(Matrix4x4f::identity, kNoScaleTransform);
    return m_SharedTriangleMesh;
}

PhysicsKitConvexMesh* Mesh::GetSharedNxConvexMesh()
{
    if (m_SharedConvexMesh == nullptr)
        m_SharedConvexMesh = CreateNxConvexMesh(Matrix4x4f::identity, kNoScaleTransform);
    return m_SharedConvexMesh;
}

void Mesh::PrepareOnLoadingThread()
{
    // Cooks into a stream only; the kit's mesh objects are made later, in
    // CreatePreparedPhysicsMeshes. The cooking result is not looked at: the stream stays even when
    // empty, which stops a second attempt, and its length decides later whether a mesh is made.
    if ((m_MeshUsageFlags & kMeshUsageCookTriangles) && m_PreparedTriangleMesh == nullptr)
    {
        m_PreparedTriangleMesh = new MemoryStream(nullptr, 0);
        CookCollisionMesh(false, Matrix4x4f::identity, kNoScaleTransform, *m_PreparedTriangleMesh);
    }
    if ((m_MeshUsageFlags & kMeshUsageCookConvex) && m_PreparedConvexMesh == nullptr)
    {
        m_PreparedConvexMesh = new MemoryStream(nullptr, 0);
        CookCollisionMesh(true, Matrix4x4f::identity, kNoScaleTransform, *m_PreparedConvexMesh);
    }
}

void Mesh::CreatePreparedPhysicsMeshes()
{
    PhysicsKit* kit = GetPhysicsSDK();
    if (m_PreparedTriangleMesh != nullptr)
    {
        // A shared mesh that already exists is kept. The stream is deleted in every case, as it
        // serves for one creation only.
        if (kit != nullptr && m_SharedTriangleMesh == nullptr && m_PreparedTriangleMesh->GetLength() > 0)
            m_SharedTriangleMesh = kit->CreateTriangleMesh(*m_PreparedTriangleMesh);
        delete m_PreparedTriangleMesh;
        m_PreparedTriangleMesh = nullptr;
    }
    if (m_PreparedConvexMesh != nullptr)
    {
        if (kit != nullptr && m_SharedConvexMesh == nullptr && m_PreparedConvexMesh->GetLength() > 0)
            m_SharedConvexMesh = kit->CreateConvexMesh(*m_PreparedConvexMesh);
        delete m_PreparedConvexMesh;
        m_PreparedConvexMesh = nullptr;
    }
}

void Mesh::ReleasePhysicsMeshes()
{
    PhysicsKit* kit = GetPhysicsSDK();
    // Shared meshes go back to the kit that made them; without a kit the pointers are just
    // dropped. The prepared streams are the mesh's own and are deleted either way.
    if (kit != nullptr && m_SharedTriangleMesh != nullptr)
        kit->ReleaseTriangleMesh(*m_SharedTriangleMesh);
    if (kit != nullptr && m_SharedConvexMesh != nullptr)
        kit->ReleaseConvexMesh(*m_SharedConvexMesh);
    m_SharedTriangleMesh = nullptr;
    m_SharedConvexMesh = nullptr;
    delete m_PreparedTriangleMesh;
    delete m_PreparedConvexMesh;
    m_PreparedTriangleMesh = m_PreparedConvexMesh = nullptr;
}

// --- Serialization

const char* Mesh::CheckLoadedData() const
{
    // Returns the first problem as text for the load error, or null when the data holds together.
    // Arrays other than positions may be empty but not of another length, since they are read by
    // vertex number.
    const size_t n = m_Vertices.size();
    auto perVertex = [n](size_t size) { return size == 0 || size == n; };
    if (!perVertex(m_Normals.size()) || !perVertex(m_UV.size()) || !perVertex(m_UV1.size()) ||
        !perVertex(m_Colors.size()) || !perVertex(m_Tangents.size()) || !perVertex(m_Skin.size()))
        return "a per-vertex array does not have one element a vertex";
    const size_t w = static_cast<size_t>(GetIndexWidth());
    if (m_IndexBuffer.size() % w != 0)
        return "the index buffer does not hold whole indices";
    for (const SubMesh& sub : m_SubMeshes)
    {
        // Added in 64 bits because 32 could wrap: a start of 4294967292 with four 2-byte indices
        // ends at 4294967300, where 32 bits would give 4 and pass the check.
        const uint64_t end = static_cast<uint64_t>(sub.firstByte) + static_cast<uint64_t>(sub.indexCount) * w;
        if (sub.firstByte % w != 0 || end > m_IndexBuffer.size())
            return "a sub-mesh's index range leaves the index buffer";
    }
    // Covers the whole buffer, including indices outside every sub-mesh.
    for (size_t i = 0; i < m_IndexBuffer.size() / w; ++i)
    {
        if (IndexAt(m_IndexBuffer.data(), static_cast<int>(w), i) >= n)
            return "an index passes the vertices";
    }
    if (m_CollisionTriangles.size() % 3 != 0)
        return "the collision indices are not in threes";
    for (uint32_t v : m_CollisionTriangles)
    {
        if (v >= n)
            return "a collision index passes the vertices";
    }
    // GetCollisionCookingDesc copies this many leading positions, so it may not exceed them.
    if (m_CollisionVertexCount < 0 || static_cast<size_t>(m_CollisionVertexCount) > n)
        return "the collision vertex count passes the vertices";
    for (const BoneInfluence& b : m_Skin)
    {
        for (int k = 0; k < 4; ++k)
        {
            // A bone index past the bind poses is accepted when its weight is 0, as unused slots
            // may hold anything from 0 up. A negative index is refused whatever its weight.
            if (b.boneIndex[k] < 0 ||
                (b.weight[k] != 0.0f && static_cast<size_t>(b.boneIndex[k]) >= m_BindPose.size()))
                return "a bone index passes the bind poses";
        }
    }
    return nullptr;
}

template <class TransferFunction>
void Mesh::TransferGeometry(TransferFunction& transfer, std::vector<uint8_t>& indexBuffer,
                            std::vector<Vector3f>& vertices, std::vector<BoneInfluence>& skin,
                            std::vector<Vector2f>& uv, std::vector<Vector2f>& uv1,
                            std::vector<Vector4f>& tangents, std::vector<Vector3f>& normals)
{
    transfer.Transfer(indexBuffer, "m_IndexBuffer");
    // The index bytes can end at any length, so the stream is aligned again before the next field.
    transfer.Align();
    transfer.Transfer(vertices, "m_Vertices");
    transfer.Transfer(skin, "m_Skin");
    transfer.Transfer(m_BindPose, "m_BindPose");
    transfer.Transfer(uv, "m_UV");
    transfer.Transfer(uv1, "m_UV1");
    transfer.Transfer(tangents, "m_Tangents");
    transfer.Transfer(normals, "m_Normals");
    transfer.Align();
}

template <class TransferFunction> void Mesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(5);
    // The index width goes first: Decompress and CheckLoadedData both need it to make sense of the
    // index bytes.
    transfer.Transfer(m_Use16BitIndices, "m_Use16BitIndices");
    transfer.Transfer(m_SubMeshes, "m_SubMeshes");
    transfer.Transfer(m_MeshCompression, "m_MeshCompression");
    transfer.Align();

    std::string problem;
    CompressedMesh compressed;
    // Passes that neither read nor write take the plain branch, so they see the mesh's real
    // arrays. On reading, the level tested is the one just read.
    if ((TransferFunction::IsReading() || TransferFunction::IsWriting()) && m_MeshCompression != 0)
    {
        // The geometry travels packed; the plain fields are empty.
        std::vector<uint8_t> indexBuffer;
        std::vector<Vector3f> vertices, normals;
        std::vector<BoneInfluence> skin;
        std::vector<Vector2f> uv, uv1;
        std::vector<Vector4f> tangents;
        // On writing, the empty locals keep the geometry from being stored twice. On reading,
        // whatever lands in them is dropped and Decompress fills the mesh instead.
        TransferGeometry(transfer, indexBuffer, vertices, skin, uv, uv1, tangents, normals);
        if constexpr (TransferFunction::IsWriting())
            compressed.Compress(*this, m_MeshCompression);
        transfer.Transfer(compressed, "m_CompressedMesh");
        if constexpr (TransferFunction::IsReading())
        {
            // The failure is noted rather than acted on at once, because the fields after it still
            // have to be read for the stream to stay in step.
            if (!compressed.Decompress(*this, problem))
                problem = "packed data: " + problem;
        }
    }
    else
    {
        TransferGeometry(transfer, m_IndexBuffer, m_Vertices, m_Skin, m_UV, m_UV1, m_Tangents, m_Normals);
        // An empty packed record follows the plain arrays, so both layouts store the same fields
        // in the same order.
        transfer.Transfer(compressed, "m_CompressedMesh");
    }
    transfer.Transfer(m_LocalAABB, "m_LocalAABB");
    transfer.Transfer(m_Colors, "m_Colors");
    transfer.Transfer(m_CollisionTriangles, "m_CollisionTriangles");
    transfer.Transfer(m_CollisionVertexCount, "m_CollisionVertexCount");
    transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags");

    if constexpr (TransferFunction::IsReading())
    {
        // A mesh that fails a check is never drawn or cooked from bad ranges.
        if (problem.empty())
        {
            // Runs only after unpacking succeeded, so the first problem found is the one reported.
            if (const char* failed = CheckLoadedData())
                problem = failed;
        }
        if (!problem.empty())
        {
            ErrorString(Format("Mesh '%s': %s; it loads empty", GetName(), problem.c_str()));
            Clear();
        }
    }
}

IMPLEMENT_CLASS(Mesh)
IMPLEMENT_OBJECT_SERIALIZE(Mesh)
