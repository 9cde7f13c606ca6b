// Time.deltaTime and Input.acceleration read from C#, as the game's tilt
// script reads them every frame: a loop of 1,000 reads per pass; the
// "ns_per_call" counter is the time of one read. The time manager is in its
// table slot and the accelerometer sample comes from the player's input
// layer.

#include "Benchmarks/BenchmarkSupport/ScriptingBenchmarkRuntime.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <benchmark/benchmark.h>

namespace
{
const int kCallsPerPass = 1000;

double gClock = 0.0;
double FakeClock()
{
    return gClock;
}

MonoClass* CallsClass()
{
    static MonoClass* klass = []
    {
        MonoClass* loaded =
            StartBenchmarkScripts("TimeInputBindingsBenchmark", "QueltBenchmarks", "TimeInputCalls",
                                  []
                                  {
                                      RegisterAllClasses();
                                      Object::InitializeAllClasses();
                                  });
        if (loaded == nullptr)
            return loaded;
        TimeManager::SetClock(&FakeClock);
        auto* time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
        for (int frame = 0; frame < 3; ++frame)
        {
            gClock += 1.0 / 60.0;
            time->Update();
        }
        ServiceSlot<PlatformServices>::Install(&GetPlayerPlatformServices());
        OnAccelerometerSample(Vector3f(0.25f, -0.5f, -0.75f), 1.0);
        return loaded;
    }();
    return klass;
}

MonoMethod* Loop(const char* name)
{
    MonoClass* klass = CallsClass();
    return klass ? mono_class_get_method_from_name(klass, name, 1) : nullptr;
}

void BM_TimeDeltaTimeFromScripts(benchmark::State& state)
{
    RunManagedLoop(state, Loop("DeltaTime"), kCallsPerPass, "ns_per_call");
}
BENCHMARK(BM_TimeDeltaTimeFromScripts);

void BM_InputAccelerationFromScripts(benchmark::State& state)
{
    RunManagedLoop(state, Loop("Acceleration"), kCallsPerPass, "ns_per_call");
}
BENCHMARK(BM_InputAccelerationFromScripts);
} // namespace
