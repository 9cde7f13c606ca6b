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
    MonoClass* klass = MathClass();
    RunManagedLoop(state, klass ? mono_class_get_method_from_name(klass, loop, 1) : nullptr,
                   kOperationsPerPass, "per_op");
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
