#include "Runtime/Filters/Mesh/LodMesh.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Serialize/SerializeUtility.h"

Mesh::Mesh(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode), m_SubMeshes(1)
{
}

Mesh::~Mesh()
{
    NotifyUsers(kOnDidModifyMeshDelete);
    delete m_VBO; // a buffer frees its GL buffer through the device that made it
    m_VBO = nullptr;
    m_Users.Clear();
}

void Mesh::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    std::vector<BoneInfluence2>().swap(m_TwoBoneInfluences);
    std::vector<int>().swap(m_OneBoneIndices);
    uint32_t missing = 0;
    GetSharedVBO(GetAvailableChannels(), missing);
}

int Mesh::GetIndexCount() const
{
    return static_cast<int>(m_IndexBuffer.size() / static_cast<size_t>(GetIndexWidth()));
}

const uint16_t* Mesh::GetSubMeshIndices16(int i) const
{
    return reinterpret_cast<const uint16_t*>(m_IndexBuffer.data() + m_SubMeshes[i].firstByte);
}

const uint32_t* Mesh::GetSubMeshIndices32(int i) const
{
    return reinterpret_cast<const uint32_t*>(m_IndexBuffer.data() + m_SubMeshes[i].firstByte);
}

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
    take(kVertexChannelTangent, kShaderChannelTangent, fits(m_Tangents.size()), m_Tangents.data(), 16);
    take(kVertexChannelNormal, kShaderChannelNormal, fits(m_Normals.size()), m_Normals.data(), 12);
    take(kVertexChannelTexCoord0, kShaderChannelTexCoord0, fits(m_UV.size()), m_UV.data(), 8);
    if (channels & kVertexChannelTexCoord1)
    {
        // UV0 stands in for a missing UV1.
        bool own = fits(m_UV1.size());
        take(kVertexChannelTexCoord1, kShaderChannelTexCoord1, own || fits(m_UV.size()),
             own ? m_UV1.data() : m_UV.data(), 8);
    }
    if (channels & kVertexChannelColor)
    {
        if (m_Colors.empty())
            m_Colors.assign(n, ColorRGBA32(255, 255, 255, 255));
        take(kVertexChannelColor, kShaderChannelColor, fits(m_Colors.size()), m_Colors.data(), 4);
    }
    d.vertexCount = static_cast<int>(n);
    return d.vertexCount;
}

bool Mesh::EnsureVBO()
{
    if (m_VBO != nullptr && m_VBO->IsDetached())
    {
        delete m_VBO;
        m_VBO = nullptr;
    }
    if (m_VBO != nullptr)
        return true;
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr)
        return false;
    m_VBO = device->CreateVBO(m_SharedVBOKind);
    m_UploadedChannels = 0;
    m_MissingChannels = 0;
    m_VertexDataDirty = m_IndexDataDirty = true;
    return true;
}

void Mesh::SetSharedVBOKind(int kind)
{
    if (kind == m_SharedVBOKind)
        return;
    m_SharedVBOKind = kind;
    delete m_VBO;
    m_VBO = nullptr;
}

VBO* Mesh::GetSharedVBO(uint32_t channels, uint32_t& missing)
{
    missing = 0;
    if (m_IndexBuffer.empty() || !EnsureVBO())
        return nullptr;
    uint32_t wanted = channels | m_UploadedChannels;
    if (!m_VertexDataDirty && !m_IndexDataDirty && wanted == m_UploadedChannels && !m_VBO->IsBufferGone())
    {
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
    m_MissingChannels = missing;
    missing &= channels;
    return m_VBO;
}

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
            BoneInfluence2& last = m_TwoBoneInfluences[n];
            last.boneIndex[0] = m_Skin[0].boneIndex[0];
            last.boneIndex[1] = m_Skin[0].boneIndex[1];
        }
        return m_TwoBoneInfluences.data();
    }
    if (m_OneBoneIndices.empty())
    {
        m_OneBoneIndices.resize(n + 1);
        for (size_t i = 0; i < n; ++i)
            m_OneBoneIndices[i] = m_Skin[i].boneIndex[0];
        m_OneBoneIndices[n] = m_Skin[n - 1].boneIndex[0];
    }
    return m_OneBoneIndices.data();
}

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

// The mesh's own fields are not stored yet: a loaded mesh has its name only.
template <class TransferFunction> void Mesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS(Mesh)
IMPLEMENT_OBJECT_SERIALIZE(Mesh)
