// The generated meshes: front faces wound clockwise seen from outside (the
// engine's), normals of unit length, bounds that hold every vertex, and the
// collision triangles the colliders cook.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tools/PlayerDataBaker/GameMeshes.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// Runs each mesh generator through one parameterized test and the quad filler through a second
// test of its size limit. A table entry pairs a generator with the half size its bounds must have;
// the test fills a fresh Mesh, reads the vertices, normals and indices back, and checks them
// against each other. Both tests register the classes before they create a mesh and delete the
// mesh before they clean the classes up.
struct GeneratedMesh
{
    const char* name;
    // A plain function pointer, so a table entry may be a function or a lambda, but the lambda
    // must capture nothing.
    void (*fill)(Mesh&);
    Vector3f extent; // half size of the bounds
};

// GoogleTest finds this by argument lookup and prints the name in failure messages instead of the
// struct's raw bytes.
void PrintTo(const GeneratedMesh& mesh, std::ostream* out)
{
    *out << mesh.name;
}

class GameMeshes : public ::testing::TestWithParam<GeneratedMesh>
{
};

TEST_P(GameMeshes, FrontFacesPointAlongTheNormalsAndBoundsHoldEveryVertex)
{
    ScopedClassRegistry registry;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    Mesh* mesh = CreateObjectFromCode<Mesh>();
    ASSERT_NE(mesh, nullptr);
    GetParam().fill(*mesh);

    const std::vector<Vector3f>& v = mesh->GetVertices();
    const std::vector<Vector3f>& n = mesh->GetNormals();
    // Fatal, because the loop below indexes the normals with vertex indices.
    ASSERT_EQ(n.size(), v.size());
    EXPECT_EQ(mesh->GetUV().size(), v.size());
    std::vector<std::uint32_t> triangles;
    mesh->GetTriangles(triangles);
    ASSERT_FALSE(triangles.empty());
    ASSERT_EQ(triangles.size() % 3, 0u);
    for (size_t t = 0; t < triangles.size(); t += 3)
    {
        const Vector3f& a = v[triangles[t]];
        const Vector3f& b = v[triangles[t + 1]];
        const Vector3f& c = v[triangles[t + 2]];
        // Clockwise seen from outside in the engine's left-handed world:
        // (b - a) x (c - a) points out, as for the meshes the renderers
        // draw with back faces culled.
        const Vector3f face = Cross(b - a, c - a);
        // The sum of the corners' normals stands for the triangle's outward side, so curved
        // meshes, whose corners point different ways, pass the same check as flat ones.
        const Vector3f normal = n[triangles[t]] + n[triangles[t + 1]] + n[triangles[t + 2]];
        // Strictly greater, so a triangle without area fails too: its cross product is zero.
        EXPECT_GT(Dot(face, normal), 0.0f) << "triangle " << t / 3;
    }
    for (const Vector3f& normal : n)
        EXPECT_NEAR(Magnitude(normal), 1.0f, 1e-4f);

    const AABB& bounds = mesh->GetLocalAABB();
    EXPECT_NEAR(bounds.GetExtent().x, GetParam().extent.x, 1e-4f);
    EXPECT_NEAR(bounds.GetExtent().y, GetParam().extent.y, 1e-4f);
    EXPECT_NEAR(bounds.GetExtent().z, GetParam().extent.z, 1e-4f);
    // The extent alone would not show bounds of the right size in the wrong place; measuring each
    // vertex from the centre does.
    for (const Vector3f& p : v)
    {
        const Vector3f d = p - bounds.GetCenter();
        EXPECT_LE(std::fabs(d.x), bounds.GetExtent().x + 1e-5f);
        EXPECT_LE(std::fabs(d.y), bounds.GetExtent().y + 1e-5f);
        EXPECT_LE(std::fabs(d.z), bounds.GetExtent().z + 1e-5f);
    }
    EXPECT_EQ(mesh->GetCollisionTriangles().size(), triangles.size());
    DeleteObject(mesh);
    Object::CleanupAllClasses();
}

// Four vertices a quad and 16-bit indices: the last quad that fits names
// vertex 65535 - 4; one more would wrap its indices round to the first quads.
TEST(QuadMesh, MoreQuadsThanSixteenBitIndicesNameAreRefused)
{
    ScopedClassRegistry registry;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    struct Case
    {
        size_t quads;
        bool filled;
    };
    // The largest count that fits, the first one refused, and one far beyond: 40000 quads would
    // need 160000 vertices.
    for (const Case& c :
         {Case{kMaxQuadsPerMesh, true}, Case{kMaxQuadsPerMesh + 1, false}, Case{40000, false}})
    {
        Mesh* mesh = CreateObjectFromCode<Mesh>();
        ASSERT_NE(mesh, nullptr);
        // The quads are all the same one, since only their number matters here; its sides, x cross
        // z, give the normal -y.
        const std::vector<MeshQuad> quads(c.quads,
                                          MeshQuad{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f),
                                                   Vector3f(0.0f, 0.0f, 1.0f), Vector3f(0.0f, -1.0f, 0.0f)});
        // Made anew for each case and before the fill, so it holds just the messages of this call.
        ConsoleCapture console;
        EXPECT_EQ(FillQuadMesh(*mesh, quads), c.filled) << c.quads;
        std::vector<std::uint32_t> triangles;
        mesh->GetTriangles(triangles);
        if (c.filled)
        {
            EXPECT_EQ(mesh->GetVertices().size(), 4 * c.quads);
            ASSERT_EQ(triangles.size(), 6 * c.quads);
            // No corner is shared between quads: 16383 quads give 65532 vertices, and the highest
            // index is 65531.
            EXPECT_EQ(*std::max_element(triangles.begin(), triangles.end()), 4 * c.quads - 1);
            EXPECT_EQ(console.Text(), "");
        }
        else
        {
            // A refused fill leaves the mesh empty, not cut off at the limit.
            EXPECT_TRUE(mesh->GetVertices().empty()) << c.quads;
            EXPECT_TRUE(triangles.empty()) << c.quads;
            // The limit is spelled out in the text, so a change of kMaxQuadsPerMesh must be made
            // here as well.
            EXPECT_TRUE(console.Contains("A mesh holds at most 16383 quads (16-bit indices); " +
                                         std::to_string(c.quads) + " were given"))
                << console.Text();
        }
        DeleteObject(mesh);
    }
    Object::CleanupAllClasses();
}

INSTANTIATE_TEST_SUITE_P(
    Table, GameMeshes,
    ::testing::Values(
        GeneratedMesh{"Box", &FillBoxMesh, Vector3f(0.5f, 0.5f, 0.5f)},
        GeneratedMesh{"Sphere", [](Mesh& m) { FillSphereMesh(m); }, Vector3f(0.5f, 0.5f, 0.5f)},
        GeneratedMesh{"Plane", &FillPlaneMesh, Vector3f(0.5f, 0.0f, 0.5f)},
        GeneratedMesh{"Capsule", [](Mesh& m) { FillCapsuleMesh(m); }, Vector3f(0.5f, 1.0f, 0.5f)},
        GeneratedMesh{"Cylinder", [](Mesh& m) { FillCylinderMesh(m); }, Vector3f(0.5f, 1.0f, 0.5f)},
        GeneratedMesh{"Flag", [](Mesh& m) { FillFlagMesh(m, LevelFlagColours()); },
                      Vector3f(0.305f, 0.344375f, 0.432664f)},
        GeneratedMesh{"Quads",
                      [](Mesh& m)
                      {
                          // One quad lies flat at y = 0 and one stands from y = 0 to 1, so the
                          // bounds' centre is at y = 0.5, off the origin, with an extent of 0.5 on
                          // each axis.
                          FillQuadMesh(m, {{Vector3f(-0.5f, 0.0f, -0.5f), Vector3f(0.0f, 0.0f, 1.0f),
                                            Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f)},
                                           {Vector3f(0.5f, 0.0f, -0.5f), Vector3f(-1.0f, 0.0f, 0.0f),
                                            Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, 0.0f, -1.0f)}});
                      },
                      Vector3f(0.5f, 0.5f, 0.5f)}),
    [](const ::testing::TestParamInfo<GeneratedMesh>& info) { return std::string(info.param.name); });
} // namespace
