// Scripts reach rigid bodies, gravity and rays through the physics internal
// calls, and receive collisions as managed records from their own side
// (Tests/Runtime/Mono/Scripts/PhysicsCalls.cs).

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LoadedObjectsScope.h"
#include "Tests/TestSupport/ScopedEngineClasses.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <optional>
#include <string>

namespace
{
// Bodies and colliders are made natively, the managed PhysicsCalls class acts on them or describes
// them, and the result is checked as text or on the native object. Physics runs only when a test
// steps the scene itself, so nothing moves between two checks.
class PhysicsCalls : public ScriptingTest
{
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        classes.emplace();
        // Physics must be up before the manager or a collider is created. A failure here skips the
        // test body, but TearDown still runs.
        ASSERT_TRUE(InitializePhysics());
        objects.emplace();
        manager = CreateObjectFromCode<PhysicsManager>();
        // The manager is entered in the table before it is woken, so code that looks it up during
        // Awaken finds it.
        SetManagerPtrInTable(kManagerPhysicsManager, manager);
        manager->Awaken(kAwakenFromCode);
    }
    void TearDown() override
    {
        // The object scope ends while physics is still initialised. CleanupPhysics comes only
        // after that, as SetUp did these steps the other way round.
        objects.reset();
        SetManagerPtrInTable(kManagerPhysicsManager, nullptr);
        CleanupPhysics();
        classes.reset();
    }

    // The position is set before the components are added, so a collider or body starts out at
    // that place instead of being moved there. Components are added in list order.
    static GameObject* Make(const char* name, const Vector3f& position, std::initializer_list<int> components)
    {
        GameObject* go = CreateGameObject(name, {ClassID_Transform});
        go->QueryComponent<Transform>()->SetPosition(position);
        for (int classID : components)
            AddComponent(*go, classID);
        return go;
    }
    std::string Call(const char* method, void** args)
    {
        return Text(CallStaticMonoMethodNoOut(TestMethod("PhysicsCalls", method), args));
    }
    // Mono takes value arguments by address, so the vectors are passed by value here and each
    // float is handed over through a pointer to the local copy. The default mask of -1 has every
    // bit set and leaves out no layer.
    std::string Ray(Vector3f o, Vector3f d, float distance, int mask = -1)
    {
        void* args[] = {&o.x, &o.y, &o.z, &d.x, &d.y, &d.z, &distance, &mask};
        return Call("Raycast", args);
    }

    std::optional<ScopedEngineClasses> classes;
    std::optional<LoadedObjectsScope> objects;
    PhysicsManager* manager = nullptr;
    ConsoleCapture quiet;
};

TEST_F(PhysicsCalls, RaycastsAnswerWithTheManagedCollider)
{
    GameObject* floor = Make("Floor", Vector3f(0.0f, -0.5f, 0.0f), {ClassID_BoxCollider});
    // The box is 1 high and centred at y = -0.5, so its top face lies at y = 0, and a ray going
    // down from y = 5 meets it at distance 5.
    floor->QueryComponent<BoxCollider>()->SetSize(Vector3f(10.0f, 1.0f, 10.0f));
    struct Case
    {
        Vector3f origin, direction;
        float distance;
        int mask;
        // A hit reads as point, normal, distance and the collider's name; a miss has null for the
        // collider.
        const char* expected;
    };
    // A range of 4 ends at y = 1, short of the floor, while an infinite range is accepted. The
    // mask 1 << 3 leaves out the floor's layer. A direction of length 1e-6 counts as no direction
    // at all.
    const Case cases[] = {
        {{0, 5, 0}, {0, -1, 0}, 100.0f, -1, "hit 0,0,0 0,1,0 5 Floor"},
        // The direction is normalised: the same hit at the same distance.
        {{1, 5, 2}, {0, -10, 0}, 100.0f, -1, "hit 1,0,2 0,1,0 5 Floor"},
        // No direction: no hit, and the kit is not asked.
        {{0, 5, 0}, {0, 0, 0}, 100.0f, -1, "miss null"},
        {{0, 5, 0}, {0, 1e-6f, 0}, 100.0f, -1, "miss null"},
        {{0, 5, 0}, {0, -1, 0}, 4.0f, -1, "miss null"},
        {{0, 5, 0}, {0, -1, 0}, 100.0f, 1 << 3, "miss null"},
        {{0, 5, 0}, {0, -1, 0}, std::numeric_limits<float>::infinity(), -1, "hit 0,0,0 0,1,0 5 Floor"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ray(c.origin, c.direction, c.distance, c.mask), c.expected)
            << c.direction.y << " " << c.distance << " " << c.mask;
}

TEST_F(PhysicsCalls, BodiesAndGravityFromScripts)
{
    GameObject* go = Make("Ball", Vector3f(0.0f, 10.0f, 0.0f), {ClassID_SphereCollider, ClassID_Rigidbody});
    Rigidbody* body = go->QueryComponent<Rigidbody>();
    // One wrapper serves the whole test, so the last check meets the same managed object after its
    // body is gone.
    MonoObject* managed = ObjectToMonoObject(body);
    float x = 1.0f, y = 2.0f, z = 3.0f;
    void* velocity[] = {managed, &x, &y, &z};
    Call("SetVelocity", velocity);
    EXPECT_EQ(body->GetVelocity(), Vector3f(1.0f, 2.0f, 3.0f));
    void* self[] = {managed};
    EXPECT_EQ(Call("Velocity", self), "1,2,3");
    float px = 4.0f, py = 5.0f, pz = 6.0f;
    void* position[] = {managed, &px, &py, &pz};
    Call("SetPosition", position);
    EXPECT_EQ(body->GetPosition(), Vector3f(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(Call("Position", self), "4,5,6");

    // A force over one step of 0.02 s: 10 N on 1 kg gives 0.2 m/s.
    body->SetUseGravity(false);
    // Gravity is off and the body at rest, so the velocity after the step comes from the force
    // alone.
    body->SetVelocity(Vector3f::zero);
    float fx = 10.0f, zero = 0.0f;
    void* force[] = {managed, &fx, &zero, &zero};
    Call("Push", force);
    GetPhysicsScene()->Simulate(0.02f);
    // The step's outcome is read only after the results have been fetched.
    GetPhysicsScene()->FetchResults();
    EXPECT_NEAR(body->GetVelocity().x, 0.2f, 1e-4f);
    // Nothing on a kinematic body.
    body->SetIsKinematic(true);
    // The velocity is cleared again, as the first push left 0.2 on X, which would hide whether the
    // second push did anything.
    body->SetVelocity(Vector3f::zero);
    Call("Push", force);
    GetPhysicsScene()->Simulate(0.02f);
    GetPhysicsScene()->FetchResults();
    EXPECT_EQ(body->GetVelocity(), Vector3f::zero);

    float gy = -3.0f;
    void* gravity[] = {&zero, &gy, &zero};
    Call("SetGravity", gravity);
    EXPECT_EQ(manager->GetGravity(), Vector3f(0.0f, -3.0f, 0.0f));
    // The value must reach the physics scene too. Kept on the manager alone, it would leave bodies
    // falling at the old rate.
    EXPECT_EQ(GetPhysicsScene()->GetGravity(), Vector3f(0.0f, -3.0f, 0.0f));

    // The body goes: its wrapper raises.
    DeleteObject(go);
    EXPECT_EQ(Call("VelocityOfGone", self), "NullReferenceException");
}

TEST_F(PhysicsCalls, CollisionsAreToldFromTheReceiversSide)
{
    GameObject* wall = Make("Wall", Vector3f(0.0f, 0.0f, 0.0f), {ClassID_BoxCollider});
    GameObject* ball = Make("Ball", Vector3f(0.0f, 1.0f, 0.0f), {ClassID_SphereCollider, ClassID_Rigidbody});
    // The record is filled by hand and no step is simulated. Wall has no Rigidbody, so rigidbodyB
    // is left unset and shows up as null.
    ContactPairRecord record;
    record.events = kKitNotifyOnStartTouch;
    record.rigidbodyA = ball->QueryComponent<Rigidbody>()->GetInstanceID();
    record.colliderA = ball->QueryComponent<SphereCollider>()->GetInstanceID();
    record.colliderB = wall->QueryComponent<BoxCollider>()->GetInstanceID();
    record.relativeVelocity = Vector3f(0.0f, -2.0f, 0.0f); // A's velocity minus B's
    ContactPointRecord& point = record.points.emplace_back();
    point.colliderA = record.colliderA;
    point.colliderB = record.colliderB;
    point.point = Vector3f(0.0f, 0.5f, 0.0f);
    point.normal = Vector3f(0.0f, 1.0f, 0.0f);

    // Side A (the ball) hears of the wall, which moves up at it.
    record.receiverSide = 0;
    void* sideA[] = {CreateManagedCollision(record)};
    // The text gives relative velocity, body and collider of the other side, then the point,
    // normal, own collider and other collider. The velocity is the other's minus the receiver's,
    // so for side A the stored -2 turns into 2.
    EXPECT_EQ(Call("Describe", sideA), "0,2,0 null Wall | 0,0.5,0 0,1,0 Ball Wall");
    // Side B (the wall) hears of the ball and its body.
    record.receiverSide = 1;
    void* sideB[] = {CreateManagedCollision(record)};
    // For side B the stored velocity already is the other's minus its own and stays -2, while the
    // normal is turned round and the two colliders change places.
    EXPECT_EQ(Call("Describe", sideB), "0,-2,0 Ball Ball | 0,0.5,0 0,-1,0 Wall Ball");

    // A side destroyed since the step is null.
    DeleteObject(ball);
    // The record names its objects by instance ID, so it can still be converted after Ball is
    // deleted. The ID then finds nothing, while the numbers remain. The receiver is still side B.
    void* gone[] = {CreateManagedCollision(record)};
    EXPECT_EQ(Call("Describe", gone), "0,-2,0 null null | 0,0.5,0 0,-1,0 Wall null");
}
} // namespace
