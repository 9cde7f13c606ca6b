// One Update pass of the behaviour manager over 1,000 script behaviours on
// active game objects, each calling its script's Update through the method
// cache (the script bumps a counter); beside it, in the same run, the same
// pass over 1,000 native behaviours that bump a counter in C++. Reported per
// behaviour.

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMethodCall.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// CounterClass starts the script runtime, the engine classes and one BehaviourManager, which both
// benchmarks then share. Each benchmark creates its behaviours, runs an untimed pass that takes
// them in, clears its counter and times whole passes. Afterwards it checks the count against
// passes times behaviours and deletes its objects, as any left behind would be updated in the
// other benchmark's passes too.
constexpr int ClassID_CountingBehaviour = 190;
constexpr int kBehaviourCount = 1000;

long long gNativeUpdates = 0;

class CountingBehaviour : public Behaviour
{
    REGISTER_DERIVED_CLASS(CountingBehaviour, Behaviour)
public:
    CountingBehaviour(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}
    void Update() override { ++gNativeUpdates; }

private:
    void AddToManager() override { GetBehaviourManager().AddBehaviour(m_UpdateNode, 0); }
    void RemoveFromManager() override { m_UpdateNode.RemoveFromList(); }
    BehaviourListNode m_UpdateNode{this};
};

IMPLEMENT_CLASS(CountingBehaviour)

// The runtime with the benchmark's script, every engine class and a
// behaviour manager; once per process.
MonoClass* CounterClass()
{
    // The static also keeps a failed result: if the scripts do not load, null is remembered and
    // both benchmarks skip without another attempt.
    static MonoClass* klass = []
    {
        MonoClass* counter = StartBenchmarkScripts("ScriptUpdateBenchmark", "QueltBenchmarks", "Counter");
        if (counter == nullptr)
            return counter;
        // Registers CountingBehaviour along with the engine classes, so that the native benchmark
        // can create it by class ID.
        InitializeBenchmarkEngineClasses(&RegisterClass_CountingBehaviour);
        SetManagerPtrInTable(kManagerBehaviourManager, CreateObjectFromCode<BehaviourManager>());
        return counter;
    }();
    return klass;
}

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
    // The rate is behaviours per second and kInvert turns it into seconds per behaviour: 100
    // passes in 0.01 s are 100,000 updates, hence 1e-7 s, printed as 100n.
    state.counters["ns_per_behaviour"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBehaviourCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ScriptUpdatePass(benchmark::State& state)
{
    MonoClass* counter = CounterClass();
    if (counter == nullptr)
    {
        state.SkipWithError("the benchmark scripts did not load");
        return;
    }
    MonoScript* script = CreateObjectFromCode<MonoScript>();
    script->Init("Counter", "QueltBenchmarks", "ScriptUpdateBenchmark.dll");
    script->Rebuild();
    std::vector<GameObject*> gameObjects = MakeScriptBehaviours(script, "Counter", kBehaviourCount);
    MonoMethod* take = mono_class_get_method_from_name(counter, "Take", 0);
    GetBehaviourManager().Update(); // integrates the new behaviours; warms up
    // The result is dropped: this call is here to clear the script's counter, as the check below
    // expects a total without the warm-up pass.
    CallStaticMonoMethodNoOut(take, nullptr);

    for (auto _ : state)
        GetBehaviourManager().Update();
    MonoObject* updates = CallStaticMonoMethodNoOut(take, nullptr);
    // Null is tested first because only a returned object can be unboxed; a missing result counts
    // as a failed run.
    if (updates == nullptr || *static_cast<int*>(mono_object_unbox(updates)) !=
                                  static_cast<int>(state.iterations()) * kBehaviourCount)
        state.SkipWithError("not every behaviour was updated");
    Report(state);

    for (GameObject* gameObject : gameObjects)
        DeleteObject(gameObject);
    // The script goes last, after the behaviours that were set up with it.
    DeleteObject(script);
}
BENCHMARK(BM_ScriptUpdatePass)->Unit(benchmark::kMicrosecond);

void BM_NativeUpdatePass(benchmark::State& state)
{
    // No script runs in this benchmark, but the class registration and the BehaviourManager it
    // needs are set up by CounterClass.
    if (CounterClass() == nullptr)
    {
        state.SkipWithError("the benchmark scripts did not load");
        return;
    }
    std::vector<GameObject*> gameObjects;
    for (int i = 0; i < kBehaviourCount; ++i)
        gameObjects.push_back(CreateGameObject("Counter", {ClassID_CountingBehaviour}));
    GetBehaviourManager().Update();

    // Drops the updates of the untimed pass above, so that 2,000 timed passes must give exactly
    // 2,000,000.
    gNativeUpdates = 0;
    for (auto _ : state)
        GetBehaviourManager().Update();
    if (gNativeUpdates != static_cast<long long>(state.iterations()) * kBehaviourCount)
        state.SkipWithError("not every behaviour was updated");
    Report(state);

    for (GameObject* gameObject : gameObjects)
        DeleteObject(gameObject);
}
BENCHMARK(BM_NativeUpdatePass)->Unit(benchmark::kMicrosecond);
} // namespace
