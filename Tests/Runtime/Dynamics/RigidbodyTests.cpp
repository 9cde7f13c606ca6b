// Rigid bodies over the process-wide kit: fields and their transfer, what
// the setters do to the actor, the mass spread over solid shapes, the
// holding scene of an inactive body, report groups, Transform changes,
// interpolation records and depth buckets.

#include "Tests/Runtime/Dynamics/PhysicsComponentFixture.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

#include <cmath>

namespace
{
constexpr int ClassID_MessageMaskProbe = 193;

// Adds the given bits to its game object's supported messages.
class MessageMaskProbe : public Component
{
    REGISTER_DERIVED_CLASS(MessageMaskProbe, Component)
public:
    MessageMaskProbe(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    std::uint32_t GetSupportedMessages() override { return s_Mask; }
    // One value serves all probes and outlives a test, so a test sets it before it adds a probe
    // and puts it back to 0 when done.
    static std::uint32_t s_Mask;
};
std::uint32_t MessageMaskProbe::s_Mask = 0;
IMPLEMENT_CLASS(MessageMaskProbe)

class RigidbodyTest : public PhysicsComponentTest
{
protected:
    // AddComponent makes the probe from its class id, so the class has to be registered before a
    // test body runs.
    void RegisterTestClasses() override { RegisterClass_MessageMaskProbe(); }
};

TEST_F(RigidbodyTest, FieldsRoundTripThroughTheTransfer)
{
    Rigidbody* body = Body<SphereCollider>(Vector3f::zero);
    body->SetMass(3.0f);
    body->SetDrag(0.5f);
    body->SetAngularDrag(0.25f);
    body->SetUseGravity(false);
    body->SetIsKinematic(true);
    body->SetInterpolation(Rigidbody::kExtrapolate);
    body->SetFreezeRotation(true);
    body->SetCollisionDetectionMode(Rigidbody::kContinuousDynamicCollision);

    Bytes bytes = WriteObjectBytes(*body);
    // The game object reference (8), three floats, two bools, the
    // interpolation byte, a bool and the int.
    EXPECT_EQ(bytes.size(), 8u + 12u + 4u + 4u);
    // The reader is made bare, without a game object, and no setter runs on it: the values
    // compared below have to come out of the stream. They are binary fractions such as 0.25, which
    // a float holds exactly, so the comparisons need no tolerance.
    auto* read =
        static_cast<Rigidbody*>(Object::CreateByClassID(ClassID_Rigidbody, 0, nullptr, kCreateObjectDefault));
    ByteStream stream(bytes);
    // Starts as true, so that the check below shows ReadObject cleared it rather than left it
    // alone.
    bool error = true;
    // The count read has to equal the 28 bytes written. A field handled on one side of the
    // transfer only would leave bytes over or run past the end.
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    EXPECT_EQ(read->GetMass(), 3.0f);
    EXPECT_EQ(read->GetDrag(), 0.5f);
    EXPECT_EQ(read->GetAngularDrag(), 0.25f);
    EXPECT_FALSE(read->GetUseGravity());
    EXPECT_TRUE(read->IsKinematic());
    EXPECT_EQ(read->GetInterpolation(), Rigidbody::kExtrapolate);
    EXPECT_TRUE(read->GetFreezeRotation());
    EXPECT_EQ(read->GetCollisionDetectionMode(), Rigidbody::kContinuousDynamicCollision);
    DeleteObject(read);
}

TEST_F(RigidbodyTest, SettersReachTheActor)
{
    Rigidbody* body = Body<BoxCollider>(Vector3f(0.0f, 5.0f, 0.0f));
    // The pointer is fetched once and read after each setter, so the test also relies on the
    // setters changing this actor in place rather than making a new one.
    PhysicsKitActor* actor = body->GetActor();
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(body->IsInMainScene());
    EXPECT_EQ(actor->GetUserData(), body);

    body->SetMass(4.0f);
    EXPECT_FLOAT_EQ(actor->GetMass(), 4.0f);
    body->SetDrag(2.0f);
    EXPECT_EQ(actor->GetLinearDamping(), 2.0f);
    body->SetAngularDrag(1.5f);
    EXPECT_EQ(actor->GetAngularDamping(), 1.5f);
    body->SetUseGravity(false);
    // The flags share one word. Masking with the flag under test keeps the check independent of
    // the bits that the other setters leave behind.
    EXPECT_EQ(actor->GetBodyFlags() & kKitBodyDisableGravity, kKitBodyDisableGravity);
    body->SetFreezeRotation(true);
    EXPECT_EQ(actor->GetBodyFlags() & kKitBodyFrozenRotation, kKitBodyFrozenRotation);
    body->SetIsKinematic(true);
    EXPECT_TRUE(body->IsKinematic());
    EXPECT_EQ(actor->GetBodyFlags() & kKitBodyKinematic, kKitBodyKinematic);
    // Back to dynamic before the velocities are set: a kinematic body refuses them with an error,
    // as ForcesMoveDynamicBodiesOnly shows.
    body->SetIsKinematic(false);
    body->SetVelocity(Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(body->GetVelocity(), Vector3f(1.0f, 2.0f, 3.0f));
    body->SetAngularVelocity(Vector3f(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(body->GetAngularVelocity(), Vector3f(0.0f, 1.0f, 0.0f));
    body->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(body->GetPosition(), Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(actor->GetGlobalPose().position, Vector3f(1.0f, 2.0f, 3.0f));
}

TEST_F(RigidbodyTest, FrozenRotationKeepsTheBodyFromTurning)
{
    StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(20.0f, 1.0f, 20.0f));
    // A box dropped on its edge tips over unless its rotation is frozen.
    for (bool frozen : {false, true})
    {
        BoxCollider* box = nullptr;
        // The first body is still in the scene when the second is made, so they stand 10 apart, at
        // x = -5 and x = 5, and cannot touch.
        Rigidbody* body = Body<BoxCollider>(Vector3f(frozen ? 5.0f : -5.0f, 1.0f, 0.0f), &box);
        // The tilt goes in through the Transform, which passes it on to the dynamic body. It comes
        // before the freeze, so both boxes start from the same 0.5 about z.
        TransformOf(body->GetGameObject()).SetRotation(EulerToQuaternion(0.0f, 0.0f, 0.5f));
        body->SetFreezeRotation(frozen);
        // A step is 0.01 s, so this gives the box one second to fall and come to rest or tip over.
        Step(100);
        const float turned = std::fabs(QuaternionToEuler(body->GetRotation()).z - 0.5f);
        if (frozen)
            EXPECT_LT(turned, 1e-4f);
        else
            EXPECT_GT(turned, 0.1f);
    }
}

TEST_F(RigidbodyTest, TriggersLeaveTheMassAndSolidShapesSpreadIt)
{
    GameObject* go = Make("Body", Vector3f::zero);
    // The body is added on its own, without a collider. Shapes made later on child objects join
    // its actor, so the test decides which shapes count towards the mass.
    Rigidbody* body = Add<Rigidbody>(*go);
    body->SetMass(2.0f);
    PhysicsKitActor* actor = body->GetActor();
    // Triggers only: the mass at the origin, inertia (1, 1, 1).
    GameObject* sensor = MakeChild(*go, "Sensor", Vector3f(3.0f, 0.0f, 0.0f));
    auto* trigger = static_cast<SphereCollider*>(AddComponent(*sensor, ClassID_SphereCollider));
    trigger->SetIsTrigger(true);
    ASSERT_NE(trigger->GetShape(), nullptr);
    EXPECT_EQ(&trigger->GetShape()->GetActor(), actor);
    // Setting the same mass again makes the body work out its mass properties with the trigger
    // attached. Were the trigger counted, the centre would move from the origin towards x = 3.
    body->SetMass(2.0f);
    EXPECT_FLOAT_EQ(actor->GetMass(), 2.0f);
    EXPECT_EQ(actor->GetCMassLocalPosition(), Vector3f::zero);
    EXPECT_EQ(actor->GetMassSpaceInertiaTensor(), Vector3f::one);

    // Two equal solid boxes: the mass stays, the centre between them.
    GameObject* left = MakeChild(*go, "Left", Vector3f(-1.0f, 0.0f, 0.0f));
    GameObject* right = MakeChild(*go, "Right", Vector3f(1.0f, 0.0f, 0.0f));
    AddComponent(*left, ClassID_BoxCollider);
    AddComponent(*right, ClassID_BoxCollider);
    // The boxes share out the mass that was set and do not add their own: 2 over two equal boxes
    // is 1 each. Their centres at x = -1 and x = 1 cancel, which leaves the common centre at 0.
    // The inertia about y then comes to 2 * (1/6 + 1), about 2.333.
    EXPECT_FLOAT_EQ(actor->GetMass(), 2.0f);
    EXPECT_NEAR(Magnitude(actor->GetCMassLocalPosition()), 0.0f, 1e-5f);
    // Each unit box of mass 1: 1/12 (1 + 1) about its own centre, plus
    // m d^2 = 1 off the axis.
    EXPECT_NEAR(actor->GetMassSpaceInertiaTensor().y, 2.0f * (1.0f / 6.0f + 1.0f), 1e-4f);
    // A trigger added now changes nothing.
    const Vector3f inertia = actor->GetMassSpaceInertiaTensor();
    // A new radius changes the trigger's shape while the solid boxes are there. The inertia is
    // compared exactly, so even a small share taken by the trigger would show.
    trigger->SetRadius(2.0f);
    EXPECT_EQ(actor->GetMassSpaceInertiaTensor(), inertia);
    EXPECT_FLOAT_EQ(actor->GetMass(), 2.0f);
}

TEST_F(RigidbodyTest, VelocityAndFlagsSurviveDeactivation)
{
    Rigidbody* body = Body<SphereCollider>(Vector3f(0.0f, 10.0f, 0.0f));
    body->SetUseGravity(false);
    body->SetDrag(0.5f);
    body->SetVelocity(Vector3f(3.0f, 0.0f, 1.0f));
    GameObject& go = body->GetGameObject();

    go.Deactivate(kDeactivateOrdinary);
    // The actor is asked for again after each change of state instead of being kept in a local, so
    // the test does not depend on the same actor surviving the move between scenes.
    ASSERT_NE(body->GetActor(), nullptr);
    EXPECT_FALSE(body->IsInMainScene());
    EXPECT_EQ(&body->GetActor()->GetScene(), GetHoldingScene());
    // The body keeps an actor while inactive but the collider gives up its shape; activation makes
    // one again on the body's actor, as checked at the end.
    EXPECT_EQ(go.QueryComponent<SphereCollider>()->GetShape(), nullptr);
    EXPECT_EQ(body->GetVelocity(), Vector3f(3.0f, 0.0f, 1.0f));

    go.Activate();
    EXPECT_TRUE(body->IsInMainScene());
    EXPECT_EQ(&body->GetActor()->GetScene(), GetPhysicsScene());
    EXPECT_EQ(body->GetVelocity(), Vector3f(3.0f, 0.0f, 1.0f));
    // Read from the actor and not from the body's own fields: the settings have to be carried to
    // whatever actor the body has after activation.
    EXPECT_EQ(body->GetActor()->GetLinearDamping(), 0.5f);
    EXPECT_EQ(body->GetActor()->GetBodyFlags() & kKitBodyDisableGravity, kKitBodyDisableGravity);
    SphereCollider* sphere = go.QueryComponent<SphereCollider>();
    ASSERT_NE(sphere->GetShape(), nullptr);
    EXPECT_EQ(&sphere->GetShape()->GetActor(), body->GetActor());
}

TEST_F(RigidbodyTest, GravitySwitchedOnWakesASleepingBody)
{
    Rigidbody* body = Body<SphereCollider>(Vector3f(0.0f, 10.0f, 0.0f));
    body->SetUseGravity(false);
    body->Sleep();
    EXPECT_TRUE(body->IsSleeping());
    // A sleeping body is not simulated, so without the wake-up it would hang at y = 10 although
    // gravity is now on.
    body->SetUseGravity(true);
    EXPECT_FALSE(body->IsSleeping());
    Step(10);
    EXPECT_LT(body->GetPosition().y, 10.0f);
}

TEST_F(RigidbodyTest, ForcesMoveDynamicBodiesOnly)
{
    Rigidbody* body = Body<SphereCollider>(Vector3f::zero);
    body->SetUseGravity(false);
    body->SetMass(2.0f);
    body->Sleep();
    struct Case
    {
        int mode;
        float expectedSpeed; // after one step of 0.01 s, from rest, force 10 along x
    };
    // With mass 2 the four modes give 0.05, 0.1, 5 and 10. Force and impulse are divided by the
    // mass, force and acceleration are multiplied by the 0.01 s of the step, and a velocity change
    // is taken as it is.
    const Case cases[] = {
        {kKitForce, 10.0f / 2.0f * 0.01f},
        {kKitAcceleration, 10.0f * 0.01f},
        {kKitImpulse, 10.0f / 2.0f},
        {kKitVelocityChange, 10.0f},
    };
    for (const Case& c : cases)
    {
        body->SetVelocity(Vector3f::zero);
        // Sleep comes after the velocity is cleared and right before the force, so that the body
        // is at rest and asleep when AddForce has to wake it.
        body->Sleep();
        body->AddForce(Vector3f(10.0f, 0.0f, 0.0f), c.mode);
        EXPECT_FALSE(body->IsSleeping()) << c.mode;
        Step(1);
        EXPECT_NEAR(body->GetVelocity().x, c.expectedSpeed, 1e-4f) << c.mode;
    }

    // The speed left by the last case is cleared while the body is still dynamic, since a
    // kinematic one would refuse the call.
    body->SetVelocity(Vector3f::zero);
    body->SetIsKinematic(true);
    // The four cases have moved the body along x, so the place it must keep is read here and not
    // assumed to be the origin.
    const Vector3f before = body->GetPosition();
    body->AddForce(Vector3f(1000.0f, 0.0f, 0.0f), kKitImpulse);
    Step(5);
    EXPECT_EQ(body->GetVelocity(), Vector3f::zero);
    EXPECT_EQ(body->GetPosition(), before);

    // A kinematic body's velocities are refused with an error, and it stays.
    for (bool angular : {false, true})
    {
        // Cleared on each pass, so the count of one below belongs to this pass's setter alone.
        m_Quiet.Clear();
        if (angular)
            body->SetAngularVelocity(Vector3f(0.0f, 5.0f, 0.0f));
        else
            body->SetVelocity(Vector3f(3.0f, 0.0f, 0.0f));
        EXPECT_EQ(m_Quiet.Count("a kinematic body"), 1u) << m_Quiet.Text();
        Step(5);
        EXPECT_EQ(body->GetVelocity(), Vector3f::zero);
        EXPECT_EQ(body->GetAngularVelocity(), Vector3f::zero);
        EXPECT_EQ(body->GetPosition(), before);
    }
}

TEST_F(RigidbodyTest, ReportGroupFollowsTheSupportedMessages)
{
    struct Case
    {
        std::uint32_t mask;
        int group;
    };
    // Stay outranks enter and exit: with both bits set the group is 2, the same as for stay alone.
    const Case cases[] = {
        {0, 0},
        {kSupportsCollisionEnterExit, 1},
        {kSupportsCollisionStay, 2},
        {kSupportsCollisionStay | kSupportsCollisionEnterExit, 2},
    };
    for (const Case& c : cases)
    {
        // Set before the probe is added, because adding the component is what brings the actor's
        // group up to date; nothing else happens between that and the check.
        MessageMaskProbe::s_Mask = c.mask;
        Rigidbody* body = Body<SphereCollider>(Vector3f::zero);
        AddComponent(body->GetGameObject(), ClassID_MessageMaskProbe);
        EXPECT_EQ(body->GetActor()->GetGroup(), c.group) << c.mask;
        // A static collider's own actor likewise.
        GameObject* wall = Make("Wall", Vector3f(5.0f, 0.0f, 0.0f), {ClassID_BoxCollider});
        AddComponent(*wall, ClassID_MessageMaskProbe);
        EXPECT_EQ(wall->QueryComponent<BoxCollider>()->GetShape()->GetActor().GetGroup(), c.group) << c.mask;
    }
    MessageMaskProbe::s_Mask = 0;
}

TEST_F(RigidbodyTest, TransformChangesMoveTheActorByMask)
{
    Rigidbody* body = Body<BoxCollider>(Vector3f::zero);
    body->SetUseGravity(false);
    body->SetInterpolation(Rigidbody::kInterpolate);
    Transform& transform = TransformOf(body->GetGameObject());
    ASSERT_NE(body->GetInterpolationRecord(), nullptr);

    // A dynamic body is given the pose, and is not smoothed until the next step.
    body->GetInterpolationRecord()->skip = false;
    // The flag was cleared by hand just above, since a new record starts with it set. Finding it
    // true again therefore shows that this change of position set it.
    transform.SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(body->GetPosition(), Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(body->GetInterpolationRecord()->skip);
    EXPECT_FALSE(body->IsMovedByTransform());
    const Quaternionf turned = EulerToQuaternion(0.0f, 1.0f, 0.0f);
    transform.SetRotation(turned);
    EXPECT_NEAR(Dot(body->GetRotation(), turned), 1.0f, 1e-5f);

    // A kinematic one is moved there and left alone by the write-back.
    body->SetIsKinematic(true);
    EXPECT_FALSE(body->IsMovedByTransform());
    transform.SetPosition(Vector3f(4.0f, 0.0f, 0.0f));
    EXPECT_TRUE(body->IsMovedByTransform());
    EXPECT_EQ(body->GetPosition(), Vector3f(4.0f, 0.0f, 0.0f));
    // Placing the body directly takes back the mark that the Transform change left, and (5, 0, 0)
    // becomes the pose that the last check expects to find.
    body->SetPosition(Vector3f(5.0f, 0.0f, 0.0f));
    EXPECT_FALSE(body->IsMovedByTransform());

    // While the fixed step writes poses, an awake dynamic body ignores it.
    body->SetIsKinematic(false);
    // The message is ignored only by a body that is both dynamic and awake, so the test makes sure
    // of both.
    body->WakeUp();
    manager->SetTransformMessagesEnabled(false);
    transform.SetPosition(Vector3f(9.0f, 9.0f, 9.0f));
    // The switch belongs to the manager, not to this body, so it is turned on again at once.
    manager->SetTransformMessagesEnabled(true);
    EXPECT_EQ(body->GetPosition(), Vector3f(5.0f, 0.0f, 0.0f));
}

TEST_F(RigidbodyTest, InterpolationRecordsAndDepthBuckets)
{
    GameObject* root = Make("Root");
    GameObject* child = MakeChild(*root, "Child", Vector3f::zero);
    GameObject* grandChild = MakeChild(*child, "GrandChild", Vector3f::zero);
    auto* body = static_cast<Rigidbody*>(AddComponent(*grandChild, ClassID_Rigidbody));
    // The bucket index is the number of ancestors: Root is 0, Child 1 and GrandChild 2.
    ASSERT_EQ(manager->GetDepthBucket(2).Size(), 1u);
    EXPECT_EQ(manager->GetDepthBucket(2).begin()->GetData(), body);

    EXPECT_EQ(body->GetInterpolationRecord(), nullptr);
    body->SetInterpolation(Rigidbody::kInterpolate);
    ASSERT_NE(body->GetInterpolationRecord(), nullptr);
    EXPECT_TRUE(body->GetInterpolationRecord()->skip);
    EXPECT_EQ(manager->GetInterpolationList().Size(), 1u);

    // Inactive: out of the buckets, no record.
    grandChild->Deactivate(kDeactivateOrdinary);
    EXPECT_EQ(body->GetInterpolationRecord(), nullptr);
    EXPECT_TRUE(manager->GetInterpolationList().IsEmpty());
    EXPECT_TRUE(manager->GetDepthBucket(2).IsEmpty());
    grandChild->Activate();
    // The mode was not set again, so the body kept kInterpolate while inactive and made a new
    // record from it on activation.
    EXPECT_NE(body->GetInterpolationRecord(), nullptr);
    EXPECT_EQ(manager->GetDepthBucket(2).Size(), 1u);

    body->SetInterpolation(Rigidbody::kNoInterpolation);
    EXPECT_TRUE(manager->GetInterpolationList().IsEmpty());
}
} // namespace
