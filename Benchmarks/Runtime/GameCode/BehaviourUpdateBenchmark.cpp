// One Update pass of the behaviour manager over 10,000 enabled behaviours on
// active game objects (one behaviour each); every behaviour bumps a counter.
// Reported per behaviour: the manager's walk, the list relinking and the
// virtual call.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/GameCode/BehaviourManager.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int ClassID_CountingBehaviour = 190;
constexpr int kBehaviourCount = 10000;

long long gUpdates = 0;

class CountingBehaviour : public Behaviour
{
    REGISTER_DERIVED_CLASS(CountingBehaviour, Behaviour)
public:
    CountingBehaviour(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}
    void Update() override { ++gUpdates; }

private:
    void AddToManager() override { GetBehaviourManager().AddBehaviour(m_UpdateNode, 0); }
    void RemoveFromManager() override { m_UpdateNode.RemoveFromList(); }
    BehaviourListNode m_UpdateNode{this};
};

IMPLEMENT_CLASS(CountingBehaviour)

void BM_BehaviourUpdatePass(benchmark::State& state)
{
    RegisterAllClasses();
    RegisterClass_CountingBehaviour();
    Object::InitializeAllClasses();
    BehaviourManager* manager = CreateObjectFromCode<BehaviourManager>();
    SetManagerPtrInTable(kManagerBehaviourManager, manager);

    std::vector<GameObject*> gameObjects;
    gameObjects.reserve(kBehaviourCount);
    for (int i = 0; i < kBehaviourCount; ++i)
        gameObjects.push_back(CreateGameObject("Counter", {ClassID_CountingBehaviour}));
    manager->Update(); // moves the pending behaviours into the main list

    gUpdates = 0;
    for (auto _ : state)
        manager->Update();
    if (gUpdates != static_cast<long long>(state.iterations()) * kBehaviourCount)
        state.SkipWithError("not every behaviour was updated");

    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
    state.counters["time_per_behaviour"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBehaviourCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    for (GameObject* go : gameObjects)
        DeleteObject(go);
    DeleteObject(manager);
}
BENCHMARK(BM_BehaviourUpdatePass)->Unit(benchmark::kMicrosecond);
} // namespace
