#pragma once
// Small meshes for drawing tests and benchmarks: a cube and a quad centred on
// the origin with normals and texture coordinates, one sub-mesh of 16-bit
// indices, triangles wound clockwise seen from outside (the front faces of
// the engine's left-handed world).

#include "Runtime/Filters/Mesh/LodMesh.h"

#include <cstdint>
#include <vector>

// A cube of side 1: four vertices a face, each face the whole texture.
inline Mesh* MakeCubeMesh()
{
    Mesh* mesh = CreateObjectFromCode<Mesh>();
    std::vector<Vector3f>& vertices = mesh->GetVertices();
    std::vector<Vector3f>& normals = mesh->GetNormals();
    std::vector<Vector2f>& uv = mesh->GetUV();
    std::vector<std::uint16_t> indices;
    for (int axis = 0; axis < 3; ++axis)
    {
        for (float side : {-1.0f, 1.0f})
        {
            Vector3f n(0, 0, 0);
            (&n.x)[axis] = side;
            // u and v span the face so that u x v points along the normal.
            const int u = side > 0 ? (axis + 1) % 3 : (axis + 2) % 3;
            const int v = side > 0 ? (axis + 2) % 3 : (axis + 1) % 3;
            const std::uint16_t base = static_cast<std::uint16_t>(vertices.size());
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners)
            {
                Vector3f p = n * 0.5f;
                (&p.x)[u] = c[0] - 0.5f;
                (&p.x)[v] = c[1] - 0.5f;
                vertices.push_back(p);
                normals.push_back(n);
                uv.push_back(Vector2f(c[0], c[1]));
            }
            for (int i : {0, 1, 2, 0, 2, 3})
                indices.push_back(static_cast<std::uint16_t>(base + i));
        }
    }
    mesh->SetSubMeshIndices(indices.data(), static_cast<int>(indices.size()), 0, Mesh::kIndices16Bit);
    mesh->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));
    mesh->SetChannelsDirty(true, true);
    return mesh;
}

// A quad of side 1 in the xy plane facing -z (towards a camera on the -z
// side looking along +z).
inline Mesh* MakeQuadMesh()
{
    Mesh* mesh = CreateObjectFromCode<Mesh>();
    mesh->GetVertices() = {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}};
    mesh->GetNormals().assign(4, Vector3f(0, 0, -1));
    mesh->GetUV() = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetSubMeshIndices(indices, 6, 0, Mesh::kIndices16Bit);
    mesh->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0)));
    mesh->SetChannelsDirty(true, true);
    return mesh;
}
