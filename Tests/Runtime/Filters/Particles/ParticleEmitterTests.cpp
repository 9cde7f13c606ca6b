// Emitters: how many particles are born per frame and burst, the cap, local
// and world space, switching emission off, the global list and its walk,
// the ellipsoid's spawn shell, and frame-for-frame repeatability.

#include "Tests/Runtime/Filters/Particles/ParticleFixture.h"

#include <cmath>
#include <vector>

namespace
{
// Runs emitters frame by frame and checks how many records appear, what they hold and when they
// go. Each test builds its own systems, sets the emitters' public fields and steps them by hand,
// except the frame-walk test, which goes through the global list. The animator is what ages and
// removes particles, so tests about dying attach one, while those that only count births can leave
// it out and read the growth of the list. Random draws come from generators shared by all systems,
// so tests that compare runs reseed them first.
class ParticleEmitterTest : public ParticleTest
{
};

// One row of the rate test. The length of births also sets how many frames the row runs.
struct EmissionCase
{
    const char* name;
    bool oneShot;
    float dt;
    std::vector<int> births; // new records in each frame
};

TEST_F(ParticleEmitterTest, BirthsPerFrameFollowTheRateAndBursts)
{
    // 50 a second over 0.02 s is one birth. Over 0.03 s it is 1.5: one is born and the half is
    // kept, so the next frame has 2.0 and gives two. The burst stays at 10 because the emitter
    // waits until its list is empty.
    const EmissionCase cases[] = {
        {"50 a second at 0.02 s", false, 0.02f, {1, 1, 1, 1, 1}},
        {"50 a second at 0.03 s carries the half", false, 0.03f, {1, 2, 1, 2, 1, 2}},
        {"a burst of 10, then none while any lives", true, 0.02f, {10, 0, 0, 0}},
    };
    for (const EmissionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* go = MakeSystem(ClassID_EllipsoidParticleEmitter);
        ParticleEmitter& emitter = EmitterOf(*go);
        // The same field has two meanings: a number of particles for a one-shot system, a rate per
        // second otherwise.
        emitter.minEmission = c.oneShot ? 10.0f : 50.0f;
        emitter.maxEmission = emitter.minEmission;
        emitter.oneShot = c.oneShot;
        std::vector<int> births;
        for (std::size_t frame = 0; frame < c.births.size(); ++frame)
        {
            // Growth of the list equals births only while nothing is removed, which is why this
            // system has no animator.
            const std::size_t before = emitter.GetParticles().size();
            Step(emitter, c.dt);
            births.push_back(static_cast<int>(emitter.GetParticles().size() - before));
        }
        EXPECT_EQ(births, c.births);
        // A new emitter for each row, so that neither a fraction carried over nor a burst already
        // fired reaches the next one.
        DeleteObject(go);
    }
}

TEST_F(ParticleEmitterTest, ABurstComesAgainOnceTheLastOneHasDied)
{
    // The animator matters here: without it the dead records would stay in the list, and the
    // emitter, which waits for an empty one, would not fire again.
    GameObject* go = MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_ParticleAnimator});
    ParticleEmitter& emitter = EmitterOf(*go);
    emitter.minEmission = emitter.maxEmission = 10.0f;
    emitter.minEnergy = emitter.maxEnergy = 0.05f;
    emitter.oneShot = true;
    std::vector<std::size_t> counts;
    for (int frame = 0; frame < 5; ++frame)
    {
        Step(emitter, 0.02f);
        counts.push_back(emitter.GetParticles().size());
    }
    // Born with 0.05 + 0.02 + 0.001 s: alive after frames 1 to 3, gone in
    // frame 4, and the frame after starts empty and fires again.
    EXPECT_EQ(counts, (std::vector<std::size_t>{10, 10, 10, 0, 10}));
}

TEST_F(ParticleEmitterTest, ASystemNeverHoldsMoreThanTheCap)
{
    GameObject* go = MakeSystem(ClassID_EllipsoidParticleEmitter);
    ParticleEmitter& emitter = EmitterOf(*go);
    emitter.minEmission = emitter.maxEmission = 40000.0f;
    emitter.minEnergy = emitter.maxEnergy = 10.0f;
    // The rate is cut to the capacity reserved: 16250 a second.
    Step(emitter, 0.25f);
    EXPECT_EQ(emitter.GetParticles().capacity(), static_cast<std::size_t>(kMaxParticleCount));
    // 16250 * 0.25 = 4062.5, of which the whole part is born and the half is carried.
    EXPECT_EQ(emitter.GetParticles().size(), 4062u);
    // The cap is reached in the fourth frame overall, as 4 * 4062.5 = 16250; the remaining frames
    // press against a full list.
    for (int frame = 0; frame < 5; ++frame)
        Step(emitter, 0.25f);
    EXPECT_EQ(emitter.GetParticles().size(), static_cast<std::size_t>(kMaxParticleCount));
    // Spawning past the cap directly adds nothing either.
    emitter.SpawnParticles(100, 1.0f);
    EXPECT_EQ(emitter.GetParticles().size(), static_cast<std::size_t>(kMaxParticleCount));
}

// A moving emitter in local space leaves no trail and passes none of its
// motion on: its records match those of one standing still. In world space
// they do not.
TEST_F(ParticleEmitterTest, LocalSpaceParticlesIgnoreTheEmittersMotion)
{
    for (bool worldSpace : {false, true})
    {
        SCOPED_TRACE(worldSpace ? "world space" : "local space");
        std::uint64_t hashes[2] = {};
        for (int moving = 0; moving < 2; ++moving)
        {
            // Both runs must draw the same random numbers, or the hashes would differ whatever the
            // emitter's motion did.
            ReseedParticleRands();
            GameObject* go = MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_ParticleAnimator});
            ParticleEmitter& emitter = EmitterOf(*go);
            emitter.useWorldSpace = worldSpace;
            // Full inheritance of the emitter's motion is switched on so that local space has
            // something to ignore.
            emitter.emitterVelocityScale = 1.0f;
            emitter.rndVelocity = Vector3f(1, 1, 1);
            Transform& transform = *go->QueryComponent<Transform>();
            for (int frame = 0; frame < 10; ++frame)
            {
                // Half a unit per 0.02 s frame is 25 units a second, far more than the random
                // velocity, so any leak of the motion shows clearly.
                if (moving != 0)
                    transform.SetPosition(Vector3f(0.5f * static_cast<float>(frame), 0, 0));
                Step(emitter, 0.02f);
            }
            hashes[moving] = HashParticles(emitter.GetParticles());
            if (!worldSpace)
            {
                // The moving emitter ends 4.5 units from where it began, so positions kept in
                // world space would break this limit.
                for (const Particle& p : emitter.GetParticles())
                    ASSERT_LE(Magnitude(p.position), 1.5f) << "near the emitter's own origin";
            }
            DeleteObject(go);
        }
        // The hash covers each byte of the records, so the two runs must agree exactly in local
        // space, not merely closely.
        EXPECT_EQ(hashes[0] == hashes[1], !worldSpace);
    }
}

TEST_F(ParticleEmitterTest, WithEmissionOffParticlesAgeAndDieAndNoneAreBorn)
{
    GameObject* go = MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_ParticleAnimator});
    ParticleEmitter& emitter = EmitterOf(*go);
    // Life 1 s: a rate above life x rate would be cut to it.
    emitter.minEnergy = emitter.maxEnergy = 1.0f;
    for (int frame = 0; frame < 3; ++frame)
        Step(emitter, 0.02f);
    ASSERT_EQ(emitter.GetParticles().size(), 3u);
    emitter.emit = false;
    const float energy = emitter.GetParticles()[0].energy;
    Step(emitter, 0.02f);
    EXPECT_EQ(emitter.GetParticles().size(), 3u);
    EXPECT_FLOAT_EQ(emitter.GetParticles()[0].energy, energy - 0.02f);
    // The youngest particle was born in the third frame with 1.021 s and has lived two frames,
    // which leaves 0.981 s. Fifty frames of 0.02 s make one second and outlast it.
    for (int frame = 0; frame < 50; ++frame)
        Step(emitter, 0.02f);
    EXPECT_TRUE(emitter.GetParticles().empty());
    EXPECT_FALSE(emitter.GetInfo().isEmitting);
}

TEST_F(ParticleEmitterTest, ReactivatingAOneShotSystemFiresAFreshBurst)
{
    GameObject* go = MakeSystem(ClassID_EllipsoidParticleEmitter);
    ParticleEmitter& emitter = EmitterOf(*go);
    emitter.minEmission = emitter.maxEmission = 4.0f;
    emitter.oneShot = true;
    Step(emitter, 0.02f);
    ASSERT_EQ(emitter.GetParticles().size(), 4u);
    ASSERT_TRUE(emitter.GetInfo().hasEmitted);

    go->Deactivate(kDeactivateOrdinary);
    EXPECT_FALSE(emitter.IsRegistered());
    // Clearing this flag on deactivation goes with emptying the list on activation: the system
    // then looks as if it had never fired, and the burst can come again.
    EXPECT_FALSE(emitter.GetInfo().hasEmitted);
    EXPECT_EQ(emitter.GetParticles().size(), 4u) << "the particles stay while inactive";
    Step(emitter, 0.02f);
    EXPECT_EQ(emitter.GetParticles().size(), 4u) << "an inactive emitter does not update";

    go->Activate();
    EXPECT_TRUE(emitter.IsRegistered());
    // The old records are dropped on activation, not on deactivation. Were they kept, the burst
    // would wait for them to die, and with no animator here they never leave the list.
    EXPECT_TRUE(emitter.GetParticles().empty());
    Step(emitter, 0.02f);
    EXPECT_EQ(emitter.GetParticles().size(), 4u);
}

// The walk runs the most recently listed emitter first, with the time
// manager's delta time; one that a step destroys is skipped.
TEST_F(ParticleEmitterTest, TheFrameWalkUpdatesEveryListedEmitterOnce)
{
    // The list is global, so the checks count from whatever it held before this test.
    const int before = ParticleEmitter::GetRegisteredCount();
    GameObject* a = MakeSystem(ClassID_EllipsoidParticleEmitter);
    GameObject* b = MakeSystem(ClassID_EllipsoidParticleEmitter);
    EXPECT_EQ(ParticleEmitter::GetRegisteredCount(), before + 2);
    ParticleEmitter& first = EmitterOf(*a);
    ParticleEmitter& second = EmitterOf(*b);
    first.minEmission = first.maxEmission = 100.0f;
    second.minEmission = second.maxEmission = 100.0f;

    // The delta is the difference between two set times, so the first call only provides the
    // starting point. 0.05 s at 100 a second makes five births per walk.
    time->SetTime(1.0);
    time->SetTime(1.05);
    ASSERT_NEAR(time->GetDeltaTime(), 0.05f, 1e-6f);
    ParticleEmitter::UpdateAllParticleSystems();
    EXPECT_EQ(first.GetParticles().size(), 5u);
    EXPECT_EQ(second.GetParticles().size(), 5u);

    DeleteObject(b);
    EXPECT_EQ(ParticleEmitter::GetRegisteredCount(), before + 1);
    ParticleEmitter::UpdateAllParticleSystems();
    // Time has not been advanced since the first walk, so the same delta applies again: five more
    // births make ten.
    EXPECT_EQ(first.GetParticles().size(), 10u);
}

TEST_F(ParticleEmitterTest, EllipsoidBirthsFillTheShellAndKeepTheirSettings)
{
    GameObject* go = MakeSystem(ClassID_EllipsoidParticleEmitter, {}, Vector3f(10, 0, 0));
    auto& emitter = *Get<EllipsoidParticleEmitter>(*go);
    emitter.m_Ellipsoid = Vector3f(2, 1, 0.5f);
    emitter.m_MinEmitterRange = 1.0f; // the surface only
    emitter.minSize = 0.2f;
    emitter.maxSize = 0.4f;
    emitter.minEnergy = emitter.maxEnergy = 2.0f;
    emitter.minEmission = emitter.maxEmission = 500.0f;
    // For the ellipsoid, z of the tangent velocity points away from the centre; x and y stay 0 so
    // that the direction can be checked alone.
    emitter.tangentVelocity = Vector3f(0, 0, 3); // outward
    Step(emitter, 0.1f);
    ASSERT_EQ(emitter.GetParticles().size(), 50u);
    for (const Particle& p : emitter.GetParticles())
    {
        const Vector3f o = p.position - Vector3f(10, 0, 0);
        // The equation of the ellipsoid with each half-axis squared: 2 gives 4, 1 gives 1 and 0.5
        // gives 0.25. A sum of 1 means the point lies on the surface.
        EXPECT_NEAR(o.x * o.x / 4 + o.y * o.y + o.z * o.z / 0.25f, 1.0f, 1e-4f);
        // Outward means along the line from the centre, which on an ellipsoid is generally not the
        // surface normal.
        EXPECT_NEAR(Dot(NormalizeSafe(p.velocity), NormalizeSafe(o)), 1.0f, 1e-4f) << "outward";
        EXPECT_NEAR(Magnitude(p.velocity), 3.0f, 1e-4f);
        EXPECT_GE(p.size, 0.2f);
        EXPECT_LE(p.size, 0.4f);
        EXPECT_FLOAT_EQ(p.startEnergy, 2.0f);
        // With no animator nothing has been taken off yet, so the full birth value shows. The
        // extra dt pays for the frame of birth, and the 0.001 s keeps even a life of 0 above zero
        // at its end.
        EXPECT_FLOAT_EQ(p.energy, 2.0f + 0.1f + 0.001f);
        EXPECT_EQ(p.color, ColorRGBA32(255, 255, 255, 255));
    }
}

// A negative rate births nothing and negative energies count as 0: such a
// particle lives for the frame's dt + 0.001 s.
TEST_F(ParticleEmitterTest, NegativeSettingsAreClamped)
{
    GameObject* go = MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_ParticleAnimator});
    ParticleEmitter& emitter = EmitterOf(*go);
    emitter.minEmission = emitter.maxEmission = -50.0f;
    Step(emitter, 0.02f);
    EXPECT_TRUE(emitter.GetParticles().empty());
    emitter.minEmission = emitter.maxEmission = 500.0f;
    emitter.minEnergy = -5.0f;
    emitter.maxEnergy = 1.0f;
    Step(emitter, 0.02f);
    // 500 * 0.02 = 10 in full: the frame with the negative rate leaves no debt to be subtracted
    // here. Particles with a life of 0 still have 0.001 s after this frame, so the animator has
    // not removed them.
    ASSERT_EQ(emitter.GetParticles().size(), 10u);
    int clamped = 0;
    for (const Particle& p : emitter.GetParticles())
    {
        EXPECT_GE(p.startEnergy, 0.0f);
        clamped += p.startEnergy == 0.0f ? 1 : 0;
    }
    // Exact zeros are expected because the value is drawn from the range of -5 to 1 and then
    // raised to 0. Raising the minimum first would make an exact 0 very rare.
    EXPECT_GT(clamped, 0);
    emitter.maxEnergy = -1.0f;
    Step(emitter, 0.02f);
    EXPECT_EQ(emitter.GetInfo().maxEnergy, 0.0f);
}

// Two runs of the same systems over the same frame times, each after the
// reseed a level load makes, give the same records bit for bit; without the
// reseed they differ.
TEST_F(ParticleEmitterTest, ALevelRunTwiceGivesTheSameParticles)
{
    Mesh* mesh = CreateObjectFromCode<Mesh>();
    mesh->GetVertices() = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 1)};
    mesh->GetNormals() = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 1, 0), Vector3f(1, 0, 0)};
    const std::uint16_t triangles[] = {0, 1, 2, 1, 3, 2};
    ASSERT_TRUE(mesh->SetSubMeshTriangles(triangles, 6, 0, false));
    const float frameTimes[] = {0.02f, 0.016f, 0.033f, 0.02f, 0.05f, 0.01f, 0.02f, 0.02f};

    const auto run = [&](bool reseed)
    {
        if (reseed)
            ReseedParticleRands();
        GameObject* smoke =
            MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_ParticleAnimator}, Vector3f(1, 2, 3));
        ParticleEmitter& a = EmitterOf(*smoke);
        // Minimum and maximum differ here, and random velocity, rotation and force are all
        // switched on, so that as many random draws as possible take part in the comparison.
        a.minEmission = 20.0f;
        a.maxEmission = 80.0f;
        a.minEnergy = 0.05f;
        a.maxEnergy = 0.2f;
        a.rndVelocity = Vector3f(1, 2, 3);
        a.rndRotation = true;
        a.rndAngularVelocity = 90.0f;
        Get<ParticleAnimator>(*smoke)->rndForce = Vector3f(5, 5, 5);
        GameObject* sparks = MakeSystem(ClassID_MeshParticleEmitter, {ClassID_ParticleAnimator});
        auto& b = *Get<MeshParticleEmitter>(*sparks);
        b.SetMesh(mesh);
        b.m_InterpolateTriangles = true;
        b.m_MinNormalVelocity = 1.0f;
        b.m_MaxNormalVelocity = 2.0f;
        std::uint64_t hash = 0;
        // Both systems draw from the same generators, so the order of the two steps is part of the
        // result and must be the same in each run. Hashing after every frame also catches a
        // difference that later frames would hide.
        for (float dt : frameTimes)
        {
            Step(a, dt);
            Step(b, dt);
            hash = hash * 31 + HashParticles(a.GetParticles()) * 7 + HashParticles(b.GetParticles());
        }
        // Both systems go before the next run, which then starts with new emitters and differs
        // only in the state of the generators.
        DeleteObject(smoke);
        DeleteObject(sparks);
        return hash;
    };
    const std::uint64_t first = run(true);
    EXPECT_EQ(run(true), first);
    // This run goes on from the state the second one left behind. If it matched as well, the
    // equality above would prove nothing about the reseed.
    EXPECT_NE(run(false), first);
}
} // namespace
