// One OnGUI call of a script behaviour framed by the managed pass begin and
// end (GUIUtility.BeginGUI and EndGUI: the default skin, the GUI state reset,
// the clip stack, the control-ID list), without and with automatic layout:
// a repaint without layout, and the layout event of a behaviour with layout
// (the layout cache begun and laid out). The OnGUI takes three control IDs.
// Reported in microseconds per call.

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/Mono/MonoMethodCall.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
MonoClass* TakerClass()
{
    static MonoClass* klass = []
    {
        MonoClass* taker = StartBenchmarkScripts("GUIPassBenchmark", "QueltBenchmarks", "GUIPassTaker");
        if (taker == nullptr)
            return taker;
        InitializeBenchmarkEngineClasses();
        GUIEventDispatcher::Initialize();
        return taker;
    }();
    return klass;
}

void GUIPass(benchmark::State& state, int type, bool layout)
{
    MonoClass* taker = TakerClass();
    if (taker == nullptr)
    {
        state.SkipWithError("the benchmark scripts did not load");
        return;
    }
    BenchmarkBehaviours behaviours("GUIPassBenchmark", "QueltBenchmarks", "GUIPassTaker", 1);
    MonoBehaviour* behaviour = &behaviours.First();
    InputEvent event;
    event.type = type;
    event.mousePosition = Vector2f(100.0f, 200.0f);
    MonoMethod* take = mono_class_get_method_from_name(taker, "Take", 0);
    for (int warm = 0; warm < 100; ++warm)
    {
        event.type = type;
        behaviour->CallOnGUI(event, layout, layout, false, 0);
    }
    CallStaticMonoMethodNoOut(take, nullptr);

    for (auto _ : state)
    {
        event.type = type;
        behaviour->CallOnGUI(event, layout, layout, false, 0);
    }
    MonoObject* calls = CallStaticMonoMethodNoOut(take, nullptr);
    if (calls == nullptr ||
        *static_cast<int*>(mono_object_unbox(calls)) != static_cast<int>(state.iterations()))
        state.SkipWithError("not every pass reached OnGUI");
    state.counters["us_per_call"] = MicrosecondsPerIteration(state);
}

void BM_GUIPassLayoutOff(benchmark::State& state)
{
    GUIPass(state, InputEvent::kRepaint, false);
}
BENCHMARK(BM_GUIPassLayoutOff)->Unit(benchmark::kMicrosecond);

void BM_GUIPassLayoutOn(benchmark::State& state)
{
    GUIPass(state, InputEvent::kLayout, true);
}
BENCHMARK(BM_GUIPassLayoutOn)->Unit(benchmark::kMicrosecond);
} // namespace
