// Reading a script's static field from native code: through the runtime's
// getter (mono_field_static_get_value) and in place (GetMonoStaticFieldAddress),
// each timed and with the heap bytes each read leaves behind (the getter keeps
// a handle on the calling thread at every call; in place keeps nothing).
//
//   cmake --build build --target run_StaticFieldReadBenchmark

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <malloc.h>

namespace
{
MonoClassField* CalibrationField()
{
    static MonoClass* klass = StartBenchmarkScripts("StaticFieldReadBenchmark", "QueltBenchmarks", "Statics");
    return klass != nullptr ? mono_class_get_field_from_name(klass, "calibrationX") : nullptr;
}

// Times read() and counts the heap bytes in use it added, per read.
template <typename Read> void RunReads(benchmark::State& state, Read read)
{
    if (CalibrationField() == nullptr)
    {
        state.SkipWithError("no scripts");
        return;
    }
    for (int warm = 0; warm < 1000; ++warm)
        benchmark::DoNotOptimize(read());
    const size_t before = mallinfo2().uordblks;
    for (auto _ : state)
        benchmark::DoNotOptimize(read());
    const double grown = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
    state.counters["heap_bytes_per_read"] = grown / static_cast<double>(state.iterations());
}

void BM_StaticThroughTheRuntimesGetter(benchmark::State& state)
{
    MonoClassField* field = CalibrationField();
    MonoVTable* vtable =
        field != nullptr ? mono_class_vtable(mono_domain_get(), mono_field_get_parent(field)) : nullptr;
    RunReads(state,
             [&]
             {
                 float value = 0.0f;
                 mono_field_static_get_value(vtable, field, &value);
                 return value;
             });
}
BENCHMARK(BM_StaticThroughTheRuntimesGetter);

void BM_StaticInPlace(benchmark::State& state)
{
    MonoClassField* field = CalibrationField();
    RunReads(state,
             [&]
             {
                 float value = 0.0f;
                 if (const void* place = GetMonoStaticFieldAddress(field))
                     std::memcpy(&value, place, sizeof value);
                 return value;
             });
}
BENCHMARK(BM_StaticInPlace);
} // namespace
