#pragma once
// What the mesh fuzz target does with one input, shared with the test that
// runs the committed corpus (Tests/Runtime/Filters/Mesh).
//
// Input: the bytes of one mesh as its binary read takes them. Whatever was
// read is used as drawing and cooking use it: every sub-mesh's triangles, the
// collision data, the vertex stream, the skin caches. A mesh that read without
// error writes and reads back without error (a plain one to the same bytes).
// Any other outcome is fine as long as it does not crash, leak or touch
// memory it should not.

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace meshfuzz
{
inline bool Read(const std::uint8_t* bytes, int size, Mesh*& mesh)
{
    Object* object = nullptr;
    const bool clean = ReadObjectFromFuzzBytes(ClassID_Mesh, bytes, size, object);
    mesh = static_cast<Mesh*>(object);
    return clean;
}

inline std::vector<std::uint8_t> Write(Mesh& mesh)
{
    return WriteObjectToFuzzBytes(mesh);
}

inline void Exercise(Mesh& mesh)
{
    std::vector<std::uint32_t> triangles;
    mesh.GetTriangles(triangles);
    mesh.RebuildCollisionTriangles();
    for (int i = 0; i < mesh.GetSubMeshCount(); ++i)
    {
        mesh.UpdateSubMeshVertexRange(i);
        mesh.RecalculateSubMeshBounds(i);
    }
    VertexStreamRecord stream;
    std::uint32_t missing = 0;
    mesh.GetVertexStreamInfo(stream, kVertexChannelsAll, missing);
    for (int bones : {1, 2, 4})
        mesh.GetBoneInfluences(bones);
}
} // namespace meshfuzz

inline int RunMeshFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    RegisterAllClassesOnce();
    Mesh* mesh = nullptr;
    const bool clean = meshfuzz::Read(data, static_cast<int>(size), mesh);
    meshfuzz::Exercise(*mesh);
    // Packed meshes quantise again when written: only plain ones give the
    // same bytes twice.
    if (clean && !WritesAndReadsBack(*mesh, mesh->GetMeshCompression() == 0))
        std::abort();
    DeleteObject(mesh);
    return 0;
}

// An empty mesh, a plain mesh with every channel, skin, two sub-meshes (a
// list and a strip) and collision data, and the same mesh packed at level 1.
inline std::vector<std::vector<std::uint8_t>> MakeMeshFuzzSeeds()
{
    RegisterAllClassesOnce();
    std::vector<std::vector<std::uint8_t>> seeds;
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
    seeds.push_back(meshfuzz::Write(*mesh));

    mesh->SetName("Seed");
    for (int i = 0; i < 6; ++i)
    {
        const float x = static_cast<float>(i % 3), y = static_cast<float>(i / 3);
        mesh->GetVertices().push_back(Vector3f(x, y, 0.5f * x));
        mesh->GetNormals().push_back(NormalizeSafe(Vector3f(0.2f * x, 0.1f, -1.0f)));
        mesh->GetUV().push_back(Vector2f(0.5f * x, y));
        mesh->GetUV1().push_back(Vector2f(y, 0.25f * x));
        mesh->GetColors().push_back(ColorRGBA32(static_cast<std::uint8_t>(40 * i), 200, 10, 255));
        mesh->GetTangents().push_back(Vector4f(1.0f, 0.0f, 0.0f, i % 2 ? 1.0f : -1.0f));
        BoneInfluence b;
        b.weight[0] = 0.6f;
        b.weight[1] = 0.4f;
        b.boneIndex[0] = i % 2;
        b.boneIndex[1] = 1 - i % 2;
        mesh->GetSkin().push_back(b);
    }
    mesh->GetBindPose().resize(2);
    mesh->SetSubMeshCount(2);
    const std::uint16_t list[6] = {0, 1, 4, 0, 4, 3};
    const std::uint16_t strip[4] = {1, 2, 4, 5};
    mesh->SetSubMeshIndices(list, 6, 0, Mesh::kIndices16Bit);
    mesh->SetSubMeshIndices(strip, 4, 1,
                            Mesh::kIndices16Bit | Mesh::kIndicesStrip | Mesh::kIndicesRebuildCollision);
    mesh->SetBounds(AABB(Vector3f(1, 0.5f, 0.5f), Vector3f(1, 0.5f, 0.5f)));
    seeds.push_back(meshfuzz::Write(*mesh));
    mesh->SetMeshCompression(1);
    seeds.push_back(meshfuzz::Write(*mesh));
    DeleteObject(mesh);
    return seeds;
}
