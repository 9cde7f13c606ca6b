// 10,000 script behaviours, each with one coroutine that yields null: one
// frame's resume pass (the delayed calls after Update) steps every one of
// them once (MoveNext, Current, the next frame's continuation). Reported per
// resume.

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMethodCall.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kCoroutineCount = 10000;

double gClock = 0.0;

// The runtime with the benchmark's script, every engine class, a time
// manager on a fake clock and a delayed-call manager; once per process.
MonoClass* SpinnerClass()
{
    static MonoClass* klass = []
    {
        MonoClass* spinner = StartBenchmarkScripts("CoroutineBenchmark", "QueltBenchmarks", "Spinner");
        if (spinner == nullptr)
            return spinner;
        InitializeBenchmarkEngineClasses();
        TimeManager::SetClock([] { return gClock; });
        SetManagerPtrInTable(kManagerTimeManager, CreateObjectFromCode<TimeManager>());
        SetManagerPtrInTable(kManagerDelayedCallManager, CreateObjectFromCode<DelayedCallManager>());
        return spinner;
    }();
    return klass;
}

// The next frame: time moves on and the resume pass runs.
void ResumePass()
{
    gClock += 1.0 / 60.0;
    GetTimeManager().Update();
    GetDelayedCallManager().Update(kRunDynamicFrameRate);
}

void BM_CoroutineResumePass(benchmark::State& state)
{
    MonoClass* spinner = SpinnerClass();
    if (spinner == nullptr)
    {
        state.SkipWithError("the benchmark scripts did not load");
        return;
    }
    MonoScript* script = CreateObjectFromCode<MonoScript>();
    script->Init("Spinner", "QueltBenchmarks", "CoroutineBenchmark.dll");
    script->Rebuild();
    MonoMethod* begin = mono_class_get_method_from_name(spinner, "Begin", 0);
    MonoMethod* take = mono_class_get_method_from_name(spinner, "Take", 0);
    std::vector<GameObject*> gameObjects = MakeScriptBehaviours(script, "Spinner", kCoroutineCount);
    for (GameObject* gameObject : gameObjects)
        InvokeMonoMethodLogged(begin, gameObject->QueryComponent<MonoBehaviour>()->GetInstance(), nullptr, 0);
    ResumePass(); // warms up
    ResumePass();
    CallStaticMonoMethodNoOut(take, nullptr);

    for (auto _ : state)
        ResumePass();
    MonoObject* resumes = CallStaticMonoMethodNoOut(take, nullptr);
    if (resumes == nullptr || *static_cast<int*>(mono_object_unbox(resumes)) !=
                                  static_cast<int>(state.iterations()) * kCoroutineCount)
        state.SkipWithError("not every coroutine was resumed once per pass");
    state.SetItemsProcessed(state.iterations() * kCoroutineCount);
    state.counters["ns_per_resume"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCoroutineCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    for (GameObject* gameObject : gameObjects)
        DeleteObject(gameObject);
    DeleteObject(script);
}
BENCHMARK(BM_CoroutineResumePass)->Unit(benchmark::kMillisecond);
} // namespace
