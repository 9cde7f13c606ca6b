#include "Tools/PlayerDataBaker/GameMeshes.h"

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LogAssert.h"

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
    std::vector<ColorRGBA32> colors; // none, or one a vertex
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
        mesh.GetColors() = colors;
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

bool FillQuadMesh(Mesh& mesh, const std::vector<MeshQuad>& quads)
{
    MeshBuilder b;
    if (quads.size() > kMaxQuadsPerMesh)
    {
        ErrorString(Format("A mesh holds at most %zu quads (16-bit indices); %zu were given",
                           kMaxQuadsPerMesh, quads.size()));
        b.Store(mesh);
        return false;
    }
    for (const MeshQuad& quad : quads)
        b.Quad(quad.origin, quad.u, quad.v, quad.normal);
    b.Store(mesh);
    return true;
}

void FillFlagMesh(Mesh& mesh, const FlagColours& colours)
{
    MeshBuilder b;
    // A plate on the floor round the foot, and the pole leaning back from
    // it (away from a camera looking down from -z) so that it shows its
    // length from above; at its top the cloth flies towards +x: a strip
    // lying flat along the top, and below it the cloth hanging towards the
    // camera. Each face takes its part's colour lit by its normal.
    const auto painted = [&](const ColorRGBAf& colour, auto add)
    {
        const size_t first = b.positions.size();
        add();
        for (size_t i = first; i < b.positions.size(); ++i)
        {
            b.normals[i] = Normalize(b.normals[i]);
            const float light = colours.light(b.normals[i]);
            b.colors.push_back(ColorRGBAfToColorRGBA32(
                ColorRGBAf(colour.r * light, colour.g * light, colour.b * light, 1.0f)));
        }
    };
    const Vector3f none(0.0f, 0.0f, 0.0f);
    painted(colours.pole, [&] { b.Box(Vector3f(-0.08f, 0.0f, -0.08f), Vector3f(0.08f, 0.04f, 0.08f)); });
    // The pole: a square rod along `axis`, its sides facing -x, +x, forwards
    // and backwards of the lean, and its top.
    const float lean = kFlagPoleLeanDegrees * 0.0174532925f;
    const Vector3f axis(0.0f, std::cos(lean), std::sin(lean));
    const Vector3f top = axis * kFlagPoleLength;
    const Vector3f side(kFlagPoleWidth, 0.0f, 0.0f);
    const Vector3f back = Vector3f(0.0f, -std::sin(lean), std::cos(lean)) * kFlagPoleWidth;
    const Vector3f base = none - side * 0.5f - back * 0.5f;
    const Vector3f& length = top;
    painted(colours.pole,
            [&]
            {
                b.Quad(base + back, side, length, Cross(side, length));
                b.Quad(base, length, side, Cross(length, side));
                b.Quad(base, back, length, Cross(back, length));
                b.Quad(base + side, length, back, Cross(length, back));
                b.Quad(base + length, back, side, Cross(back, side));
            });
    // The cloth, from the pole's top: flat, then hanging.
    const Vector3f along(kFlagClothWidth, 0.0f, 0.0f);
    const Vector3f flat(0.0f, 0.0f, -kFlagClothFlat);
    const float hang = kFlagClothHangDegrees * 0.0174532925f;
    const Vector3f hanging = Vector3f(0.0f, -std::cos(hang), -std::sin(hang)) * kFlagClothHanging;
    const Vector3f start = top + Vector3f(0.5f * kFlagPoleWidth, 0.0f, 0.0f);
    painted(colours.cloth,
            [&]
            {
                b.Quad(start, along, flat, Cross(along, flat));
                b.Quad(start + flat, along, hanging, Cross(along, hanging));
            });
    b.Store(mesh);
}
