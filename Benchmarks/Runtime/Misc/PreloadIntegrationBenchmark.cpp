// Main-thread frame time spent integrating a level loaded in the background,
// per loading priority (0, 1, 2, 4: budgets of 2, 4, 10 and 50 ms). The level
// is the boot fixture's maze with 3000 or 30000 assets in its shared-assets
// file; the loading thread reads them and the frames integrate them within
// the budget. Each iteration loads the maze (its assets are collected again
// when the menu level comes back).
//
// Counters per load: objects = objects integrated within the budget, frames =
// the frames that integrated them, frame_ms their mean main-thread time,
// max_frame_ms the longest; activation_ms = the frame that replaced the scene
// (not budgeted). The time is that of those frames.
//
// BM_LevelRequestDuringBackgroundLoad: while the loading thread loads the
// maze with 300000 shared assets, the main thread checks level requests
// by name (what a request does before it queues its operation) over and over
// between its frames. The time is the longest check of each load (max_ms
// over every load, median_ms of all checks): a request that waited for the
// loading thread's read would take as long as that read.

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameManagerLoading.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoadingServices.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/BootFixture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Boots the player once on a data folder whose maze level's shared assets
// hold that many assets; switching to another count boots again.
struct BenchmarkEnvironment
{
    BenchmarkEnvironment()
    {
        SetConsoleSink([](const char*, void*) {}, nullptr);
        preferences = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
        SetPreferenceStore(preferences.get());
        RegisterBootFixtureClasses();
    }

    bool BootWithSharedAssets(int count)
    {
        if (count == bootedCount)
            return true;
        BootFixtureOptions options;
        options.extraSharedAssets = count;
        const std::string data = folder / ("Data" + std::to_string(count));
        if (!WriteBootFixture(data, options))
            return false;
        bool booted = false;
        if (bootedCount < 0)
        {
            booted = PlayerInitEngineNoGraphics(data, folder.Path()) && PlayerInitEngineGraphics() &&
                     PlayerLoadFirstLevel();
        }
        else
        {
            DestroyAllObjects(false);
            GetPlayerLoadingServices().DestroyPersistentManager();
            auto persistent = std::make_unique<PathNamePersistentManager>(2);
            SetCurrentDirectory(data);
            GetPlayerLoadingServices().AdoptPersistentManager(std::move(persistent));
            booted = PreloadGlobalManagers("mainData").empty() &&
                     PlayerLoadGlobalManagers("mainData").empty() && PlayerLoadFirstLevel();
        }
        bootedCount = booted ? count : -2;
        return booted;
    }

    TemporaryFolder folder;
    std::unique_ptr<PreferenceFileStore> preferences;
    int bootedCount = -1;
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
    if (!Environment().BootWithSharedAssets(static_cast<int>(state.range(1))))
    {
        state.SkipWithError("start-up failed");
        return;
    }
    PreloadManager& preload = GetPreloadManager();
    const int priority = static_cast<int>(state.range(0));

    int integratingFrames = 0;
    int integrated = 0;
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
        preload.SetThreadPriority(priority);
        double iterationMs = 0.0;
        while (!operation->IsDone())
        {
            // Frames that only find the loading thread busy cost next to
            // nothing; the ones that integrate are counted.
            const size_t awakenedBefore = ProbeEvents().size();
            const auto start = std::chrono::steady_clock::now();
            preload.UpdatePreloading();
            const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
            const int awakened = static_cast<int>(ProbeEvents().size() - awakenedBefore);
            if (operation->IsDone())
            {
                activationMs += ms;
                iterationMs += ms;
            }
            else if (awakened > 0)
            {
                ++integratingFrames;
                integrated += awakened;
                integratingMs += ms;
                iterationMs += ms;
                maxFrameMs = std::max(maxFrameMs, ms);
            }
        }
        state.SetIterationTime(iterationMs / 1000.0);
        operation->Release();

        state.PauseTiming();
        // The menu level comes back; the maze's assets are collected as unused.
        LoadLevelFromBuild("Menu", -1, false);
        ProbeEvents().clear();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["objects"] = integrated / iterations;
    state.counters["frames"] = integratingFrames / iterations;
    state.counters["frame_ms"] = integratingFrames > 0 ? integratingMs / integratingFrames : 0.0;
    state.counters["max_frame_ms"] = maxFrameMs;
    state.counters["activation_ms"] = activationMs / iterations;
}
BENCHMARK(BM_IntegrationFrameTime)
    ->ArgNames({"priority", "assets"})
    ->ArgsProduct({{0, 1, 2, 4}, {3000, 30000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
void BM_LevelRequestDuringBackgroundLoad(benchmark::State& state)
{
    if (!Environment().BootWithSharedAssets(300000))
    {
        state.SkipWithError("start-up failed");
        return;
    }
    PreloadManager& preload = GetPreloadManager();
    std::vector<double> checkMs;
    double maxMs = 0.0;
    for (auto _ : state)
    {
        PreloadLevelOperation* load = LoadLevelAsyncFromBuild("Maze", -1, false, false);
        if (load == nullptr)
        {
            state.SkipWithError("the maze level is missing");
            return;
        }
        double longest = 0.0;
        while (!load->IsDone())
        {
            // Checks for 2 ms, then a frame.
            const auto frameStart = std::chrono::steady_clock::now();
            while (Milliseconds(std::chrono::steady_clock::now() - frameStart) < 2.0 && !load->IsDone())
            {
                std::string levelPath, sharedAssetsPath;
                int levelIndex = -1;
                const auto start = std::chrono::steady_clock::now();
                const bool found = GetLevelAndAssetsPath("Maze", -1, levelPath, sharedAssetsPath, levelIndex);
                const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
                if (!found)
                {
                    state.SkipWithError("the maze level was refused");
                    preload.WaitForAllAsyncOperationsToComplete();
                    load->Release();
                    return;
                }
                checkMs.push_back(ms);
                longest = std::max(longest, ms);
            }
            preload.UpdatePreloadingSingleStep();
        }
        state.SetIterationTime(longest / 1000.0);
        maxMs = std::max(maxMs, longest);
        load->Release();

        state.PauseTiming();
        LoadLevelFromBuild("Menu", -1, false);
        ProbeEvents().clear();
        state.ResumeTiming();
    }
    if (!checkMs.empty())
    {
        std::nth_element(checkMs.begin(), checkMs.begin() + static_cast<std::ptrdiff_t>(checkMs.size() / 2),
                         checkMs.end());
        state.counters["median_ms"] = checkMs[checkMs.size() / 2];
    }
    state.counters["max_ms"] = maxMs;
}
BENCHMARK(BM_LevelRequestDuringBackgroundLoad)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
