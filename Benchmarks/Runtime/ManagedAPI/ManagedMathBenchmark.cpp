// The managed value types' hot operations as scripts run them: a quaternion
// turning a Vector3 and Matrix4x4.MultiplyPoint, each in a C# loop of
// kOperationsPerPass dependent operations (the next input is the last result),
// reported as the time per operation ("per_op").

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/Mono/MonoIncludes.h"

#include <benchmark/benchmark.h>

namespace
{
const int kOperationsPerPass = 10000;

MonoClass* MathClass()
{
    static MonoClass* klass = StartBenchmarkScripts("ManagedMathBenchmark", "QueltBenchmarks", "ManagedMath");
    return klass;
}

void RunLoop(benchmark::State& state, const char* loop)
{
    MonoMethod* method = MathClass() ? mono_class_get_method_from_name(MathClass(), loop, 1) : nullptr;
    if (method == nullptr)
    {
        state.SkipWithError("no scripts");
        return;
    }
    int times = kOperationsPerPass;
    void* args[] = {&times};
    // Compiled and warmed before timing.
    for (int warm = 0; warm < 10; ++warm)
        mono_runtime_invoke(method, nullptr, args, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, args, nullptr));
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(state.iterations()) * kOperationsPerPass,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QuaternionTimesVector3(benchmark::State& state)
{
    RunLoop(state, "RotatePoints");
}
BENCHMARK(BM_QuaternionTimesVector3);

void BM_Matrix4x4MultiplyPoint(benchmark::State& state)
{
    RunLoop(state, "MultiplyPoints");
}
BENCHMARK(BM_Matrix4x4MultiplyPoint);

// The same loop around a call that does nothing.
void BM_EmptyManagedLoop(benchmark::State& state)
{
    RunLoop(state, "EmptyLoop");
}
BENCHMARK(BM_EmptyManagedLoop);
} // namespace
