// Loading script behaviours: 1,000 behaviours are created and read from the
// bytes a written one left, each read building the script's instance and
// filling its ten fields (numbers, a bool, a string, a vector, a colour, an
// int array, a reference, a float list and an enum). Beside it, in the same
// run, the same load of a script without stored fields. Reported per
// behaviour; deleting the behaviours is not timed.

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kBehaviourCount = 1000;

bool StartOnce()
{
    static bool started = []
    {
        if (StartBenchmarkScripts("ScriptFieldLoadBenchmark", "QueltBenchmarks", "TenFields") == nullptr)
            return false;
        RegisterAllClasses();
        Object::InitializeAllClasses();
        GetMonoManager().BuildClassIDTables(GetMonoManager().GetEngineImage());
        return true;
    }();
    return started;
}

MonoBehaviour* NewBehaviour()
{
    return static_cast<MonoBehaviour*>(
        Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
}

void LoadBehaviours(benchmark::State& state, const char* className)
{
    if (!StartOnce())
    {
        state.SkipWithError("the benchmark scripts did not load");
        return;
    }
    MonoScript* script = CreateObjectFromCode<MonoScript>();
    script->Init(className, "QueltBenchmarks", "ScriptFieldLoadBenchmark.dll");
    script->Rebuild();
    MonoBehaviour* source = NewBehaviour();
    source->SetupScript(script);
    BlockMemoryCacher bytes;
    BinaryWriteTransfer write;
    write.SetupWrite(bytes, 0);
    source->TransferWrite(write);
    const int size = write.CompleteWriting();

    std::vector<MonoBehaviour*> loaded(kBehaviourCount);
    auto loadAll = [&]
    {
        for (MonoBehaviour*& behaviour : loaded)
        {
            behaviour = NewBehaviour();
            BinaryReadTransfer read;
            read.SetupRead(bytes, 0, size, 0);
            behaviour->TransferRead(read);
            read.CompleteReading();
        }
    };
    auto deleteAll = [&]
    {
        for (MonoBehaviour* behaviour : loaded)
            DeleteObject(behaviour);
    };
    loadAll(); // warm-up: the class layouts are learnt once
    deleteAll();
    for (auto _ : state)
    {
        loadAll();
        state.PauseTiming();
        if (loaded.back()->GetInstance() == nullptr)
            state.SkipWithError("a behaviour was loaded without its instance");
        deleteAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
    // Seconds per behaviour: printed with its unit prefix ("3.2u" is 3.2 us).
    state.counters["time_per_behaviour"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBehaviourCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_behaviour"] = size;
    DeleteObject(source);
    DeleteObject(script);
}

void BM_LoadTenFieldBehaviours(benchmark::State& state)
{
    LoadBehaviours(state, "TenFields");
}
BENCHMARK(BM_LoadTenFieldBehaviours)->Unit(benchmark::kMicrosecond);

void BM_LoadNoFieldBehaviours(benchmark::State& state)
{
    LoadBehaviours(state, "NoFields");
}
BENCHMARK(BM_LoadNoFieldBehaviours)->Unit(benchmark::kMicrosecond);
} // namespace
