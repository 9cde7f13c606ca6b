// The physics kit over Bullet: parameters and their emulation, descriptions
// refused, materials combined per contact, the group filter, continuous
// collision, the reports found step by step, raycasts and cooked meshes.

#include "Tests/Runtime/Dynamics/PhysicsKitFixture.h"
#include "Tests/Runtime/Math/MathTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace
{
// The two values that pass no plain range check by accident: infinity is greater than zero, so a
// radius test against zero alone lets it through, and NaN makes ordered comparisons false, so a
// test written as "refuse if below zero" lets it through as well.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each call spoils one argument and keeps the others valid, so a null result can be put down to
// the version, the allocator or the description alone.
TEST(PhysicsKitCreation, AnotherVersionOrNoAllocatorIsRefused)
{
    RecordingKitOutput output;
    EXPECT_EQ(CreatePhysicsKit(0x02070000, &GetPhysicsAllocator(), &output, kTestSDKDescription), nullptr);
    EXPECT_EQ(CreatePhysicsKit(kPhysicsKitVersion, nullptr, &output, kTestSDKDescription), nullptr);
    EXPECT_EQ(CreatePhysicsKit(kPhysicsKitVersion, &GetPhysicsAllocator(), &output, nullptr), nullptr);
}

using PhysicsKitScenes = PhysicsKitFixture;

// A scene's pooled contacts only save allocations: with a pool of one (or
// none asked for) the contacts of a dozen bodies come from the heap and the
// bodies come to rest on the ground as with the usual pool.
TEST_F(PhysicsKitScenes, ContactsBeyondTheScenesPoolComeFromTheHeap)
{
    // Zero asks for no pool, 1 is used up by the first contact, and 256 leaves room for a dozen
    // resting spheres. The same outcome is expected of the three.
    for (int poolSize : {0, 1, 256})
    {
        SCOPED_TRACE(poolSize);
        KitSceneDesc desc;
        desc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
        desc.contactPoolSize = poolSize;
        PhysicsKitScene* own = kit->CreateScene(desc);
        ASSERT_NE(own, nullptr);
        own->SetTiming(1.0f, 8, kKitTimeStepVariable);
        // Ground, Sphere and Step work on the fixture's own scene member, so the new scene is
        // swapped into it for the length of the turn. Until the swap back, own holds the fixture's
        // scene.
        std::swap(scene, own);
        Ground();
        std::vector<PhysicsKitActor*> spheres;
        // A grid of four by three with 2 m between centres: spheres of radius 0.5 never meet one
        // another, so each brings its own contact with the ground. Their heights run from 1 m to
        // 6.5 m, so they land at different times.
        for (int i = 0; i < 12; ++i)
            spheres.push_back(
                Sphere(Vector3f(static_cast<float>(i % 4) * 2.0f, 1.0f + 0.5f * static_cast<float>(i),
                                static_cast<float>(i / 4) * 2.0f),
                       0.5f));
        // Three seconds at 120 steps a second. The highest sphere falls 6 m, which takes about 1.1
        // s, and the rest of the time lets it settle with its centre one radius, 0.5 m, above the
        // ground.
        Step(360);
        for (PhysicsKitActor* sphere : spheres)
            EXPECT_NEAR(sphere->GetGlobalPose().position.y, 0.5f, 0.05f);
        // The swap back has to come before the release: own then names the scene made in this
        // turn, and the fixture gets back the one it set up.
        std::swap(scene, own);
        kit->ReleaseScene(*own);
    }
    // Running past the pool is ordinary work for the scene, so it must not be reported as an error
    // either.
    EXPECT_TRUE(output.errors.empty());
}

using PhysicsKitParameters = PhysicsKitFixture;

TEST_F(PhysicsKitParameters, DefaultsRoundTripsAndRefusals)
{
    struct Case
    {
        int parameter;
        float defaultValue;
        float set;
        bool accepted;
    };
    // Each row gives the default, a value to set and whether the kit takes it. The sleep
    // thresholds are squares: 0.0225 is 0.15 squared and 0.0196 is 0.14 squared. A negative
    // square, a positive bounce threshold, a switch set to 2 and a NaN are the refusals.
    const Case cases[] = {
        {kKitParamSkinWidth, 0.025f, 0.01f, true},
        {kKitParamSleepLinearVelocitySquared, 0.0225f, 0.04f, true},
        {kKitParamSleepAngularVelocitySquared, 0.0196f, -1.0f, false},
        {kKitParamBounceThreshold, -2.0f, -0.5f, true},
        {kKitParamBounceThreshold, -2.0f, 1.0f, false},
        {kKitParamMaxAngularVelocity, 7.0f, 20.0f, true},
        {kKitParamContinuousCD, 0.0f, 1.0f, true},
        {kKitParamContinuousCD, 0.0f, 2.0f, false},
        {kKitParamCCDEpsilon, 0.01f, 0.02f, true},
        {kKitParamAdaptiveForce, 1.0f, 0.0f, true},
        {kKitParamAdaptiveForce, 1.0f, kNaN, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.parameter);
        EXPECT_FLOAT_EQ(kit->GetParameter(c.parameter), c.defaultValue);
        // A refused value must leave the old one in force, so the getter is read again after the
        // setter whichever way it went.
        EXPECT_EQ(kit->SetParameter(c.parameter, c.set), c.accepted);
        EXPECT_FLOAT_EQ(kit->GetParameter(c.parameter), c.accepted ? c.set : c.defaultValue);
        // Some parameters have two rows, and each row begins by expecting the default. Without
        // this, the accepted bounce threshold of -0.5 would still stand when the next row looks
        // for -2.
        kit->SetParameter(c.parameter, c.defaultValue);
    }
    // Here the number of the parameter is refused and not its value: 1.0 is taken for other
    // parameters above.
    EXPECT_FALSE(kit->SetParameter(5, 1.0f));
}

TEST_F(PhysicsKitParameters, SleepVelocityComesFromTheSquaredParameter)
{
    // A free body drifting at 0.1 m/s sleeps under the default 0.15 m/s and
    // keeps moving once the threshold is 0.05 m/s.
    for (float threshold : {0.15f, 0.05f})
    {
        // The parameter is compared with a squared speed, so the threshold is squared before it is
        // set: 0.15 m/s becomes 0.0225.
        kit->SetParameter(kKitParamSleepLinearVelocitySquared, threshold * threshold);
        PhysicsKitActor* body = Sphere(Vector3f::zero, 0.5f, 0, 0, kKitBodyDisableGravity);
        body->SetLinearVelocity(Vector3f(0.1f, 0.0f, 0.0f));
        // Three seconds give the body time to fall asleep. With gravity off nothing changes its
        // 0.1 m/s, which lies under the first threshold and over the second, so the parameter
        // alone decides.
        Step(3 * 120);
        EXPECT_EQ(body->IsSleeping(), threshold > 0.1f) << threshold;
        scene->ReleaseActor(*body);
    }
}

TEST_F(PhysicsKitParameters, AngularVelocityIsClampedEachStep)
{
    // The body is set spinning at 50 rad/s, far over both limits, and a single step must bring it
    // down to the limit itself. Two different limits show that the parameter is used and not a
    // fixed number.
    for (float maximum : {7.0f, 20.0f})
    {
        kit->SetParameter(kKitParamMaxAngularVelocity, maximum);
        PhysicsKitActor* body = Sphere(Vector3f::zero, 0.5f, 0, 0, kKitBodyDisableGravity);
        body->SetAngularVelocity(Vector3f(0.0f, 50.0f, 0.0f));
        Step();
        EXPECT_NEAR(Magnitude(body->GetAngularVelocity()), maximum, 1e-3f);
        scene->ReleaseActor(*body);
    }
}

TEST_F(PhysicsKitParameters, DampingIsARatePerSecond)
{
    PhysicsKitActor* body = Sphere(Vector3f::zero, 0.5f, 0, 0, kKitBodyDisableGravity);
    body->SetLinearDamping(1.0f);
    body->SetLinearVelocity(Vector3f(10.0f, 0.0f, 0.0f));
    Step(120);
    // After one second at a damping of 1 the speed is 10 x e^-1, about 3.68 m/s. Taking off 1/120
    // of the speed in each of 120 steps gives about 3.66, so the tolerance of 0.1 admits either
    // way of applying the rate, but not a rate counted per step.
    EXPECT_NEAR(body->GetLinearVelocity().x, 10.0f * std::exp(-1.0f), 0.1f);
}

TEST_F(PhysicsKitParameters, ContinuousCollisionStopsAFastBodyAtAThinWall)
{
    // The wall is 2 cm thick around z = 10. The body below flies at 600 m/s, which is 5 m in one
    // step, so looking for overlaps only at the ends of steps cannot be relied on to stop it.
    StaticBox(Vector3f(0.0f, 0.0f, 10.0f), Vector3f(5.0f, 5.0f, 0.01f));
    KitTriangleMeshDesc skeleton;
    // The skeleton is an octahedron with its corners at 80 percent of the sphere's radius of 0.1,
    // so it lies wholly inside the shape it sweeps for.
    const float r = 0.1f * 0.8f;
    skeleton.points = {{0, -r, 0}, {-r, 0, 0}, {0, 0, -r}, {r, 0, 0}, {0, 0, r}, {0, r, 0}};
    skeleton.triangles = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
    PhysicsKitCCDSkeleton* sweep = kit->CreateCCDSkeleton(skeleton);
    ASSERT_NE(sweep, nullptr);
    // The swept sphere is the largest that fits inside the octahedron. Its faces lie at r /
    // sqrt(3) from the centre: with r = 0.08 that is about 0.046.
    EXPECT_NEAR(sweep->GetSweptSphereRadius(), r / std::sqrt(3.0f), 1e-5f);
    // The skeleton is attached in both turns and only the parameter differs, so the first turn
    // also shows that a skeleton alone does not turn continuous collision on.
    for (bool continuous : {false, true})
    {
        kit->SetParameter(kKitParamContinuousCD, continuous ? 1.0f : 0.0f);
        KitShapeDesc shape(kKitShapeSphere);
        shape.radius = 0.1f;
        shape.ccdSkeleton = sweep;
        PhysicsKitActor* bullet = Dynamic(shape, Vector3f::zero, 1.0f, kKitBodyDisableGravity);
        bullet->SetLinearVelocity(Vector3f(0.0f, 0.0f, 600.0f));
        Step(10);
        // Ten steps would carry a free body 50 m. The caught one has to be short of the wall's
        // middle plane at z = 10, the other at or beyond it.
        EXPECT_EQ(bullet->GetGlobalPose().position.z < 10.0f, continuous) << bullet->GetGlobalPose().position;
        scene->ReleaseActor(*bullet);
    }
    // Both bodies whose shapes pointed to the skeleton are gone by now, so nothing uses it when it
    // is released.
    kit->ReleaseCCDSkeleton(*sweep);
}

using PhysicsKitDescriptions = PhysicsKitFixture;

// The check of a description and the making of an actor have to agree: what IsShapeDescValid
// refuses, CreateActor must refuse too, and the refused actors must leave nothing in the scene's
// count.
TEST_F(PhysicsKitDescriptions, IllegalShapesMakeNoActor)
{
    struct Case
    {
        const char* name;
        KitShapeType type;
        Vector3f dimensions;
        float radius;
        int group;
        Vector3f position;
        int material;
    };
    const Vector3f box(0.5f, 0.5f, 0.5f);
    // A row spoils one thing and fills the rest with legal values, so that the refusal has one
    // cause. Columns the shape type does not need carry fillers: box rows have a radius of 1,
    // sphere rows the size of a box.
    const Case cases[] = {
        {"negative size", kKitShapeBox, Vector3f(0.5f, -0.1f, 0.5f), 1.0f, 0, Vector3f::zero, 0},
        {"infinite size", kKitShapeBox, Vector3f(kInfinity, 1, 1), 1.0f, 0, Vector3f::zero, 0},
        {"zero radius", kKitShapeSphere, box, 0.0f, 0, Vector3f::zero, 0},
        {"negative radius", kKitShapeSphere, box, -1.0f, 0, Vector3f::zero, 0},
        {"NaN radius", kKitShapeSphere, box, kNaN, 0, Vector3f::zero, 0},
        {"infinite radius", kKitShapeSphere, box, kInfinity, 0, Vector3f::zero, 0},
        {"group 32", kKitShapeBox, box, 1.0f, 32, Vector3f::zero, 0},
        {"negative group", kKitShapeBox, box, 1.0f, -1, Vector3f::zero, 0},
        {"NaN pose", kKitShapeBox, box, 1.0f, 0, Vector3f(kNaN, 0, 0), 0},
        {"material -1", kKitShapeBox, box, 1.0f, 0, Vector3f::zero, -1},
        {"material 65535", kKitShapeBox, box, 1.0f, 0, Vector3f::zero, 65535},
        {"material the scene lacks", kKitShapeBox, box, 1.0f, 0, Vector3f::zero, 7},
        {"mesh without mesh", kKitShapeMesh, box, 1.0f, 0, Vector3f::zero, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KitShapeDesc shape(c.type);
        shape.dimensions = c.dimensions;
        shape.radius = c.radius;
        shape.group = c.group;
        shape.localPose.position = c.position;
        shape.materialIndex = c.material;
        EXPECT_FALSE(scene->IsShapeDescValid(shape));
        KitActorDesc actor;
        actor.shapes.push_back(&shape);
        EXPECT_EQ(scene->CreateActor(actor), nullptr);
    }
    EXPECT_EQ(scene->GetActorCount(), 0);

    // Zero sizes and group 31 are legal; so is a body at a finite pose only.
    KitShapeDesc flat(kKitShapeBox);
    // Group 31 is the last that has a bit in the 32-bit group masks that raycasts take, which is
    // why 32 is refused above and 31 is not.
    flat.group = 31;
    EXPECT_TRUE(scene->IsShapeDescValid(flat));
    KitActorDesc infinite;
    infinite.globalPose.position = Vector3f(0, kInfinity, 0);
    infinite.shapes.push_back(&flat);
    // The same flat shape is accepted in the next actor, so this refusal comes from the actor's
    // own pose.
    EXPECT_EQ(scene->CreateActor(infinite), nullptr);
    KitActorDesc finite;
    finite.shapes.push_back(&flat);
    EXPECT_NE(scene->CreateActor(finite), nullptr);
    // An actor without a body counts as static. The count is 1 because the refused actors before
    // it added no shapes.
    EXPECT_EQ(scene->GetStaticShapeCount(), 1);
}

// Index 0 is taken by the material the scene starts with, so new ones get 1 and 2. A released
// index first becomes unusable, then goes to the next material made, before any new number is
// given out: after 1 is released the next material is 1 again and not 3.
TEST_F(PhysicsKitDescriptions, MaterialIndicesAreUsedAgainAndRefusedWhenReleased)
{
    EXPECT_EQ(scene->GetMaterialCount(), 1);
    const int first = Material(0.5f, 0.0f);
    const int second = Material(0.5f, 0.0f);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    scene->ReleaseMaterial(*scene->GetMaterialFromIndex(first));
    EXPECT_EQ(scene->GetMaterialFromIndex(first), nullptr);
    KitShapeDesc shape(kKitShapeSphere);
    shape.materialIndex = first;
    EXPECT_FALSE(scene->IsShapeDescValid(shape));
    EXPECT_EQ(Material(0.3f, 0.0f), first);

    KitMaterialDesc bad;
    bad.restitution = 1.5f;
    EXPECT_EQ(scene->CreateMaterial(bad), nullptr);
    // Put back to a legal value so that the second refusal is due to the combine mode alone.
    bad.restitution = 0.0f;
    bad.frictionCombineMode = 4;
    EXPECT_EQ(scene->CreateMaterial(bad), nullptr);
}

class PhysicsKitMaterials : public PhysicsKitFixture
{
protected:
    // The rebound of a sphere dropped onto the ground: rebound speed over
    // impact speed.
    float MeasureBounce(PhysicsKitActor& ball, int steps)
    {
        // The impact is the lowest vertical speed seen after a step, so it is zero or negative.
        // Upward speed counts as a rebound only once the ball has been seen falling. A fall at
        // -5.4 followed by 2.7 upward gives 0.5. The caller's steps must reach past the first
        // impact, or the result is 0.
        float impact = 0.0f;
        float rebound = 0.0f;
        for (int i = 0; i < steps; ++i)
        {
            Step();
            const float vy = ball.GetLinearVelocity().y;
            impact = std::min(impact, vy);
            if (impact < 0.0f)
                rebound = std::max(rebound, vy);
        }
        // A ball that never fell gives 0 and not a division by zero.
        return impact < 0.0f ? rebound / -impact : 0.0f;
    }
};

TEST_F(PhysicsKitMaterials, BounceCombinesPerContact)
{
    struct Case
    {
        int ballMode, groundMode;
        float expected;
    };
    // Ball 0.2, ground 0.8; the higher mode number wins.
    const Case cases[] = {
        {kKitCombineAverage, kKitCombineAverage, 0.5f},    {kKitCombineMin, kKitCombineMin, 0.2f},
        {kKitCombineMultiply, kKitCombineMultiply, 0.16f}, {kKitCombineMax, kKitCombineMax, 0.8f},
        {kKitCombineAverage, kKitCombineMax, 0.8f},        {kKitCombineMin, kKitCombineAverage, 0.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ballMode << " " << c.groundMode);
        // The fourth argument of Material is the combine mode for restitution, the third the one
        // for friction, which stays at 0 here.
        PhysicsKitActor* ground = Ground(Material(0.0f, 0.8f, 0, c.groundMode));
        // Falls 1.5 m: meets the ground at 5.4 m/s, above the bounce threshold.
        PhysicsKitActor* ball = Sphere(Vector3f(0.0f, 2.0f, 0.0f), 0.5f, Material(0.0f, 0.2f, 0, c.ballMode));
        // The fall of 1.5 m takes about 0.55 s, or 67 steps, so 110 steps take in the impact and
        // the start of the rebound.
        EXPECT_NEAR(MeasureBounce(*ball, 110), c.expected, 0.05f);
        scene->ReleaseActor(*ball);
        scene->ReleaseActor(*ground);
    }
}

TEST_F(PhysicsKitMaterials, SlowImpactsDoNotBounce)
{
    struct Case
    {
        float height;
        float threshold;
        bool bounces;
    };
    // A 5 cm fall meets the ground at 1 m/s.
    const Case cases[] = {{1.5f, 2.0f, true}, {0.05f, 2.0f, false}, {0.05f, 0.5f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.threshold);
        // The parameter is a signed speed along the contact normal, negative on approach, so the
        // threshold goes in negated.
        kit->SetParameter(kKitParamBounceThreshold, -c.threshold);
        PhysicsKitActor* ground = Ground(Material(0.0f, 1.0f));
        PhysicsKitActor* ball = Sphere(Vector3f(0.0f, 0.5f + c.height, 0.0f), 0.5f, Material(0.0f, 1.0f));
        const float bounce = MeasureBounce(*ball, 80);
        // A ball that bounces at a restitution of 1 comes back near 1 and one that does not stays
        // near 0, so one half separates the two clearly.
        EXPECT_EQ(bounce > 0.5f, c.bounces) << bounce;
        scene->ReleaseActor(*ball);
        scene->ReleaseActor(*ground);
    }
}

TEST_F(PhysicsKitMaterials, FrictionCombinesPerContact)
{
    struct Case
    {
        int boxMode, groundMode;
        float expected;
    };
    // Box 0.2, ground 0.6; a box sliding at 4 m/s slows by friction x g.
    const Case cases[] = {
        {kKitCombineAverage, kKitCombineAverage, 0.4f},    {kKitCombineMin, kKitCombineMin, 0.2f},
        {kKitCombineMultiply, kKitCombineMultiply, 0.12f}, {kKitCombineMax, kKitCombineMax, 0.6f},
        {kKitCombineMultiply, kKitCombineMin, 0.12f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.boxMode << " " << c.groundMode);
        PhysicsKitActor* ground = Ground(Material(0.6f, 0.0f, c.groundMode));
        PhysicsKitActor* box =
            Box(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f), Material(0.2f, 0.0f, c.boxMode));
        // A few steps first, so that the box already rests on the ground when it is given its
        // speed and friction acts from the start of the measured time.
        Step(6);
        box->SetLinearVelocity(Vector3f(4.0f, 0.0f, 0.0f));
        const int steps = 36;
        Step(steps);
        const float seconds = steps * kStep;
        // Turns the lost speed back into a friction value. In 36 steps, 0.3 s, a friction of 0.4
        // takes away 0.4 x 9.81 x 0.3, about 1.18 m/s. The box must still be sliding at the end
        // for this to hold: at the highest value, 0.6, it has lost 1.77 of its 4 m/s.
        EXPECT_NEAR((4.0f - box->GetLinearVelocity().x) / (9.81f * seconds), c.expected, 0.03f);
        scene->ReleaseActor(*box);
        scene->ReleaseActor(*ground);
    }
}

TEST_F(PhysicsKitMaterials, StaticFrictionHoldsUntilTheForceExceedsIt)
{
    // Static 0.6 and dynamic 0.2: a 1 kg box holds against up to 5.9 N and
    // slides against 1.96 N.
    KitMaterialDesc desc;
    desc.staticFriction = 0.6f;
    desc.dynamicFriction = 0.2f;
    const int material = scene->CreateMaterial(desc)->GetMaterialIndex();
    struct Case
    {
        float force;
        float speedAfterHalfASecond;
    };
    // Against 7 N it breaks away under the static friction up to 0.1 m/s,
    // then slides under the dynamic one.
    const float breakAway = 0.1f / (7.0f - 0.6f * 9.81f);
    // 4 N is under the 5.9 N that static friction can hold, so the box stays. 7 N leaves 1.11 N
    // over, which takes about 0.09 s to reach 0.1 m/s. After that 7 - 1.96 = 5.04 N act for the
    // remaining 0.41 s, which makes about 2.17 m/s in the end.
    const Case cases[] = {{4.0f, 0.0f}, {7.0f, 0.1f + (7.0f - 0.2f * 9.81f) * (0.5f - breakAway)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.force);
        PhysicsKitActor* ground = Ground(material);
        PhysicsKitActor* box = Box(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f), material);
        Step(12);
        for (int i = 0; i < 60; ++i)
        {
            // Added anew before each of the 60 steps, so that the box is pushed with the same
            // force through the whole half second on which the expected speed is reckoned.
            box->AddForce(Vector3f(c.force, 0.0f, 0.0f), kKitForce);
            Step();
        }
        EXPECT_NEAR(box->GetLinearVelocity().x, c.speedAfterHalfASecond, 0.15f);
        scene->ReleaseActor(*box);
        scene->ReleaseActor(*ground);
    }
}

TEST_F(PhysicsKitMaterials, DisabledFrictionSlides)
{
    KitMaterialDesc slippery;
    slippery.dynamicFriction = slippery.staticFriction = 1.0f;
    // Only the ground carries the flag, and both sides have a friction of 1. One disabled side
    // must be enough: with friction the box would lose about 2.9 m/s in the 36 steps, and it has
    // to keep its 4 m/s.
    slippery.flags = kKitMaterialDisableFriction;
    Ground(scene->CreateMaterial(slippery)->GetMaterialIndex());
    PhysicsKitActor* box = Box(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f), Material(1.0f, 0.0f));
    Step(6);
    box->SetLinearVelocity(Vector3f(4.0f, 0.0f, 0.0f));
    Step(36);
    EXPECT_NEAR(box->GetLinearVelocity().x, 4.0f, 0.05f);
}

using PhysicsKitGroups = PhysicsKitFixture;

TEST_F(PhysicsKitGroups, GroupCollisionFlagsDecideWhatCollides)
{
    // Groups that nobody has set collide with each other.
    EXPECT_TRUE(scene->GetGroupCollisionFlag(3, 5));
    // The ground is in group 2, the first sphere in group 1 and the second in group 3, so turning
    // off the pair of 1 and 2 concerns the first sphere alone and the second serves as the
    // comparison.
    Ground(0, 2);
    PhysicsKitActor* through = Sphere(Vector3f(-2.0f, 1.0f, 0.0f), 0.5f, 0, 1);
    PhysicsKitActor* resting = Sphere(Vector3f(2.0f, 1.0f, 0.0f), 0.5f, 0, 3);
    // Changed while the bodies are in the scene.
    scene->SetGroupCollisionFlag(1, 2, false);
    // Set as (1, 2) and read as (2, 1): the flag belongs to the pair, in whichever order the
    // groups are named.
    EXPECT_FALSE(scene->GetGroupCollisionFlag(2, 1));
    Step(120);
    // In one second of free fall the sphere drops about 4.9 m from its height of 1 m, so it ends
    // well below the ground's surface.
    EXPECT_LT(through->GetGlobalPose().position.y, -1.0f);
    EXPECT_NEAR(resting->GetGlobalPose().position.y, 0.5f, 0.05f);
    scene->SetGroupCollisionFlag(1, 2, true);
    through->SetGlobalPose(KitPose{Vector3f(-2.0f, 1.0f, 0.0f), Quaternionf::identity});
    // The fall left the sphere with nearly 10 m/s downward. Without zeroing that, the second drop
    // would not start from rest as the first one did.
    through->SetLinearVelocity(Vector3f::zero);
    Step(120);
    EXPECT_NEAR(through->GetGlobalPose().position.y, 0.5f, 0.05f);
}

// Report receivers that keep what arrived at each step.
class ReportLog : public KitContactReport, public KitTriggerReport
{
public:
    // The pair is copied, so tests can look at its points and forces after the step is over. The
    // log never empties itself: a test that wants the reports of one step clears it just before
    // that step.
    void OnContactNotify(const KitContactPair& pair, std::uint32_t events) override
    {
        contacts.push_back({pair, events});
    }
    void OnTrigger(PhysicsKitShape& trigger, PhysicsKitShape& other, int status) override
    {
        // Only the status is kept and not the shapes, so the tests arrange for a single body to
        // meet a single trigger at a time.
        triggers.push_back(status);
    }

    std::vector<std::pair<KitContactPair, std::uint32_t>> contacts;
    std::vector<int> triggers;
};

// The events of consecutive steps with repeats dropped ("2 8 4").
std::string Compress(const std::vector<std::uint32_t>& events)
{
    std::string text;
    // Starting from 0 drops leading zeros, but a later zero is kept as an event: 0 0 2 2 8 8 4
    // gives "2 8 4", while 8 0 8 gives "8 0 8". Callers either take the zeros out first or count
    // on a gap showing up.
    std::uint32_t last = 0;
    for (std::uint32_t e : events)
        if (e != last)
        {
            text += (text.empty() ? "" : " ") + std::to_string(e);
            last = e;
        }
    return text;
}

using PhysicsKitReports = PhysicsKitFixture;

TEST_F(PhysicsKitReports, StartStayAndEndByGroupPair)
{
    // The engine's report groups: 0 nothing, 1 start and end, 2 all three.
    const std::uint32_t table[3] = {0, 6, 14};
    // A pair of groups gets the flags of both, so the group that asks for more decides. Group 2
    // against group 0 gives 14 | 0 = 14, group 1 against group 0 gives 6. Both orders are set.
    for (int g1 = 0; g1 < 3; ++g1)
        for (int g2 = 0; g2 < 3; ++g2)
            scene->SetActorGroupPairFlags(g1, g2, table[g1] | table[g2]);
    struct Case
    {
        int ball, ground;
        const char* expected;
    };
    // The numbers are the event bits as reported: 2 for the start of a touch, 8 for its going on,
    // 4 for its end. A pair with flags of 6 skips the 8, and two groups of 0 report nothing.
    const Case cases[] = {{0, 0, ""},    {1, 0, "2 4"},   {0, 1, "2 4"},  {2, 0, "2 8 4"},
                          {1, 1, "2 4"}, {2, 1, "2 8 4"}, {0, 2, "2 8 4"}};
    ReportLog log;
    scene->SetUserContactReport(&log);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ball << " " << c.ground);
        PhysicsKitActor* ground = Ground();
        ground->SetGroup(c.ground);
        // The ball begins 5 cm above the ground, so the touch starts during the run. The last
        // argument is the actor's group for reports, which is separate from the collision group of
        // its shape.
        PhysicsKitActor* ball = Sphere(Vector3f(0.0f, 0.55f, 0.0f), 0.5f, 0, 0, 0, c.ball);
        std::vector<std::uint32_t> events;
        for (int i = 0; i < 60; ++i)
        {
            log.contacts.clear();
            Step();
            // One entry per step, with 0 for a step without a report, such as those before the
            // ball lands.
            events.push_back(log.contacts.empty() ? 0u : log.contacts[0].second);
            for (const auto& [pair, flags] : log.contacts)
                if (flags & (kKitNotifyOnStartTouch | kKitNotifyOnTouch))
                {
                    ASSERT_FALSE(pair.points.empty());
                    // The normal points from the second actor to the first.
                    const Vector3f apart =
                        pair.actors[0]->GetGlobalPose().position - pair.actors[1]->GetGlobalPose().position;
                    EXPECT_GT(Dot(pair.points[0].normal, apart), 0.0f);
                }
        }
        // At rest the ground carries the ball's weight.
        if (table[c.ball] & kKitNotifyOnTouch || table[c.ground] & kKitNotifyOnTouch)
        {
            // The log still holds the last step of the loop, by which time the ball lies still.
            // The force to expect is the weight of 1 kg, 9.81 N. Pairs without the flag for a
            // lasting touch have no report to look at in that step.
            ASSERT_EQ(log.contacts.size(), 1u);
            EXPECT_NEAR(Magnitude(log.contacts[0].first.sumNormalForce), 9.81f, 1.5f);
        }
        // Lifting the ball 5 m breaks the touch at once, so the next step is the one that must
        // report the end.
        ball->SetGlobalPose(KitPose{Vector3f(0.0f, 5.0f, 0.0f), Quaternionf::identity});
        log.contacts.clear();
        Step();
        events.push_back(log.contacts.empty() ? 0u : log.contacts[0].second);
        events.push_back(0);
        // Steps without a report have to go before the comparison: a pair told only of start and
        // end has a run of zeros between them, which Compress would show as "2 0 4".
        std::vector<std::uint32_t> nonZero;
        for (std::uint32_t e : events)
            if (e != 0)
                nonZero.push_back(e);
        EXPECT_EQ(Compress(nonZero), c.expected);
        scene->ReleaseActor(*ball);
        scene->ReleaseActor(*ground);
    }
    // The log is a local of this test, so the scene must let go of the pointer before the test
    // returns.
    scene->SetUserContactReport(nullptr);
}

TEST_F(PhysicsKitReports, TriggersEnterStayAndLeave)
{
    struct Case
    {
        std::uint32_t flags;
        const char* expected;
    };
    // Status 1 is entering, 4 staying and 2 leaving. The general flag asks for the three of them,
    // the narrower flags for one each.
    const Case cases[] = {{kKitTriggerEnable, "1 4 2"}, {kKitTriggerOnEnter, "1"}, {kKitTriggerOnLeave, "2"}};
    ReportLog log;
    scene->SetUserTriggerReport(&log);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        PhysicsKitActor* trigger =
            StaticBox(Vector3f(0.0f, 3.0f, 0.0f), Vector3f(2.0f, 1.0f, 2.0f), 0, 0, c.flags);
        PhysicsKitActor* ball = Sphere(Vector3f(0.0f, 6.0f, 0.0f), 0.25f);
        log.triggers.clear();
        // The trigger spans heights from 2 m to 4 m. The ball of radius 0.25 falls from 6 m, first
        // touches it after about 0.6 s and is clear of it after about 0.93 s, both well inside the
        // 1.25 s that are run.
        Step(150);
        std::vector<std::uint32_t> statuses(log.triggers.begin(), log.triggers.end());
        EXPECT_EQ(Compress(statuses), c.expected);
        // A trigger reports but does not hold anything up: the ball must have fallen out below it.
        EXPECT_LT(ball->GetGlobalPose().position.y, 1.0f);
        scene->ReleaseActor(*ball);
        scene->ReleaseActor(*trigger);
    }
    scene->SetUserTriggerReport(nullptr);
}

// A body passing through a trigger at a steady speed enters and leaves in
// the steps in which its shape first overlaps and stops overlapping the
// trigger's (within one step of the times worked out from the sizes).
TEST_F(PhysicsKitReports, TriggerEnterAndExitArriveInTheirSteps)
{
    ReportLog log;
    scene->SetUserTriggerReport(&log);
    struct Case
    {
        const char* name;
        KitShapeType type;
        Vector3f start;
        Vector3f velocity;
        float enterTime, leaveTime;
    };
    // The trigger: half extents (1, 1, 1) at the origin; bodies of radius
    // (or half extent) 0.25 starting 3 m away. The sphere along the side
    // overlaps while it is within sqrt(0.25^2 - 0.1^2) = 0.229 of the side.
    const Case cases[] = {
        {"sphere through the middle", kKitShapeSphere, Vector3f(-3, 0, 0), Vector3f(2, 0, 0), 0.875f, 2.125f},
        {"sphere along one side", kKitShapeSphere, Vector3f(-3, 0, 1.1f), Vector3f(4, 0, 0), 0.4427f,
         1.0573f},
        {"box slanting down through it", kKitShapeBox, Vector3f(-3, 1.5f, 0), Vector3f(3, -1, 0), 0.5833f,
         1.4167f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsKitActor* trigger = StaticBox(Vector3f::zero, Vector3f(1, 1, 1), 0, 0, kKitTriggerEnable);
        KitShapeDesc shape(c.type);
        shape.radius = 0.25f;
        shape.dimensions = Vector3f(0.25f, 0.25f, 0.25f);
        PhysicsKitActor* body = Dynamic(shape, c.start, 1.0f, kKitBodyDisableGravity);
        body->SetLinearVelocity(c.velocity);
        body->SetAngularDamping(0.0f);
        // Minus one means not seen yet. If the body never leaves, the loop ends after 400 steps
        // and the -1 then fails the comparison below. Steps count from 1, so that step x kStep is
        // the time reached at the end of that step.
        int entered = -1, left = -1;
        for (int step = 1; step <= 400 && left < 0; ++step)
        {
            log.triggers.clear();
            Step();
            for (int status : log.triggers)
            {
                if (status == kKitTriggerOnEnter)
                    entered = step;
                if (status == kKitTriggerOnLeave)
                    left = step;
            }
        }
        // The step in which the time falls, or the next.
        EXPECT_NEAR(entered * kStep, c.enterTime, 1.5f * kStep);
        EXPECT_NEAR(left * kStep, c.leaveTime, 1.5f * kStep);
        scene->ReleaseActor(*body);
        scene->ReleaseActor(*trigger);
    }
    scene->SetUserTriggerReport(nullptr);
}

TEST_F(PhysicsKitReports, AZeroLengthStepBringsThePairsUpToDate)
{
    scene->SetActorGroupPairFlags(0, 0, 14);
    ReportLog log;
    scene->SetUserContactReport(&log);
    scene->SetUserTriggerReport(&log);
    StaticBox(Vector3f(0.0f, 3.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f), 0, 0, kKitTriggerEnable);
    Ground();
    // Put in place while time stands still: nothing moves, the overlaps are
    // found and their forces are zero.
    PhysicsKitActor* inTrigger = Sphere(Vector3f(0.0f, 3.0f, 0.0f), 0.25f);
    // The sphere's lowest point lies 1 mm below the ground's surface, so there is a contact to
    // find without any movement. The other sphere sits wholly inside the trigger and well clear of
    // the ground.
    PhysicsKitActor* onGround = Sphere(Vector3f(5.0f, 0.499f, 0.0f), 0.5f);
    // The three calls are made by hand because the step must have a length of zero. The reports
    // are looked at only after FetchResults.
    scene->Simulate(0.0f);
    scene->FlushStream();
    scene->FetchResults();
    // One entering and nothing else: the zero-length step counts as the first step of the overlap,
    // not as a stay. The contact below is likewise a start.
    EXPECT_EQ(log.triggers, std::vector<int>({kKitTriggerOnEnter}));
    ASSERT_EQ(log.contacts.size(), 1u);
    EXPECT_EQ(log.contacts[0].second, kKitNotifyOnStartTouch);
    EXPECT_EQ(Magnitude(log.contacts[0].first.sumNormalForce), 0.0f);
    EXPECT_FLOAT_EQ(inTrigger->GetGlobalPose().position.y, 3.0f);
    EXPECT_FLOAT_EQ(onGround->GetGlobalPose().position.y, 0.499f);
    scene->SetUserContactReport(nullptr);
    scene->SetUserTriggerReport(nullptr);
}

TEST_F(PhysicsKitReports, AReleasedActorLeavesNoReportBehind)
{
    scene->SetActorGroupPairFlags(0, 0, 14);
    ReportLog log;
    scene->SetUserContactReport(&log);
    Ground();
    PhysicsKitActor* ball = Sphere(Vector3f(0.0f, 0.5f, 0.0f), 0.5f);
    Step(5);
    EXPECT_FALSE(log.contacts.empty());
    // The ball is released in the middle of a touch. The steps that follow must not report the end
    // of it, because such a report would have to name an actor that no longer exists.
    scene->ReleaseActor(*ball);
    // Drops what was logged before and during the release, so that only the two later steps are
    // judged.
    log.contacts.clear();
    Step(2);
    EXPECT_TRUE(log.contacts.empty());
    scene->SetUserContactReport(nullptr);
}

// A body whose one solid shape sits at its centre of mass collides with that
// shape itself, others through the compound of their shapes: either way the
// reports and rays name the shape, and a shape added or removed while the
// body rests on the ground keeps the touch going.
TEST_F(PhysicsKitReports, BodiesOfOneShapeOrMoreNameTheirShapes)
{
    scene->SetActorGroupPairFlags(0, 0, kKitNotifyOnStartTouch | kKitNotifyOnEndTouch | kKitNotifyOnTouch);
    ReportLog log;
    scene->SetUserContactReport(&log);
    PhysicsKitActor* ground = Ground();
    struct Case
    {
        const char* name;
        bool turned;  // the sphere turned in the actor's space
        bool withBox; // a second solid shape above it
    };
    // Turning a sphere about its centre does not change where it is, but its local rotation is no
    // longer the identity. The box in the third case spans 0.8 to 1.2 m above the actor's origin,
    // clear of the sphere, whose top is at 0.5 m.
    const Case cases[] = {{"one sphere", false, false},
                          {"one sphere turned", true, false},
                          {"a sphere and a box", false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KitShapeDesc sphere(kKitShapeSphere);
        sphere.radius = 0.5f;
        if (c.turned)
            sphere.localPose.rotation = AxisAngleToQuaternion(Vector3f::yAxis, 0.7f);
        KitShapeDesc box(kKitShapeBox);
        box.dimensions = Vector3f(0.2f, 0.2f, 0.2f);
        box.localPose.position = Vector3f(0.0f, 1.0f, 0.0f);
        KitBodyDesc body;
        KitActorDesc desc;
        desc.globalPose.position = Vector3f(0.0f, 0.55f, 0.0f);
        desc.body = &body;
        // The description holds pointers to the shape descriptions, so the local sphere and box
        // must still be there when CreateActor reads them.
        desc.shapes.push_back(&sphere);
        if (c.withBox)
            desc.shapes.push_back(&box);
        PhysicsKitActor* actor = scene->CreateActor(desc);
        ASSERT_NE(actor, nullptr);
        PhysicsKitShape* ball = actor->GetShape(0);
        Step(60);
        log.contacts.clear();
        Step();
        // Reports are made per pair of actors and not per pair of shapes, so the body with two
        // shapes also gives a single one.
        ASSERT_EQ(log.contacts.size(), 1u);
        const KitContactPair& pair = log.contacts.back().first;
        ASSERT_FALSE(pair.points.empty());
        for (const KitContactPoint& point : pair.points)
        {
            // Which actor comes first in a pair is not fixed, so the test looks it up. The two
            // shapes of each point follow the order of the actors.
            const bool ballFirst = pair.actors[0] == actor;
            EXPECT_EQ(point.shapes[ballFirst ? 0 : 1], ball);
            EXPECT_EQ(point.shapes[ballFirst ? 1 : 0], ground->GetShape(0));
        }
        // The ray falls from 5 m above the body and looks for dynamic shapes only, so the ground
        // cannot answer. Where there is a box its top is higher than the sphere's and is met
        // first.
        const Vector3f top = actor->GetGlobalPose().position + Vector3f(0.0f, 5.0f, 0.0f);
        KitRaycastHit hit;
        EXPECT_EQ(
            scene->RaycastClosestShape(KitRay{top, -Vector3f::yAxis}, kKitDynamicShapes, hit, ~0u, 100.0f),
            c.withBox ? actor->GetShape(1) : ball);

        // Shapes come and go under a resting body: it goes on touching.
        std::vector<std::uint32_t> events;
        // The added box does not touch the ground. In the first two cases it turns a body of one
        // shape into one of two, and its release turns it back.
        PhysicsKitShape* extra = actor->CreateShape(box);
        ASSERT_NE(extra, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            log.contacts.clear();
            Step();
            events.push_back(log.contacts.empty() ? 0u : log.contacts[0].second);
        }
        actor->ReleaseShape(*extra);
        for (int i = 0; i < 3; ++i)
        {
            log.contacts.clear();
            Step();
            events.push_back(log.contacts.empty() ? 0u : log.contacts[0].second);
        }
        // The whole run must be one lasting touch. A step without a report would show as "8 0 8",
        // and a touch ended and begun again would bring in a 4 or a 2.
        EXPECT_EQ(Compress(events), "8");
        // Nor may the changes push the body up or let it sink: it still rests one radius above the
        // ground.
        EXPECT_NEAR(actor->GetGlobalPose().position.y, 0.5f, 0.02f);
        scene->ReleaseActor(*actor);
        log.contacts.clear();
    }
    scene->SetUserContactReport(nullptr);
}

using PhysicsKitRaycasts = PhysicsKitFixture;

TEST_F(PhysicsKitRaycasts, ClosestAnyDistanceGroupsAndIgnoredShapes)
{
    const Vector3f half(1.0f, 1.0f, 1.0f);
    PhysicsKitActor* nearBox = StaticBox(Vector3f(0, 0, 5), half, 0, 0);
    PhysicsKitActor* farBox = StaticBox(Vector3f(0, 0, 10), half, 0, 3);
    PhysicsKitActor* distant = StaticBox(Vector3f(0, 0, 100000), half, 0, 4);
    // This trigger's front lies at z = 1.5, nearer than any other shape on the axis, so a ray that
    // did not pass over it would stop there and fail the first row.
    StaticBox(Vector3f(0, 0, 2), half * 0.5f, 0, 0, kKitTriggerEnable | kKitShapeRaycastIgnore);
    PhysicsKitActor* trigger = StaticBox(Vector3f(5, 0, 2), half * 0.5f, 0, 0, kKitTriggerEnable);
    struct Case
    {
        const char* name;
        Vector3f origin;
        float distance;
        std::uint32_t groups;
        PhysicsKitActor* expected;
        float expectedDistance;
    };
    // Rays start at the row's origin and run along z, and boxes are met at their front faces:
    // centre 5 less half extent 1 gives 4. The mask has one bit per group: ~1u leaves out group 0
    // and with it the near box, so the far box in group 3 answers, and 1u << 4 lets only the
    // distant one answer.
    const Case cases[] = {
        {"closest, past an ignored trigger", Vector3f::zero, kInfinity, ~0u, nearBox, 4.0f},
        {"too short", Vector3f::zero, 3.5f, ~0u, nullptr, 0.0f},
        {"group 0 masked out", Vector3f::zero, kInfinity, ~1u, farBox, 9.0f},
        {"infinite distance", Vector3f::zero, kInfinity, 1u << 4, distant, 99999.0f},
        {"largest float", Vector3f::zero, std::numeric_limits<float>::max(), 1u << 4, distant, 99999.0f},
        {"finite distance short of it", Vector3f::zero, 1000.0f, 1u << 4, nullptr, 0.0f},
        {"a trigger rays may hit", Vector3f(5, 0, 0), kInfinity, ~0u, trigger, 1.5f},
        {"nothing there", Vector3f(50, 0, 0), kInfinity, ~0u, nullptr, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const KitRay ray{c.origin, Vector3f::zAxis};
        KitRaycastHit hit;
        PhysicsKitShape* shape = scene->RaycastClosestShape(ray, kKitAllShapes, hit, c.groups, c.distance);
        // The any-hit query gets the same arguments and must agree on whether there is something,
        // even though it does not say what.
        EXPECT_EQ(scene->RaycastAnyShape(ray, kKitAllShapes, c.groups, c.distance), c.expected != nullptr);
        if (c.expected == nullptr)
        {
            EXPECT_EQ(shape, nullptr);
            continue;
        }
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(&shape->GetActor(), c.expected);
        EXPECT_EQ(hit.shape, shape);
        // The distant box sets this tolerance: floats near 100000 lie 1/128 apart, about 0.008.
        EXPECT_NEAR(hit.distance, c.expectedDistance, 1e-2f);
        EXPECT_TRUE(CompareApproximately(hit.normal, Vector3f(0, 0, -1), 1e-3f)) << hit.normal;
        EXPECT_NEAR(hit.point.z, c.origin.z + c.expectedDistance, 1e-2f);
    }
    // Static shapes only, dynamic shapes only.
    KitRaycastHit hit;
    EXPECT_NE(scene->RaycastClosestShape(KitRay{Vector3f::zero, Vector3f::zAxis}, kKitStaticShapes, hit, ~0u,
                                         kInfinity),
              nullptr);
    // The boxes in this scene have no bodies, so the same ray finds nothing once static shapes are
    // left out.
    EXPECT_EQ(scene->RaycastClosestShape(KitRay{Vector3f::zero, Vector3f::zAxis}, kKitDynamicShapes, hit, ~0u,
                                         kInfinity),
              nullptr);
}

// Round and turned shapes are hit where they are, not where an iterative
// search stopped short of them: a unit sphere 10 m away to 1e-5 of the
// distance and 1e-4 of the normal, a turned box and a sphere off its body's
// centre the same.
TEST_F(PhysicsKitRaycasts, RoundAndTurnedShapesAreHitExactly)
{
    const float turn = 30.0f * 3.14159265f / 180.0f;
    const Quaternionf turned = AxisAngleToQuaternion(Vector3f::yAxis, turn);
    struct Case
    {
        const char* name;
        KitShapeType type;
        bool dynamic;
        float rayX;
        float distance;
        Vector3f normal;
    };
    // At 0.6 beside the centre a unit sphere's surface is sqrt(1 - 0.36) = 0.8 in front of it, so
    // the ray travels 9.2 m and the normal is (0.6, 0, -0.8). The capsule's side has the same
    // cross-section. A box turned by 30 degrees is met 1 / cos(30), about 1.155 m, before its
    // centre.
    const Case cases[] = {
        {"sphere, centre", kKitShapeSphere, false, 0.0f, 9.0f, Vector3f(0, 0, -1)},
        {"sphere, off centre", kKitShapeSphere, false, 0.6f, 9.2f, Vector3f(0.6f, 0, -0.8f)},
        {"sphere of a body, off its centre", kKitShapeSphere, true, 0.6f, 9.2f, Vector3f(0.6f, 0, -0.8f)},
        {"box turned 30 degrees", kKitShapeBox, false, 0.0f, 10.0f - 1.0f / std::cos(turn),
         Vector3f(-std::sin(turn), 0, -std::cos(turn))},
        {"capsule's side", kKitShapeCapsule, false, 0.6f, 9.2f, Vector3f(0.6f, 0, -0.8f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Centred at (0, 0, 10): the shape sits 1 m above its actor.
        KitShapeDesc shape(c.type);
        shape.radius = 1.0f;
        shape.height = 2.0f;
        shape.dimensions = Vector3f(1.0f, 1.0f, 1.0f);
        shape.localPose.position = Vector3f(0.0f, 1.0f, 0.0f);
        if (c.type == kKitShapeBox)
            shape.localPose.rotation = turned;
        KitBodyDesc body;
        body.flags = kKitBodyDisableGravity;
        KitActorDesc desc;
        desc.globalPose.position = Vector3f(0.0f, -1.0f, 10.0f);
        // Without a body the actor is static, with one it is dynamic. The dynamic row has its
        // sphere 1 m away from the actor's origin.
        desc.body = c.dynamic ? &body : nullptr;
        desc.shapes.push_back(&shape);
        PhysicsKitActor* actor = scene->CreateActor(desc);
        ASSERT_NE(actor, nullptr);
        KitRaycastHit hit;
        ASSERT_NE(scene->RaycastClosestShape(KitRay{Vector3f(c.rayX, 0, 0), Vector3f::zAxis}, kKitAllShapes,
                                             hit, ~0u, kInfinity),
                  nullptr);
        EXPECT_NEAR(hit.distance, c.distance, 1e-5f);
        EXPECT_NEAR(hit.point.z, c.distance, 1e-5f);
        EXPECT_LT(Magnitude(hit.normal - c.normal), 1e-4f) << hit.normal;
        scene->ReleaseActor(*actor);
    }
}

TEST_F(PhysicsKitRaycasts, MeshHitsGiveTheFaceAndBarycentrics)
{
    KitTriangleMeshDesc quad;
    quad.points = {{20, 0, 30}, {22, 0, 30}, {22, 2, 30}, {20, 2, 30}};
    quad.triangles = {0, 1, 2, 0, 2, 3};
    PhysicsKitTriangleMesh* mesh = CookedMesh(quad);
    ASSERT_NE(mesh, nullptr);
    KitShapeDesc shape(kKitShapeMesh);
    shape.triangleMesh = mesh;
    KitActorDesc actor;
    actor.globalPose.position = Vector3f(0.0f, 1.0f, 0.0f);
    actor.shapes.push_back(&shape);
    ASSERT_NE(scene->CreateActor(actor), nullptr);
    // The new actor's shape holds a reference to the mesh. This is the count that tells a mesh in
    // use from one that is not.
    EXPECT_EQ(mesh->GetReferenceCount(), 1);
    struct Case
    {
        float x, y;
        int face;
        float u, v;
    };
    // The actor lifts the quad by 1 in y.
    const Case cases[] = {
        {21.5f, 1.5f, 0, 0.5f, 0.25f}, {20.5f, 2.5f, 1, 0.25f, 0.5f}, {21.0f, 2.0f, 0, 0.0f, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
        KitRaycastHit hit;
        ASSERT_NE(scene->RaycastClosestShape(KitRay{Vector3f(c.x, c.y, 25.0f), Vector3f::zAxis},
                                             kKitAllShapes, hit, ~0u, kInfinity),
                  nullptr);
        // The point with u = 0 lies on the diagonal that both triangles share, so either face is a
        // right answer. Its weights are checked only if face 0 was given, because on face 1 the
        // same point has others.
        if (c.u != 0.0f)
        {
            EXPECT_EQ(hit.faceIndex, c.face);
        }
        EXPECT_NEAR(hit.distance, 5.0f, 1e-3f);
        if (hit.faceIndex == c.face)
        {
            EXPECT_NEAR(hit.u, c.u, 1e-3f);
            EXPECT_NEAR(hit.v, c.v, 1e-3f);
        }
    }
}

using PhysicsKitMeshes = PhysicsKitFixture;

std::vector<std::uint8_t> CookedBytes(PhysicsKit& kit, const KitTriangleMeshDesc& desc)
{
    // Starts without a buffer and grows as the cooker writes. The bytes are taken up to the length
    // and not the capacity, which is usually larger.
    MemoryStream stream(nullptr, 0);
    EXPECT_TRUE(kit.CookTriangleMesh(desc, stream));
    return std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + stream.GetLength());
}

TEST_F(PhysicsKitMeshes, DamagedCookedStreamsMakeNoMesh)
{
    KitTriangleMeshDesc quad;
    quad.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.triangles = {0, 1, 2, 0, 2, 3};
    const std::vector<std::uint8_t> good = CookedBytes(*kit, quad);
    // Layout: tag, version, vertex count, triangle count, 4 x 12 bytes of
    // points, 6 indices.
    constexpr size_t kPoints = 16;
    constexpr size_t kIndices = kPoints + 4 * 12;
    auto patched = [&](size_t offset, std::uint32_t value)
    {
        // Each damaged stream is its own copy with four bytes replaced, so damage does not add up
        // from row to row.
        std::vector<std::uint8_t> bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    const float nan = kNaN;
    std::uint32_t nanBits;
    // The patch takes an integer, and converting a NaN to one would not keep it, so its bits are
    // copied over as they are.
    std::memcpy(&nanBits, &nan, 4);
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // A row breaks one field and leaves the rest as cooked. Index 4 is one past the vertices 0 to
    // 3. Twelve bytes for each of 0xFFFFFFFF vertices do not fit 32 bits, so the size check has to
    // hold up for such a product too. The first cut keeps 20 bytes of points and so ends inside
    // the second one.
    const Case cases[] = {
        {"wrong tag", patched(0, 0x12345678)},
        {"unknown version", patched(4, 2)},
        {"no vertices", patched(8, 0)},
        {"more vertices than bytes", patched(8, 1000)},
        {"a huge vertex count", patched(8, 0xFFFFFFFF)},
        {"more triangles than bytes", patched(12, 100)},
        {"no triangles", patched(12, 0)},
        {"an index past the vertices", patched(kIndices + 8, 4)},
        {"a NaN vertex", patched(kPoints + 4, nanBits)},
        {"cut in the points", std::vector<std::uint8_t>(good.begin(), good.begin() + kPoints + 20)},
        {"cut in the indices", std::vector<std::uint8_t>(good.begin(), good.end() - 4)},
        {"empty", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that the count below means one error for this stream, no more
        // and no fewer.
        output.errors.clear();
        // The stream takes a pointer it could write through, so it is given a copy and not the
        // constant bytes of the table.
        std::vector<std::uint8_t> bytes = c.bytes;
        MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EXPECT_EQ(kit->CreateTriangleMesh(stream), nullptr);
        EXPECT_EQ(output.errors.size(), 1u);
    }
    // The undamaged bytes must still make a mesh. This shows that the refusals above came from the
    // damage, and that they left the kit able to go on.
    std::vector<std::uint8_t> bytes = good;
    MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    PhysicsKitTriangleMesh* mesh = kit->CreateTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(mesh->GetTriangleCount(), 2);
}

TEST_F(PhysicsKitMeshes, ConvexMeshesCollideAndMeshesInUseStay)
{
    KitTriangleMeshDesc cube;
    // The three bits of i choose the signs of x, y and z, which gives each corner once: i = 5 is
    // (0.5, -0.5, 0.5).
    for (int i = 0; i < 8; ++i)
        cube.points.push_back(Vector3f(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
    cube.points.push_back(Vector3f::zero); // inside: dropped by the hull
    MemoryStream cooked(nullptr, 0);
    ASSERT_TRUE(kit->CookConvexMesh(cube, cooked));
    // The reader wraps the memory of cooked without a copy, so cooked has to stay alive until the
    // hull is made. It gets the length as its size, so reading ends where the cooked bytes end and
    // not at the larger capacity.
    MemoryStream reader(const_cast<std::uint8_t*>(cooked.GetData()), cooked.GetLength());
    PhysicsKitConvexMesh* hull = kit->CreateConvexMesh(reader);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->GetVertexCount(), 8);
    Ground();
    KitShapeDesc shape(kKitShapeConvex);
    shape.convexMesh = hull;
    PhysicsKitActor* body = Dynamic(shape, Vector3f(0.0f, 2.0f, 0.0f));
    Step(240);
    EXPECT_NEAR(body->GetGlobalPose().position.y, 0.5f, 0.05f);
    output.errors.clear();
    // Refused while the body's shape uses the hull: one error is reported and the hull stays as it
    // was. Once the body is gone the same call goes through, and the error count stays at 1.
    kit->ReleaseConvexMesh(*hull);
    EXPECT_EQ(output.errors.size(), 1u);
    scene->ReleaseActor(*body);
    kit->ReleaseConvexMesh(*hull);
    EXPECT_EQ(output.errors.size(), 1u);
}

TEST(MemoryStream, GrowsByAPageOrTwiceTheWrite)
{
    std::uint8_t buffer[10] = {};
    MemoryStream wrapped(buffer, sizeof buffer);
    std::uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    wrapped.WriteBuffer(ten, 10);
    // Ten bytes would just fill the buffer, yet the stream grows: by 4096, since twice the write
    // is only 20, to 10 + 4096 = 4106. From then on it uses memory of its own and no longer the
    // caller's array.
    EXPECT_EQ(wrapped.GetCapacity(), 4106u);
    EXPECT_TRUE(wrapped.OwnsBuffer());
    EXPECT_EQ(wrapped.GetLength(), 10u);
    EXPECT_EQ(wrapped.GetData()[9], 10);

    MemoryStream empty(nullptr, 0);
    std::vector<std::uint8_t> big(5000, 7);
    empty.WriteBuffer(big.data(), 5000);
    // Twice the write, 10000, is more than a page and is added to a capacity of 0.
    EXPECT_EQ(empty.GetCapacity(), 10000u);
}

TEST(MemoryStream, ReadsStopAtTheCapacity)
{
    std::uint8_t buffer[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    MemoryStream stream(buffer, sizeof buffer);
    stream.ReadDouble();
    EXPECT_EQ(stream.GetReadPosition(), 8u);
    // Two bytes are left and four are asked for: the read gives 0 and does not move the position,
    // so the two bytes can still be read as a word. They are 9 and 10 with the low byte first,
    // hence 0x0A09.
    EXPECT_EQ(stream.ReadDword(), 0u);
    EXPECT_EQ(stream.GetReadPosition(), 8u);
    EXPECT_EQ(stream.ReadWord(), 0x0A09u);
    // Reading alone does not make the stream take a buffer of its own.
    EXPECT_FALSE(stream.OwnsBuffer());
}

// Lengths that come from data are 32-bit: a position plus a length, or a
// capacity grown by twice a write, must not wrap around to a small number.
TEST(MemoryStream, SizesThatWouldWrapAreRefused)
{
    std::uint8_t buffer[16] = {1, 2, 3, 4};
    MemoryStream stream(buffer, sizeof buffer);
    stream.ReadDword();
    std::uint8_t target[4] = {9, 9, 9, 9};
    // In 32 bits 4 + 0xFFFFFFFE comes to 2, which looks as if it fitted into 16 bytes. The read
    // must be refused before anything is copied, since the target holds only four bytes.
    stream.ReadBuffer(target, 0xFFFFFFFEu);
    EXPECT_EQ(stream.GetReadPosition(), 4u);
    EXPECT_EQ(target[0], 9);

    // Growing by twice 0x90000000 bytes passes 32 bits: nothing is written
    // (the source is never read) and the stream stays as it was.
    MemoryStream growing(nullptr, 0);
    growing.WriteBuffer(buffer, 4);
    // Twice 0x90000000 comes to 0x20000000 in 32 bits, too little for the write itself. The source
    // has only 16 bytes, so the refusal must come before any copying. The length of 4 and the
    // capacity of one page are those of the write before.
    growing.WriteBuffer(buffer, 0x90000000u);
    EXPECT_EQ(growing.GetLength(), 4u);
    EXPECT_EQ(growing.GetCapacity(), 4096u);
}
} // namespace
