// Crossing between native and managed code: an engine internal call made from
// C#, side by side with the same body called from C++, the same body
// registered as a blocking call, and a managed method
// called from C++ (CallMonoMethod, with and without an argument, and the
// runtime's bare invoke for comparison).

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/Export/ApplicationBindings.h"
#include "Runtime/Export/InternalCallTable.h"
#include "Runtime/Export/InternalCallThunk.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoMethodCall.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
const int kCallsPerPass = 1000;

MonoClass* CallsClass()
{
    static MonoClass* klass = StartBenchmarkScripts(
        "ScriptingCallBenchmark", "QueltBenchmarks", "Calls",
        []
        {
            RegisterInternalCall("QueltBenchmarks.Calls::BlockingIsEditor",
                                 InternalCallThunk<&Application_get_isEditor>::Address(),
                                 kInternalCallBlocking);
        });
    return klass;
}

MonoMethod* CallsMethod(const char* name, int parameters)
{
    MonoClass* klass = CallsClass();
    return klass ? mono_class_get_method_from_name(klass, name, parameters) : nullptr;
}

// Time per call of a managed loop that makes kCallsPerPass calls.
void RunManagedLoop(benchmark::State& state, const char* loop)
{
    RunManagedLoop(state, CallsMethod(loop, 1), kCallsPerPass, "per_call");
}

void BM_InternalCallFromManaged(benchmark::State& state)
{
    RunManagedLoop(state, "CallEngine");
}
BENCHMARK(BM_InternalCallFromManaged);

void BM_BlockingInternalCallFromManaged(benchmark::State& state)
{
    RunManagedLoop(state, "CallBlockingEngine");
}
BENCHMARK(BM_BlockingInternalCallFromManaged);

// The body behind CallEngine's internal call, called from C++ through a
// pointer the compiler cannot see through: the cost of an empty native call.
MonoBoolean (*volatile gIsEditor)() = &Application_get_isEditor;

__attribute__((noinline)) int CallNative(int times)
{
    MonoBoolean (*isEditor)() = gIsEditor;
    int count = 0;
    for (int i = 0; i < times; i++)
    {
        if (!isEditor())
            count++;
    }
    return count;
}

// One pass of each, alternating, both warmed up: the nanoseconds per call of
// the internal call from C#, of the empty C++ call, and their ratio.
void BM_InternalCallVersusNativeCall(benchmark::State& state)
{
    MonoMethod* method = CallsMethod("CallEngine", 1);
    if (method == nullptr)
    {
        state.SkipWithError("no scripts");
        return;
    }
    int times = kCallsPerPass;
    void* args[] = {&times};
    for (int warm = 0; warm < 100; ++warm)
    {
        mono_runtime_invoke(method, nullptr, args, nullptr);
        benchmark::DoNotOptimize(CallNative(kCallsPerPass));
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration managed{};
    Clock::duration native{};
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, args, nullptr));
        Clock::time_point middle = Clock::now();
        benchmark::DoNotOptimize(CallNative(kCallsPerPass));
        Clock::time_point end = Clock::now();
        managed += middle - start;
        native += end - middle;
    }
    double calls = static_cast<double>(state.iterations()) * kCallsPerPass;
    double managedNs = std::chrono::duration<double, std::nano>(managed).count() / calls;
    double nativeNs = std::chrono::duration<double, std::nano>(native).count() / calls;
    state.counters["internal_ns"] = managedNs;
    state.counters["native_ns"] = nativeNs;
    state.counters["ratio"] = nativeNs > 0 ? managedNs / nativeNs : 0;
}
BENCHMARK(BM_InternalCallVersusNativeCall);

void BM_ManagedCallFromManaged(benchmark::State& state)
{
    RunManagedLoop(state, "CallManaged");
}
BENCHMARK(BM_ManagedCallFromManaged);

void BM_ManagedCallFromNative(benchmark::State& state)
{
    MonoMethod* method = CallsMethod("Nothing", 0);
    if (method == nullptr)
    {
        state.SkipWithError("no scripts");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CallMonoMethod(CallsClass(), nullptr, method, nullptr));
}
BENCHMARK(BM_ManagedCallFromNative);

void BM_ManagedCallWithArgumentFromNative(benchmark::State& state)
{
    MonoMethod* method = CallsMethod("Echo", 1);
    if (method == nullptr)
    {
        state.SkipWithError("no scripts");
        return;
    }
    int value = 7;
    MonoObject* argument = mono_value_box(mono_domain_get(), mono_get_int32_class(), &value);
    for (auto _ : state)
        benchmark::DoNotOptimize(CallMonoMethod(CallsClass(), nullptr, method, argument));
}
BENCHMARK(BM_ManagedCallWithArgumentFromNative);

void BM_RuntimeInvokeFromNative(benchmark::State& state)
{
    MonoMethod* method = CallsMethod("Nothing", 0);
    if (method == nullptr)
    {
        state.SkipWithError("no scripts");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, nullptr, nullptr));
}
BENCHMARK(BM_RuntimeInvokeFromNative);

// A script callback as the engine makes it (the runtime's invoke, which the
// fast path of a direct entry point would skip) beside the same method called
// through its compiled code's native entry (the receiver-less form of an
// entry point: exception slot, result), one call of each in turn, warmed up.
// The difference is what a direct entry point could save per callback.
void BM_CallbackInvokeVersusDirectEntry(benchmark::State& state)
{
    MonoMethod* method = CallsMethod("Nothing", 0);
    if (method == nullptr)
    {
        state.SkipWithError("no scripts");
        return;
    }
    using Entry = int (*)(MonoObject**);
    auto entry = reinterpret_cast<Entry>(mono_method_get_unmanaged_thunk(method));
    MonoObject* exception = nullptr;
    for (int warm = 0; warm < 1000; ++warm)
    {
        mono_runtime_invoke(method, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(entry(&exception));
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration invoked{};
    Clock::duration direct{};
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kCallsPerPass; ++i)
            benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, nullptr, nullptr));
        Clock::time_point middle = Clock::now();
        for (int i = 0; i < kCallsPerPass; ++i)
            benchmark::DoNotOptimize(entry(&exception));
        Clock::time_point end = Clock::now();
        invoked += middle - start;
        direct += end - middle;
    }
    double calls = static_cast<double>(state.iterations()) * kCallsPerPass;
    double invokedNs = std::chrono::duration<double, std::nano>(invoked).count() / calls;
    double directNs = std::chrono::duration<double, std::nano>(direct).count() / calls;
    state.counters["invoke_ns"] = invokedNs;
    state.counters["direct_ns"] = directNs;
    state.counters["ratio"] = directNs > 0 ? invokedNs / directNs : 0;
}
BENCHMARK(BM_CallbackInvokeVersusDirectEntry);
} // namespace
