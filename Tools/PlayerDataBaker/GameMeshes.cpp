#include "Tools/PlayerDataBaker/GameMeshes.h"

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
struct MeshBuilder
{
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> uvs;
    std::vector<std::uint16_t> triangles;

    std::uint16_t Vertex(const Vector3f& p, const Vector3f& n, const Vector2f& uv)
    {
        positions.push_back(p);
        normals.push_back(n);
        uvs.push_back(uv);
        return static_cast<std::uint16_t>(positions.size() - 1);
    }

    // A quad from corner o along u and v, facing n (the direction of u x v):
    // its triangles are wound clockwise seen from n, the engine's front faces.
    void Quad(const Vector3f& o, const Vector3f& u, const Vector3f& v, const Vector3f& n)
    {
        const std::uint16_t a = Vertex(o, n, Vector2f(0.0f, 0.0f));
        const std::uint16_t b = Vertex(o + u, n, Vector2f(1.0f, 0.0f));
        const std::uint16_t c = Vertex(o + u + v, n, Vector2f(1.0f, 1.0f));
        const std::uint16_t d = Vertex(o + v, n, Vector2f(0.0f, 1.0f));
        triangles.insert(triangles.end(), {a, c, b, a, d, c});
    }

    // An axis-aligned box from min to max.
    void Box(const Vector3f& min, const Vector3f& max)
    {
        const Vector3f s = max - min;
        const Vector3f x(s.x, 0.0f, 0.0f), y(0.0f, s.y, 0.0f), z(0.0f, 0.0f, s.z);
        Quad(Vector3f(min.x, min.y, max.z), x, y, Vector3f(0.0f, 0.0f, 1.0f));
        Quad(min + x, Vector3f(0.0f, 0.0f, 0.0f) - x, y, Vector3f(0.0f, 0.0f, -1.0f));
        Quad(min, z, y, Vector3f(-1.0f, 0.0f, 0.0f));
        Quad(min + x + z, Vector3f(0.0f, 0.0f, 0.0f) - z, y, Vector3f(1.0f, 0.0f, 0.0f));
        Quad(min + y, z, x, Vector3f(0.0f, 1.0f, 0.0f));
        Quad(min + z, Vector3f(0.0f, 0.0f, 0.0f) - z, x, Vector3f(0.0f, -1.0f, 0.0f));
    }

    void Store(Mesh& mesh) const
    {
        mesh.Clear();
        mesh.GetVertices() = positions;
        mesh.GetNormals() = normals;
        mesh.GetUV() = uvs;
        mesh.SetSubMeshIndices(triangles.data(), static_cast<int>(triangles.size()), 0,
                               Mesh::kIndices16Bit | Mesh::kIndicesRebuildCollision);
        mesh.RecalculateSubMeshBounds(0);
        mesh.SetBounds(mesh.GetSubMeshes()[0].localAABB);
        mesh.SetChannelsDirty(true, true);
    }
};
} // namespace

void FillBoxMesh(Mesh& mesh)
{
    MeshBuilder b;
    b.Box(Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(0.5f, 0.5f, 0.5f));
    b.Store(mesh);
}

void FillSphereMesh(Mesh& mesh, int rings, int segments)
{
    MeshBuilder b;
    const double pi = 3.14159265358979323846;
    for (int r = 0; r <= rings; ++r)
    {
        const double theta = pi * r / rings; // from the top
        for (int s = 0; s <= segments; ++s)
        {
            const double phi = 2.0 * pi * s / segments;
            const Vector3f n(static_cast<float>(std::sin(theta) * std::cos(phi)),
                             static_cast<float>(std::cos(theta)),
                             static_cast<float>(std::sin(theta) * std::sin(phi)));
            b.Vertex(n * 0.5f, n,
                     Vector2f(static_cast<float>(s) / static_cast<float>(segments),
                              1.0f - static_cast<float>(r) / static_cast<float>(rings)));
        }
    }
    const int stride = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const auto i = [&](int rr, int ss) { return static_cast<std::uint16_t>(rr * stride + ss); };
            if (r != 0)
                b.triangles.insert(b.triangles.end(), {i(r, s), i(r + 1, s), i(r, s + 1)});
            if (r != rings - 1)
                b.triangles.insert(b.triangles.end(), {i(r, s + 1), i(r + 1, s), i(r + 1, s + 1)});
        }
    b.Store(mesh);
}

void FillPlaneMesh(Mesh& mesh)
{
    MeshBuilder b;
    b.Quad(Vector3f(-0.5f, 0.0f, -0.5f), Vector3f(0.0f, 0.0f, 1.0f), Vector3f(1.0f, 0.0f, 0.0f),
           Vector3f(0.0f, 1.0f, 0.0f));
    b.Store(mesh);
}

void FillFlagMesh(Mesh& mesh)
{
    MeshBuilder b;
    // The pole stands on the origin; the cloth hangs from its top towards +x,
    // one quad for each side.
    b.Box(Vector3f(-0.03f, 0.0f, -0.03f), Vector3f(0.03f, 1.2f, 0.03f));
    b.Quad(Vector3f(0.03f, 0.8f, 0.0f), Vector3f(0.5f, 0.0f, 0.0f), Vector3f(0.0f, 0.35f, 0.0f),
           Vector3f(0.0f, 0.0f, 1.0f));
    b.Quad(Vector3f(0.53f, 0.8f, 0.0f), Vector3f(-0.5f, 0.0f, 0.0f), Vector3f(0.0f, 0.35f, 0.0f),
           Vector3f(0.0f, 0.0f, -1.0f));
    b.Store(mesh);
}
