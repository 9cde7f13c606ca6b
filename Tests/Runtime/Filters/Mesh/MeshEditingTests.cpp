// Editing a mesh: sub-mesh indices with their checks, ranges and bounds,
// triangles read back, collision data and transformed copies.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Math/TransformType.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Fixture with one fresh five-vertex mesh per test. The tests edit it through its setters or
// directly through its buffers, then read back the sub-meshes, collision triangles and console
// text.
class MeshEditingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
        // Squaring i for y spaces the vertices unevenly, so every index range has its own bounds:
        // the points are (0, 0), (1, 1), (2, 4), (3, 9) and (4, 16), all at z = -1.
        for (int i = 0; i < 5; ++i)
            mesh->GetVertices().push_back(Vector3f(static_cast<float>(i), static_cast<float>(i * i), -1.0f));
    }
    void TearDown() override { DeleteObject(mesh); }

    // Copies the indices out, since a later edit may move or resize the buffer behind the pointer.
    // Valid only while the mesh holds 16-bit indices; the length comes from the sub-mesh's
    // indexCount.
    std::vector<uint16_t> Indices16(int subMesh)
    {
        const SubMesh& s = mesh->GetSubMeshes()[static_cast<size_t>(subMesh)];
        const uint16_t* p = mesh->GetSubMeshIndices16(subMesh);
        return std::vector<uint16_t>(p, p + s.indexCount);
    }

    Mesh* mesh = nullptr;
    ConsoleCapture console;
};
} // namespace

TEST_F(MeshEditingTest, SettingIndicesChecksBeforeItChangesAnything)
{
    const uint16_t six[6] = {0, 1, 2, 2, 3, 4};
    ASSERT_TRUE(mesh->SetSubMeshIndices(six, 6, 0, Mesh::kIndices16Bit));
    // A copy rather than a reference, so that it still holds the old bytes when each refused call
    // is compared with it.
    const std::vector<uint8_t> before = mesh->GetIndexBuffer();

    const uint16_t four[4] = {0, 1, 2, 3};
    // With five vertices the last valid index is 4, so 5 is the first one out of range, while the
    // 4 in the wide list just fits.
    const uint16_t outside[3] = {0, 1, 5};
    const uint32_t wide[3] = {0, 1, 4};
    const struct
    {
        // Untyped because the flags decide how the source is read: 16-bit with kIndices16Bit,
        // 32-bit without it.
        const void* source;
        int count, subMesh, flags;
        const char* message;
    } failures[] = {
        {nullptr, 3, 0, Mesh::kIndices16Bit, "failed setting triangles. triangles is NULL"},
        {six, 3, 1, Mesh::kIndices16Bit, "Submesh index is out of bounds."},
        {six, 3, -1, Mesh::kIndices16Bit, "Submesh index is out of bounds."},
        {four, 4, 0, Mesh::kIndices16Bit, "must be a multiple of 3."},
        {outside, 3, 0, Mesh::kIndices16Bit, "referencing out of bounds vertices."},
    };
    for (const auto& f : failures)
    {
        // Two cases expect the same message, so text left from the case before could otherwise
        // pass for this one's.
        console.Clear();
        EXPECT_FALSE(mesh->SetSubMeshIndices(f.source, f.count, f.subMesh, f.flags)) << f.message;
        EXPECT_TRUE(console.Contains(f.message)) << console.Text();
        EXPECT_EQ(mesh->GetIndexBuffer(), before);
    }

    // A strip needs no multiple of 3; degenerate triangles are not counted.
    const struct
    {
        std::vector<uint16_t> strip;
        uint32_t triangles;
    } strips[] = {{{0, 1, 2, 3}, 2}, {{0, 0, 2, 3}, 1}};
    for (const auto& c : strips)
    {
        // Four strip indices give 4 - 2 = 2 triangles. In 0, 0, 2, 3 the first, (0, 0, 2), repeats
        // a vertex and is left out of the count, which leaves 1.
        ASSERT_TRUE(mesh->SetSubMeshIndices(c.strip.data(), 4, 0, Mesh::kIndices16Bit | Mesh::kIndicesStrip));
        EXPECT_EQ(mesh->GetSubMeshes()[0].triangleCount, c.triangles);
        // The field is not a plain 0 or 1: the setter leaves 2 here, so readers must test for
        // non-zero.
        EXPECT_EQ(mesh->GetSubMeshes()[0].isTriStrip, 2u);
    }
    // 32-bit sources into a 16-bit mesh.
    ASSERT_TRUE(mesh->SetSubMeshIndices(wide, 3, 0, 0));
    EXPECT_EQ(Indices16(0), (std::vector<uint16_t>{0, 1, 4}));
    EXPECT_EQ(mesh->GetSubMeshes()[0].triangleCount, 1u);
}

TEST_F(MeshEditingTest, ResizingOneSubMeshMovesTheOnesAfterIt)
{
    mesh->SetSubMeshCount(2);
    const uint16_t first[6] = {0, 1, 2, 1, 2, 3};
    const uint16_t second[3] = {2, 3, 4};
    ASSERT_TRUE(mesh->SetSubMeshIndices(first, 6, 0, Mesh::kIndices16Bit));
    ASSERT_TRUE(mesh->SetSubMeshIndices(second, 3, 1, Mesh::kIndices16Bit));
    // Sub-meshes lie one after the other in a single byte buffer: six indices of 2 bytes put the
    // second at byte 12.
    EXPECT_EQ(mesh->GetSubMeshes()[1].firstByte, 12u);

    const uint16_t shorter[3] = {4, 3, 2};
    ASSERT_TRUE(mesh->SetSubMeshIndices(shorter, 3, 0, Mesh::kIndices16Bit));
    // Three indices for each of the two sub-meshes, 6 * 2 bytes; the freed space is removed, not
    // left as a gap.
    EXPECT_EQ(mesh->GetIndexBuffer().size(), 12u);
    EXPECT_EQ(mesh->GetSubMeshes()[1].firstByte, 6u) << "moved down by 6 bytes";
    EXPECT_EQ(Indices16(0), (std::vector<uint16_t>{4, 3, 2}));
    EXPECT_EQ(Indices16(1), (std::vector<uint16_t>{2, 3, 4}));

    // Vertex range and bounds of what the indices reference.
    const SubMesh& s = mesh->GetSubMeshes()[0];
    // The range runs from the lowest to the highest index used: 4, 3, 2 gives first vertex 2 and 4
    // - 2 + 1 = 3 vertices.
    EXPECT_EQ(s.firstVertex, 2u);
    EXPECT_EQ(s.vertexCount, 3u);
    // Vertices 2 to 4 span x 2..4 and y 4..16, so the centre is (3, 10) and the half sizes are 1
    // and 6.
    EXPECT_EQ(s.localAABB.m_Center, Vector3f(3, 10, -1));
    EXPECT_EQ(s.localAABB.m_Extent, Vector3f(1, 6, 0));

    // A null source with no indices empties the sub-mesh.
    ASSERT_TRUE(mesh->SetSubMeshIndices(nullptr, 0, 0, Mesh::kIndices16Bit));
    EXPECT_EQ(mesh->GetSubMeshes()[0].indexCount, 0u);
    EXPECT_EQ(mesh->GetSubMeshes()[0].vertexCount, 0u);
    // With no vertex to enclose, the bounds must come out as zero size, not as an inverted or
    // leftover box.
    EXPECT_EQ(mesh->GetSubMeshes()[0].localAABB.m_Extent, Vector3f(0, 0, 0));
    EXPECT_EQ(mesh->GetSubMeshes()[1].firstByte, 0u);

    mesh->SetSubMeshCount(0);
    EXPECT_EQ(mesh->GetSubMeshCount(), 0);
    EXPECT_TRUE(mesh->GetIndexBuffer().empty());
    // Clear does not keep the count of zero: it drops the vertices and goes back to one sub-mesh,
    // as a new mesh has.
    mesh->Clear();
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetVertexCount(), 0);
}

TEST_F(MeshEditingTest, TrianglesAndCollisionDataComeFromEverySubMesh)
{
    // Index 41 is used below, and the setter refuses indices beyond the vertex count, so the
    // vertices must grow first.
    mesh->GetVertices().resize(42);
    mesh->SetSubMeshCount(2);
    const uint16_t list[3] = {41, 0, 1};
    const uint16_t strip[4] = {3, 4, 5, 6};
    ASSERT_TRUE(mesh->SetSubMeshIndices(list, 3, 0, Mesh::kIndices16Bit));
    ASSERT_TRUE(mesh->SetSubMeshTriangles(strip, 4, 1, true));
    // The 99 must be gone afterwards: GetTriangles replaces what the vector held, unlike
    // AppendSubMeshTriangles.
    std::vector<uint32_t> triangles = {99};
    mesh->GetTriangles(triangles);
    // The strip 3, 4, 5, 6 becomes (3, 4, 5) and (5, 4, 6). Every second triangle has two corners
    // swapped, so that all face the same way.
    EXPECT_EQ(triangles, (std::vector<uint32_t>{41, 0, 1, 3, 4, 5, 5, 4, 6}));
    EXPECT_EQ(mesh->GetCollisionTriangles(), triangles);
    // One past the highest index, 41, and not the seven distinct vertices that the triangles use.
    EXPECT_EQ(mesh->GetCollisionVertexCount(), 42);

    std::vector<uint32_t> out;
    // Sub-mesh 2 is one past the last. The call logs an error and adds nothing to the output.
    mesh->AppendSubMeshTriangles(out, 2);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(console.Contains("Failed getting triangles. Submesh index is out of bounds."));
}

TEST_F(MeshEditingTest, TransformedCopiesBakeTheMatrix)
{
    mesh->GetNormals().assign(5, NormalizeSafe(Vector3f(1, 1, 0)));
    mesh->GetTangents().assign(5, Vector4f(1, 1, 0, -1));
    mesh->GetUV().assign(5, Vector2f(0.5f, 0.25f));
    const uint16_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetSubMeshTriangles(tri, 3, 0, false));
    // Encloses the untransformed points, x 0..4 and y 0..16, so bounds recalculated from the
    // stretched copy would have a different centre.
    const AABB bounds(Vector3f(2, 8, -1), Vector3f(2, 8, 0));
    mesh->SetBounds(bounds);

    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 1, 1));
    Mesh* target =
        static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
    // Normals need the inverse transpose: (1, 1, 0) becomes (0.5, 1, 0) before normalizing, so x <
    // y. Multiplying by the matrix itself would give (2, 1, 0) and fail the check in the loop.
    mesh->CopyTransformed(scale, *target);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(target->GetVertices()[i].x, 2.0f * mesh->GetVertices()[i].x);
        EXPECT_EQ(target->GetVertices()[i].y, mesh->GetVertices()[i].y);
        EXPECT_NEAR(Magnitude(target->GetNormals()[i]), 1.0f, 1e-6f);
        // The normal leans away from the stretched axis.
        EXPECT_LT(target->GetNormals()[i].x, target->GetNormals()[i].y);
        // The sign in w gives the handedness of the tangent frame, so it is carried over and not
        // transformed with xyz.
        EXPECT_EQ(target->GetTangents()[i].w, -1.0f);
    }
    EXPECT_EQ(target->GetLocalAABB().m_Center, bounds.m_Center) << "the bounds are copied as they were";
    EXPECT_EQ(target->GetIndexBuffer(), mesh->GetIndexBuffer());
    EXPECT_EQ(target->GetUV().size(), 5u);
    EXPECT_EQ(target->GetCollisionTriangles(), mesh->GetCollisionTriangles());
    DeleteObject(target);
}

TEST_F(MeshEditingTest, CookingTakesTheCollisionData)
{
    // Reused for every case, so each call has to replace the points and triangles of the one
    // before.
    KitTriangleMeshDesc desc;
    // Uses only vertices 0 and 1 of the five, which is why two points are expected. The setter
    // accepts the repeated corner.
    const uint16_t two[3] = {0, 1, 1};
    ASSERT_TRUE(mesh->SetSubMeshTriangles(two, 3, 0, false));
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 1, 1));
    // The offset must not reach the points: vertex 1 is expected at x = 2 when scaled, not 7, and
    // at z = -1, not 4.
    scale.SetPosition(Vector3f(5, 5, 5));
    const struct
    {
        const char* what;
        int flags;
        // A single triangle is listed twice, but two triangles are not doubled, as the winding
        // check further down shows. Swapping the last two corners of 0, 1, 1 changes nothing, so
        // that check also covers the turning.
        std::vector<uint32_t> triangles;
        float x1;
    } cases[] = {
        {"one triangle goes twice", kNoScaleTransform, {0, 1, 1, 0, 1, 1}, 1.0f},
        {"scaled points, no translation", kNonUniformScaleTransform, {0, 1, 1, 0, 1, 1}, 2.0f},
        {"mirrored faces turn",
         kNonUniformScaleTransform | kOddNegativeScaleTransform,
         {0, 1, 1, 0, 1, 1},
         2.0f},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(mesh->GetCollisionCookingDesc(scale, c.flags, desc)) << c.what;
        EXPECT_EQ(desc.triangles, c.triangles) << c.what;
        ASSERT_EQ(desc.points.size(), 2u) << "only the collision vertices";
        EXPECT_EQ(desc.points[1].x, c.x1) << c.what;
        EXPECT_EQ(desc.points[1].z, -1.0f) << c.what;
    }

    const uint16_t winding[6] = {0, 1, 2, 2, 3, 4};
    ASSERT_TRUE(mesh->SetSubMeshTriangles(winding, 6, 0, false));
    // The flag alone turns the faces, as this matrix mirrors nothing. The second and third corners
    // swap: 0, 1, 2 becomes 0, 2, 1 and 2, 3, 4 becomes 2, 4, 3.
    ASSERT_TRUE(mesh->GetCollisionCookingDesc(scale, kOddNegativeScaleTransform, desc));
    EXPECT_EQ(desc.triangles, (std::vector<uint32_t>{0, 2, 1, 2, 4, 3}));

    // A list's stray indices make no collision triangle; with none, nothing is cooked.
    // (Only loaded data has such lists: the setter refuses them.)
    const uint16_t first[6] = {0, 1, 2, 3, 4, 0}, next[3] = {2, 3, 4};
    mesh->SetSubMeshCount(2);
    ASSERT_TRUE(mesh->SetSubMeshTriangles(first, 6, 0, false));
    ASSERT_TRUE(mesh->SetSubMeshTriangles(next, 3, 1, false));
    // Four indices make one triangle and leave index 3 over. It must be dropped at the end of its
    // sub-mesh, or it would join 2, 3 from the next one. Editing the field bypasses the setter,
    // hence the explicit rebuild.
    mesh->GetSubMeshes()[0].indexCount = 4;
    mesh->RebuildCollisionTriangles();
    EXPECT_EQ(mesh->GetCollisionTriangles(), (std::vector<uint32_t>{0, 1, 2, 2, 3, 4}));
    mesh->SetSubMeshCount(1);
    // The size is in bytes: 4 bytes hold the two 16-bit indices that remain, too few for a
    // triangle.
    mesh->GetIndexBuffer().resize(4);
    mesh->GetSubMeshes()[0].indexCount = 2;
    mesh->RebuildCollisionTriangles();
    EXPECT_TRUE(mesh->GetCollisionTriangles().empty());
    EXPECT_FALSE(mesh->GetCollisionCookingDesc(scale, kNoScaleTransform, desc));
    MemoryStream stream(nullptr, 0);
    EXPECT_FALSE(mesh->CookCollisionMesh(false, scale, kNoScaleTransform, stream));
}

TEST_F(MeshEditingTest, SharedPhysicsMeshesAreCookedOnceAndGoWithTheMesh)
{
    ASSERT_TRUE(InitializePhysics());
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->SetSubMeshTriangles(quad, 6, 0, false));
    PhysicsKitTriangleMesh* shared = mesh->GetSharedNxTriangleMesh();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(mesh->GetSharedNxTriangleMesh(), shared) << "kept";
    EXPECT_NE(mesh->GetSharedNxConvexMesh(), nullptr);
    EXPECT_FALSE(mesh->ArePhysicsMeshesStale());
    // The triangles come out the same, but a rebuild marks the physics meshes stale without
    // comparing.
    mesh->RebuildCollisionTriangles();
    EXPECT_TRUE(mesh->ArePhysicsMeshesStale()) << "the collision data may have changed";

    // Prepared on the loading thread, made when awakened.
    Mesh* loaded =
        static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
    // The vertices go in before the triangles, because the setter checks indices against the
    // vertex count.
    loaded->GetVertices() = mesh->GetVertices();
    ASSERT_TRUE(loaded->SetSubMeshTriangles(quad, 6, 0, false));
    // Set before PrepareOnLoadingThread, so that the flag is in place when the mesh is prepared.
    loaded->SetMeshUsageFlags(Mesh::kMeshUsageCookTriangles);
    loaded->PrepareOnLoadingThread();
    loaded->Awaken(kAwakenIntegrateThreaded);
    EXPECT_FALSE(loaded->ArePhysicsMeshesStale());
    EXPECT_NE(loaded->GetSharedNxTriangleMesh(), nullptr);
    DeleteObject(loaded);
    // Both meshes go while physics is still running, since they hold physics meshes. The new,
    // empty one gives TearDown something to delete.
    DeleteObject(mesh);
    mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
    CleanupPhysics();
}

TEST_F(MeshEditingTest, WideIndicesThatDoNotFitA16BitMeshAreRefused)
{
    // With 70000 vertices, index 65536 is in range, so only the 16-bit width can refuse it. Cut to
    // 16 bits it would become 0 and silently point at another vertex.
    mesh->GetVertices().resize(70000);
    const uint32_t wide[3] = {0, 1, 65536};
    EXPECT_FALSE(mesh->SetSubMeshIndices(wide, 3, 0, 0));
    EXPECT_TRUE(console.Contains("referencing out of bounds vertices.")) << console.Text();
    EXPECT_TRUE(mesh->GetIndexBuffer().empty()) << "unchanged, not cut to 16 bits";
    mesh->SetUse16BitIndices(false);
    ASSERT_TRUE(mesh->SetSubMeshIndices(wide, 3, 0, 0));
    EXPECT_EQ(mesh->GetSubMeshIndices32(0)[2], 65536u);
}
