// Creating and activating a level of physics components: 1,000 static box
// colliders on a 40 x 25 grid and 100 bodies (a sphere collider and a rigid
// body each) above them. Each iteration makes the game objects inactive
// with their components, as a loaded level has them before it is awakened,
// then activates them all; destroying the level is not timed. The time per
// iteration (ms) is the whole level; counters: activate_ms (activation
// alone) and the kit's actor count after activation.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <initializer_list>
#include <vector>

namespace
{
constexpr int kColliders = 1000;
constexpr int kBodies = 100;
constexpr int kGridWidth = 40;

struct PhysicsWorld
{
    PhysicsWorld()
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
        MessageHandler::InitializeMessageIdentifiers();
        ManagerTable::InitializeClassIDs();
        Object::PostInitializeAllClasses();
        GameObject::InitializeMessageHandlers();
        manager = static_cast<PhysicsManager*>(
            Object::CreateByClassID(ClassID_PhysicsManager, 0, nullptr, kCreateObjectDefault));
        SetManagerPtrInTable(kManagerPhysicsManager, manager);
        manager->Awaken(kAwakenFromCode);
    }
    PhysicsManager* manager = nullptr;
};

PhysicsWorld& World()
{
    static PhysicsWorld* s_World = new PhysicsWorld();
    return *s_World;
}

// An inactive game object at the position with the components, awakened
// as a level's objects are before their game object is activated.
GameObject* MakeInactive(const Vector3f& position, std::initializer_list<int> components)
{
    GameObject* go = CreateGameObject("Level object", {ClassID_Transform});
    go->QueryComponent<Transform>()->SetPosition(position);
    go->Deactivate(kDeactivateOrdinary);
    for (int classID : components)
        AddComponent(*go, classID);
    return go;
}

std::vector<GameObject*> MakeLevel()
{
    std::vector<GameObject*> level;
    level.reserve(kColliders + kBodies);
    for (int i = 0; i < kColliders; ++i)
        level.push_back(MakeInactive(Vector3f(static_cast<float>(i % kGridWidth) * 1.5f, 0.0f,
                                              static_cast<float>(i / kGridWidth) * 1.5f),
                                     {ClassID_BoxCollider}));
    for (int i = 0; i < kBodies; ++i)
        level.push_back(
            MakeInactive(Vector3f(static_cast<float>(i % 10) * 6.0f, 3.0f, static_cast<float>(i / 10) * 3.5f),
                         {ClassID_SphereCollider, ClassID_Rigidbody}));
    return level;
}

void BM_CreateAndActivateLevel(benchmark::State& state)
{
    World();
    double activateSeconds = 0.0;
    int actors = 0;
    for (auto _ : state)
    {
        std::vector<GameObject*> level = MakeLevel();
        const auto start = std::chrono::steady_clock::now();
        for (GameObject* go : level)
            go->Activate();
        activateSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        actors = GetPhysicsScene()->GetActorCount();
        for (GameObject* go : level)
            DeleteObject(go);
        state.ResumeTiming();
    }
    if (actors != kColliders + kBodies)
        state.SkipWithError("the level did not make one actor per collider and body");
    const double iterations = static_cast<double>(state.iterations());
    state.counters["activate_ms"] = activateSeconds * 1000.0 / iterations;
    state.counters["actors"] = actors;
}
BENCHMARK(BM_CreateAndActivateLevel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
