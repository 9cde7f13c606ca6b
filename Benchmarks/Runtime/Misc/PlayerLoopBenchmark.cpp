// One player frame, headless, with the core managers in the table (time,
// input with its default axes, delayed calls, the four behaviour managers)
// and the inert services: an empty frame, and a frame in which 1,000
// behaviours on 1,000 game objects each run Update. A fake clock advances
// 0.02 s per frame, so every frame runs exactly one fixed step.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// A Player object stands for the whole headless player: its constructor registers the classes,
// fills the manager table and then adds the behaviours, and its destructor deletes what it
// created. Each CountingBehaviour enters the BehaviourManager through its own list node and bumps
// gUpdates, from which the benchmark reports the updates per frame. Time comes from gClock, which
// only Frame advances and which carries on from one Player to the next.
constexpr int ClassID_CountingBehaviour = 199;

int gUpdates = 0;

class CountingBehaviour : public Behaviour
{
    REGISTER_DERIVED_CLASS(CountingBehaviour, Behaviour)
public:
    CountingBehaviour(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}
    void Update() override { ++gUpdates; }

private:
    void AddToManager() override { GetBehaviourManager().AddBehaviour(m_UpdateNode, 0); }
    void RemoveFromManager() override { m_UpdateNode.RemoveFromList(); }
    // The node is part of the behaviour and is built with a pointer to it, so it must leave the
    // list before the behaviour is destroyed.
    BehaviourListNode m_UpdateNode{this};
};
IMPLEMENT_CLASS(CountingBehaviour)

double gClock = 0.0;
double FakeClock()
{
    return gClock;
}

class Player
{
public:
    explicit Player(int behaviourCount)
    {
        // A Player is built on each run of the benchmark function, but class registration must
        // happen once per process, so a static's initializer does it.
        static const bool registered = []
        {
            RegisterAllClasses();
            RegisterClass_CountingBehaviour();
            Object::InitializeAllClasses();
            ManagerTable::InitializeClassIDs();
            return true;
        }();
        (void)registered;
        TimeManager::SetClock(&FakeClock);
        ResetPlayerState();

        Install<PlayerSettings>(kManagerPlayerSettings);
        Install<InputManager>(kManagerInputManager);
        Install<TimeManager>(kManagerTimeManager);
        Install<DelayedCallManager>(kManagerDelayedCallManager);
        Install<BuildSettings>(kManagerBuildSettings);
        Install<BehaviourManager>(kManagerBehaviourManager);
        Install<FixedBehaviourManager>(kManagerFixedBehaviourManager);
        Install<LateBehaviourManager>(kManagerLateBehaviourManager);
        Install<UpdateManager>(kManagerUpdateManager);

        // The managers have to be in the table by now, because AddToManager fetches the
        // BehaviourManager from it.
        for (int i = 0; i < behaviourCount; ++i)
        {
            GameObject* go = CreateGameObject("Behaviour", {});
            auto* behaviour = static_cast<CountingBehaviour*>(
                Object::CreateByClassID(ClassID_CountingBehaviour, 0, nullptr, kCreateObjectDefault));
            go->AddComponentInternal(*behaviour);
            behaviour->Awaken(kAwakenFromCode);
            m_GameObjects.push_back(go);
        }
        // Past the time manager's start-up frames.
        for (int i = 0; i < 3; ++i)
            Frame();
    }

    ~Player()
    {
        // Game objects go before the managers, so that their behaviours can still unlink from a
        // living BehaviourManager.
        for (GameObject* go : m_GameObjects)
            DeleteObject(go);
        for (GameManager* manager : m_Managers)
            DeleteObject(manager);
        TimeManager::SetClock(nullptr);
    }

    void Frame()
    {
        gClock += 0.02;
        PlayerLoop();
    }

private:
    template <class T> void Install(int slot)
    {
        // The table makes the manager reachable by slot, while m_Managers remembers it for the
        // destructor to delete.
        T* manager = CreateObjectFromCode<T>();
        SetManagerPtrInTable(slot, manager);
        m_Managers.push_back(manager);
    }

    std::vector<GameManager*> m_Managers;
    std::vector<GameObject*> m_GameObjects;
};

void BM_PlayerLoopFrame(benchmark::State& state)
{
    Player player(static_cast<int>(state.range(0)));
    // Reset after construction, since the constructor's three frames may already have counted
    // updates.
    gUpdates = 0;
    for (auto _ : state)
        player.Frame();
    // With 1000 behaviours, 500 timed frames should leave 500,000 updates, reported as 1000; with
    // none the counter stays 0.
    state.counters["updates/frame"] =
        benchmark::Counter(static_cast<double>(gUpdates) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlayerLoopFrame)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);
} // namespace
