// Bodies and colliders against closed-form answers, with the main scene
// stepped directly at 100 Hz: resting heights, rolling without slipping and
// sliding with friction down an incline.

#include "Tests/Runtime/Dynamics/PhysicsComponentFixture.h"

#include <cmath>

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
} // namespace
