// Bodies and colliders against closed-form answers, with the main scene
// stepped directly at 100 Hz: resting heights, rolling without slipping and
// sliding with friction down an incline; and resting contact at the game's
// 50 Hz: a block held by static friction stays put, a rolling ball keeps its
// support from step to step.

#include "Tests/Runtime/Dynamics/PhysicsComponentFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr float kGravity = 9.81f;
constexpr float kStep = 0.01f;
constexpr float kSlope = 20.0f * 3.14159265f / 180.0f;

class PhysicsAnalyticTest : public PhysicsComponentTest
{
protected:
    // A wide static slab whose top face is at y = 0, turned by the slope
    // about z (down towards -x).
    BoxCollider* Slab(float slope, PhysicMaterial* material = nullptr)
    {
        const Quaternionf tilt = EulerToQuaternion(0.0f, 0.0f, slope);
        BoxCollider* slab =
            StaticBox(tilt * Vector3f(0.0f, -0.5f, 0.0f), Vector3f(200.0f, 1.0f, 20.0f), tilt);
        if (material != nullptr)
            slab->SetMaterial(PPtr<PhysicMaterial>(material));
        return slab;
    }
    // Where a body of the given half height rests on the slab at distance
    // along it from the origin.
    static Vector3f OnSlope(float slope, float along, float halfHeight)
    {
        const Quaternionf tilt = EulerToQuaternion(0.0f, 0.0f, slope);
        return tilt * Vector3f(along, halfHeight, 0.0f);
    }
    // Speed along the slope, downhill positive.
    static float DownhillSpeed(const Rigidbody& body, float slope)
    {
        return -(body.GetVelocity().x * std::cos(slope) + body.GetVelocity().y * std::sin(slope));
    }
    // The acceleration between two times, from the speeds there.
    static float MeasuredAcceleration(Rigidbody& body, float slope, float from, float to)
    {
        Step(static_cast<int>(std::lround(from / kStep)), kStep);
        const float v0 = DownhillSpeed(body, slope);
        Step(static_cast<int>(std::lround((to - from) / kStep)), kStep);
        return (DownhillSpeed(body, slope) - v0) / (to - from);
    }
};

TEST_F(PhysicsAnalyticTest, BodiesSettleOnABoxAtTheirSize)
{
    struct Case
    {
        const char* what;
        bool sphere;
        float halfHeight;
    };
    const Case cases[] = {{"sphere of radius 0.5", true, 0.5f}, {"box of size 1", false, 0.5f}};
    for (const Case& c : cases)
    {
        // The top face of the support at y = 1.
        BoxCollider* support = StaticBox(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(4.0f, 2.0f, 4.0f));
        Rigidbody* body = c.sphere ? Body<SphereCollider>(Vector3f(0.0f, 1.0f + c.halfHeight + 0.3f, 0.0f))
                                   : Body<BoxCollider>(Vector3f(0.0f, 1.0f + c.halfHeight + 0.3f, 0.0f));
        Step(300, kStep);
        EXPECT_NEAR(body->GetPosition().y, 1.0f + c.halfHeight, 1e-3f) << c.what;
        EXPECT_NEAR(Magnitude(body->GetVelocity()), 0.0f, 1e-2f) << c.what;
        DeleteObject(&body->GetGameObject());
        DeleteObject(&support->GetGameObject());
    }
}

TEST_F(PhysicsAnalyticTest, ASphereRollsDownAnInclineAtFiveSeventhsOfGSinTheta)
{
    Slab(kSlope);
    SphereCollider* ball = nullptr;
    Rigidbody* body = Body<SphereCollider>(OnSlope(kSlope, 0.0f, 0.5f), &ball);
    // No damping of the spin: it would take from the roll.
    body->SetAngularDrag(0.0f);
    const float expected = 5.0f / 7.0f * kGravity * std::sin(kSlope);
    const float measured = MeasuredAcceleration(*body, kSlope, 0.2f, 1.0f);
    EXPECT_NEAR(measured, expected, 0.02f * expected);
    // Rolling, not sliding: the spin matches the speed.
    EXPECT_NEAR(Magnitude(body->GetAngularVelocity()) * 0.5f, DownhillSpeed(*body, kSlope),
                0.02f * DownhillSpeed(*body, kSlope));
}

TEST_F(PhysicsAnalyticTest, ABoxSlidesDownAnInclineAtGTimesSinMinusMuCos)
{
    const float mu = 0.2f; // below tan 20 degrees (0.364)
    PhysicMaterial* material = Material(mu);
    Slab(kSlope, material);
    BoxCollider* box = nullptr;
    Rigidbody* body = Body<BoxCollider>(OnSlope(kSlope, 0.0f, 0.5f), &box);
    TransformOf(body->GetGameObject()).SetRotation(EulerToQuaternion(0.0f, 0.0f, kSlope));
    box->SetMaterial(PPtr<PhysicMaterial>(material));
    const float expected = kGravity * (std::sin(kSlope) - mu * std::cos(kSlope));
    const float measured = MeasuredAcceleration(*body, kSlope, 0.2f, 1.0f);
    EXPECT_NEAR(measured, expected, 0.02f * expected);
}

// At the game's fixed step: a block whose static friction (0.6) exceeds the
// slope's tangent (tan 25 degrees = 0.466) stays where it settled, although
// its dynamic friction (0.2) alone would let it slide.
TEST_F(PhysicsAnalyticTest, StaticFrictionHoldsABlockOnAnIncline)
{
    const float slope = 25.0f * 3.14159265f / 180.0f;
    const float gameStep = 0.02f;
    PhysicMaterial* material = Material(0.6f);
    material->dynamicFriction = 0.2f;
    material->Awaken(kAwakenFromCode);
    Slab(slope, material);
    BoxCollider* box = nullptr;
    Rigidbody* body = Body<BoxCollider>(OnSlope(slope, 0.0f, 0.5f), &box);
    TransformOf(body->GetGameObject()).SetRotation(EulerToQuaternion(0.0f, 0.0f, slope));
    box->SetMaterial(PPtr<PhysicMaterial>(material));
    Step(25, gameStep);
    const Vector3f settled = body->GetPosition();
    Step(250, gameStep);
    EXPECT_LT(Magnitude(body->GetPosition() - settled), 1e-3f);
    EXPECT_LT(Magnitude(body->GetVelocity()), 1e-2f);
}

// A ball rolling at 3 m/s over one slab or over a row of 1 m tiles: while
// it rolls at its resting height it never drops by a step's free fall
// (g dt^2 = 3.9 mm) because its contact went for a step. (The tiles' inner
// edges may lift it a little at the seams; it lands again from there.)
TEST_F(PhysicsAnalyticTest, ARollingBallKeepsItsSupportEveryStep)
{
    const float gameStep = 0.02f;
    const float radius = 0.25f;
    for (bool tiles : {false, true})
    {
        SCOPED_TRACE(tiles ? "tiles" : "slab");
        std::vector<BoxCollider*> floor;
        if (tiles)
            for (int i = -2; i < 14; ++i)
                floor.push_back(StaticBox(Vector3f(i + 0.5f, -0.5f, 0.0f), Vector3f(1.0f, 1.0f, 4.0f)));
        else
            floor.push_back(StaticBox(Vector3f(6.0f, -0.5f, 0.0f), Vector3f(16.0f, 1.0f, 4.0f)));
        SphereCollider* ball = nullptr;
        Rigidbody* body = Body<SphereCollider>(Vector3f(0.3f, radius, 0.0f), &ball);
        ball->SetRadius(radius);
        Step(10, gameStep);
        body->SetVelocity(Vector3f(3.0f, 0.0f, 0.0f));
        float largestDrop = 0.0f;
        int supportedSteps = 0;
        for (int step = 0; step < 150 && body->GetPosition().x < 11.0f; ++step)
        {
            const float before = body->GetPosition().y;
            Step(1, gameStep);
            if (std::fabs(before - radius) > 2e-4f)
                continue;
            ++supportedSteps;
            largestDrop = std::max(largestDrop, before - body->GetPosition().y);
        }
        EXPECT_GT(supportedSteps, 100);
        EXPECT_LE(largestDrop, 5e-4f);
        DeleteObject(&body->GetGameObject());
        for (BoxCollider* box : floor)
            DeleteObject(&box->GetGameObject());
    }
}
} // namespace
