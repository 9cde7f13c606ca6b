// A script drives a body through the fixed step: a ball pushed by AddForce in
// every FixedUpdate rolls over a small level (a floor and a wall), and its
// Transform's positions over 300 fixed steps match the stored trace
// (Goldens/BallTrace.txt) within 1e-4. QUELT_UPDATE_GOLDENS=1 writes the
// trace instead.

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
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
        // The physics classes' message handlers join the script behaviour's.
        Rigidbody::PostInitializeClass();
        Collider::PostInitializeClass();
        GameObject::InitializeMessageHandlers();
        ASSERT_TRUE(InitializePhysics());
        savedTime = GetManagerPtrFromTable(kManagerTimeManager);
        time = CreateObjectFromCode<TimeManager>();
        time->SetFixedDeltaTime(0.02f);
        SetManagerPtrInTable(kManagerTimeManager, time);
        physics = CreateObjectFromCode<PhysicsManager>();
        SetManagerPtrInTable(kManagerPhysicsManager, physics);
        physics->Awaken(kAwakenFromCode);
    }
    void TearDown() override
    {
        objects.reset();
        SetManagerPtrInTable(kManagerPhysicsManager, nullptr);
        SetManagerPtrInTable(kManagerTimeManager, savedTime);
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
} // namespace
