// Character controllers: the kit capsule's size under the Transform's scale,
// the slope limit, the controller following its Transform and the Transform
// following the controller, moves that stop at colliders, and hits that no
// script listens for.

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Geometry/Ray.h"
#include "Tests/Runtime/Dynamics/PhysicsComponentFixture.h"

#include <cmath>

namespace
{
using CharacterControllerTest = PhysicsComponentTest;

// Each case sets the sizes on a scaled object, then checks the computed pair and the live shape
// against the same numbers, so the two can't drift apart.
TEST_F(CharacterControllerTest, KitCapsuleSizes)
{
    struct Case
    {
        // The height set on the controller is that of the whole capsule, caps included.
        float radius, height;
        Vector3f scale;
        // The kit's height is only the cylinder between the caps: the scaled height less twice the
        // scaled radius.
        float kitRadius, kitHeight;
    };
    // Third case: the radius is 0.3 * 3 = 0.9 from the z scale, the height 2 * 1 - 2 * 0.9 = 0.2.
    // The fourth shows that a mirrored scale counts by its size: 0.3 * 2 = 0.6 and 4 * 2 - 1.2 =
    // 6.8. Neither result falls below 1e-5.
    const Case cases[] = {
        {0.3f, 2.0f, Vector3f(1.0f, 1.0f, 1.0f), 0.3f, 1.4f},
        // The cylinder would be shorter than nothing.
        {0.3f, 0.5f, Vector3f(1.0f, 1.0f, 1.0f), 0.3f, 1e-5f},
        {0.3f, 2.0f, Vector3f(2.0f, 1.0f, 3.0f), 0.9f, 0.2f},
        {0.3f, 4.0f, Vector3f(-2.0f, -2.0f, 1.0f), 0.6f, 6.8f},
        {0.0f, 0.0f, Vector3f(1.0f, 1.0f, 1.0f), 1e-5f, 1e-5f},
    };
    for (const Case& c : cases)
    {
        GameObject* go = Make("Walker");
        TransformOf(*go).SetLocalScale(c.scale);
        auto* controller = Add<CharacterController>(*go);
        controller->SetRadius(c.radius);
        controller->SetHeight(c.height);
        float radius = 0.0f, height = 0.0f;
        controller->ComputeKitRadiusAndHeight(radius, height);
        EXPECT_NEAR(radius, c.kitRadius, 1e-6f) << c.radius << " " << c.height;
        EXPECT_NEAR(height, c.kitHeight, 1e-5f) << c.radius << " " << c.height;
        // Nothing here calls RecreateShape, so the setters alone must have brought the shape to
        // the new sizes.
        ASSERT_NE(controller->GetShape(), nullptr);
        EXPECT_EQ(controller->GetShape()->GetType(), kKitShapeCapsule);
        EXPECT_NEAR(controller->GetShape()->GetRadius(), c.kitRadius, 1e-6f);
        EXPECT_NEAR(controller->GetShape()->GetHeight(), c.kitHeight, 1e-5f);
    }
    // The limit is the cosine of the angle in degrees, kept from going negative: cos 120 is -0.5
    // and gives 0.
    EXPECT_FLOAT_EQ(CharacterController::KitSlopeLimit(120.0f), 0.0f);
    EXPECT_NEAR(CharacterController::KitSlopeLimit(45.0f), std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(CharacterController::KitSlopeLimit(0.0f), 1.0f, 1e-6f);
}

TEST_F(CharacterControllerTest, TheControllerFollowsItsTransformAndTheSyncKeepsIt)
{
    GameObject* go = Make("Walker", Vector3f(1.0f, 0.0f, 0.0f));
    auto* controller = Add<CharacterController>(*go);
    controller->SetCenter(Vector3f(0.0f, 1.0f, 0.0f));
    controller->RecreateShape();
    double position[3];
    controller->GetControllerPosition(position);
    // The controller sits at the Transform's position plus the centre: 0 + 1 = 1 in y.
    EXPECT_DOUBLE_EQ(position[1], 1.0);

    // Moving the Transform must carry the controller along at once, with no sync or move in
    // between.
    TransformOf(*go).SetPosition(Vector3f(4.0f, 2.0f, -3.0f));
    controller->GetControllerPosition(position);
    EXPECT_DOUBLE_EQ(position[0], 4.0);
    EXPECT_DOUBLE_EQ(position[1], 3.0);
    EXPECT_DOUBLE_EQ(position[2], -3.0);
    EXPECT_NEAR(Magnitude(controller->GetShape()->GetGlobalPose().position - Vector3f(4.0f, 3.0f, -3.0f)),
                0.0f, 1e-5f);
    // The sync writes the Transform from the controller, so it has to take the centre off again: 3
    // - 1 = 2 in y. Otherwise the object would climb by its centre at each sync.
    CharacterController::SyncAllTransforms();
    EXPECT_EQ(TransformOf(*go).GetPosition(), Vector3f(4.0f, 2.0f, -3.0f));

    // Rays meet the capsule and name the controller.
    RaycastHit hit;
    // The ray starts 8 units in front of the capsule's centre, well within its reach of 20, and
    // the mask -1 admits every layer.
    ASSERT_TRUE(
        manager->Raycast(Ray(Vector3f(4.0f, 3.0f, 5.0f), Vector3f(0.0f, 0.0f, -1.0f)), 20.0f, hit, -1));
    EXPECT_EQ(hit.collider, controller);

    // Inactive: the controller goes.
    go->Deactivate(kDeactivateOrdinary);
    // The component outlives its kit objects, so both pointers have to be fetched again after a
    // change of activation.
    EXPECT_EQ(controller->GetController(), nullptr);
    EXPECT_EQ(controller->GetShape(), nullptr);
    go->Activate();
    EXPECT_NE(controller->GetController(), nullptr);
}

// Moved from code, the controller stops its skin width short of a wall; the
// sync puts the Transform under it; a move shorter than the minimum move
// distance is not made.
TEST_F(CharacterControllerTest, MovesStopAtCollidersAndTheTransformFollows)
{
    // The floor's top is at y = -0.5 + 0.5 = 0.
    StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(20.0f, 1.0f, 20.0f));
    StaticBox(Vector3f(3.5f, 1.0f, 0.0f), Vector3f(1.0f, 2.0f, 4.0f)); // its face at x = 3
    // The start height equals the skin width used below, so the walker begins at its resting gap
    // above the floor.
    GameObject* go = Make("Walker", Vector3f(0.0f, 0.08f, 0.0f));
    auto* controller = Add<CharacterController>(*go);
    controller->SetCenter(Vector3f(0.0f, 1.0f, 0.0f));
    controller->RecreateShape();
    // Unhindered, this would end at x = 5, past the wall's face.
    const std::uint32_t flags = controller->Move(Vector3f(5.0f, 0.0f, 0.0f));
    EXPECT_NE(flags & kKitControllerCollisionSides, 0u);
    CharacterController::SyncAllTransforms();
    const Vector3f p = TransformOf(*go).GetPosition();
    // The capsule's centre stops a radius and a skin width before the face: 3 - 0.3 - 0.08 = 2.62.
    EXPECT_NEAR(p.x, 3.0f - 0.3f - 0.08f, 2e-3f);
    EXPECT_NEAR(p.y, 0.08f, 2e-3f);

    controller->SetMinMoveDistance(0.5f);
    // The move runs along the wall, not into it; 0.2 is under the minimum of 0.5, so no collision
    // flags come back and z stays 0.
    EXPECT_EQ(controller->Move(Vector3f(0.0f, 0.0f, 0.2f)), 0u);
    CharacterController::SyncAllTransforms();
    EXPECT_NEAR(TransformOf(*go).GetPosition().z, 0.0f, 1e-5f);
}

// The hit is filled in by hand and passed straight to the callback, so no move is needed; 0 is
// expected with a controller and without one.
TEST_F(CharacterControllerTest, AHitNoScriptListensForMakesNothing)
{
    GameObject* go = Make("Walker");
    auto* controller = Add<CharacterController>(*go);
    auto* wall = Add<BoxCollider>(*Make("Wall", Vector3f(3.0f, 0.0f, 0.0f)));
    CharacterController::ShapeHit hit;
    hit.controller = controller;
    hit.shape = wall->GetShape();
    hit.worldNormal = Vector3f(-1.0f, 0.0f, 0.0f);
    EXPECT_EQ(CharacterController::OnShapeHit(hit), 0);
    hit.controller = nullptr;
    EXPECT_EQ(CharacterController::OnShapeHit(hit), 0);
}
} // namespace
