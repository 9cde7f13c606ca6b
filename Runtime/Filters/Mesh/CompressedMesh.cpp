/*
 * Turns a mesh's arrays into bit-packed vectors and back. Compress reads the mesh through its
 * getters, quantises the float channels at a width picked by the level and stores integers
 * exactly. Decompress checks the counts, unpacks into local arrays, checks those too, and only
 * then writes to the mesh. Both sides must agree on item order, because sign bits, UV sets and the
 * variable-length skin stream carry no layout of their own. Decompress reads the index width from
 * the mesh, so that has to be set first; sub-meshes, colours and bounds are not handled here.
 */
#include "Runtime/Filters/Mesh/CompressedMesh.h"

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstring>

namespace
{
// Levels 1, 2 and 3 give the same width: the level chooses between that width and 0 bits, not
// between grades of quality.
int BitsForLevel(int level, int bits)
{
    return level >= 1 && level <= 3 ? bits : 0;
}

// x, y of a unit vector and the sign of z back to the vector; x and y pushed
// past the unit circle by quantisation give the normalised (x, y, 0).
Vector3f RebuildUnitVector(float x, float y, bool positiveZ)
{
    // For (0.6, 0) s is 0.64 and z becomes 0.8. For a quantised (0.8, 0.61) s is about -0.012, and
    // its square root would be NaN, hence the second branch.
    float s = 1.0f - x * x - y * y;
    Vector3f v(x, y, 0.0f);
    if (s >= 0.0f)
        v.z = std::sqrt(s);
    else
        v = NormalizeSafe(v);
    if (!positiveZ)
        v.z = -v.z;
    return v;
}
} // namespace

// A channel whose source array is empty leaves its packed vector untouched, so the record should
// be a fresh one: old UVs, normals or skin would otherwise stay in it beside the new positions.
void CompressedMesh::Compress(const Mesh& mesh, int level)
{
    Mesh& m = const_cast<Mesh&>(mesh); // the array getters are not const; nothing is changed
    const size_t n = m.GetVertices().size();

    // Reads the vertex array as 3n consecutive floats, which relies on Vector3f being three floats
    // without padding. The UV, normal and tangent code below counts two floats for each entry
    // instead.
    m_Vertices.PackFloats(reinterpret_cast<const float*>(m.GetVertices().data()), 3 * n,
                          BitsForLevel(level, kVertexBits), false);

    const std::vector<uint8_t>& indexBytes = m.GetIndexBuffer();
    if (m.GetUse16BitIndices())
    {
        // The byte buffer is copied into typed indices rather than cast. The division drops a
        // stray odd byte at the end.
        std::vector<uint16_t> indices(indexBytes.size() / 2);
        if (!indices.empty())
            std::memcpy(indices.data(), indexBytes.data(), indices.size() * 2);
        m_Triangles.PackInts(indices.data(), indices.size());
    }
    else
    {
        std::vector<uint32_t> indices(indexBytes.size() / 4);
        if (!indices.empty())
            std::memcpy(indices.data(), indexBytes.data(), indices.size() * 4);
        m_Triangles.PackInts(indices.data(), indices.size());
    }

    const std::vector<Vector2f>& uv0 = m.GetUV();
    const std::vector<Vector2f>& uv1 = m.GetUV1();
    if (!uv0.empty())
    {
        // Both sets share one vector, all of UV0 first. With 4 vertices, floats 0 to 7 are UV0 and
        // 8 to 15 are UV1; Decompress tells one set from two by the item count alone.
        std::vector<float> uvs(reinterpret_cast<const float*>(uv0.data()),
                               reinterpret_cast<const float*>(uv0.data()) + 2 * uv0.size());
        if (!uv1.empty())
            uvs.insert(uvs.end(), reinterpret_cast<const float*>(uv1.data()),
                       reinterpret_cast<const float*>(uv1.data()) + 2 * uv1.size());
        m_UV.PackFloats(uvs.data(), uvs.size(), BitsForLevel(level, kUVBits), true);
    }
    else if (!uv1.empty())
    {
        LogMessage(
            "Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. UVs "
            "will be dropped.",
            0, "Runtime/Filters/Mesh/CompressedMesh", __LINE__, kLogModeError);
    }

    const std::vector<Vector3f>& normals = m.GetNormals();
    if (!normals.empty())
    {
        std::vector<float> xy;
        std::vector<uint32_t> signs;
        for (const Vector3f& v : normals)
        {
            xy.insert(xy.end(), {v.x, v.y});
            signs.push_back(v.z > 0.0f ? 1u : 0u);
        }
        m_Normals.PackFloats(xy.data(), xy.size(), BitsForLevel(level, kNormalBits), false);
        m_NormalSigns.PackInts(signs.data(), signs.size());
    }

    const std::vector<Vector4f>& tangents = m.GetTangents();
    if (!tangents.empty())
    {
        std::vector<float> xy;
        std::vector<uint32_t> signs;
        for (const Vector4f& v : tangents)
        {
            xy.insert(xy.end(), {v.x, v.y});
            signs.push_back(v.z > 0.0f ? 1u : 0u);
            // Just the sign of w is kept, so it comes back as exactly 1 or -1, and a w of 0 comes
            // back as -1.
            signs.push_back(v.w > 0.0f ? 1u : 0u);
        }
        m_Tangents.PackFloats(xy.data(), xy.size(), BitsForLevel(level, kTangentBits), false);
        m_TangentSigns.PackInts(signs.data(), signs.size());
    }

    const std::vector<BoneInfluence>& skin = m.GetSkin();
    if (!skin.empty())
    {
        // Weights become quanta of 1/31, and no count is stored for a vertex. The reader ends a
        // vertex when its quanta reach 31, or after three quanta, when a fourth bone takes the
        // rest. The loop below has to keep to that rule or every later vertex is read out of step.
        std::vector<uint32_t> weights, bones;
        for (const BoneInfluence& b : skin)
        {
            // The last slot with a nonzero weight; the empty slots behind it are not stored. It is
            // 0 at the least, so each vertex writes one entry even when all its weights are 0.
            int last = b.weight[3] != 0.0f ? 3 : b.weight[2] != 0.0f ? 2 : b.weight[1] != 0.0f ? 1 : 0;
            uint32_t sum = 0;
            int stored = 0;
            for (int f = 0; f < 3 && f <= last && sum <= 30; ++f)
            {
                // Truncation keeps weights that add up to 1 from passing 31 quanta. Rounding would
                // turn 0.5 and 0.5 into 16 and 16.
                uint32_t quantum = static_cast<uint32_t>(b.weight[f] * 31.0f);
                weights.push_back(quantum);
                bones.push_back(static_cast<uint32_t>(b.boneIndex[f]));
                sum += quantum;
                ++stored;
            }
            if (stored == 3)
            {
                // Weights 0.4, 0.3, 0.2, 0.1 give 12, 9 and 6, a sum of 27; the fourth bone is
                // stored without a quantum and reads back as 4/31. If three quanta already make
                // 31, the reader stops before a fourth index, so none may be written.
                if (sum <= 30)
                    bones.push_back(static_cast<uint32_t>(b.boneIndex[3])); // its weight is what is left
            }
            else if (sum <= 30)
            {
                // Fewer than three entries must reach 31, or the reader would go on into the next
                // vertex. Weights 0.5 and 0.5 give 15 and 15, and the last becomes 16. A vertex
                // with no weight at all ends up fully on its first bone.
                weights.back() += 31 - sum;
            }
        }
        m_Weights.PackInts(weights.data(), weights.size());
        m_BoneIndices.PackInts(bones.data(), bones.size());
    }
}

bool CompressedMesh::Decompress(Mesh& mesh, std::string& why) const
{
    auto fail = [&](const char* reason)
    {
        why = reason;
        return false;
    };
    // Counts first: a vector of 0 bits holds no data, so its count alone
    // would size what it unpacks into.
    if (m_Vertices.m_NumItems % 3 != 0)
        return fail("its packed positions are not whole vertices");
    const uint64_t n = m_Vertices.m_NumItems / 3;
    // Positions of 0 bits allow 65536 vertices, others 16777216.
    const uint64_t maxVertices = m_Vertices.m_BitSize == 0 ? kMaxVerticesAtOnePoint : kMaxVertices;
    if (n > maxVertices)
        return fail("it has more vertices than a mesh can");
    const uint64_t uvItems = m_UV.m_NumItems;
    if (uvItems != 0 && uvItems != 2 * n && uvItems != 4 * n)
        return fail("its packed UVs are not one or two sets a vertex");
    if (m_BindPoses.m_NumItems % 16 != 0 || m_BindPoses.m_NumItems > 16 * kMaxBindPoses)
        return fail("its packed bind poses are not whole matrices");
    const bool hasNormals = m_Normals.m_NumItems != 0;
    // The signs are later indexed by vertex without another check, so their count is pinned here:
    // n with normals, 0 without.
    if ((hasNormals && m_Normals.m_NumItems != 2 * n) || m_NormalSigns.m_NumItems != (hasNormals ? n : 0))
        return fail("its packed normals are not one a vertex");
    const bool hasTangents = m_Tangents.m_NumItems != 0;
    if ((hasTangents && m_Tangents.m_NumItems != 2 * n) ||
        m_TangentSigns.m_NumItems != (hasTangents ? 2 * n : 0))
        return fail("its packed tangents are not one a vertex");
    // These are upper bounds only, since a vertex may take fewer entries. Whether the streams fit
    // the vertices exactly shows when they are walked below.
    if (m_Weights.m_NumItems > 3 * n || m_BoneIndices.m_NumItems > 4 * n ||
        (m_Weights.m_NumItems == 0) != (m_BoneIndices.m_NumItems == 0))
        return fail("its packed skin is not one a vertex");
    if (m_Triangles.m_BitSize == 0 && m_Triangles.m_NumItems > kMaxVerticesAtOnePoint)
        return fail("its packed indices are damaged");

    std::vector<float> positions;
    if (!m_Vertices.UnpackFloats(positions))
        return fail("its packed positions are damaged");

    // Indices at the mesh's width; a 16-bit mesh refuses wider values.
    std::vector<uint32_t> indices;
    if (!m_Triangles.UnpackInts(indices))
        return fail("its packed indices are damaged");
    std::vector<uint8_t> indexBuffer;
    if (mesh.GetUse16BitIndices())
    {
        indexBuffer.resize(indices.size() * 2);
        for (size_t i = 0; i < indices.size(); ++i)
        {
            if (indices[i] > 0xFFFF)
                return fail("a packed index does not fit its 16-bit index buffer");
            uint16_t narrow = static_cast<uint16_t>(indices[i]);
            std::memcpy(&indexBuffer[2 * i], &narrow, 2);
        }
    }
    else
    {
        indexBuffer.resize(indices.size() * 4);
        if (!indices.empty())
            std::memcpy(indexBuffer.data(), indices.data(), indexBuffer.size());
    }

    std::vector<float> uvs, bindPoses, normalXY, tangentXY;
    std::vector<uint32_t> normalSigns, tangentSigns;
    if (!m_UV.UnpackFloats(uvs) || !m_BindPoses.UnpackFloats(bindPoses) ||
        !m_Normals.UnpackFloats(normalXY) || !m_NormalSigns.UnpackInts(normalSigns) ||
        !m_Tangents.UnpackFloats(tangentXY) || !m_TangentSigns.UnpackInts(tangentSigns))
        return fail("its packed channels are damaged");

    std::vector<uint32_t> quanta, bones;
    if (!m_Weights.UnpackInts(quanta) || !m_BoneIndices.UnpackInts(bones))
        return fail("its packed skin is damaged");
    std::vector<BoneInfluence> skin;
    if (!quanta.empty())
    {
        skin.resize(n);
        // Two cursors, because a fourth influence takes a bone index but no quantum, so the
        // streams drift apart.
        size_t w = 0, b = 0;
        for (size_t v = 0; v < n; ++v)
        {
            BoneInfluence& out = skin[v];
            uint32_t sum = 0;
            for (int slot = 0;; ++slot)
            {
                // The slot loop has no bound of its own: it ends when the sum reaches 31 or at
                // slot 2, so slot stays within 0 to 2 and weight[3] is written by the last branch
                // alone.
                if (w >= quanta.size() || b >= bones.size())
                    return fail("its packed skin ends before the last vertex");
                const uint32_t q = quanta[w++];
                out.weight[slot] = static_cast<float>(q / 31.0);
                out.boneIndex[slot] = static_cast<int>(bones[b++]);
                sum += q;
                if (sum > 30)
                    break;
                if (slot == 2)
                {
                    if (b >= bones.size())
                        return fail("its packed skin ends before the last vertex");
                    // The sum is at most 30 here, so the unsigned subtraction cannot wrap.
                    out.weight[3] = static_cast<float>((31 - sum) / 31.0);
                    out.boneIndex[3] = static_cast<int>(bones[b++]);
                    break;
                }
            }
        }
        // Leftover entries mean the streams were split at the wrong places, even though each
        // vertex looked complete.
        if (w != quanta.size() || b != bones.size())
            return fail("its packed skin holds more than its vertices");
    }

    // Every count checked: the mesh takes the record.
    mesh.GetIndexBuffer().swap(indexBuffer);
    std::vector<Vector3f>& vertices = mesh.GetVertices();
    vertices.resize(n);
    for (size_t i = 0; i < n; ++i)
        vertices[i] = Vector3f(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
    std::vector<Vector2f>& uv0 = mesh.GetUV();
    std::vector<Vector2f>& uv1 = mesh.GetUV1();
    uv0.clear();
    uv1.clear();
    if (!uvs.empty())
    {
        uv0.resize(n);
        for (size_t i = 0; i < n; ++i)
            uv0[i] = Vector2f(uvs[2 * i], uvs[2 * i + 1]);
        if (uvs.size() == 4 * n)
        {
            uv1.resize(n);
            for (size_t i = 0; i < n; ++i)
                uv1[i] = Vector2f(uvs[2 * n + 2 * i], uvs[2 * n + 2 * i + 1]);
        }
    }
    // Without packed poses the mesh keeps the ones it has, such as those Mesh::Transfer reads from
    // the plain field before this call.
    if (!bindPoses.empty())
    {
        std::vector<Matrix4x4f>& poses = mesh.GetBindPose();
        poses.resize(bindPoses.size() / 16);
        for (size_t i = 0; i < poses.size(); ++i)
            std::memcpy(poses[i].GetPtr(), &bindPoses[16 * i], 16 * sizeof(float));
    }
    std::vector<Vector3f>& normals = mesh.GetNormals();
    normals.clear();
    if (!normalXY.empty())
    {
        normals.resize(n);
        for (size_t i = 0; i < n; ++i)
            normals[i] = RebuildUnitVector(normalXY[2 * i], normalXY[2 * i + 1], normalSigns[i] != 0);
    }
    std::vector<Vector4f>& tangents = mesh.GetTangents();
    tangents.clear();
    if (!tangentXY.empty())
    {
        tangents.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            Vector3f t = RebuildUnitVector(tangentXY[2 * i], tangentXY[2 * i + 1], tangentSigns[2 * i] != 0);
            tangents[i] = Vector4f(t.x, t.y, t.z, tangentSigns[2 * i + 1] != 0 ? 1.0f : -1.0f);
        }
    }
    // An empty skin is swapped in as well, so a record without weights removes the mesh's former
    // skin.
    mesh.GetSkin().swap(skin);
    return true;
}
