// The mesh emitter: which vertices and triangles newborns come from, their
// normal speed, the transform's scale, strips with degenerate triangles,
// meshes it cannot use, and the mesh filter handing its mesh over.

#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Tests/Runtime/Filters/Particles/ParticleFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"

#include <vector>

namespace
{
// Steps a mesh emitter over small hand-built meshes and checks where its records start, how fast
// they leave and whether they carry any energy. SetUp gives the emitter a bare mesh and a
// ten-second life; a test then shapes that mesh, sets a birth count and runs frames. The birth
// count is tied to frames of 0.02 s, so a test that uses another step gets another count. No
// animator is attached by default, which keeps records with zero energy in the list where a test
// can look at them.
class MeshParticleEmitterTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        mesh = CreateObjectFromCode<Mesh>();
        go = MakeSystem(ClassID_MeshParticleEmitter);
        emitter = Get<MeshParticleEmitter>(*go);
        emitter->SetMesh(mesh);
        emitter->minEnergy = emitter->maxEnergy = 10.0f;
    }

    // count vertices at (i, 0, 0) and one list triangle.
    void FillLine(int count)
    {
        mesh->GetVertices().clear();
        for (int i = 0; i < count; ++i)
            mesh->GetVertices().push_back(Vector3f(static_cast<float>(i), 0, 0));
        // The triangle names vertices 0 to 2 whatever the count, so callers need at least three
        // vertices, and any vertex beyond the third is referenced by no index.
        const std::uint16_t triangle[] = {0, 1, 2};
        ASSERT_TRUE(mesh->SetSubMeshTriangles(triangle, 3, 0, false));
    }
    // A unit right triangle at indices 1, 2, 3 (index 0 lies far away).
    void FillTriangle(const std::vector<std::uint16_t>& indices, bool strip)
    {
        // Index 0 is a decoy: a point that mixes in (10, 10, 10) leaves the plane z = 0 and fails
        // InUnitTriangle.
        mesh->GetVertices() = {Vector3f(10, 10, 10), Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        ASSERT_TRUE(mesh->SetSubMeshTriangles(indices.data(), static_cast<int>(indices.size()), 0, strip));
    }
    void EmitPerFrame(int count)
    {
        // At 0.02 s a frame, 50 * count a second gives exactly count births: for 5, 250 * 0.02 =
        // 5. Equal limits take the random spread out of the rate.
        emitter->minEmission = emitter->maxEmission = 50.0f * static_cast<float>(count);
    }

    static bool InUnitTriangle(const Vector3f& p)
    {
        // x and y get a little room for rounding, but z is compared exactly, because all three
        // corners have z = 0 and the object stays at the origin.
        return p.x >= -1e-6f && p.y >= -1e-6f && p.x + p.y <= 1.0f + 1e-5f && p.z == 0.0f;
    }

    Mesh* mesh = nullptr;
    GameObject* go = nullptr;
    MeshParticleEmitter* emitter = nullptr;
};

TEST_F(MeshParticleEmitterTest, SystematicEmissionWalksTheVerticesInOrder)
{
    FillLine(12);
    emitter->m_Systematic = true;
    emitter->m_InterpolateTriangles = true; // the systematic flag wins
    EmitPerFrame(5);
    std::vector<int> vertices;
    for (int frame = 0; frame < 3; ++frame)
        Step(*emitter, 0.02f);
    for (const Particle& p : emitter->GetParticles())
        vertices.push_back(static_cast<int>(p.position.x));
    // Each vertex has its own index as x, so the cast recovers which vertex was used. Three frames
    // of five make 15 births over 12 vertices: the walk carries on from frame to frame and wraps
    // to 0, 1, 2, leaving 3 as the next.
    EXPECT_EQ(vertices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2}));
    EXPECT_EQ(emitter->GetNextVertex(), 3);
}

TEST_F(MeshParticleEmitterTest, NewbornsLeaveAlongTheNormalOnlyWhenThereAreNormals)
{
    FillLine(3);
    emitter->m_MinNormalVelocity = 5.0f;
    emitter->m_MaxNormalVelocity = 10.0f;
    EmitPerFrame(20);
    Step(*emitter, 0.02f);
    for (const Particle& p : emitter->GetParticles())
        EXPECT_EQ(p.velocity, Vector3f::zero);

    // Without this the size check below would see 40 records, and the loop would also meet the
    // motionless ones from the first frame.
    emitter->ClearParticles();
    // The normals have length 2 on purpose. A speed of 5 to 10 multiplied by them as they stand
    // would reach 20, so the upper limit of 10 holds only when the normal's direction alone
    // counts.
    mesh->GetNormals() = {Vector3f(0, 0, 2), Vector3f(0, 0, 2), Vector3f(0, 0, 2)};
    Step(*emitter, 0.02f);
    ASSERT_EQ(emitter->GetParticles().size(), 20u);
    for (const Particle& p : emitter->GetParticles())
    {
        EXPECT_EQ(p.velocity.x, 0.0f);
        EXPECT_GE(p.velocity.z, 5.0f);
        EXPECT_LE(p.velocity.z, 10.0f);
    }
}

TEST_F(MeshParticleEmitterTest, TrianglePointsLieInsideTheirTriangle)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint16_t> indices;
        bool strip;
    };
    // The strip's k = 2 and k = 3 are degenerate: every search ends at k = 4.
    const Case cases[] = {{"one listed triangle", {1, 2, 3}, false},
                          {"strip (0, 1, 1, 2, 3)", {0, 1, 1, 2, 3}, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        emitter->ClearParticles();
        FillTriangle(c.indices, c.strip);
        emitter->m_InterpolateTriangles = true;
        EmitPerFrame(200);
        Step(*emitter, 0.02f);
        ASSERT_EQ(emitter->GetParticles().size(), 200u);
        Vector3f sum = Vector3f::zero;
        for (const Particle& p : emitter->GetParticles())
        {
            EXPECT_TRUE(InUnitTriangle(p.position))
                << p.position.x << " " << p.position.y << " " << p.position.z;
            sum += p.position;
        }
        // Spread over the whole triangle: the mean near its centroid.
        EXPECT_NEAR(sum.x / 200.0f, 1.0f / 3.0f, 0.06f);
        EXPECT_NEAR(sum.y / 200.0f, 1.0f / 3.0f, 0.06f);
    }
}

// A mesh it cannot emit from leaves the appended records with zero energy
// (the animator removes them in the same frame); the search for a strip
// triangle always ends.
TEST_F(MeshParticleEmitterTest, UnusableMeshesEmitNothing)
{
    AddComponent(*go, ClassID_ParticleAnimator);
    struct Case
    {
        const char* name;
        std::vector<std::uint16_t> indices;
        bool strip;
        bool interpolate;
    };
    // In the first strip each window of three, (1, 1, 2), (1, 2, 2), (2, 2, 3) and (2, 3, 3),
    // repeats an index; the second has no window at all. The last case has four vertices to offer
    // and still emits nothing, as it has no indices.
    const Case cases[] = {
        {"every strip triangle degenerate", {1, 1, 2, 2, 3, 3}, true, true},
        {"a strip of two indices", {1, 2}, true, true},
        {"no indices", {}, false, true},
        {"no indices, vertex emission", {}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FillTriangle(c.indices, c.strip);
        emitter->m_InterpolateTriangles = c.interpolate;
        EmitPerFrame(10);
        emitter->UpdateParticleSystem(0.02f);
        EXPECT_TRUE(emitter->GetParticles().empty());
    }
    emitter->SetMesh(nullptr);
    emitter->UpdateParticleSystem(0.02f);
    EXPECT_TRUE(emitter->GetParticles().empty());

    // Without an animator the records stay, dead.
    DeleteObject(Get<ParticleAnimator>(*go));
    emitter->UpdateParticleSystem(0.02f);
    // The mesh is still null here. That records exist now shows that the empty lists above came
    // from removal by the animator, not from births that never took place.
    ASSERT_FALSE(emitter->GetParticles().empty());
    for (const Particle& p : emitter->GetParticles())
        EXPECT_EQ(p.energy, 0.0f);
}

TEST_F(MeshParticleEmitterTest, ThirtyTwoBitMeshesAreRefusedAtEveryEmission)
{
    FillLine(3);
    mesh->SetUse16BitIndices(false);
    EmitPerFrame(1);
    LogEntryCapture log;
    ConsoleCapture quiet;
    Step(*emitter, 0.02f);
    Step(*emitter, 0.02f);
    // One birth in each of two frames gives two entries: the refusal is logged each time and not
    // just once per mesh.
    ASSERT_EQ(log.Entries().size(), 2u);
    const CapturedLogEntry& entry = log.Entries()[0];
    EXPECT_EQ(entry.message,
              "Mesh particle emitter requires 16 bit index buffers. Please use a mesh with fewer vertices.");
    EXPECT_EQ(entry.mode, kLogModeError);
    EXPECT_EQ(entry.file, "Runtime/Filters/Particles/MeshParticleEmitter");
    EXPECT_EQ(entry.line, 47);
    for (const Particle& p : emitter->GetParticles())
        EXPECT_EQ(p.energy, 0.0f);
    mesh->SetUse16BitIndices(true);
}

TEST_F(MeshParticleEmitterTest, SpawnPointsCarryTheTransformsScale)
{
    FillLine(3);
    emitter->m_Systematic = true;
    EmitPerFrame(3);
    Transform& transform = *go->QueryComponent<Transform>();
    transform.SetPosition(Vector3f(5, 0, 0));
    transform.SetLocalScale(Vector3f(2, 2, 2));
    Step(*emitter, 0.02f);
    ASSERT_EQ(emitter->GetParticles().size(), 3u);
    // Systematic emission ties record 2 to vertex 2 at (2, 0, 0), so the scale gives 4 and the
    // position brings it to 9.
    EXPECT_NEAR(Magnitude(emitter->GetParticles()[2].position - Vector3f(9, 0, 0)), 0.0f, 1e-5f);
}

TEST_F(MeshParticleEmitterTest, TheMeshFilterHandsItsMeshToTheEmitter)
{
    Mesh* other = CreateObjectFromCode<Mesh>();
    auto* filter = AddComponent<MeshFilter>(*go);
    filter->SetMesh(other);
    // SetUp had already given the emitter a mesh, so the filter's mesh has to replace one and not
    // just fill an empty slot.
    EXPECT_EQ(emitter->GetMesh().Get(), other);
}
} // namespace
