// The kit's capsule controllers: a capsule of radius 0.5 with a 1 m cylinder
// (2 m tall), skin width 0.1, step offset 0.5 and a 45 degree slope limit,
// standing on the ground (its centre at 1.1) and moved by sweeps: it slides
// along walls, climbs steps up to its offset, stops at steep slopes, and
// reports what it meets.

#include "Tests/Runtime/Dynamics/PhysicsKitFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr float kRest = 1.1f; // the centre's height on the ground
constexpr float kPi = 3.14159265f;

class ControllerHitLog final : public KitControllerHitReport
{
public:
    int OnShapeHit(const KitControllerShapeHit& hit) override
    {
        shapes.push_back(hit);
        return 0;
    }
    int OnControllerHit(PhysicsKitController& controller, PhysicsKitController& other) override
    {
        controllers.push_back(&other);
        return 0;
    }
    // The hits on the actor's shapes.
    std::vector<KitControllerShapeHit> On(const PhysicsKitActor* actor) const
    {
        std::vector<KitControllerShapeHit> found;
        for (const KitControllerShapeHit& hit : shapes)
            if (&hit.shape->GetActor() == actor)
                found.push_back(hit);
        return found;
    }

    std::vector<KitControllerShapeHit> shapes;
    std::vector<PhysicsKitController*> controllers;
};

class PhysicsKitControllers : public PhysicsKitFixture
{
protected:
    void SetUp() override
    {
        PhysicsKitFixture::SetUp();
        manager = CreateControllerManager(&GetPhysicsAllocator());
        ASSERT_NE(manager, nullptr);
        ground = Ground();
    }
    void TearDown() override
    {
        ReleaseControllerManager(manager);
        PhysicsKitFixture::TearDown();
    }

    PhysicsKitController* Controller(float x, float z = 0.0f)
    {
        KitCapsuleControllerDesc desc;
        desc.position[0] = x;
        desc.position[1] = kRest;
        desc.position[2] = z;
        desc.radius = 0.5f;
        desc.height = 1.0f;
        desc.skinWidth = 0.1f;
        desc.stepOffset = 0.5f;
        desc.slopeLimit = std::cos(45.0f * kPi / 180.0f);
        desc.hitReport = &log;
        return manager->CreateController(*scene, desc);
    }
    // A ramp of the slope, rising along x from (1, 0, 0).
    PhysicsKitActor* Ramp(float degrees)
    {
        const float a = degrees * kPi / 180.0f;
        const Vector3f along(std::cos(a), std::sin(a), 0.0f);
        const Vector3f up(-std::sin(a), std::cos(a), 0.0f);
        KitShapeDesc shape(kKitShapeBox);
        shape.dimensions = Vector3f(5.0f, 0.5f, 5.0f);
        KitActorDesc desc;
        desc.globalPose.position = Vector3f(1.0f, 0.0f, 0.0f) + along * 5.0f - up * 0.5f;
        desc.globalPose.rotation = AxisAngleToQuaternion(Vector3f::zAxis, a);
        desc.shapes.push_back(&shape);
        return scene->CreateActor(desc);
    }
    static Vector3f PositionOf(const PhysicsKitController& controller)
    {
        double p[3];
        controller.GetPosition(p);
        return Vector3f(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    }

    PhysicsKitControllerManager* manager = nullptr;
    PhysicsKitActor* ground = nullptr;
    ControllerHitLog log;
};

TEST_F(PhysicsKitControllers, SlidesAlongAWallKeepingItsSkinWidth)
{
    // The wall's face at x = 2.
    PhysicsKitActor* wall = StaticBox(Vector3f(2.5f, 1.0f, 0.0f), Vector3f(0.5f, 2.0f, 5.0f));
    PhysicsKitController* controller = Controller(0.0f);
    ASSERT_NE(controller, nullptr);
    const std::uint32_t flags = controller->Move(Vector3f(4.0f, 0.0f, 2.0f), ~0u, 0.0f);
    EXPECT_NE(flags & kKitControllerCollisionSides, 0u);
    EXPECT_NE(flags & kKitControllerCollisionDown, 0u);
    const Vector3f p = PositionOf(*controller);
    // Radius and skin width short of the face; all of the move along it.
    EXPECT_NEAR(p.x, 2.0f - 0.5f - 0.1f, 2e-3f);
    EXPECT_NEAR(p.z, 2.0f, 2e-3f);
    EXPECT_NEAR(p.y, kRest, 2e-3f);

    const std::vector<KitControllerShapeHit> hits = log.On(wall);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].controller, controller);
    EXPECT_EQ(hits[0].shape, wall->GetShape(0));
    EXPECT_LT(Magnitude(hits[0].worldNormal - Vector3f(-1.0f, 0.0f, 0.0f)), 1e-3f);
    EXPECT_NEAR(hits[0].worldPosition[0], 2.0, 2e-3);
    EXPECT_LT(Magnitude(hits[0].direction - Normalize(Vector3f(4.0f, 0.0f, 2.0f))), 1e-4f);
    EXPECT_NEAR(hits[0].length, Magnitude(Vector3f(4.0f, 0.0f, 2.0f)), 1e-4f);
    EXPECT_EQ(log.On(ground).size(), 1u);
}

// A move that meets one shape more than once (a slide that runs into
// another face of the same mesh, a slope met with the step and again
// without) reports it once; two shapes of one body are two reports.
TEST_F(PhysicsKitControllers, ReportsEachShapeOncePerMove)
{
    // Walls of a corner: faces at x = 2 and z = 2, 3 m high, meeting at (2, 2).
    KitTriangleMeshDesc corner;
    corner.points = {{2, 0, -5}, {2, 0, 2}, {2, 3, 2}, {2, 3, -5}, {-5, 0, 2}, {-5, 3, 2}};
    corner.triangles = {0, 1, 2, 0, 2, 3, 4, 1, 2, 4, 2, 5};
    PhysicsKitTriangleMesh* cornerMesh = CookedMesh(corner);
    ASSERT_NE(cornerMesh, nullptr);

    auto oneMesh = [&]()
    {
        KitShapeDesc shape(kKitShapeMesh);
        shape.triangleMesh = cornerMesh;
        KitActorDesc desc;
        desc.shapes.push_back(&shape);
        return scene->CreateActor(desc);
    };
    auto twoBoxes = [&]()
    {
        KitShapeDesc east(kKitShapeBox);
        east.dimensions = Vector3f(0.5f, 1.5f, 3.5f);
        east.localPose.position = Vector3f(2.5f, 1.5f, -1.5f);
        KitShapeDesc north(kKitShapeBox);
        north.dimensions = Vector3f(3.5f, 1.5f, 0.5f);
        north.localPose.position = Vector3f(-1.5f, 1.5f, 2.5f);
        KitActorDesc desc;
        desc.shapes.push_back(&east);
        desc.shapes.push_back(&north);
        return scene->CreateActor(desc);
    };
    auto steepRamp = [&]() { return Ramp(60.0f); };

    struct Case
    {
        const char* name;
        std::function<PhysicsKitActor*()> make;
        Vector3f move;
        Vector3f end;
    };
    // Radius and skin width short of both faces.
    const Vector3f inCorner(2.0f - 0.6f, kRest, 2.0f - 0.6f);
    // The lower half-sphere (grown by the skin) against the ramp.
    const float a = 60.0f * kPi / 180.0f;
    const Vector3f atFoot(1.0f - 0.6f * (1.0f - std::cos(a)) / std::sin(a), kRest, 0.0f);
    const Case cases[] = {
        {"the corner of one mesh", oneMesh, Vector3f(4.0f, 0.0f, 3.0f), inCorner},
        {"the corner of two boxes of one body", twoBoxes, Vector3f(4.0f, 0.0f, 3.0f), inCorner},
        {"a slope too steep, with the step and without", steepRamp, Vector3f(2.0f, 0.0f, 0.0f), atFoot},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsKitActor* actor = c.make();
        ASSERT_NE(actor, nullptr);
        PhysicsKitController* controller = Controller(0.0f);
        ASSERT_NE(controller, nullptr);
        log.shapes.clear();
        EXPECT_NE(controller->Move(c.move, ~0u, 0.0f) & kKitControllerCollisionSides, 0u);
        EXPECT_LT(Magnitude(PositionOf(*controller) - c.end), 3e-3f);

        const std::vector<KitControllerShapeHit> hits = log.On(actor);
        EXPECT_EQ(hits.size(), static_cast<size_t>(actor->GetShapeCount()));
        for (int i = 0; i < actor->GetShapeCount(); ++i)
            EXPECT_EQ(std::count_if(hits.begin(), hits.end(),
                                    [&](const KitControllerShapeHit& hit)
                                    { return hit.shape == actor->GetShape(i); }),
                      1)
                << "shape " << i;
        EXPECT_LE(log.On(ground).size(), 1u);

        // The next move reports them again.
        log.shapes.clear();
        controller->Move(c.move, ~0u, 0.0f);
        EXPECT_EQ(log.On(actor).size(), static_cast<size_t>(actor->GetShapeCount()));

        manager->ReleaseController(*controller);
        scene->ReleaseActor(*actor);
    }
}

TEST_F(PhysicsKitControllers, ClimbsStepsUpToItsOffset)
{
    struct Case
    {
        float height;
        bool climbs;
    };
    const Case cases[] = {{0.3f, true}, {0.45f, true}, {0.7f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.height);
        // The step's face at x = 1.
        PhysicsKitActor* step =
            StaticBox(Vector3f(3.0f, 0.5f * c.height, 0.0f), Vector3f(2.0f, 0.5f * c.height, 5.0f));
        PhysicsKitController* controller = Controller(0.0f);
        const std::uint32_t flags = controller->Move(Vector3f(2.0f, 0.0f, 0.0f), ~0u, 0.0f);
        const Vector3f p = PositionOf(*controller);
        if (c.climbs)
        {
            EXPECT_NEAR(p.x, 2.0f, 2e-3f);
            EXPECT_NEAR(p.y, c.height + kRest, 2e-3f);
        }
        else
        {
            EXPECT_NE(flags & kKitControllerCollisionSides, 0u);
            EXPECT_NEAR(p.x, 1.0f - 0.6f, 2e-3f);
            EXPECT_NEAR(p.y, kRest, 2e-3f);
        }
        manager->ReleaseController(*controller);
        scene->ReleaseActor(*step);
    }
}

TEST_F(PhysicsKitControllers, WalksUpSlopesUpToTheLimitOnly)
{
    struct Case
    {
        float degrees;
        bool climbs;
    };
    const Case cases[] = {{30.0f, true}, {60.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.degrees);
        PhysicsKitActor* ramp = Ramp(c.degrees);
        ASSERT_NE(ramp, nullptr);
        PhysicsKitController* controller = Controller(0.0f);
        // Walking at 2 m/s for 1.5 s, falling as it goes.
        for (int i = 0; i < 30; ++i)
            controller->Move(Vector3f(0.1f, -0.05f, 0.0f), ~0u, 0.0f);
        const Vector3f p = PositionOf(*controller);
        if (c.climbs)
        {
            // On the ramp, well up it.
            EXPECT_GT(p.x, 2.5f);
            EXPECT_GT(p.y, kRest + 0.5f);
        }
        else
        {
            EXPECT_LT(p.x, 1.0f);
            EXPECT_NEAR(p.y, kRest, 0.02f);
        }
        manager->ReleaseController(*controller);
        scene->ReleaseActor(*ramp);
    }
}

// Other controllers stop it and are reported as controllers; a move shorter
// than the minimum distance is not made; with collision off it passes
// through; the manager's update brings the actor to the controller.
TEST_F(PhysicsKitControllers, OtherControllersShortMovesCollisionOffAndTheActor)
{
    PhysicsKitController* walker = Controller(0.0f);
    PhysicsKitController* other = Controller(3.0f);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(manager->GetControllerCount(), 2);
    walker->Move(Vector3f(2.0f, 0.0f, 0.0f), ~0u, 0.0f);
    // The two capsules and a skin width apart.
    EXPECT_NEAR(PositionOf(*walker).x, 3.0f - 1.0f - 0.1f, 2e-3f);
    ASSERT_EQ(log.controllers.size(), 1u);
    EXPECT_EQ(log.controllers[0], other);
    EXPECT_TRUE(log.On(other->GetActor()).empty());

    const Vector3f before = PositionOf(*walker);
    EXPECT_EQ(walker->Move(Vector3f(0.0f, 0.0f, 0.05f), ~0u, 0.1f), 0u);
    EXPECT_EQ(PositionOf(*walker), before);

    walker->SetCollision(false);
    walker->Move(Vector3f(4.0f, -1.0f, 0.0f), ~0u, 0.0f);
    EXPECT_NEAR(PositionOf(*walker).x, before.x + 4.0f, 1e-4f);
    EXPECT_NEAR(PositionOf(*walker).y, before.y - 1.0f, 1e-4f);

    // The actor follows the controller in the next step.
    EXPECT_NEAR(walker->GetActor()->GetGlobalPose().position.x, 0.0f, 1e-4f);
    manager->UpdateControllers();
    Step();
    EXPECT_LT(Magnitude(walker->GetActor()->GetGlobalPose().position - PositionOf(*walker)), 1e-4f);

    manager->ReleaseController(*other);
    EXPECT_EQ(manager->GetControllerCount(), 1);
    EXPECT_EQ(manager->GetController(0), walker);
}

TEST_F(PhysicsKitControllers, RefusedDescriptionsMakeNoController)
{
    const int actors = scene->GetActorCount();
    KitCapsuleControllerDesc desc;
    desc.radius = 0.0f;
    EXPECT_EQ(manager->CreateController(*scene, desc), nullptr);
    desc = KitCapsuleControllerDesc();
    desc.position[1] = std::nan("");
    EXPECT_EQ(manager->CreateController(*scene, desc), nullptr);
    desc = KitCapsuleControllerDesc();
    desc.group = 32;
    EXPECT_EQ(manager->CreateController(*scene, desc), nullptr);
    EXPECT_EQ(scene->GetActorCount(), actors);
    EXPECT_EQ(manager->GetControllerCount(), 0);
    EXPECT_EQ(output.errors.size(), 3u);
}
} // namespace
