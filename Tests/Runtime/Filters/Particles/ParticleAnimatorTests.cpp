// The animator: the colour ramp over a particle's life, damping, forces and
// the velocity's rotation, size growth and the bounds it leaves, freezing,
// and autodestruct.

#include "Tests/Runtime/Filters/Particles/ParticleFixture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Feeds particles to the animator and checks what one or more frames do to them. Most tests
// hand-build an array and pass it straight to Animate, which changes the records in place, drops
// the dead ones and leaves the bounds in the info passed along. The size and autodestruct tests
// run a whole system through Step instead, since they depend on births or on delayed calls. The
// info belongs to the fixture, so within a test it carries over from one Animate call to the next.
class ParticleAnimatorTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        go = MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_ParticleAnimator});
        animator = Get<ParticleAnimator>(*go);
        info.useWorldSpace = true;
    }

    static Particle Make(float energy, float startEnergy, const Vector3f& velocity = Vector3f::zero)
    {
        Particle p{};
        p.energy = energy;
        p.startEnergy = startEnergy;
        p.velocity = velocity;
        p.size = 1.0f;
        // An unlikely colour that serves as a marker: a record still holding (1, 2, 3, 4) after
        // Animate was not recoloured.
        p.color = ColorRGBA32(1, 2, 3, 4);
        return p;
    }

    GameObject* go = nullptr;
    ParticleAnimator* animator = nullptr;
    ParticleEmitterInfo info;
};

bool WithinOneStep(const ColorRGBA32& a, const ColorRGBA32& b)
{
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 &&
           std::abs(a.a - b.a) <= 1;
}

TEST_F(ParticleAnimatorTest, ColourFollowsTheRampFromBirthToDeath)
{
    const ColorRGBA32 keys[5] = {
        {10, 200, 30, 250}, {200, 20, 100, 0}, {50, 60, 70, 80}, {0, 255, 0, 255}, {255, 0, 255, 0}};
    for (int k = 0; k < 5; ++k)
        animator->colorAnimation[k] = keys[k];
    const float dt = 0.25f; // exact: half a life stays exactly half
    struct Case
    {
        const char* name;
        float energy; // before the frame's dt is taken off
        float startEnergy;
        ColorRGBA32 expected;
    };
    // The four stretches between five keys are chosen by the share of life left after dt is taken
    // off. A share of 0.5 times 4 is exactly 2, hence key 2 unblended. A share of 0.01 times 4 is
    // 0.04, which on a weight scale of about 256 gives 10, between keys 4 and 3. With a start
    // energy of 0 there is no usable share, and the result must be the same as for a newborn.
    const Case cases[] = {
        // Newborn: t at the cap, k = 3, w = 255: key 0 approached from key 1.
        {"newborn", 1.0f + dt + 0.001f, 1.0f, LerpColorRGBA32(keys[1], keys[0], 255)},
        {"half-way: key 2 exactly", 0.5f + dt, 1.0f, keys[2]},
        {"near death", 0.01f + dt, 1.0f, LerpColorRGBA32(keys[4], keys[3], 10)},
        {"start energy 0: the birth end", 1.0f, 0.0f, LerpColorRGBA32(keys[1], keys[0], 255)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleArray particles = {Make(c.energy, c.startEnergy)};
        animator->Animate(particles, info, dt);
        ASSERT_EQ(particles.size(), 1u);
        EXPECT_EQ(particles[0].color, c.expected);
    }
    // Emitters give newborns their life plus dt plus 0.001 s, so after the first frame 1.001 s of
    // a 1 s life remains. The share is above 1 and has to be capped, or it would run past the
    // ramp's first key.
    ParticleArray newborn = {Make(1.0f + dt + 0.001f, 1.0f)};
    animator->Animate(newborn, info, dt);
    // The heaviest blend weight, 255, need not reproduce key 0 exactly, so each channel may be off
    // by one.
    EXPECT_TRUE(WithinOneStep(newborn[0].color, keys[0]));

    animator->doesAnimateColor = false;
    ParticleArray plain = {Make(0.5f, 1.0f)};
    animator->Animate(plain, info, dt);
    EXPECT_EQ(plain[0].color, ColorRGBA32(1, 2, 3, 4));
}

// One frame from rest or a known velocity: damping first, then the force,
// then the rotation; the position takes the finished velocity.
TEST_F(ParticleAnimatorTest, OneFrameOfMotion)
{
    struct Case
    {
        const char* name;
        float damping;
        Vector3f force;
        Vector3f worldAxis;
        Vector3f velocity;
        float dt;
        Vector3f expectedVelocity;
    };
    // In the third row damping takes x from 2 to 1 and the force then adds a full 1 to y; the
    // other order would halve that to 0.5. In the last row z cross x points along y, and 0.1 s
    // adds 0.1 there while x stays 1: a straight step along the tangent, not an exact turn.
    const Case cases[] = {
        {"damping halves in a second", 0.5f, Vector3f::zero, Vector3f::zero, {2, 0, 0}, 1.0f, {1, 0, 0}},
        {"force", 1.0f, {0, -10, 0}, Vector3f::zero, Vector3f::zero, 0.1f, {0, -1, 0}},
        {"damping before the force", 0.5f, {0, 1, 0}, Vector3f::zero, {2, 0, 0}, 1.0f, {1, 1, 0}},
        {"rotation about z", 1.0f, Vector3f::zero, {0, 0, 1}, {1, 0, 0}, 0.1f, {1, 0.1f, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Damping is the fraction of velocity kept after one second, so 1 in the force and
        // rotation rows leaves the velocity alone.
        animator->damping = c.damping;
        animator->force = c.force;
        animator->worldRotationAxis = c.worldAxis;
        ParticleArray particles = {Make(10.0f, 10.0f, c.velocity)};
        animator->Animate(particles, info, c.dt);
        EXPECT_NEAR(Magnitude(particles[0].velocity - c.expectedVelocity), 0.0f, 1e-5f);
        EXPECT_NEAR(Magnitude(particles[0].position - c.expectedVelocity * c.dt), 0.0f, 1e-5f);
        EXPECT_TRUE(info.aabb.IsValid());
        // The bounds hold the bare position, without the particle's size. As info is shared by the
        // rows, this also needs the bounds to start afresh in each call: the third row ends at (1,
        // 1, 0), while leftovers from the second would hold the minimum at (0, -0.1, 0).
        EXPECT_EQ(info.aabb.m_Min, particles[0].position);
    }
}

TEST_F(ParticleAnimatorTest, DampingOfAHalfLeavesAQuarterAfterTwoSeconds)
{
    animator->damping = 0.5f;
    ParticleArray particles = {Make(10.0f, 10.0f, Vector3f(4, 0, 0))};
    for (int frame = 0; frame < 100; ++frame)
        animator->Animate(particles, info, 0.02f);
    // 100 frames of 0.02 s are two seconds, and 4 * 0.5 * 0.5 = 1. Damping must therefore scale
    // with dt as a power; applying the factor once a frame would leave almost nothing.
    EXPECT_NEAR(Magnitude(particles[0].velocity), 1.0f, 1e-4f);
}

TEST_F(ParticleAnimatorTest, RandomForceStaysWithinItsExtentAndRotationSpins)
{
    animator->rndForce = Vector3f(1, 2, 3);
    ParticleArray particles(50, Make(10.0f, 10.0f));
    for (Particle& p : particles)
        p.angularVelocity = 2.0f;
    animator->Animate(particles, info, 0.5f);
    // All start at rest, so the velocity is the random force times 0.5 s: extents of 1, 2 and 3
    // give limits of 0.5, 1 and 1.5. The spin of 2 over the same time gives a rotation of 1.
    for (const Particle& p : particles)
    {
        EXPECT_LE(std::fabs(p.velocity.x), 0.5f);
        EXPECT_LE(std::fabs(p.velocity.y), 1.0f);
        EXPECT_LE(std::fabs(p.velocity.z), 1.5f);
        EXPECT_FLOAT_EQ(p.rotation, 1.0f);
    }
    // Each particle draws its own force; one draw shared by the whole frame would make these
    // equal.
    EXPECT_NE(particles[0].velocity, particles[1].velocity);
}

TEST_F(ParticleAnimatorTest, SizeGrowthDoublesEachSecondAndWidensTheBounds)
{
    ParticleEmitter& emitter = EmitterOf(*go);
    emitter.minSize = emitter.maxSize = 0.5f;
    emitter.minEnergy = emitter.maxEnergy = 4.0f;
    // For a one-shot system the emission is a count, so this is a burst of one particle. It lives
    // 4 s, well past the one second simulated, so no second burst can blur the result.
    emitter.minEmission = emitter.maxEmission = 1.0f;
    emitter.oneShot = true;
    animator->sizeGrow = 1.0f;
    for (int frame = 0; frame < 50; ++frame)
        Step(emitter, 0.02f);
    ASSERT_EQ(emitter.GetParticles().size(), 1u);
    // Born and grown in the first frame: fifty frames of growth.
    EXPECT_NEAR(emitter.GetParticles()[0].size, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(emitter.GetInfo().maxParticleSize, 0.5f + 1.0f * 4.0f);
}

TEST_F(ParticleAnimatorTest, AStoppedSimulationNeitherAgesNorMoves)
{
    ParticleArray particles = {Make(0.01f, 1.0f, Vector3f(1, 0, 0))};
    // A short running frame first, so that info holds real bounds to compare with once the
    // simulation is stopped.
    animator->Animate(particles, info, 0.001f);
    const MinMaxAABB bounds = info.aabb;
    const Particle before = particles[0];
    animator->stopSimulation = true;
    // The ten frames add up to 0.2 s against the 0.009 s of life left, so the particle survives
    // only if its energy is not touched.
    for (int frame = 0; frame < 10; ++frame)
        animator->Animate(particles, info, 0.02f);
    ASSERT_EQ(particles.size(), 1u);
    EXPECT_EQ(particles[0].energy, before.energy);
    EXPECT_EQ(particles[0].position, before.position);
    EXPECT_EQ(info.aabb.m_Min, bounds.m_Min);
}

TEST_F(ParticleAnimatorTest, DeadParticlesAreReplacedByTheLast)
{
    ParticleArray particles = {Make(0.01f, 1.0f), Make(5.0f, 5.0f, Vector3f(1, 0, 0)), Make(0.01f, 1.0f),
                               Make(6.0f, 6.0f, Vector3f(0, 1, 0))};
    // Records 0 and 2 have less life than the frame. The last record, with 6 s, fills hole 0,
    // after which the dead one at index 2 is itself the last and is simply dropped. Removal does
    // not keep the order, so an index into the array does not outlast a call.
    animator->Animate(particles, info, 0.02f);
    ASSERT_EQ(particles.size(), 2u);
    EXPECT_FLOAT_EQ(particles[0].startEnergy, 6.0f) << "the last record moved into the first hole";
    EXPECT_FLOAT_EQ(particles[1].startEnergy, 5.0f);
}

// Armed, a one-shot system goes once its burst has died, without a second
// burst; armed, one that never emitted stays.
TEST_F(ParticleAnimatorTest, AutodestructAfterTheBurstOnly)
{
    for (bool emits : {true, false})
    {
        SCOPED_TRACE(emits ? "burst" : "never emits");
        GameObject* system = MakeSystem(ClassID_EllipsoidParticleEmitter, {ClassID_ParticleAnimator});
        // The id is kept because the pointer and the emitter reference are dead once the system
        // destroys itself; looking up the id is how the loop can tell before it uses either.
        const int id = system->GetInstanceID();
        ParticleEmitter& emitter = EmitterOf(*system);
        emitter.minEmission = emitter.maxEmission = 10.0f;
        emitter.minEnergy = emitter.maxEnergy = 0.05f;
        emitter.oneShot = true;
        emitter.emit = emits;
        Get<ParticleAnimator>(*system)->SetAutodestruct(true);
        std::vector<std::size_t> counts;
        for (int frame = 0; frame < 8 && Object::FindByInstanceID(id) != nullptr; ++frame)
        {
            Step(emitter, 0.02f);
            if (Object::FindByInstanceID(id) != nullptr)
                counts.push_back(emitter.GetParticles().size());
        }
        if (emits)
        {
            EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
            // Births carry 0.05 + 0.02 + 0.001 = 0.071 s, which four frames of 0.02 use up. The
            // list is empty after the fourth, with the object still there to be counted; it goes
            // during the fifth Step, so no fifth count is recorded.
            EXPECT_EQ(counts, (std::vector<std::size_t>{10, 10, 10, 0})) << "no second burst";
        }
        else
        {
            EXPECT_NE(Object::FindByInstanceID(id), nullptr);
            DeleteObject(system);
        }
    }
}
} // namespace
