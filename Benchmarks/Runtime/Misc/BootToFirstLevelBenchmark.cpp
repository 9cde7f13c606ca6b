// Start-up from a data folder to a running first level: the global managers
// from "mainData", the first level with its shared assets, everything
// registered and awakened. The fixture is the tests' boot data folder; the
// larger variants add copies of one game object (a transform and a probe
// component each) to the first level.
//
// BM_ColdBootToFirstLevel is the whole start-up once per process (class and
// message registration included); BM_BootToFirstLevel repeats everything that
// depends on the data (a new persistent manager, the managers, the level) and
// destroys it all between iterations.
//
// The first level is read on the loading thread while the main thread waits
// for it, so the time is wall-clock time and the CPU column is the whole
// process's (both threads): a load that sleeps shows as Time far above CPU.
// A load that waits only for the events it waits for keeps Time within 1.5
// times CPU plus 1 ms. The repeated boot warms up first (the files in the
// page cache, the allocator's pools), as the cold one cannot.

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameManagerLoading.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoadingServices.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/TestSupport/BootFixture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace
{
struct BenchmarkEnvironment
{
    BenchmarkEnvironment()
    {
        SetConsoleSink([](const char*, void*) {}, nullptr);
        preferences = std::make_unique<PreferenceFileStore>(folder / "Preferences.txt");
        SetPreferenceStore(preferences.get());
        RegisterBootFixtureClasses();
    }

    // The data folder with that many extra game objects, written once.
    std::string DataFolder(int extraObjects)
    {
        auto found = folders.find(extraObjects);
        if (found != folders.end())
            return found->second;
        const std::string path = folder / ("Data" + std::to_string(extraObjects));
        BootFixtureOptions options;
        options.extraMenuObjects = extraObjects;
        if (!WriteBootFixture(path, options))
            return std::string();
        folders[extraObjects] = path;
        return path;
    }

    TemporaryFolder folder;
    std::unique_ptr<PreferenceFileStore> preferences;
    std::map<int, std::string> folders;
    bool booted = false;
};

BenchmarkEnvironment& Environment()
{
    static BenchmarkEnvironment* environment = new BenchmarkEnvironment();
    return *environment;
}

void DestroyLoadedPlayer()
{
    DestroyAllObjects(false);
    GetPlayerLoadingServices().DestroyPersistentManager();
}

// The data-dependent part of PlayerInitEngineNoGraphics, PlayerInitEngineGraphics
// and PlayerLoadFirstLevel.
bool BootLoadedData(const std::string& dataFolder)
{
    auto persistent = std::make_unique<PathNamePersistentManager>(2);
    SetCurrentDirectory(dataFolder);
    GetPlayerLoadingServices().AdoptPersistentManager(std::move(persistent));
    return PreloadGlobalManagers("mainData").empty() && PlayerLoadGlobalManagers("mainData").empty() &&
           PlayerLoadFirstLevel();
}

void BM_ColdBootToFirstLevel(benchmark::State& state)
{
    BenchmarkEnvironment& environment = Environment();
    const std::string data = environment.DataFolder(0);
    if (environment.booted || data.empty())
    {
        state.SkipWithError("the cold start-up runs once per process, first");
        return;
    }
    for (auto _ : state)
    {
        const bool booted = PlayerInitEngineNoGraphics(data, environment.folder.Path()) &&
                            PlayerInitEngineGraphics() && PlayerLoadFirstLevel();
        if (!booted)
            state.SkipWithError("start-up failed");
        state.PauseTiming();
        DestroyLoadedPlayer();
        state.ResumeTiming();
    }
    environment.booted = true;
}
BENCHMARK(BM_ColdBootToFirstLevel)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_BootToFirstLevel(benchmark::State& state)
{
    BenchmarkEnvironment& environment = Environment();
    const std::string data = environment.DataFolder(static_cast<int>(state.range(0)));
    if (!environment.booted || data.empty())
    {
        state.SkipWithError("needs the cold start-up first");
        return;
    }
    for (auto _ : state)
    {
        if (!BootLoadedData(data))
            state.SkipWithError("start-up failed");
        state.PauseTiming();
        DestroyLoadedPlayer();
        state.ResumeTiming();
    }
    // The level's objects: five level managers, four game objects with a
    // transform and a probe each, three more per copy; plus the shared asset.
    state.counters["objects"] = static_cast<double>(5 + 12 + 3 * state.range(0) + 1);
}
BENCHMARK(BM_BootToFirstLevel)
    ->Arg(0)
    ->Arg(100)
    ->Arg(1000)
    ->MinWarmUpTime(0.2)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
