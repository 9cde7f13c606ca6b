// Transform.position read and written from C#, beside the same loop around an
// empty internal call (Application.isEditor): the three loops run in turn in
// one run after a warm-up, and the counters give the nanoseconds per call of
// each ("get_ns", "set_ns", "empty_ns"). The timed transform has a father
// and a grandfather, both rotated and scaled, so the world position is a
// real computation.

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
// Times script loops that call into the engine, with an empty call as the baseline for crossing
// from managed to native code. The first loop lookup starts the scripting runtime, builds the
// transform chain and runs the script's Setup. If that fails, the class is null, so the method
// lookups give null too and the benchmark is skipped. Otherwise each invocation passes a repeat
// count to the script, so one clock reading covers many calls.
const int kCallsPerPass = 1000;

// A null father makes a root. The scale of 2 at each level compounds to 8 at the third.
GameObject* MakeChild(const char* name, GameObject* father)
{
    GameObject* gameObject = CreateGameObject(name, {ClassID_Transform});
    Transform* transform = gameObject->QueryComponent<Transform>();
    if (father != nullptr)
        transform->SetParentInternal(father->QueryComponent<Transform>());
    transform->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
    transform->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.5f));
    transform->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    return gameObject;
}

MonoClass* CallsClass()
{
    // The static runs this once and keeps the result, including a null one, so a failed start is
    // not retried.
    static MonoClass* klass = []
    {
        MonoClass* loaded =
            StartBenchmarkScripts("TransformBindingsBenchmark", "QueltBenchmarks", "TransformCalls",
                                  []
                                  {
                                      RegisterAllClasses();
                                      Object::InitializeAllClasses();
                                      MessageHandler::InitializeMessageIdentifiers();
                                      GameObject::InitializeMessageHandlers();
                                  });
        if (loaded == nullptr)
            return loaded;
        // The innermost call runs first, so each father exists before its child, and the whole
        // chain exists before Setup is invoked.
        MakeChild("Timed", MakeChild("Father", MakeChild("Grandfather", nullptr)));
        MonoMethod* setup = mono_class_get_method_from_name(loaded, "Setup", 0);
        MonoObject* found = setup ? mono_runtime_invoke(setup, nullptr, nullptr, nullptr) : nullptr;
        return IsMonoBooleanTrue(found) ? loaded : nullptr;
    }();
    return klass;
}

MonoMethod* Loop(const char* name)
{
    MonoClass* klass = CallsClass();
    // The 1 is the parameter count: the loop methods take the number of repeats.
    return klass ? mono_class_get_method_from_name(klass, name, 1) : nullptr;
}

void BM_TransformPositionFromScripts(benchmark::State& state)
{
    // Loops, counter names and spent times are matched by index, so their order must agree.
    MonoMethod* loops[] = {Loop("GetPosition"), Loop("SetPosition"), Loop("EmptyCall")};
    const char* counters[] = {"get_ns", "set_ns", "empty_ns"};
    for (MonoMethod* loop : loops)
    {
        if (loop == nullptr)
        {
            state.SkipWithError("no scripts");
            return;
        }
    }
    int times = kCallsPerPass;
    // Mono takes a value-type argument as a pointer to the value, so times must outlive every
    // invoke below.
    void* args[] = {&times};
    // 100 rounds make 100,000 calls of each kind, keeping first-call costs out of the timing.
    for (int warm = 0; warm < 100; ++warm)
        for (MonoMethod* loop : loops)
            mono_runtime_invoke(loop, nullptr, args, nullptr);

    using Clock = std::chrono::steady_clock;
    Clock::duration spent[3] = {};
    for (auto _ : state)
    {
        // Running the three in turn spreads any drift in machine speed over all of them.
        for (int i = 0; i < 3; ++i)
        {
            Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(mono_runtime_invoke(loops[i], nullptr, args, nullptr));
            spent[i] += Clock::now() - start;
        }
    }
    // For example, 10 iterations make 10,000 calls, so 500,000 ns spent gives 50 ns per call.
    const double calls = static_cast<double>(state.iterations()) * kCallsPerPass;
    for (int i = 0; i < 3; ++i)
        state.counters[counters[i]] = std::chrono::duration<double, std::nano>(spent[i]).count() / calls;
}
BENCHMARK(BM_TransformPositionFromScripts);
} // namespace
