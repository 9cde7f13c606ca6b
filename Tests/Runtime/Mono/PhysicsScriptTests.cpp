// A script drives a body through the fixed step: a ball pushed by AddForce in
// every FixedUpdate rolls over a small level (a floor and a wall), and its
// Transform's positions over 300 fixed steps match the stored trace
// (Goldens/BallTrace.txt) within 1e-4. QUELT_UPDATE_GOLDENS=1 writes the
// trace instead. Character controllers' hits and contacts reach scripts, and
// physics messages may be handled by coroutines
// (Tests/Runtime/Mono/Scripts/PhysicsCalls.cs).

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/ManagedReleaseQueue.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"
#include "Tests/TestSupport/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kSteps = 300;
constexpr float kTolerance = 1e-4f;

class PhysicsScriptTest : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        // The physics classes' message handlers join the script behaviour's
        // (the tables are built anew from what is registered since the last
        // build).
        MonoBehaviour::PostInitializeClass();
        Rigidbody::PostInitializeClass();
        Collider::PostInitializeClass();
        CharacterController::PostInitializeClass();
        GameObject::InitializeMessageHandlers();
        ASSERT_TRUE(InitializePhysics());
        savedTime = GetManagerPtrFromTable(kManagerTimeManager);
        time = CreateObjectFromCode<TimeManager>();
        time->SetFixedDeltaTime(0.02f);
        time->SetMaximumDeltaTime(0.02f);
        SetManagerPtrInTable(kManagerTimeManager, time);
        s_Clock = 100.0;
        TimeManager::SetClock([] { return s_Clock; });
        physics = CreateObjectFromCode<PhysicsManager>();
        SetManagerPtrInTable(kManagerPhysicsManager, physics);
        physics->Awaken(kAwakenFromCode);
    }
    void TearDown() override
    {
        objects.reset();
        // Records the collector finalised meanwhile (of this or earlier
        // tests) are let go, as the next frame would.
        RunQueuedManagedReleases();
        SetManagerPtrInTable(kManagerPhysicsManager, nullptr);
        SetManagerPtrInTable(kManagerTimeManager, savedTime);
        TimeManager::SetClock(nullptr);
        CleanupPhysics();
        ScriptBehaviourTest::TearDown();
    }

    static GameObject* Box(const char* name, const Vector3f& center, const Vector3f& size)
    {
        GameObject* go = CreateGameObject(name, {ClassID_Transform});
        go->QueryComponent<Transform>()->SetPosition(center);
        AddComponent<BoxCollider>(*go)->SetSize(size);
        go->QueryComponent<BoxCollider>()->RecreateShape();
        return go;
    }

    // A new game object with a script of the class, named.
    static GameObject& Scripted(const char* script, const char* name, const Vector3f& position)
    {
        GameObject& go = MakeBehaviour(MakeScript(script), kAwakenFromCode)->GetGameObject();
        go.SetName(name);
        go.QueryComponent<Transform>()->SetPosition(position);
        return go;
    }
    static GameObject& Ball(GameObject& go, float radius)
    {
        AddComponent<SphereCollider>(go)->SetRadius(radius);
        AddComponent<Rigidbody>(go);
        return go;
    }
    // Frames of one fixed step each on a clock of the test's own: the
    // player loop's script passes and the physics step in their order.
    void Frames(int count)
    {
        DelayedCallManager& calls = GetDelayedCallManager();
        for (int i = 0; i < count; ++i)
        {
            s_Clock += time->GetFixedDeltaTime();
            time->Update();
            calls.Update(kRunStartupFrame);
            while (time->StepFixedTime())
            {
                GetFixedBehaviourManager().Update();
                physics->FixedUpdate();
                calls.Update(kRunFixedFrameRate);
            }
            GetBehaviourManager().Update();
            calls.Update(kRunDynamicFrameRate);
        }
    }
    static void SetPush(bool push)
    {
        MonoBoolean value = push;
        void* args[] = {&value};
        CallStaticMonoMethodNoOut(TestMethod("ControllerHitReader", "SetPush"), args);
    }

    static inline double s_Clock = 0.0;
    GameManager* savedTime = nullptr;
    TimeManager* time = nullptr;
    PhysicsManager* physics = nullptr;
};

TEST_F(PhysicsScriptTest, ABallPushedInEveryFixedUpdateFollowsTheStoredTrace)
{
    Box("Floor", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(20.0f, 1.0f, 20.0f));
    Box("Wall", Vector3f(4.0f, 0.5f, 0.0f), Vector3f(0.5f, 1.0f, 8.0f));
    MonoBehaviour* pusher = MakeBehaviour(MakeScript("BallPusher"), kAwakenFromCode);
    GameObject& ball = pusher->GetGameObject();
    ball.QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 0.5f, 0.0f));
    AddComponent<SphereCollider>(ball);
    AddComponent<Rigidbody>(ball);
    Transform& transform = *ball.QueryComponent<Transform>();

    std::ostringstream trace;
    std::vector<Vector3f> positions;
    for (int step = 0; step < kSteps; ++step)
    {
        GetFixedBehaviourManager().Update();
        physics->FixedUpdate();
        const Vector3f p = transform.GetPosition();
        positions.push_back(p);
        char line[96];
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", p.x, p.y, p.z);
        trace << line;
    }
    // The ball moved, and the wall stopped it.
    EXPECT_GT(positions[50].x, 0.05f);
    EXPECT_LT(positions.back().x, 4.0f - 0.25f - 0.5f + 0.01f);

    const std::string path = TestSourcePath("Tests/Runtime/Mono/Goldens/BallTrace.txt");
    const char* update = std::getenv("QUELT_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1")
    {
        const std::string text = trace.str();
        ASSERT_TRUE(WriteBytesToFile(text.data(), static_cast<int>(text.size()), path));
        return;
    }
    std::string expected;
    ASSERT_TRUE(ReadStringFromFile(&expected, path)) << path;
    std::istringstream lines(expected);
    for (int step = 0; step < kSteps; ++step)
    {
        Vector3f stored;
        ASSERT_TRUE(lines >> stored.x >> stored.y >> stored.z) << "step " << step;
        EXPECT_NEAR(positions[static_cast<size_t>(step)].x, stored.x, kTolerance) << "step " << step;
        EXPECT_NEAR(positions[static_cast<size_t>(step)].y, stored.y, kTolerance) << "step " << step;
        EXPECT_NEAR(positions[static_cast<size_t>(step)].z, stored.z, kTolerance) << "step " << step;
    }
}

// A controller's hit reaches the scripts of its game object that handle
// OnControllerColliderHit with the hit's record; the script's push answers
// the kit. Without such a script nothing managed is made; a controller
// meeting another controller tells no one.
TEST_F(PhysicsScriptTest, ControllerHitsReachTheScriptsThatHandleThem)
{
    GameObject* wall = Box("Wall", Vector3f(3.0f, 1.0f, 0.0f), Vector3f(1.0f, 2.0f, 1.0f));
    GameObject* post = Box("Post", Vector3f(-3.0f, 1.0f, 0.0f), Vector3f(1.0f, 2.0f, 1.0f));
    auto* walker =
        AddComponent<CharacterController>(Scripted("ControllerHitReader", "Walker", Vector3f::zero));
    auto* bystander =
        AddComponent<CharacterController>(Scripted("PhysicsLogger", "Bystander", Vector3f::zero));

    CharacterController::ShapeHit hit;
    hit.controller = walker;
    hit.shape = wall->QueryComponent<BoxCollider>()->GetShape();
    hit.worldPosition[0] = 2.5;
    hit.worldPosition[1] = 1.25;
    hit.worldNormal = Vector3f(-1.0f, 0.0f, 0.0f);
    hit.direction = Vector3f(1.0f, 0.0f, 0.0f);
    hit.length = 0.25f;
    for (bool push : {false, true})
    {
        SetPush(push);
        EXPECT_EQ(CharacterController::OnShapeHit(hit), push ? 1 : 0);
        EXPECT_EQ(Take(), "ControllerHitReader.Hit.Walker/Wall/2.5,1.25,0/-1,0,0/1,0,0/0.25/0");
    }
    SetPush(false);

    hit.controller = bystander;
    hit.shape = post->QueryComponent<BoxCollider>()->GetShape();
    EXPECT_EQ(CharacterController::OnShapeHit(hit), 0);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(bystander->GetManagedWrapper(), nullptr);
    EXPECT_EQ(post->QueryComponent<BoxCollider>()->GetManagedWrapper(), nullptr);

    EXPECT_EQ(CharacterController::OnControllerHit(*walker, *bystander), 0);
    EXPECT_EQ(CharacterController::OnControllerHit(*bystander, *walker), 0);
    EXPECT_EQ(Take(), "");
}

// Controllers are kinematic capsules: a body falling on one is reported to
// the controller's scripts, two controllers that overlap are not, and a
// controller whose collision is off lets the body fall through (rays still
// find it).
TEST_F(PhysicsScriptTest, ControllersMeetBodiesButNotEachOther)
{
    for (bool collide : {true, false})
    {
        SCOPED_TRACE(collide);
        auto* a =
            AddComponent<CharacterController>(Scripted("PhysicsLogger", "A", Vector3f(0.0f, 1.0f, 0.0f)));
        auto* b =
            AddComponent<CharacterController>(Scripted("PhysicsLogger", "B", Vector3f(0.5f, 1.0f, 0.0f)));
        a->SetCollisionEnabled(collide);
        // Made again, the controller keeps its switch.
        a->RecreateShape();
        GameObject& ball = Ball(*CreateGameObject("Ball", {ClassID_Transform}), 0.1f);
        ball.QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 2.5f, 0.0f));
        Frames(40);
        const float y = ball.QueryComponent<Transform>()->GetPosition().y;
        if (collide)
        {
            EXPECT_EQ(Take(), "PhysicsLogger.A.CollisionEnter.Ball");
            EXPECT_NEAR(y, 2.1f, 0.02f);
        }
        else
        {
            EXPECT_EQ(Take(), "");
            EXPECT_LT(y, 1.0f);
        }
        RaycastHit hit;
        ASSERT_TRUE(
            physics->Raycast(Ray(Vector3f(0.0f, 5.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f)), 20.0f, hit, -1));
        EXPECT_EQ(hit.collider, collide ? static_cast<Collider*>(ball.QueryComponent<SphereCollider>()) : a);
        DeleteObject(&ball);
        DeleteObject(&a->GetGameObject());
        DeleteObject(&b->GetGameObject());
    }
}

// OnTriggerEnter, OnCollisionEnter and OnControllerColliderHit returning
// IEnumerator run as coroutines: the first part at the message, the rest
// when their waits end, with what they were given.
TEST_F(PhysicsScriptTest, PhysicsMessagesMayBeCoroutines)
{
    Box("Floor", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(20.0f, 1.0f, 20.0f));
    GameObject* zone = Box("Zone", Vector3f(0.0f, 2.0f, 0.0f), Vector3f(4.0f, 4.0f, 4.0f));
    zone->QueryComponent<BoxCollider>()->SetIsTrigger(true);
    Ball(Scripted("PhysicsCoroutines", "Ball", Vector3f(0.0f, 0.52f, 0.0f)), 0.5f);
    // Inside the zone from the start, on the floor two steps later.
    Frames(1);
    EXPECT_EQ(Take(), "PhysicsCoroutines.TriggerEnter.Zone");
    Frames(1);
    EXPECT_EQ(Take(), "PhysicsCoroutines.TriggerEnterResumed.Zone");
    // The fixed step's own delayed calls follow its messages.
    Frames(1);
    EXPECT_EQ(Take(),
              "PhysicsCoroutines.CollisionEnter.Floor PhysicsCoroutines.CollisionEnterResumed.Floor.1");
    Frames(1);
    EXPECT_EQ(Take(), "");

    auto* walker = AddComponent<CharacterController>(
        Scripted("PhysicsCoroutines", "Walker", Vector3f(10.0f, 1.0f, 0.0f)));
    CharacterController::ShapeHit hit;
    hit.controller = walker;
    hit.shape = zone->QueryComponent<BoxCollider>()->GetShape();
    hit.worldPosition[0] = 10.0;
    hit.worldNormal = Vector3f(0.0f, 1.0f, 0.0f);
    hit.direction = Vector3f(0.0f, -1.0f, 0.0f);
    hit.length = 0.5f;
    EXPECT_EQ(CharacterController::OnShapeHit(hit), 0);
    EXPECT_EQ(Take(), "PhysicsCoroutines.Hit");
    Frames(1);
    EXPECT_EQ(Take(), "PhysicsCoroutines.HitResumed.Walker/Zone/10,0,0/0,1,0/0,-1,0/0.5/0");
}
} // namespace
