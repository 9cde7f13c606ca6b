// One input event (a mouse down) and one repaint dispatched by the GUI
// dispatcher to 20 script behaviours without automatic layout: each OnGUI
// call makes the managed Event, frames the call with the managed pass
// begin and end and runs the script's OnGUI. Reported in microseconds per
// pass (one event to all 20 behaviours).

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/Mono/MonoMethodCall.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kBehaviourCount = 20;

MonoClass* CounterClass()
{
    static MonoClass* klass = []
    {
        MonoClass* counter = StartBenchmarkScripts("GUIDispatchBenchmark", "QueltBenchmarks", "GUICounter");
        if (counter == nullptr)
            return counter;
        InitializeBenchmarkEngineClasses();
        GUIEventDispatcher::Initialize();
        return counter;
    }();
    return klass;
}

void DispatchPass(benchmark::State& state, int type, bool frontToBack)
{
    MonoClass* counter = CounterClass();
    if (counter == nullptr)
    {
        state.SkipWithError("the benchmark scripts did not load");
        return;
    }
    BenchmarkBehaviours behaviours("GUIDispatchBenchmark", "QueltBenchmarks", "GUICounter", kBehaviourCount);
    GUIEventDispatcher& dispatcher = GetGUIEventDispatcher();
    InputEvent event;
    event.type = type;
    event.mousePosition = Vector2f(100.0f, 200.0f);
    MonoMethod* take = mono_class_get_method_from_name(counter, "Take", 0);
    for (int warm = 0; warm < 10; ++warm)
        dispatcher.DispatchEvent(event, frontToBack);
    CallStaticMonoMethodNoOut(take, nullptr);

    for (auto _ : state)
        dispatcher.DispatchEvent(event, frontToBack);
    MonoObject* calls = CallStaticMonoMethodNoOut(take, nullptr);
    if (calls == nullptr || *static_cast<int*>(mono_object_unbox(calls)) !=
                                static_cast<int>(state.iterations()) * kBehaviourCount)
        state.SkipWithError("not every behaviour got the event");
    state.counters["us_per_pass"] = MicrosecondsPerIteration(state);
}

void BM_InputEventTo20Behaviours(benchmark::State& state)
{
    DispatchPass(state, InputEvent::kMouseDown, true);
}
BENCHMARK(BM_InputEventTo20Behaviours)->Unit(benchmark::kMicrosecond);

void BM_RepaintTo20Behaviours(benchmark::State& state)
{
    DispatchPass(state, InputEvent::kRepaint, false);
}
BENCHMARK(BM_RepaintTo20Behaviours)->Unit(benchmark::kMicrosecond);
} // namespace
