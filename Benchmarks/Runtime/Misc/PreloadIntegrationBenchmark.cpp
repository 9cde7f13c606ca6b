// Main-thread frame time spent integrating a level loaded in the background,
// per loading priority (0, 1, 2, 4: budgets of 2, 4, 10 and 50 ms). The level
// is the boot fixture's maze with a few thousand assets in its shared-assets
// file; the loading thread reads them and the frames integrate them within
// the budget. Each iteration loads the maze (its assets are collected again
// when the menu level comes back).
//
// Counters: frames = frames that integrated objects; frame_ms = their mean
// main-thread time, max_frame_ms the longest; activation_ms = the frame that
// replaced the scene (not budgeted).

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoadingServices.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/BootFixture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{
constexpr int kSharedAssets = 3000;

struct BenchmarkEnvironment
{
    BenchmarkEnvironment()
    {
        SetConsoleSink([](const char*, void*) {}, nullptr);
        preferences = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
        SetPreferenceStore(preferences.get());
        RegisterBootFixtureClasses();
        BootFixtureOptions options;
        options.extraSharedAssets = kSharedAssets;
        const std::string data = folder / "Data";
        booted = WriteBootFixture(data, options) && PlayerInitEngineNoGraphics(data, folder.Path()) &&
                 PlayerInitEngineGraphics() && PlayerLoadFirstLevel();
    }

    TemporaryFolder folder;
    std::unique_ptr<PreferenceFileStore> preferences;
    bool booted = false;
};

BenchmarkEnvironment& Environment()
{
    static BenchmarkEnvironment* environment = new BenchmarkEnvironment();
    return *environment;
}

double Milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_IntegrationFrameTime(benchmark::State& state)
{
    if (!Environment().booted)
    {
        state.SkipWithError("start-up failed");
        return;
    }
    PreloadManager& preload = GetPreloadManager();
    PersistentManager& persistent = GetPersistentManager();
    const int priority = static_cast<int>(state.range(0));

    int integratingFrames = 0;
    double integratingMs = 0.0;
    double maxFrameMs = 0.0;
    double activationMs = 0.0;
    for (auto _ : state)
    {
        PreloadLevelOperation* operation = LoadLevelAsyncFromBuild("Maze", -1, false, false);
        if (operation == nullptr)
        {
            state.SkipWithError("the maze level is missing");
            return;
        }
        preload.UpdatePreloadingSingleStep();
        preload.SetThreadPriority(priority);
        double iterationMs = 0.0;
        while (!operation->IsDone())
        {
            const bool integrating = persistent.IsWaitingForIntegration() && persistent.HasThreadedObjectsToIntegrate();
            const auto start = std::chrono::steady_clock::now();
            preload.UpdatePreloading();
            const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
            iterationMs += ms;
            if (operation->IsDone())
            {
                activationMs += ms;
            }
            else if (integrating)
            {
                ++integratingFrames;
                integratingMs += ms;
                maxFrameMs = std::max(maxFrameMs, ms);
            }
        }
        state.SetIterationTime(iterationMs / 1000.0);
        operation->Release();

        state.PauseTiming();
        LoadLevelFromBuild("Menu", -1, false);
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["frames"] = integratingFrames / iterations;
    state.counters["frame_ms"] = integratingFrames > 0 ? integratingMs / integratingFrames : 0.0;
    state.counters["max_frame_ms"] = maxFrameMs;
    state.counters["activation_ms"] = activationMs / iterations;
}
BENCHMARK(BM_IntegrationFrameTime)
    ->ArgName("priority")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
