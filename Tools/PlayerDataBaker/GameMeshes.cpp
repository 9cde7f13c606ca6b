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
        triangles.insert(triangles.end(), {a, b, c, a, c, d});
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

namespace
{
// One ring of a surface turned about y: its polar angle from the top, how
// far it is moved along y, and its v texture coordinate.
struct Ring
{
    double theta;
    float shift;
    float v;
};

// A closed surface turned about y whose first and last rings are the poles
// (the sphere and the capsule): the rings' points lie on a sphere of radius
// 0.5, each ring moved along y by its shift.
void TurnAboutY(MeshBuilder& b, const std::vector<Ring>& rings, int segments)
{
    const double pi = 3.14159265358979323846;
    for (const Ring& ring : rings)
    {
        for (int s = 0; s <= segments; ++s)
        {
            const double phi = 2.0 * pi * s / segments;
            const Vector3f n(static_cast<float>(std::sin(ring.theta) * std::cos(phi)),
                             static_cast<float>(std::cos(ring.theta)),
                             static_cast<float>(std::sin(ring.theta) * std::sin(phi)));
            const Vector3f onSphere = n * 0.5f;
            b.Vertex(ring.shift != 0.0f ? onSphere + Vector3f(0.0f, ring.shift, 0.0f) : onSphere, n,
                     Vector2f(static_cast<float>(s) / static_cast<float>(segments), ring.v));
        }
    }
    const int stride = segments + 1;
    const int last = static_cast<int>(rings.size()) - 1;
    for (int r = 0; r < last; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const auto i = [&](int rr, int ss) { return static_cast<std::uint16_t>(rr * stride + ss); };
            if (r != 0)
                b.triangles.insert(b.triangles.end(), {i(r, s), i(r, s + 1), i(r + 1, s)});
            if (r != last - 1)
                b.triangles.insert(b.triangles.end(), {i(r, s + 1), i(r + 1, s + 1), i(r + 1, s)});
        }
}
} // namespace

void FillSphereMesh(Mesh& mesh, int rings, int segments)
{
    const double pi = 3.14159265358979323846;
    std::vector<Ring> turned;
    for (int r = 0; r <= rings; ++r)
        turned.push_back({pi * r / rings, 0.0f, 1.0f - static_cast<float>(r) / static_cast<float>(rings)});
    MeshBuilder b;
    TurnAboutY(b, turned, segments);
    b.Store(mesh);
}

void FillCapsuleMesh(Mesh& mesh, int rings, int segments)
{
    // Two half spheres 1 apart; the band between their equators is the side.
    const double pi = 3.14159265358979323846;
    const int half = rings / 2;
    std::vector<Ring> turned;
    for (int top = 0; top < 2; ++top)
        for (int r = 0; r <= half; ++r)
        {
            const double theta = pi / 2 * (top + static_cast<double>(r) / half);
            const float shift = top == 0 ? 0.5f : -0.5f;
            const float y = static_cast<float>(0.5 * std::cos(theta)) + shift;
            turned.push_back({theta, shift, (y + 1.0f) / 2.0f});
        }
    MeshBuilder b;
    TurnAboutY(b, turned, segments);
    b.Store(mesh);
}

void FillCylinderMesh(Mesh& mesh, int segments)
{
    const double pi = 3.14159265358979323846;
    MeshBuilder b;
    const auto point = [&](int s, float y)
    {
        const double phi = 2.0 * pi * s / segments;
        return Vector3f(static_cast<float>(0.5 * std::cos(phi)), y, static_cast<float>(0.5 * std::sin(phi)));
    };
    // The side: a top and a bottom ring with outward normals.
    for (int s = 0; s <= segments; ++s)
    {
        const float u = static_cast<float>(s) / static_cast<float>(segments);
        const Vector3f top = point(s, 1.0f);
        const Vector3f n(top.x * 2.0f, 0.0f, top.z * 2.0f);
        b.Vertex(top, n, Vector2f(u, 1.0f));
        b.Vertex(point(s, -1.0f), n, Vector2f(u, 0.0f));
    }
    for (int s = 0; s < segments; ++s)
    {
        const auto t = static_cast<std::uint16_t>(2 * s), u = static_cast<std::uint16_t>(2 * s + 2);
        b.triangles.insert(b.triangles.end(), {t, u, static_cast<std::uint16_t>(t + 1)});
        b.triangles.insert(b.triangles.end(),
                           {u, static_cast<std::uint16_t>(u + 1), static_cast<std::uint16_t>(t + 1)});
    }
    // The caps: a fan about each end's centre.
    for (const float y : {1.0f, -1.0f})
    {
        const Vector3f n(0.0f, y, 0.0f);
        const std::uint16_t centre = b.Vertex(Vector3f(0.0f, y, 0.0f), n, Vector2f(0.5f, 0.5f));
        for (int s = 0; s <= segments; ++s)
        {
            const Vector3f p = point(s, y);
            b.Vertex(p, n, Vector2f(0.5f + p.x, 0.5f + p.z));
        }
        for (int s = 0; s < segments; ++s)
        {
            const auto a = static_cast<std::uint16_t>(centre + 1 + s),
                       next = static_cast<std::uint16_t>(a + 1);
            if (y > 0)
                b.triangles.insert(b.triangles.end(), {centre, next, a});
            else
                b.triangles.insert(b.triangles.end(), {a, next, centre});
        }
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

void FillQuadMesh(Mesh& mesh, const std::vector<MeshQuad>& quads)
{
    MeshBuilder b;
    for (const MeshQuad& quad : quads)
        b.Quad(quad.origin, quad.u, quad.v, quad.normal);
    b.Store(mesh);
}

void FillFlagMesh(Mesh& mesh)
{
    MeshBuilder b;
    // A foot on the floor and the pole standing on the origin; the cloth
    // flies from the pole's top towards +x, leaning 50 degrees towards -z so
    // that a camera looking down from -z sees its face. One quad a side.
    b.Box(Vector3f(-0.12f, 0.0f, -0.12f), Vector3f(0.12f, 0.05f, 0.12f));
    b.Box(Vector3f(-0.035f, 0.0f, -0.035f), Vector3f(0.035f, 1.1f, 0.035f));
    const float lean = 50.0f * 0.0174532925f;
    const Vector3f along(0.55f, 0.0f, 0.0f);
    const Vector3f down(0.0f, -0.42f * std::cos(lean), -0.42f * std::sin(lean));
    const Vector3f face(0.0f, std::sin(lean), -std::cos(lean));
    const Vector3f top(0.035f, 1.1f, 0.0f);
    const Vector3f up = Vector3f(0.0f, 0.0f, 0.0f) - down;
    b.Quad(top + down + along, Vector3f(0.0f, 0.0f, 0.0f) - along, up, face);
    b.Quad(top + down, along, up, Vector3f(0.0f, 0.0f, 0.0f) - face);
    b.Store(mesh);
}
